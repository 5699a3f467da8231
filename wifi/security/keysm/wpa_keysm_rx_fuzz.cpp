// Fuzz target: wpa_keysm_rx_eapol_key on a machine waiting for message 3/4. The first input
// byte chooses the help the frame gets: bit 0 a valid MIC (so that the handlers are reached),
// bit 1 key data wrapped with the KEK, bit 2 WPA with TKIP instead of WPA2 with CCMP.
#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/wpa/eapol_key.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t AA[6] = {2, 0, 0, 0, 0, 1};
const uint8_t SPA[6] = {2, 0, 0, 0, 0, 2};
// The remaining 29 bytes are zero. The machine and the harness's own derivation must use this same
// key, or the PTKs differ.
const uint8_t PMK[32] = {0x11, 0x22, 0x33};
uint8_t anonce[32];

// Stands in for the system's randomness, so that the machine's SNonce is predictable and a given
// input runs the same way each time.
int fixed_source(uint8_t* buffer, size_t length) {
    memset(buffer, 0x5a, length);
    return 0;
}

// Lives outside the machine because the hooks capture nothing. It survives from one input to the
// next and is therefore reset when a machine is made.
WpaState current_state = WpaState::Associated;

WpaKeyMachineHooks* quiet_hooks() {
    auto* hooks = new WpaKeyMachineHooks;
    hooks->set_state = [](void*, WpaState state) { current_state = state; };
    hooks->get_state = [](void*) { return current_state; };
    hooks->deauthenticate = [](void*, uint16_t) {};
    // Reports success without installing anything, so the handlers go on as if the driver had
    // taken the key.
    hooks->install_key = [](void*, KeyAlg, const uint8_t*, int, int, const uint8_t*, size_t,
                            const uint8_t*, size_t) { return 0; };
    hooks->get_network = [](void*) -> void* { return const_cast<uint8_t*>(AA); };
    hooks->get_bssid = [](void*, uint8_t* bssid) {
        memcpy(bssid, AA, 6);
        return 0;
    };
    hooks->ether_send = [](void*, const uint8_t*, uint16_t, const uint8_t*, size_t) { return 0; };
    hooks->get_beacon_ie = [](void*) { return -1; };
    hooks->cancel_auth_timeout = [](void*) {};
    hooks->alloc_eapol = [](void*, uint8_t type, const void*, uint16_t body_length,
                            size_t* frame_length, void** body) -> uint8_t* {
        // The frame has to come from the malloc family, as keysm_send_eapol_start releases it with
        // free. Zeroed memory also leaves unwritten fields, such as the MIC, at 0.
        auto* frame = static_cast<uint8_t*>(calloc(1, 4 + size_t(body_length)));
        if (!frame) return nullptr;
        frame[0] = 1;
        frame[1] = type;
        put_be16(frame + 2, body_length);
        *frame_length = 4 + size_t(body_length);
        *body = frame + 4;
        return frame;
    };
    return hooks;
}

// A machine that answered message 1/4, and the keys the AP then has.
WpaKeyMachine* waiting_for_3_of_4(bool wpa, PtkKeys* ptk) {
    current_state = WpaState::Associated;
    WpaKeyMachine* sm = wpa_keysm_create(quiet_hooks());
    const WpaCipher cipher = wpa ? WpaCipher::Tkip : WpaCipher::Ccmp;
    wpa_keysm_set_own_addr(sm, SPA);
    wpa_keysm_set_param(sm, WpaParam::Proto, unsigned(wpa ? WpaProto::Wpa : WpaProto::Rsn));
    wpa_keysm_set_param(sm, WpaParam::Pairwise, unsigned(cipher));
    wpa_keysm_set_param(sm, WpaParam::Group, unsigned(cipher));
    wpa_keysm_set_param(sm, WpaParam::KeyMgmt, unsigned(WpaKeyMgmt::Psk));
    uint8_t element[64];
    size_t length = sizeof(element);
    // Made after the parameters it is built from. Without a stored element, keysm_send_2_of_4
    // gives up and message 2/4 is not sent.
    wpa_keysm_make_own_ie(sm, element, &length);
    wpa_keysm_set_pmk(sm, PMK, sizeof(PMK), nullptr, nullptr);
    wpa_keysm_on_assoc(sm, AA);

    // Message 1/4 without key data: 4 header bytes and the 95 fixed body bytes that go with a
    // 16-byte MIC.
    uint8_t one[4 + 95] = {2, 3};
    put_be16(one + 2, 95);
    one[4] = wpa ? EAPOL_KEY_TYPE_WPA : EAPOL_KEY_TYPE_RSN;
    // Version 1 goes with TKIP and 2 with CCMP, or check_version would drop the frame. The missing
    // MIC bit makes it message 1/4.
    put_be16(one + 5, uint16_t((wpa ? 1 : 2) | KEY_INFO_PAIRWISE | KEY_INFO_ACK));
    put_be16(one + 7, wpa ? 32 : 16);
    // The last byte of the big-endian replay counter, which fills body bytes 5 to 12, giving a
    // counter of 1.
    one[4 + 12] = 1;
    for (size_t i = 0; i < sizeof(anonce); ++i)
        anonce[i] = uint8_t(0xa0 + i);
    memcpy(one + 4 + EapolKeyLayout::NONCE, anonce, sizeof(anonce));
    wpa_keysm_rx_eapol_key(sm, AA, one, sizeof(one));

    // Repeats the access point's half of the derivation. It relies on the machine having drawn its
    // SNonce from fixed_source, hence 32 bytes of 0x5a.
    uint8_t snonce[32];
    fixed_source(snonce, sizeof(snonce));
    rsn_derive_ptk(PMK, sizeof(PMK), "Pairwise key expansion", AA, SPA, anonce, snonce, ptk,
                   WpaKeyMgmt::Psk, cipher);
    return sm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> frame(data + 1, data + size);
    // Must come before the machine is made, or its SNonce would differ from the one used for ptk.
    entropy_set_system_source(fixed_source);
    PtkKeys ptk;
    WpaKeyMachine* sm = waiting_for_3_of_4(mode & 4, &ptk);

    const size_t key_data_at = 4 + 95;
    if (frame.size() >= key_data_at) {
        uint8_t* body = frame.data() + 4;
        const int version = get_be16(body + EapolKeyLayout::KEY_INFO) & KEY_INFO_VERSION_MASK;
        const size_t key_data_length = get_be16(body + 93);
        // Takes at least two 8-byte blocks that lie wholly inside the frame. Other lengths go
        // through unwrapped, so the receive path still meets malformed key data.
        if ((mode & 2) && key_data_length >= 16 && key_data_length % 8 == 0 &&
            key_data_at + key_data_length <= frame.size()) {
            std::vector<uint8_t> wrapped(key_data_length + 8);
            if (crypt_aes_key_wrap(ptk.kek, ptk.kek_length, key_data_length / 8,
                                   frame.data() + key_data_at, wrapped.data()) == 0) {
                frame.erase(frame.begin() + long(key_data_at),
                            frame.begin() + long(key_data_at + key_data_length));
                frame.insert(frame.begin() + long(key_data_at), wrapped.begin(), wrapped.end());
                // The insertion may have moved the vector's storage, so the old body pointer can
                // no longer be used.
                body = frame.data() + 4;
                // Wrapping adds 8 bytes, so both length fields are rewritten: 16 bytes of key data
                // become 24, the frame grows from 115 to 123 and its header then says 119.
                put_be16(body + 93, uint16_t(wrapped.size()));
                put_be16(frame.data() + 2, uint16_t(frame.size() - 4));
            }
        }
        // Done after the wrapping, since the MIC covers the key data as sent, and over a zeroed
        // MIC field, as check_mic computes it.
        if ((mode & 1) && (version == 1 || version == 2)) {
            const size_t body_length = get_be16(frame.data() + 2);
            // The receiver verifies the header and the claimed body. The minimum keeps a claim
            // larger than the input from reading beyond the vector.
            const size_t covered = std::min(frame.size(), 4 + body_length);
            memset(body + EapolKeyLayout::MIC, 0, 16);
            rsn_eapol_key_mic(ptk.kck, ptk.kck_length, WpaKeyMgmt::Psk, version, frame.data(),
                              covered, body + EapolKeyLayout::MIC);
        }
    }
    // Exactly the frame's bytes, so that a read behind it is caught.
    auto* copy = static_cast<uint8_t*>(malloc(frame.size() ? frame.size() : 1));
    if (!frame.empty()) memcpy(copy, frame.data(), frame.size());
    wpa_keysm_rx_eapol_key(sm, AA, copy, frame.size());
    free(copy);
    wpa_keysm_destroy(sm);
    entropy_set_system_source(nullptr);
    return 0;
}
