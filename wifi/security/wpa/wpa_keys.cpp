// The key derivations of wpa_common.h: the PTK, the PMKID and the EAPOL-Key MIC.
#include "wifi/security/wpa/wpa_common.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/os_services.h"

#include <cstring>

namespace {

// Derives keys and check values from the PMK and KCK with the HMAC and PRF functions of the crypto
// layer. The PTK derivation sorts its addresses and nonces, so both ends of the handshake get the
// same input whichever order they pass them in. Hash and PRF outputs go to local buffers, are
// copied out only on success and are wiped in either case; the MD5 MIC is written straight to the
// caller.
constexpr size_t ADDRESS_LENGTH = 6;

// The lesser of two byte strings (compared as numbers, first byte highest) first; on a tie
// the second.
void put_ordered(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
    bool a_first = memcmp(a, b, n) < 0;
    memcpy(out, a_first ? a : b, n);
    memcpy(out + n, a_first ? b : a, n);
}

} // namespace

// The MIC is 16 bytes for both versions: an HMAC-MD5 is that long already, and the 20-byte
// HMAC-SHA1 is cut. Another version gives -1 and leaves mic untouched.
int rsn_eapol_key_mic(const uint8_t* kck, size_t kck_length, WpaKeyMgmtSet, int version,
                      const uint8_t* frame, size_t length, uint8_t* mic) {
    switch (version) {
    case 1:
        return crypt_hmac_md5(kck, kck_length, frame, length, mic);
    case 2: {
        uint8_t hash[CRYPT_SHA1_LENGTH];
        int result = crypt_hmac_sha1(kck, kck_length, frame, length, hash);
        if (result == 0) memcpy(mic, hash, 16);
        os_wipe(hash, sizeof(hash));
        return result;
    }
    default:
        return -1;
    }
}

int rsn_derive_ptk(const uint8_t* pmk, size_t pmk_length, const char* label,
                   const uint8_t* address1, const uint8_t* address2, const uint8_t* nonce1,
                   const uint8_t* nonce2, PtkKeys* ptk, WpaKeyMgmtSet akm, WpaCipherSet cipher) {
    uint8_t data[2 * ADDRESS_LENGTH + 2 * WPA_NONCE_LENGTH];
    put_ordered(data, address1, address2, ADDRESS_LENGTH);
    put_ordered(data + 2 * ADDRESS_LENGTH, nonce1, nonce2, WPA_NONCE_LENGTH);

    *ptk = PtkKeys{};
    // The comparison is with the whole set, so an AKM set holding anything more gets the 16-byte
    // lengths.
    const bool suite_b_192 = akm == WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021xSuiteB192);
    ptk->kck_length = suite_b_192 ? 24 : 16;
    ptk->kek_length = suite_b_192 ? 32 : 16;
    ptk->tk_length = uint32_t(rsn_cipher_key_length(cipher));

    uint8_t output[sizeof(ptk->kck) + sizeof(ptk->kek) + sizeof(ptk->tk)];
    // The PRF output is cut into KCK, KEK and TK in that order. CCMP takes 16 + 16 + 16 = 48
    // bytes, TKIP 16 + 16 + 32 = 64.
    size_t length = ptk->kck_length + ptk->kek_length + ptk->tk_length;
    int result = crypt_sha1_prf(pmk, pmk_length, label, data, sizeof(data), output, length);
    if (result == 0) {
        memcpy(ptk->kck, output, ptk->kck_length);
        memcpy(ptk->kek, output + ptk->kck_length, ptk->kek_length);
        memcpy(ptk->tk, output + ptk->kck_length + ptk->kek_length, ptk->tk_length);
    }
    os_wipe(output, sizeof(output));
    return result;
}

int rsn_compute_pmkid(const uint8_t* pmk, size_t pmk_length, const uint8_t* authenticator,
                      const uint8_t* supplicant, uint8_t* pmkid) {
    // Spelled as single characters so that sizeof gives 8, with no terminating zero in the hash.
    static const uint8_t name[] = {'P', 'M', 'K', ' ', 'N', 'a', 'm', 'e'};
    const uint8_t* addresses[] = {name, authenticator, supplicant};
    const size_t lengths[] = {sizeof(name), ADDRESS_LENGTH, ADDRESS_LENGTH};
    uint8_t hash[CRYPT_SHA1_LENGTH];
    int result = crypt_hmac_sha1_vec(pmk, pmk_length, 3, addresses, lengths, hash);
    if (result == 0) memcpy(pmkid, hash, PMKID_LENGTH);
    os_wipe(hash, sizeof(hash));
    return result;
}
