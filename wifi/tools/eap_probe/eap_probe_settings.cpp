// eap-probe's FIELD=VALUE arguments: the network's EAP settings by their names.
#include "wifi/tools/eap_probe/eap_probe.h"

#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/supplicant/config/network_block.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses FIELD=VALUE arguments into heap-allocated EAP settings and releases them again.
// probe_set_field tries the credentials through probe_answer first, then the special and numeric
// fields, and finally the TEXT_FIELDS table. probe_answer also serves answers typed while the
// probe runs, so it clears the matching pending request. Byte fields carry a separate length,
// although their copies also have a zero byte at the end. Setting a field again replaces its old
// value, and probe_free_settings must know each field that can be set here.
uint8_t* bytes_copy(const char* value, size_t* length) {
    *length = strlen(value);
    auto* copy = static_cast<uint8_t*>(calloc(1, *length + 1));
    if (copy) memcpy(copy, value, *length);
    return copy;
}

// The old value has to be wiped first, while *length still holds its size, because bytes_copy
// overwrites the length.
void set_bytes(uint8_t** field, size_t* length, const char* value) {
    os_free_wiped(*field, *length);
    *field = bytes_copy(value, length);
}

// Frees the previous string, so a field given twice keeps the last value.
void set_text(char** field, const char* value) {
    os_free_string_wiped(*field);
    *field = strdup(value);
}

// "MD5 GTC ..." into a list ended by (0, 0).
int set_methods(EapPeerSettings* settings, const char* value) {
    std::vector<EapMethodType> methods;
    std::string names = value;
    size_t position = 0;
    while (position < names.size()) {
        size_t end = names.find(' ', position);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(position, end - position);
        position = end + 1;
        // Repeated blanks yield empty names. In "MD5  GTC" the second search starts and ends at 4,
        // giving an empty name, and the third takes 5 to 8 as "GTC".
        if (name.empty()) continue;
        int vendor = 0;
        uint32_t type = eapmeth_type_by_name(name.c_str(), &vendor);
        // One unknown name refuses the whole value and leaves the earlier list as it was.
        if (type == EAP_TYPE_NONE) return -1;
        methods.push_back({vendor, type});
    }
    // The end marker is added even when no name was given, so the stored list always has one.
    methods.push_back({EAP_VENDOR_IETF, EAP_TYPE_NONE});
    auto* list = static_cast<EapMethodType*>(calloc(methods.size(), sizeof(EapMethodType)));
    if (!list) return -1;
    memcpy(list, methods.data(), methods.size() * sizeof(EapMethodType));
    // The old list is released only once the new one is complete, so a failed allocation changes
    // nothing.
    free(settings->eap_methods);
    settings->eap_methods = list;
    return 0;
}

// Pairs a configuration name with a pointer to member, so that one loop can reach the string in
// whichever settings object it is given.
struct TextField {
    const char* name;
    char* EapPeerSettings::*field;
};

// Both probe_set_field and probe_free_settings walk this table, so a new row is enough to make a
// string field settable and freed. Its member must be a heap string or null.
const TextField TEXT_FIELDS[] = {
    {"ca_cert", &EapPeerSettings::ca_cert},
    {"ca_path", &EapPeerSettings::ca_path},
    {"client_cert", &EapPeerSettings::client_cert},
    {"private_key", &EapPeerSettings::private_key},
    {"private_key_passwd", &EapPeerSettings::private_key_passwd},
    {"dh_file", &EapPeerSettings::dh_file},
    {"subject_match", &EapPeerSettings::subject_match},
    {"altsubject_match", &EapPeerSettings::altsubject_match},
    {"domain_suffix_match", &EapPeerSettings::domain_suffix_match},
    {"domain_match", &EapPeerSettings::domain_match},
    {"ca_cert2", &EapPeerSettings::ca_cert2},
    {"ca_path2", &EapPeerSettings::ca_path2},
    {"client_cert2", &EapPeerSettings::client_cert2},
    {"private_key2", &EapPeerSettings::private_key2},
    {"private_key2_passwd", &EapPeerSettings::private_key2_passwd},
    {"dh_file2", &EapPeerSettings::dh_file2},
    {"subject_match2", &EapPeerSettings::subject_match2},
    {"altsubject_match2", &EapPeerSettings::altsubject_match2},
    {"domain_suffix_match2", &EapPeerSettings::domain_suffix_match2},
    {"domain_match2", &EapPeerSettings::domain_match2},
    {"phase1", &EapPeerSettings::phase1},
    {"phase2", &EapPeerSettings::phase2},
    {"pac_file", &EapPeerSettings::pac_file},
    {"openssl_ciphers", &EapPeerSettings::openssl_ciphers},
};

} // namespace

// On 0 the value is stored and its request marked as answered; the command reader in eap-probe
// then has the supplicant retry. On -1 nothing was changed, which lets probe_set_field go on with
// other names.
int probe_answer(EapPeerSettings* settings, const char* field, const char* value) {
    if (!strcmp(field, "identity")) {
        set_bytes(&settings->identity, &settings->identity_len, value);
        settings->pending_req_identity = 0;
    } else if (!strcmp(field, "password")) {
        set_bytes(&settings->password, &settings->password_len, value);
        settings->pending_req_password = 0;
    } else if (!strcmp(field, "new_password")) {
        set_bytes(&settings->new_password, &settings->new_password_len, value);
        settings->pending_req_new_password = 0;
    } else if (!strcmp(field, "otp")) {
        set_bytes(&settings->otp, &settings->otp_len, value);
        // The OTP request is a stored text rather than a flag, so it is freed, and its pointer
        // cleared to keep probe_free_settings from freeing it again.
        free(settings->pending_req_otp);
        settings->pending_req_otp = nullptr;
        settings->pending_req_otp_len = 0;
    } else {
        return -1;
    }
    return 0;
}

int probe_set_field(EapPeerSettings* settings, ProbeConfig* config, const char* assignment) {
    // Splits at the first equals sign only, so "phase1=pbc=1" gives the name "phase1" and the
    // value "pbc=1".
    const char* equals = strchr(assignment, '=');
    if (!equals) return -1;
    const std::string name(assignment, size_t(equals - assignment));
    const char* value = equals + 1;
    if (probe_answer(settings, name.c_str(), value) == 0) return 0;
    if (name == "anonymous_identity") {
        set_bytes(&settings->anonymous_identity, &settings->anonymous_identity_len, value);
        return 0;
    }
    if (name == "eap") return set_methods(settings, value);
    char* end = nullptr;
    if (name == "eapol_flags" || name == "eap_workaround" || name == "fragment_size" ||
        name == "ocsp") {
        // Base 0 accepts decimal, 0x and leading-zero octal forms: "0x10" is 16 and "010" is 8. An
        // empty value, trailing characters as in "3x" and numbers outside 0 to 65535 are refused,
        // and ocsp stops at 3. A number too large for long comes back as the largest long and so
        // fails the range check too.
        long number = strtol(value, &end, 0);
        if (!*value || *end || number < 0 || number > 65535 || (name == "ocsp" && number > 3))
            return -1;
        if (name == "eapol_flags") config->eapol_flags = int(number);
        if (name == "eap_workaround") config->eap_workaround = int(number);
        if (name == "fragment_size") settings->fragment_size = int(number);
        if (name == "ocsp") settings->ocsp = int(number);
        return 0;
    }
    for (const TextField& text : TEXT_FIELDS)
        if (name == text.name) {
            set_text(&(settings->*text.field), value);
            return 0;
        }
    return -1;
}

// Call it after the machine that was given these settings is destroyed, as both modes of eap-probe
// do. The final assignment drops the freed pointers, so the object can be filled again.
void probe_free_settings(EapPeerSettings* settings) {
    os_free_wiped(settings->identity, settings->identity_len);
    os_free_wiped(settings->anonymous_identity, settings->anonymous_identity_len);
    os_free_wiped(settings->password, settings->password_len);
    os_free_wiped(settings->new_password, settings->new_password_len);
    os_free_wiped(settings->otp, settings->otp_len);
    free(settings->pending_req_otp);
    free(settings->eap_methods);
    for (const TextField& text : TEXT_FIELDS)
        os_free_string_wiped(settings->*text.field);
    *settings = EapPeerSettings{};
}
