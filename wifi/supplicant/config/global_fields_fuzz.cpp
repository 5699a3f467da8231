// Fuzz target: the settings table and the credential fields on outside values. The first
// byte picks the kind (settings table or credential) and the row; the rest is the value.
#include "wifi/supplicant/config/supp_config.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The second input byte indexes this list modulo its length, so the order decides which field a
// saved input reaches. With 29 names a byte of 30 picks "priority"; adding or moving a name sends
// existing inputs to other fields.
const char* const CRED_FIELDS[] = {"temporary",
                                   "priority",
                                   "pcsc",
                                   "sp_priority",
                                   "eap",
                                   "password",
                                   "req_conn_capab",
                                   "realm",
                                   "username",
                                   "ca_cert",
                                   "client_cert",
                                   "private_key",
                                   "private_key_passwd",
                                   "imsi",
                                   "milenage",
                                   "domain",
                                   "domain_suffix_match",
                                   "roaming_consortium",
                                   "required_roaming_consortium",
                                   "excluded_ssid",
                                   "roaming_partner",
                                   "phase1",
                                   "phase2",
                                   "provisioning_sp",
                                   "update_identifier",
                                   "min_dl_bandwidth_home",
                                   "max_bss_load",
                                   "ocsp",
                                   "sim_num"};

} // namespace

// Bit 0 of the first byte chooses between settings table and credential, bit 1 chooses how a
// settings line is built, and the second byte picks the row. Return codes of the setters are
// ignored because rejected input is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Two selector bytes come off the front, so an input of exactly two bytes tests the empty
    // value.
    std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
    SuppConfig* config = supp_config_new_empty("/var/wifi", nullptr);
    if (data[0] & 1) {
        const char* name = supp_global_field_name(data[1] % supp_global_field_count());
        std::string line = std::string(name) + "=" + value;
        // With bit 1 set the value alone is the whole line, so the input also controls the name
        // and the "=". Otherwise the line is well formed and reaches the chosen row's parser
        // directly.
        supp_config_global_set(config, (data[0] & 2) ? value.c_str() : line.c_str(), 0);
        char buffer[4096];
        int length = supp_config_global_get(name, config, buffer, sizeof buffer);
        // A negative length is an allowed failure, but a length of 4096 or more would leave no
        // room for the terminator.
        if (length >= int(sizeof buffer)) abort();
        supp_config_globals_dump(config, buffer, sizeof buffer);
    } else {
        const char* name = CRED_FIELDS[data[1] % (sizeof CRED_FIELDS / sizeof CRED_FIELDS[0])];
        SuppCredential* cred = cred_add(config);
        cred_set(cred, name, value.c_str(), 0);
        // The second call meets a credential that already went through the same set, which
        // exercises replacing or extending an earlier value.
        cred_set(cred, name, value.c_str(), 0);
        // The caller owns the text that cred_get returns; free accepts a null pointer, so a failed
        // read needs no check.
        free(cred_get(cred, name));
    }
    supp_config_free(config);
    return 0;
}
