// The key machine's receive path: the checks every EAPOL-Key frame passes, in order, the MIC,
// the key data decryption and the dispatch to the handshake handlers.
#include "wifi/security/keysm/wpa_keysm.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A heap copy of received bytes, wiped before it is freed.
class WipedBytes {
public:
    // A length of 0 still allocates one byte, because malloc(0) may return null and get() uses
    // null to mean that memory ran out. With a null source the bytes stay uninitialised for the
    // caller to fill.
    WipedBytes(const uint8_t* source, size_t length)
        : m_bytes(static_cast<uint8_t*>(malloc(length ? length : 1))), m_length(length) {
        if (m_bytes && source) memcpy(m_bytes, source, length);
    }
    ~WipedBytes() { os_free_wiped(m_bytes, m_length); }
    // A copy would hold the same pointer and free it a second time.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    // Null after a failed allocation, so callers test it first. The pointer dies with the object,
    // and so do the RxKeyFrame pointers taken from it.
    uint8_t* get() const { return m_bytes; }

private:
    uint8_t* m_bytes;
    size_t m_length;
};

enum class Verdict { Accept, Drop };

// Matches the frame's descriptor version against the key management first, then against the
// pairwise cipher. The cipher tests leave Suite B out, because its AKM defines the algorithms and
// its version is 0.
Verdict check_version(WpaKeyMachine* sm, const RxKeyFrame& key) {
    const int version = key.version;
    const bool osen = sm->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Osen);
    const bool suite_b = sm->key_mgmt.any(WPA_AKM_SUITE_B_FAMILY);
    // Version 3 ends here for plain PSK: key info 0x8b has 3 in its version bits, which is neither
    // 1 nor 2.
    if (version != 1 && version != 2 && !osen && !suite_b) {
        keysm_event(sm, MSG_INFO, "WPA: Unsupported EAPOL-Key descriptor version %d", version);
        return Verdict::Drop;
    }
    if (osen && version != 0) {
        keysm_event(sm, MSG_INFO, "OSEN: Unsupported EAPOL-Key descriptor version %d", version);
        return Verdict::Drop;
    }
    if (suite_b && version != 0) {
        keysm_event(sm, MSG_INFO,
                    "RSN: Unsupported EAPOL-Key descriptor version %d (expected AKM defined = 0)",
                    version);
        return Verdict::Drop;
    }
    if (sm->pairwise_cipher == WpaCipherSet(WpaCipher::Ccmp) && !suite_b && version != 2) {
        keysm_event(sm, MSG_INFO,
                    "WPA: CCMP is used, but EAPOL-Key descriptor version (%d) is not 2", version);
        // A group frame is tolerated when the group cipher is not CCMP. Key info 0x381 with a TKIP
        // group has version 1 and no Pairwise bit, so it passes; the same frame with a CCMP group
        // is dropped.
        if (sm->group_cipher == WpaCipherSet(WpaCipher::Ccmp) || (key.key_info & KEY_INFO_PAIRWISE))
            return Verdict::Drop;
        keysm_event(sm, MSG_INFO,
                    "WPA: Backwards compatibility: allow invalid version for non-CCMP group keys");
    }
    if (sm->pairwise_cipher == WpaCipherSet(WpaCipher::Gcmp) && !suite_b && version != 2) {
        keysm_event(sm, MSG_INFO,
                    "WPA: GCMP is used, but EAPOL-Key descriptor version (%d) is not 2", version);
        return Verdict::Drop;
    }
    return Verdict::Accept;
}

// The MIC with one KCK, compared in constant time.
bool mic_matches(const PtkKeys& keys, WpaKeyMachine* sm, const RxKeyFrame& key,
                 const uint8_t* received) {
    // layout.mic_length must not exceed 24, the size of this buffer and of the one in check_mic.
    uint8_t mic[24];
    // The MIC field inside key.frame must already be zero, which check_mic sees to. The comparison
    // comes second because mic holds nothing usable when the computation fails.
    bool match = rsn_eapol_key_mic(keys.kck, keys.kck_length, sm->key_mgmt, key.version, key.frame,
                                   key.length, mic) == 0 &&
                 os_compare_consttime(mic, received, key.layout.mic_length) == 0;
    os_wipe(mic, sizeof(mic));
    return match;
}

// Tries the keys of the running handshake first and then the PTK already held. Success with the
// handshake's keys makes them the current PTK, so this must run before anything that uses the KEK.
// The frame's MIC field is left zeroed.
Verdict check_mic(WpaKeyMachine* sm, const RxKeyFrame& key) {
    uint8_t* field = key.body + EapolKeyLayout::MIC;
    uint8_t received[24];
    // The sender computed the MIC over a frame whose MIC field was zero, so the received value is
    // saved before the field is cleared.
    memcpy(received, field, key.layout.mic_length);
    memset(field, 0, key.layout.mic_length);
    bool ok = false;
    if (sm->snonce_sent) {
        // The handshake's PTK: message 3/4 carries the access point's ANonce, however many
        // messages 1/4 came before it; another frame (a group message too early) is checked
        // with the ANonce of the latest message 1/4.
        const uint8_t* anonce =
            (key.key_info & KEY_INFO_PAIRWISE) ? key.body + EapolKeyLayout::NONCE : sm->last_anonce;
        PtkKeys tptk;
        if (keysm_derive_ptk(sm, anonce, &tptk) == 0 && mic_matches(tptk, sm, key, received)) {
            // The AP has the keys of that ANonce: they become the PTK, to be installed.
            sm->ptk = tptk;
            sm->ptk_set = 1;
            memcpy(sm->anonce, anonce, sizeof(sm->anonce));
            sm->tk_to_set = true;
            keysm_offer_clear(sm);
            ok = true;
        } else {
            // Not yet final: the frame may still be protected with the PTK held from before, which
            // is tried next.
            keysm_event(sm, MSG_WARNING,
                        "WPA: Invalid EAPOL-Key MIC when using TPTK - ignoring TPTK");
        }
        // Wiped on both outcomes, so that sm->ptk is the one place where accepted keys remain.
        os_wipe(&tptk, sizeof(tptk));
    }
    if (!ok && sm->ptk_set) {
        if (!mic_matches(sm->ptk, sm, key, received)) {
            keysm_event(sm, MSG_WARNING, "WPA: Invalid EAPOL-Key MIC - dropping packet");
            return Verdict::Drop;
        }
        ok = true;
    }
    // Reached when no PTK is held and the handshake's keys were either not there or did not match.
    if (!ok) {
        keysm_event(sm, MSG_WARNING, "WPA: Could not verify EAPOL-Key MIC - dropping packet");
        return Verdict::Drop;
    }
    // The counter moves after the MIC has been verified. Storing it earlier would let a frame with
    // a bad MIC raise it, and genuine frames with lower counters would then be refused as replays.
    memcpy(sm->rx_replay_counter, key.body + EapolKeyLayout::REPLAY_COUNTER,
           WPA_REPLAY_COUNTER_LENGTH);
    sm->rx_replay_counter_set = 1;
    return Verdict::Accept;
}

// Decrypts in place inside the machine's copy of the frame. RC4 keeps the length, while AES unwrap
// takes 8 bytes off and has to correct key_data_length and the length field in the body.
Verdict decrypt_key_data(WpaKeyMachine* sm, RxKeyFrame& key) {
    if (!sm->ptk_set) {
        keysm_event(sm, MSG_WARNING, "WPA: PTK not available, cannot decrypt EAPOL-Key Key Data");
        return Verdict::Drop;
    }
    const bool osen = sm->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Osen);
    const bool suite_b = sm->key_mgmt.any(WPA_AKM_SUITE_B_FAMILY);
    // The KEK must be 16 bytes here, since the RC4 key is exactly 16 bytes of IV followed by 16 of
    // KEK.
    if (key.version == 1 && sm->ptk.kek_length == 16) {
        // RC4 keyed with the EAPOL-Key IV and the KEK, 256 keystream bytes skipped.
        uint8_t rc4_key[32];
        memcpy(rc4_key, key.body + EapolKeyLayout::IV, 16);
        memcpy(rc4_key + 16, sm->ptk.kek, 16);
        int result =
            crypt_rc4_skip(rc4_key, sizeof(rc4_key), 256, key.key_data, key.key_data_length);
        os_wipe(rc4_key, sizeof(rc4_key));
        if (result < 0) {
            keysm_event(sm, MSG_ERROR, "WPA: RC4 failed");
            return Verdict::Drop;
        }
        return Verdict::Accept;
    }
    if (key.version == 2 || key.version == 3 || osen || suite_b) {
        const size_t length = key.key_data_length;
        // AES key wrap works in 8-byte blocks and adds one block for its integrity check: 24 bytes
        // hold 16 of plain text in 2 blocks. The lower bound also keeps length - 8 from wrapping
        // around.
        if (length < 8 || length % 8) {
            keysm_event(sm, MSG_WARNING, "WPA: Unsupported AES-WRAP len %u", unsigned(length));
            return Verdict::Drop;
        }
        // Unwrapping into a separate buffer leaves the frame's key data unchanged on failure, and
        // the destructor wipes the plain keys on each return.
        WipedBytes plain(nullptr, length - 8);
        if (!plain.get()) {
            keysm_event(sm, MSG_WARNING, "WPA: No memory for AES-UNWRAP buffer");
            return Verdict::Drop;
        }
        // Besides unwrapping, this verifies the integrity block, so a wrong KEK or altered key
        // data fails here.
        if (crypt_aes_key_unwrap(sm->ptk.kek, sm->ptk.kek_length, (length - 8) / 8, key.key_data,
                                 plain.get()) < 0) {
            keysm_event(sm, MSG_WARNING,
                        "WPA: AES unwrap failed - could not decrypt EAPOL-Key key data");
            return Verdict::Drop;
        }
        memcpy(key.key_data, plain.get(), length - 8);
        // The plain text is one block shorter, so the last 8 bytes would otherwise keep leftover
        // wrapped data.
        os_wipe(key.key_data + length - 8, 8);
        key.key_data_length = length - 8;
        // Keeps the length field in the body equal to key.key_data_length for whoever reads either
        // of them.
        put_be16(key.body + key.layout.key_data_length(), uint16_t(key.key_data_length));
        return Verdict::Accept;
    }
    keysm_event(sm, MSG_WARNING, "WPA: Unsupported key_info type %d", key.version);
    return Verdict::Drop;
}

} // namespace

// Returns 0 for a frame it does not take as EAPOL-Key, -1 for one dropped by a check, and 1 once
// dispatch is reached. Checks run from the cheapest to the cryptographic ones, and each relies on
// the bounds proved before it.
int wpa_keysm_rx_eapol_key(WpaKeyMachine* sm, const uint8_t* source, const uint8_t* frame,
                           size_t length) {
    if (!sm) return 0;
    EapolKeyLayout layout{rsn_mic_length(sm->key_mgmt)};
    const size_t fixed = layout.fixed_body();
    // Must precede the reads of frame[1] and the length field, and keeps the subtraction below
    // from wrapping.
    if (length < EAPOL_HEADER_LENGTH + fixed) return 0;
    const size_t body_length = get_be16(frame + 2);
    if (frame[1] != EAPOL_KEY || body_length > length - EAPOL_HEADER_LENGTH || body_length < fixed)
        return 0;

    // The machine's own copy, changed in place (MIC field, decrypted key data).
    const size_t frame_length = EAPOL_HEADER_LENGTH + body_length;
    // Copies the header and the claimed body, not what follows. Trailing padding is thus kept out
    // of the MIC, which is computed over key.length bytes.
    WipedBytes copy(frame, frame_length);
    if (!copy.get()) return -1;
    RxKeyFrame key{};
    key.frame = copy.get();
    key.length = frame_length;
    key.body = copy.get() + EAPOL_HEADER_LENGTH;
    key.layout = layout;
    const uint8_t descriptor = key.body[EapolKeyLayout::TYPE];
    if (descriptor != EAPOL_KEY_TYPE_RSN && descriptor != EAPOL_KEY_TYPE_WPA) return 0;

    key.key_data_length = get_be16(key.body + layout.key_data_length());
    // Cannot wrap, as body_length was found to be at least fixed. A body of 99 with 95 fixed bytes
    // leaves 4, so a claim of 5 is refused.
    if (key.key_data_length > body_length - fixed) {
        keysm_event(sm, MSG_INFO, "WPA: Invalid EAPOL-Key frame - key_data overflow (%u > %u)",
                    unsigned(key.key_data_length), unsigned(body_length - fixed));
        return -1;
    }
    key.key_data = key.body + layout.key_data();

    eapolsupp_lower_layer_success(sm->eapol, 1);
    key.key_info = get_be16(key.body + EapolKeyLayout::KEY_INFO);
    key.version = key.key_info & KEY_INFO_VERSION_MASK;
    if (check_version(sm, key) == Verdict::Drop) return -1;

    // The counter is big-endian, so memcmp orders it as a number. An equal counter is refused too.
    // Until a first counter has been stored, the test is skipped.
    if (sm->rx_replay_counter_set &&
        memcmp(key.body + EapolKeyLayout::REPLAY_COUNTER, sm->rx_replay_counter,
               WPA_REPLAY_COUNTER_LENGTH) <= 0) {
        keysm_event(sm, MSG_WARNING,
                    "WPA: EAPOL-Key Replay Counter did not increase - dropping packet");
        return -1;
    }
    if (!(key.key_info & (KEY_INFO_ACK | KEY_INFO_SMK_MESSAGE))) {
        keysm_event(sm, MSG_INFO, "WPA: No Ack bit in key_info");
        return -1;
    }
    if (key.key_info & KEY_INFO_REQUEST) {
        keysm_event(sm, MSG_INFO, "WPA: EAPOL-Key with Request bit - dropped");
        return -1;
    }
    // The MIC comes before decryption: for message 3/4, check_mic puts the PTK in place whose KEK
    // decrypt_key_data needs.
    if ((key.key_info & KEY_INFO_MIC) && check_mic(sm, key) == Verdict::Drop) return -1;
    if (keysm_rsn_descriptor(sm) && (key.key_info & KEY_INFO_ENCRYPTED_KEY_DATA) &&
        decrypt_key_data(sm, key) == Verdict::Drop)
        return -1;

    if (key.key_info & KEY_INFO_PAIRWISE) {
        if (key.key_info & KEY_INFO_INDEX_MASK) {
            keysm_event(sm, MSG_WARNING,
                        "WPA: Ignored EAPOL-Key (Pairwise) with non-zero key index");
            return -1;
        }
        // The MIC bit tells the two messages apart: the access point sends 1/4 before it has the
        // SNonce, so it cannot protect that one.
        if (key.key_info & KEY_INFO_MIC)
            keysm_process_3_of_4(sm, source, key);
        else
            keysm_process_1_of_4(sm, source, key);
    } else if (key.key_info & KEY_INFO_SMK_MESSAGE) {
        // Station-to-station keys are not offered: ignored.
    } else if (!(key.key_info & KEY_INFO_MIC)) {
        keysm_event(sm, MSG_WARNING, "WPA: EAPOL-Key (Group) without Mic bit - dropped");
    } else {
        keysm_process_1_of_2(sm, source, key);
    }
    // Also the result for a group frame dropped just above and for ignored station-to-station
    // messages; the handlers' outcomes are not passed on.
    return 1;
}
