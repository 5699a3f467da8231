// wpa-probe's commands for the key functions of the tunnelled EAP methods:
//   tprf KEY LABEL SEED LENGTH                 EAP-FAST's T-PRF
//   peapprf VERSION KEY LABEL SEED LENGTH      PEAP's PRF+ (version 0 or 1)
//   pacmaster PACKEY SERVERRANDOM CLIENTRANDOM the master secret a PAC stands for
#include "wifi/crypto/eap_prf.h"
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

} // namespace

bool probe_eap_command(const Arguments& a, std::string* answer) {
    const char* name = a.word(0);
    if (!strcmp(name, "tprf")) return tprf(a, answer);
    if (!strcmp(name, "peapprf")) return peapprf(a, answer);
    if (!strcmp(name, "pacmaster")) return pacmaster(a, answer);
    return false;
}

} // namespace wpa_probe
