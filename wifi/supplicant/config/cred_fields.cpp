// Credentials: their list in the configuration, and their fields set and read by name
// (SET_CRED, GET_CRED and the "cred={...}" blocks of a configuration file).
#include "wifi/supplicant/config/supp_config.h"

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/helpers/text/text_value.h"
#include "wifi/security/eap/eap_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Bounds the answer for list fields: join_lines keeps at most 3999 characters, leaving one for the
// terminator.
constexpr size_t LIST_TEXT_MAX = 4000;
constexpr size_t ROAMING_PARTNER_FQDN_MAX = 127;

// Ties a name to a member, so that cred_set and cred_get work from the same table and a new row
// serves both.
struct IntField {
    const char* name;
    int SuppCredential::*value;
};
constexpr IntField INT_FIELDS[] = {
    {"temporary", &SuppCredential::temporary},
    {"priority", &SuppCredential::priority},
    {"pcsc", &SuppCredential::pcsc},
    {"update_identifier", &SuppCredential::update_identifier},
    {"ocsp", &SuppCredential::ocsp},
    {"sim_num", &SuppCredential::sim_num},
};

struct UnsignedField {
    const char* name;
    unsigned int SuppCredential::*value;
};
constexpr UnsignedField UNSIGNED_FIELDS[] = {
    {"min_dl_bandwidth_home", &SuppCredential::min_dl_bandwidth_home},
    {"min_ul_bandwidth_home", &SuppCredential::min_ul_bandwidth_home},
    {"min_dl_bandwidth_roaming", &SuppCredential::min_dl_bandwidth_roaming},
    {"min_ul_bandwidth_roaming", &SuppCredential::min_ul_bandwidth_roaming},
    {"max_bss_load", &SuppCredential::max_bss_load},
};

// Each member named here holds heap text owned by the credential. The secret flag has two effects:
// the old text is wiped before it is freed, and cred_get shows "*" in place of the value.
struct TextField {
    const char* name;
    char* SuppCredential::*value;
    bool secret;
};
constexpr TextField TEXT_FIELDS[] = {
    {"realm", &SuppCredential::realm, false},
    {"username", &SuppCredential::username, false},
    {"password", &SuppCredential::password, true},
    {"ca_cert", &SuppCredential::ca_cert, false},
    {"client_cert", &SuppCredential::client_cert, false},
    {"private_key", &SuppCredential::private_key, false},
    {"private_key_passwd", &SuppCredential::private_key_passwd, true},
    {"imsi", &SuppCredential::imsi, false},
    {"milenage", &SuppCredential::milenage, true},
    {"domain_suffix_match", &SuppCredential::domain_suffix_match, false},
    {"phase1", &SuppCredential::phase1, false},
    {"phase2", &SuppCredential::phase2, false},
    {"provisioning_sp", &SuppCredential::provisioning_sp, false},
};

// Null means that the name is no plain text field, which lets callers go on to the other kinds.
const TextField* text_field(const char* name) {
    for (const TextField& field : TEXT_FIELDS)
        if (strcmp(field.name, name) == 0) return &field;
    return nullptr;
}

// Takes ownership of value and releases the old text. A null value just empties the slot, which is
// how cred_free uses it.
void replace_text(char** slot, char* value, bool secret) {
    if (secret)
        os_free_string_wiped(*slot);
    else
        free(*slot);
    *slot = value;
}

// Appends one element of size bytes to a heap array of *count elements.
template <typename T> bool append(T** array, size_t* count, const T& element) {
    // The grown pointer is kept apart until it is known to be good, so a failure leaves the
    // caller's array pointer and count unchanged.
    auto* grown = static_cast<T*>(os_realloc_n(*array, *count + 1, sizeof(T)));
    if (!grown) return false;
    grown[*count] = element;
    *array = grown;
    ++*count;
    return true;
}

// "PROTO[:PORT,PORT...]": one entry more of the required connection capabilities.
int add_conn_capab(SuppCredential* cred, const char* value) {
    // For "6:22,80" the protocol is 6 and the ports become {22, 80, -1}; for "6" alone they are
    // just {-1}.
    int protocol = text_atoi(value);
    int* ports = nullptr;
    size_t count = 0;
    const char* colon = strchr(value, ':');
    for (const char* item = colon ? colon + 1 : nullptr; item;) {
        if (!append(&ports, &count, text_atoi(item))) {
            free(ports);
            return -1;
        }
        const char* comma = strchr(item, ',');
        item = comma ? comma + 1 : nullptr;
    }
    // The -1 ends the list, as no port count is stored; cred_get stops at it.
    if (!append(&ports, &count, -1)) {
        free(ports);
        return -1;
    }
    // The port and protocol arrays share one count. Each append therefore raises a local copy, and
    // the shared count moves only after both arrays have grown.
    size_t entries = cred->num_req_conn_capab;
    if (!append(&cred->req_conn_capab_port, &entries, ports)) {
        free(ports);
        return -1;
    }
    size_t protocols = cred->num_req_conn_capab;
    if (!append(&cred->req_conn_capab_proto, &protocols, protocol)) {
        // The port array is already one longer here, but the shared count is not, so the stale
        // last slot is neither read nor freed, and the next append overwrites it.
        free(cred->req_conn_capab_port[entries - 1]);
        return -1;
    }
    cred->num_req_conn_capab = entries;
    return 0;
}

// "DOMAIN,EXACT,PRIORITY,COUNTRY".
int add_roaming_partner(SuppCredential* cred, const char* value) {
    // Each search starts behind the comma before it and a missing one makes the later ones null,
    // so testing comma3 covers all three.
    const char* comma1 = strchr(value, ',');
    const char* comma2 = comma1 ? strchr(comma1 + 1, ',') : nullptr;
    const char* comma3 = comma2 ? strchr(comma2 + 1, ',') : nullptr;
    // Exactly three commas are required. "example.com,1,5,FI" gives an 11-character domain, exact
    // match 1, priority 5 and country "FI".
    if (!comma3 || strchr(comma3 + 1, ',')) return -1;
    size_t fqdn_length = size_t(comma1 - value);
    size_t country_length = strlen(comma3 + 1);
    if (fqdn_length > ROAMING_PARTNER_FQDN_MAX || country_length > 2) return -1;
    // memcpy copies no terminator, so this zero fill has to end both texts, which cred_get prints
    // with %s.
    RoamingPartner partner{};
    memcpy(partner.fqdn, value, fqdn_length);
    partner.exact_match = text_atoi(comma1 + 1);
    partner.priority = unsigned(text_atoi(comma2 + 1));
    memcpy(partner.country, comma3 + 1, country_length);
    return append(&cred->roaming_partner, &cred->num_roaming_partner, partner) ? 0 : -1;
}

// The fields whose value is a parsed text of any bytes.
int set_parsed(SuppCredential* cred, const char* name, char* value, size_t length) {
    // This function owns value from here on. Text fields and domain keep the pointer itself, while
    // the other fields copy out of it and leave it to the wipe at the end.
    if (const TextField* field = text_field(name)) {
        // A literal password replaces an "ext:" reference, so the mark that cred_set put on the
        // reference must go.
        if (strcmp(name, "password") == 0) cred->ext_password = 0;
        replace_text(&(cred->*(field->value)), value, field->secret);
        return 0;
    }
    int result = -1;
    if (strcmp(name, "domain") == 0) {
        // On success the array now owns value, hence the early return past the free below; a
        // failed append falls through to it.
        if (append(&cred->domain, &cred->num_domain, value)) return 0;
    } else if (strcmp(name, "roaming_consortium") == 0 ||
               strcmp(name, "required_roaming_consortium") == 0) {
        // Both names begin with r, so the second letter decides: "re" for the required one, "ro"
        // for the other.
        bool required = name[0] == 'r' && name[1] == 'e';
        uint8_t* target = required ? cred->required_roaming_consortium : cred->roaming_consortium;
        size_t* target_length =
            required ? &cred->required_roaming_consortium_len : &cred->roaming_consortium_len;
        // A length outside the range leaves the old bytes and the old length as they were.
        if (length >= 3 && length <= ROAMING_CONSORTIUM_MAX_LEN) {
            memcpy(target, value, length);
            *target_length = length;
            result = 0;
        }
    } else if (strcmp(name, "excluded_ssid") == 0) {
        ExcludedSsid entry{};
        if (length <= SSID_MAX_LEN) {
            memcpy(entry.ssid, value, length);
            entry.ssid_len = length;
            if (append(&cred->excluded_ssid, &cred->num_excluded_ssid, entry)) result = 0;
        }
    } else if (strcmp(name, "roaming_partner") == 0) {
        result = add_roaming_partner(cred, value);
    }
    // The extra byte covers the terminator behind the parsed text.
    os_free_wiped(value, length + 1);
    return result;
}

char* join_lines(const std::string& text) {
    std::string cut = text.substr(0, LIST_TEXT_MAX - 1);
    return strdup(cut.c_str());
}

} // namespace

// One pass finds both the highest id and the tail. The new id is the highest plus one, so gaps
// stay unused: ids 0 and 4 are followed by 5, and an empty list starts at 0.
SuppCredential* cred_add(SuppConfig* config) {
    int id = -1;
    SuppCredential* last = nullptr;
    for (SuppCredential* cred = config->cred; cred; cred = cred->next) {
        if (cred->id > id) id = cred->id;
        last = cred;
    }
    auto* cred = new (std::nothrow) SuppCredential();
    if (!cred) return nullptr;
    cred->id = id + 1;
    cred->sim_num = 1;
    if (last)
        last->next = cred;
    else
        config->cred = cred;
    return cred;
}

int cred_remove(SuppConfig* config, int id) {
    SuppCredential* previous = nullptr;
    // previous trails one step behind, so that a match can be unlinked; it is still null when the
    // match is the head.
    for (SuppCredential* cred = config->cred; cred; previous = cred, cred = cred->next) {
        if (cred->id != id) continue;
        if (previous)
            previous->next = cred->next;
        else
            config->cred = cred->next;
        // Freed only after unlinking, and the return keeps the loop from reading next out of freed
        // memory.
        cred_free(cred);
        return 0;
    }
    return -1;
}

// The pointer returned still belongs to the list and is valid until the credential is removed.
SuppCredential* cred_by_id(SuppConfig* config, int id) {
    for (SuppCredential* cred = config->cred; cred; cred = cred->next)
        if (cred->id == id) return cred;
    return nullptr;
}

// Does not touch the list: a linked credential must be unlinked first, as cred_remove does, or its
// neighbour would point to freed memory.
void cred_free(SuppCredential* cred) {
    if (!cred) return;
    for (const TextField& field : TEXT_FIELDS)
        replace_text(&(cred->*(field.value)), nullptr, field.secret);
    for (size_t i = 0; i < cred->num_domain; ++i)
        free(cred->domain[i]);
    free(cred->domain);
    free(cred->eap_method);
    free(cred->excluded_ssid);
    free(cred->roaming_partner);
    for (size_t i = 0; i < cred->num_req_conn_capab; ++i)
        free(cred->req_conn_capab_port[i]);
    free(cred->req_conn_capab_port);
    free(cred->req_conn_capab_proto);
    // The wipe must follow the frees above, which read their pointers and counts from this
    // structure.
    os_wipe(cred, sizeof *cred);
    delete cred;
}

// Numbers, "eap", "ext:" passwords and connection capabilities take the raw value; the remaining
// names go through text_value_parse first. The result is 0 or -1, and the final argument is not
// used.
int cred_set(SuppCredential* cred, const char* name, const char* value, int) {
    if (!cred || !name || !value) return -1;
    for (const IntField& field : INT_FIELDS) {
        if (strcmp(field.name, name) != 0) continue;
        cred->*(field.value) = text_atoi(value);
        return 0;
    }
    for (const UnsignedField& field : UNSIGNED_FIELDS) {
        if (strcmp(field.name, name) != 0) continue;
        cred->*(field.value) = unsigned(text_atoi(value));
        return 0;
    }
    if (strcmp(name, "sp_priority") == 0) {
        int priority = text_atoi(value);
        // Checked before the store, so 300 is refused and the old priority stays.
        if (priority < 0 || priority > 255) return -1;
        cred->sp_priority = priority;
        return 0;
    }
    if (strcmp(name, "eap") == 0) {
        int vendor = 0;
        uint32_t type = eapmeth_type_by_name(value, &vendor);
        if (type == EAP_TYPE_NONE) return -1;
        // The new method is complete before the old one is freed, so an unknown name or a failed
        // allocation keeps the old one.
        auto* method = static_cast<EapMethodType*>(malloc(sizeof(EapMethodType)));
        if (!method) return -1;
        *method = {vendor, type};
        free(cred->eap_method);
        cred->eap_method = method;
        return 0;
    }
    // Must come before the general parsing below, because the reference is stored as written,
    // prefix included.
    if (strcmp(name, "password") == 0 && strncmp(value, "ext:", 4) == 0) {
        if (text_has_line_break(value)) return -1;
        char* copy = strdup(value);
        if (!copy) return -1;
        replace_text(&cred->password, copy, true);
        cred->ext_password = 1;
        return 0;
    }
    if (strcmp(name, "req_conn_capab") == 0) return add_conn_capab(cred, value);

    size_t length = 0;
    char* parsed = text_value_parse(value, &length);
    if (!parsed) return -1;
    // These three hold raw bytes, where a line break is a legal value. Elsewhere it is refused:
    // cred_get separates list entries by line breaks, so one inside a domain would look like two
    // entries.
    bool binary = strcmp(name, "excluded_ssid") == 0 || strcmp(name, "roaming_consortium") == 0 ||
                  strcmp(name, "required_roaming_consortium") == 0;
    if (!binary && (memchr(parsed, '\n', length) || memchr(parsed, '\r', length))) {
        // The refused text may be a password, so it is wiped as well as freed.
        os_free_wiped(parsed, length + 1);
        return -1;
    }
    return set_parsed(cred, name, parsed, length);
}

// Returns a heap copy that the caller must free, or null for an unknown name, an unset field or an
// empty list.
char* cred_get(SuppCredential* cred, const char* name) {
    if (!cred || !name) return nullptr;
    // The longest number, "-2147483648", needs 11 characters and a terminator.
    char number[16];
    for (const IntField& field : INT_FIELDS) {
        if (strcmp(field.name, name) != 0) continue;
        snprintf(number, sizeof number, "%d", cred->*(field.value));
        return strdup(number);
    }
    for (const UnsignedField& field : UNSIGNED_FIELDS) {
        if (strcmp(field.name, name) != 0) continue;
        snprintf(number, sizeof number, "%u", cred->*(field.value));
        return strdup(number);
    }
    if (strcmp(name, "sp_priority") == 0) {
        snprintf(number, sizeof number, "%d", cred->sp_priority);
        return strdup(number);
    }
    if (const TextField* field = text_field(name)) {
        const char* value = cred->*(field->value);
        if (!value) return nullptr;
        // The "*" still tells a set secret from an unset one, which gave null above.
        return strdup(field->secret ? "*" : value);
    }
    if (strcmp(name, "eap") == 0) {
        if (!cred->eap_method) return nullptr;
        const char* method = eapmeth_name_of(cred->eap_method->vendor, cred->eap_method->method);
        return method ? strdup(method) : nullptr;
    }
    if (strcmp(name, "roaming_consortium") == 0 ||
        strcmp(name, "required_roaming_consortium") == 0) {
        bool required = name[1] == 'e';
        const uint8_t* bytes =
            required ? cred->required_roaming_consortium : cred->roaming_consortium;
        size_t length =
            required ? cred->required_roaming_consortium_len : cred->roaming_consortium_len;
        if (length == 0) return nullptr;
        // Two hex digits for each byte, and the terminator.
        char text[2 * ROAMING_CONSORTIUM_MAX_LEN + 1];
        hex_to_text(text, sizeof text, bytes, length);
        return strdup(text);
    }
    // The lists are appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on
    // "\n" + a temporary string.
    std::string text;
    // Stays true for the list names and becomes false for a name that matched nothing.
    bool list = true;
    if (strcmp(name, "domain") == 0) {
        for (size_t i = 0; i < cred->num_domain; ++i) {
            if (i) text += '\n';
            text += cred->domain[i];
        }
    } else if (strcmp(name, "excluded_ssid") == 0) {
        for (size_t i = 0; i < cred->num_excluded_ssid; ++i) {
            if (i) text += '\n';
            text += ssid_to_text(cred->excluded_ssid[i].ssid, cred->excluded_ssid[i].ssid_len);
        }
    } else if (strcmp(name, "roaming_partner") == 0) {
        for (size_t i = 0; i < cred->num_roaming_partner; ++i) {
            const RoamingPartner& partner = cred->roaming_partner[i];
            // The longest entry fits: a line break, 127 characters of domain, 11 and 10 for the
            // numbers, 2 for the country and three commas make 154.
            char line[160];
            snprintf(line, sizeof line, "%s%s,%d,%u,%s", i ? "\n" : "", partner.fqdn,
                     partner.exact_match, partner.priority, partner.country);
            text += line;
        }
    } else if (strcmp(name, "req_conn_capab") == 0) {
        for (size_t i = 0; i < cred->num_req_conn_capab; ++i) {
            if (i) text += '\n';
            text += std::to_string(cred->req_conn_capab_proto[i]);
            const int* ports = cred->req_conn_capab_port[i];
            // Writes the form that add_conn_capab reads: {22, 80, -1} under protocol 6 gives
            // "6:22,80", and a list of only -1 gives "6".
            for (size_t p = 0; ports && ports[p] != -1; ++p) {
                text += p ? ',' : ':';
                text += std::to_string(ports[p]);
            }
        }
    } else {
        list = false;
    }
    if (!list || text.empty()) return nullptr;
    return join_lines(text);
}
