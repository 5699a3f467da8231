// wpa-probe's commands for the key functions of the tunnelled EAP methods:
//   tprf KEY LABEL SEED LENGTH                 EAP-FAST's T-PRF
//   peapprf VERSION KEY LABEL SEED LENGTH      PEAP's PRF+ (version 0 or 1)
//   pacmaster PACKEY SERVERRANDOM CLIENTRANDOM the master secret a PAC stands for
// and for the MS-CHAP computations of the password methods:
//   mschapv2 USER PASSWORD AUTHCHALLENGE PEERCHALLENGE
//                                   NT-Response, authenticator response, master key, MSK
//   ntpwhash PASSWORD               NtPasswordHash
//   chap ID SECRET CHALLENGE        the CHAP response of RFC 1994
#include "wifi/crypto/eap_prf.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_mschapv2.h"
#include "wifi/security/eap/mschap.h"
#include "wifi/tools/wpa_probe/wpa_probe_args.h"

#include <cstring>

namespace wpa_probe {

namespace {

bool tprf(const Arguments& a, std::string* answer) {
    Bytes key, seed;
    std::string label;
    unsigned long length = 0;
    if (a.count() != 5 || !a.bytes(1, &key) || !a.text(2, &label) || !a.bytes(3, &seed) ||
        !a.number(4, &length) || length > MAX_OUTPUT)
        return false;
    Bytes out(length);
    if (tprf_sha1(key.data(), key.size(), label.c_str(), seed.data(), seed.size(), out.data(),
                  out.size()) < 0)
        return false;
    *answer = hex_of(out);
    return true;
}

bool peapprf(const Arguments& a, std::string* answer) {
    unsigned long version = 0, length = 0;
    Bytes key, seed;
    std::string label;
    if (a.count() != 6 || !a.number(1, &version) || version > 1 || !a.bytes(2, &key) ||
        !a.text(3, &label) || !a.bytes(4, &seed) || !a.number(5, &length) || length > 255)
        return false;
    Bytes out(length);
    if (peap_prfplus(int(version), key.data(), key.size(), label.c_str(), seed.data(), seed.size(),
                     out.data(), out.size()) < 0)
        return false;
    *answer = hex_of(out);
    return true;
}

bool pacmaster(const Arguments& a, std::string* answer) {
    Bytes pac_key, server_random, client_random;
    if (a.count() != 4 || !a.bytes(1, &pac_key) || !a.bytes(2, &server_random) ||
        !a.bytes(3, &client_random) || pac_key.size() != EAPFAST_PAC_KEY_LENGTH ||
        server_random.size() != TLS_RANDOM_LENGTH || client_random.size() != TLS_RANDOM_LENGTH)
        return false;
    uint8_t master[EAPFAST_MASTER_SECRET_LENGTH];
    if (eapfast_pac_master_secret(pac_key.data(), server_random.data(), client_random.data(),
                                  master) < 0)
        return false;
    *answer = hex_of(master, sizeof(master));
    return true;
}

// MS-CHAPv2 for USER and PASSWORD (UTF-8 bytes) with the two challenges: the NT response,
// the authenticator response, the master key and the MSK (the client's send and receive start
// keys).
bool mschapv2(const Arguments& a, std::string* answer) {
    Bytes user, password, auth_challenge, peer_challenge;
    if (a.count() != 5 || !a.bytes(1, &user) || !a.bytes(2, &password) ||
        !a.bytes(3, &auth_challenge) || !a.bytes(4, &peer_challenge) ||
        auth_challenge.size() != 16 || peer_challenge.size() != 16)
        return false;
    uint8_t nt[MSCHAP_RESPONSE_LENGTH], auth[MSCHAP_AUTH_RESPONSE_LENGTH],
        master[MSCHAP_MASTER_KEY_LENGTH], msk[32];
    bool ok = mschapv2_derive_response(user.data(), user.size(), password.data(), password.size(),
                                       0, auth_challenge.data(), peer_challenge.data(), nt, auth,
                                       master) == 0 &&
              mschap_asymmetric_start_key(master, msk, 16, true, false) == 0 &&
              mschap_asymmetric_start_key(master, msk + 16, 16, false, false) == 0;
    if (ok)
        *answer = hex_of(nt, sizeof(nt)) + " " + hex_of(auth, sizeof(auth)) + " " +
                  hex_of(master, sizeof(master)) + " " + hex_of(msk, sizeof(msk));
    os_wipe(master, sizeof(master));
    os_wipe(msk, sizeof(msk));
    return ok;
}

bool ntpwhash(const Arguments& a, std::string* answer) {
    Bytes password;
    uint8_t hash[MSCHAP_HASH_LENGTH];
    if (a.count() != 2 || !a.bytes(1, &password) ||
        mschap_nt_password_hash(password.data(), password.size(), hash) < 0)
        return false;
    *answer = hex_of(hash, sizeof(hash));
    return true;
}

bool chap(const Arguments& a, std::string* answer) {
    Bytes id, secret, challenge;
    uint8_t response[16];
    if (a.count() != 4 || !a.bytes(1, &id) || id.size() != 1 || !a.bytes(2, &secret) ||
        !a.bytes(3, &challenge) ||
        chap_md5(id[0], secret.data(), secret.size(), challenge.data(), challenge.size(),
                 response) < 0)
        return false;
    *answer = hex_of(response, sizeof(response));
    return true;
}

} // namespace

bool probe_eap_command(const Arguments& a, std::string* answer) {
    const char* name = a.word(0);
    if (!strcmp(name, "tprf")) return tprf(a, answer);
    if (!strcmp(name, "peapprf")) return peapprf(a, answer);
    if (!strcmp(name, "pacmaster")) return pacmaster(a, answer);
    if (!strcmp(name, "mschapv2")) return mschapv2(a, answer);
    if (!strcmp(name, "ntpwhash")) return ntpwhash(a, answer);
    if (!strcmp(name, "chap")) return chap(a, answer);
    return false;
}

} // namespace wpa_probe
