// Fuzz target: wpa_auth_rx_eapol_key on a station machine waiting for message 2/4 or, after a
// real 2/4, for message 4/4. The first input byte chooses: bit 0 the 4/4 wait, bit 1 a valid
// MIC under the PTK of that wait (so that the handlers behind the MIC check are reached).
#include "wifi/ap/wpa_auth/wpa_auth.h"
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/wpa/eapol_key.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstring>
#include <vector>

namespace {

// The addresses, PMK and SNonce are fixed so that the harness can derive the same PTK as the
// authenticator.
const uint8_t AA[6] = {2, 0, 0, 0, 0, 1};
const uint8_t SPA[6] = {2, 0, 0, 0, 0, 2};
const uint8_t PMK[32] = {0x11, 0x22, 0x33};
const uint8_t SNONCE[32] = {0x44, 0x55};
// Given both to the element check at association and as key data of the 2/4, so the two show the
// same element.
const uint8_t RSN_IE[22] = {0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00,
                            0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x00, 0x00};

// Filled by the send_eapol callback; second_message takes the replay counter and the ANonce from
// it.
std::vector<uint8_t> last_sent;

// Constant bytes in place of random ones make a run depend on the input alone, so a finding can be
// repeated.
int fixed_source(uint8_t* buffer, size_t length) {
    memset(buffer, 0x5a, length);
    return 0;
}

WpaAuthenticator* make_authenticator() {
    WpaAuthConfig config{};
    config.wpa = WpaProto::Rsn;
    config.wpa_key_mgmt = WpaKeyMgmt::Psk;
    config.wpa_pairwise = WpaCipher::Ccmp;
    config.rsn_pairwise = WpaCipher::Ccmp;
    config.wpa_group = WpaCipher::Ccmp;
    config.eapol_version = 2;
    WpaAuthCallbacks cb;
    // Offers one PSK: PMK when prev is null, then nullptr, which ends loops such as the one in
    // try_alt_snonce.
    cb.get_psk = [](void*, const uint8_t*, const uint8_t*, const uint8_t* prev) {
        return prev ? nullptr : PMK;
    };
    cb.set_key = [](void*, int, KeyAlg, const uint8_t*, int, const uint8_t*, size_t) { return 0; };
    // The frame must be copied, since the sender wipes and frees it once the callback returns.
    cb.send_eapol = [](void*, const uint8_t*, const uint8_t* frame, size_t length, int) {
        last_sent.assign(frame, frame + length);
        return 0;
    };
    WpaAuthenticator* auth = wpa_auth_create(AA, &config, &cb);
    if (auth) {
        // Comes before wpa_auth_init_keys, so the keys are set up with the pool already marked
        // ready.
        entropy_mark_ready();
        wpa_auth_init_keys(auth);
    }
    return auth;
}

// Message 2/4 answering the last 1/4 with SNONCE, signed with the PTK it gives.
std::vector<uint8_t> second_message(PtkKeys* ptk) {
    EapolKeyLayout layout;
    std::vector<uint8_t> frame(EAPOL_HEADER_LENGTH + layout.fixed_body() + sizeof(RSN_IE));
    uint8_t* body = frame.data() + EAPOL_HEADER_LENGTH;
    frame[0] = 2;
    frame[1] = 3;
    // The header's length field counts the body only, so the header size is taken off.
    put_be16(frame.data() + 2, uint16_t(frame.size() - EAPOL_HEADER_LENGTH));
    body[EapolKeyLayout::TYPE] = 2;
    // The low three bits give version 2, which a CCMP station must use and which the MIC call
    // below is given too.
    put_be16(body + EapolKeyLayout::KEY_INFO, 0x010a);
    // Needs a captured 1/4; the caller checks that last_sent is not empty.
    const uint8_t* first = last_sent.data() + EAPOL_HEADER_LENGTH;
    memcpy(body + EapolKeyLayout::REPLAY_COUNTER, first + EapolKeyLayout::REPLAY_COUNTER, 8);
    memcpy(body + EapolKeyLayout::NONCE, SNONCE, sizeof(SNONCE));
    put_be16(body + layout.key_data_length(), sizeof(RSN_IE));
    memcpy(body + layout.key_data(), RSN_IE, sizeof(RSN_IE));
    rsn_derive_ptk(PMK, sizeof(PMK), "Pairwise key expansion", AA, SPA,
                   first + EapolKeyLayout::NONCE, SNONCE, ptk, WpaKeyMgmt::Psk, WpaCipher::Ccmp);
    // Must come last: the MIC covers the whole frame, with its own field still zero from the
    // vector.
    rsn_eapol_key_mic(ptk->kck, ptk->kck_length, WpaKeyMgmt::Psk, 2, frame.data(), frame.size(),
                      body + EapolKeyLayout::MIC);
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> frame(data + 1, data + size);
    // Set before the authenticator is created, so that its random values come from the fixed
    // source.
    entropy_set_system_source(fixed_source);
    eloop_setup();
    WpaAuthenticator* auth = make_authenticator();
    WpaAuthStation* sm = auth ? wpa_auth_sta_init(auth, SPA, nullptr) : nullptr;
    if (sm && wpa_auth_validate_sta_ie(auth, sm, RSN_IE, sizeof(RSN_IE)) == WPA_IE_OK) {
        // The association event comes first; the 1/4 that second_message answers has to be
        // captured before the mode bits are looked at.
        wpa_auth_sm_event(sm, WPA_ASSOC);
        wpa_auth_sta_associated(auth, sm);
        PtkKeys ptk{};
        if (mode & 1 && !last_sent.empty()) {
            std::vector<uint8_t> second = second_message(&ptk);
            wpa_auth_rx_eapol_key(auth, sm, second.data(), second.size());
        }
        EapolKeyLayout layout;
        // kck_length is nonzero only after second_message has run, so mode 3 signs the frame while
        // mode 2 alone leaves it unsigned. The size test keeps the MIC write inside the frame.
        if (mode & 2 && ptk.kck_length && frame.size() >= EAPOL_HEADER_LENGTH + layout.fixed_body()) {
            uint8_t* mic = frame.data() + EAPOL_HEADER_LENGTH + EapolKeyLayout::MIC;
            memset(mic, 0, 16);
            // The version is read from the input, because wpa_verify_key_mic also takes it from
            // the frame.
            const int version = get_be16(frame.data() + EAPOL_HEADER_LENGTH + 1) & 7;
            rsn_eapol_key_mic(ptk.kck, ptk.kck_length, WpaKeyMgmt::Psk, version, frame.data(),
                              frame.size(), mic);
        }
        wpa_auth_rx_eapol_key(auth, sm, frame.data(), frame.size());
    }
    // Teardown runs in reverse order of setup, the station before its authenticator and the event
    // loop after both.
    wpa_auth_sta_deinit(sm);
    wpa_auth_destroy(auth);
    eloop_teardown();
    // Emptied so that the next input cannot answer a frame of this run.
    last_sent.clear();
    entropy_set_system_source(nullptr);
    return 0;
}
