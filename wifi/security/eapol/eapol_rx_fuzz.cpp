// Fuzz target: eapolsupp_rx_frame on a machine that finished LEAP, so that RC4 EAPOL-Key
// frames meet a fixed 16-byte MSK. The input is a list of frames, each a length byte and the
// frame; key frames are signed with the MSK before they go in, so that their key data is
// decrypted and installed.
#include "wifi/security/eapol/testing/fuzz_owner.h"

#include "wifi/crypto/crypto.h"
#include "wifi/security/eap/mschap.h"

#include <vector>

namespace {

// LEAP with a model AP: the AP's challenge, Success, then the AP's answer to the peer's own
// challenge. The peer then holds the session key in *msk.
bool run_leap(fuzz_owner::Owner& owner, uint8_t* msk) {
    const uint8_t identity[] = {1, 1, 0, 5, 1};
    owner.receive(0, identity, sizeof(identity));
    const uint8_t challenge[] = {1, 2, 0, 16, 17, 1, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    owner.receive(0, challenge, sizeof(challenge));
    const uint8_t success[] = {3, 2, 0, 4};
    owner.receive(0, success, sizeof(success));
    const std::vector<uint8_t> request = owner.last_sent; // the peer's own challenge
    if (request.size() < 16 || request[0] != 1) return false;
    uint8_t hash[16], hash_hash[16];
    uint8_t answer[4 + 4 + 24] = {2, request[1], 0, 32, 17, 1, 0, 24};
    if (mschap_nt_password_hash(reinterpret_cast<const uint8_t*>("password"), 8, hash) < 0 ||
        mschap_hash_nt_password_hash(hash, hash_hash) < 0 ||
        mschap_challenge_response(&request[8], hash_hash, answer + 8) < 0)
        return false;
    owner.receive(0, answer, sizeof(answer));
    return eapolsupp_get_eap_key(owner.sm, msk, 16) == 0;
}

void sign(std::vector<uint8_t>& frame, const uint8_t* key) {
    if (frame.size() < 4 + 44 || frame[1] != 3 || frame[4] != 1) return;
    size_t length = size_t(frame[2]) << 8 | frame[3];
    if (4 + length > frame.size() || length < 44) return;
    memset(&frame[4 + 28], 0, 16);
    uint8_t signature[16];
    crypt_hmac_md5(key, 16, frame.data(), 4 + length, signature);
    memcpy(&frame[4 + 28], signature, 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_owner::Owner owner(3);
    uint8_t msk[16] = {};
    if (!run_leap(owner, msk)) abort();
    static const uint8_t source[6] = {2, 0, 0, 0, 0, 1};
    size_t position = 0;
    while (position < size) {
        size_t length = data[position++];
        if (length > size - position) length = size - position;
        std::vector<uint8_t> frame(data + position, data + position + length);
        position += length;
        sign(frame, msk);
        eapolsupp_rx_frame(owner.sm, source, frame.data(), frame.size());
    }
    char text[4096];
    eapolsupp_status_text(owner.sm, text, sizeof(text), 1);
    eapolsupp_mib_text(owner.sm, text, sizeof(text));
    return 0;
}
