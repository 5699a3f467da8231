// The global settings table: every setting of an interface's configuration that SET and the
// configuration file's top-level lines set by name, with its parser, its text form for GET
// and DUMP, its limits and the change flag it raises for the WPS and Wi-Fi Direct layers.
#include "wifi/supplicant/config/supp_config.h"

#include "wifi/ap/ap_ip_addr.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_value.h"
#include "wifi/security/wps/wsc_texts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Declared ahead because the parser type takes a row and the row holds a parser.
struct GlobalRow;
using GlobalParser = int (*)(const GlobalRow& row, SuppConfig* config, const char* value);

// Decides how a value is shown. None keeps a row out of GET and DUMP, and Secret shows "*" for any
// text that is set.
enum class TextForm { None, Int, Text, Secret, Ipv4 };

// One row drives setting, GET and DUMP, so a new setting needs just a row and its member.
struct GlobalRow {
    const char* name;
    GlobalParser parse;
    TextForm form;
    void* (*value)(SuppConfig* config); // the field, for the kinds that share a parser
    // Limits are values for numbers and byte counts for texts. A 0 means no check on that side:
    // filter_rssi with -100 and 0 has a floor and no ceiling.
    int min;
    int max;
    unsigned changed; // CFG_CHANGED_* bits raised by a set
};

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. A number outside the row's
// limits is stored as the nearest limit and still reported as an error: eapol_version=3 stores 2
// and returns -1.
int parse_int(const GlobalRow& row, SuppConfig* config, const char* value) {
    auto* slot = static_cast<int*>(row.value(config));
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    long number = strtol(value, &end, 0);
    // Refuses text without digits, anything behind the number, and values that fit a long but not
    // an int; the old setting stays in these cases.
    if (end == value || *end != '\0' || errno || number < INT_MIN || number > INT_MAX) return -1;
    *slot = int(number);
    if (row.min && *slot < row.min) {
        *slot = row.min;
        return -1;
    }
    if (row.max && *slot > row.max) {
        *slot = row.max;
        return -1;
    }
    return 0;
}

// Stores a copy of the text when it respects the limits and holds no line break.
int store_text(const GlobalRow& row, SuppConfig* config, const char* value, size_t length) {
    // With a limit of 32, a text of 33 bytes is refused, not shortened.
    if ((row.max && length > size_t(row.max)) || (row.min && length < size_t(row.min))) return -1;
    // supp_config_globals_dump writes one setting to a line, and a break inside a value would
    // split it.
    if (memchr(value, '\n', length) || memchr(value, '\r', length)) return -1;
    // Copied before the old text is freed, so a failed allocation keeps the old setting.
    char* copy = strndup(value, length);
    if (!copy) return -1;
    auto** slot = static_cast<char**>(row.value(config));
    if (row.form == TextForm::Secret)
        os_free_string_wiped(*slot);
    else
        free(*slot);
    *slot = copy;
    return 0;
}

// Takes the value as written, so quotes around it become part of the setting.
int parse_text(const GlobalRow& row, SuppConfig* config, const char* value) {
    return store_text(row, config, value, strlen(value));
}

int parse_quoted_text(const GlobalRow& row, SuppConfig* config, const char* value) {
    size_t length = 0;
    char* parsed = text_value_parse(value, &length);
    if (!parsed) return -1;
    int result = store_text(row, config, parsed, length);
    // store_text made its own copy, so the parsed buffer is released here whether or not the store
    // worked.
    os_free_wiped(parsed, length + 1);
    return result;
}

// Whatever follows the "=" is ignored. The null pointer makes GET report the setting as unset.
int parse_clear_ctrl_interface(const GlobalRow&, SuppConfig* config, const char*) {
    free(config->ctrl_interface);
    config->ctrl_interface = nullptr;
    return 0;
}

// Accepts the line and changes nothing, so a file that holds this setting can still be read.
int parse_ignored(const GlobalRow&, SuppConfig*, const char*) {
    return 0;
}

int parse_uuid(const GlobalRow&, SuppConfig* config, const char* value) {
    return uuid_from_text(value, config->uuid) < 0 ? -1 : 0;
}

int parse_device_type(const GlobalRow&, SuppConfig* config, const char* value) {
    return wsc_devtype_from_text(value, config->device_type) < 0 ? -1 : 0;
}

// Each line adds one type to those before it, and a full list refuses more.
int parse_sec_device_type(const GlobalRow&, SuppConfig* config, const char* value) {
    if (config->num_sec_device_types >= MAX_SEC_DEVICE_TYPES) return -1;
    if (wsc_devtype_from_text(value, config->sec_device_type[config->num_sec_device_types]) < 0)
        return -1;
    // Counted only after a good parse, so the slot of a failed one is used again by the next.
    config->num_sec_device_types++;
    return 0;
}

// Parsed into a local first, so that bad text cannot leave a half-written version.
int parse_os_version(const GlobalRow&, SuppConfig* config, const char* value) {
    uint8_t version[4];
    if (hex_parse_bytes(value, version, sizeof version) < 0) return -1;
    memcpy(config->os_version, version, sizeof version);
    return 0;
}

// row.value gives the address of the member, which is itself a pointer, hence the double pointer.
ByteBuffer** buffer_slot(const GlobalRow& row, SuppConfig* config) {
    return static_cast<ByteBuffer**>(row.value(config));
}

// Takes ownership of the new buffer. The old one is wiped because the rows that share this
// function include the NFC private key and device password.
void replace_buffer(const GlobalRow& row, SuppConfig* config, ByteBuffer* buffer) {
    ByteBuffer** slot = buffer_slot(row, config);
    bytebuf_free_wiped(*slot);
    *slot = buffer;
}

// n characters give n/2 bytes; an odd last digit is not read.
int parse_hex_buffer(const GlobalRow& row, SuppConfig* config, const char* value) {
    size_t bytes = strlen(value) / 2;
    // An empty value or a single digit gives no byte and is refused, so this parser cannot clear
    // the setting.
    if (bytes == 0) return -1;
    ByteBuffer* buffer = bytebuf_new(bytes);
    if (!buffer) return -1;
    // The digits are decoded straight into the space reserved in the new buffer; the old buffer is
    // replaced only once that has worked.
    if (hex_parse_bytes(value, bytebuf_put_space(buffer, bytes), bytes) < 0) {
        bytebuf_free(buffer);
        return -1;
    }
    replace_buffer(row, config, buffer);
    return 0;
}

int parse_hex_bytes(const GlobalRow& row, SuppConfig* config, const char* value) {
    ByteBuffer* buffer = bytebuf_from_hex(value);
    if (!buffer) return -1;
    replace_buffer(row, config, buffer);
    return 0;
}

// "81:1,115:36" gives the pairs (81, 1) and (115, 36). They are collected apart from the
// configuration, so a bad item keeps the old list, while an empty value clears it.
int parse_channel_pairs(const GlobalRow&, SuppConfig* config, const char* value) {
    std::vector<P2pChannelPair> pairs;
    for (const char* item = *value ? value : nullptr; item;) {
        const char* comma = strchr(item, ',');
        const char* colon = strchr(item, ':');
        // The first colon found may belong to a later item: in "81,115:36" it lies behind the
        // comma, so the first item has none and the value is refused.
        if (!colon || (comma && colon > comma)) return -1;
        pairs.push_back({uint8_t(text_atoi(item)), uint8_t(text_atoi(colon + 1))});
        item = comma ? comma + 1 : nullptr;
    }
    P2pChannelPair* list = nullptr;
    if (!pairs.empty()) {
        // The configuration releases this list with free, so it needs malloc memory and cannot
        // take over the vector's.
        list = static_cast<P2pChannelPair*>(malloc(pairs.size() * sizeof(P2pChannelPair)));
        if (!list) return -1;
        memcpy(list, pairs.data(), pairs.size() * sizeof(P2pChannelPair));
    }
    free(config->p2p_pref_chan);
    config->p2p_pref_chan = list;
    config->num_p2p_pref_chan = unsigned(pairs.size());
    return 0;
}

int parse_freq_ranges(const GlobalRow& row, SuppConfig* config, const char* value) {
    return freq_ranges_parse(static_cast<FreqRangeList*>(row.value(config)), value);
}

int parse_ipv4(const GlobalRow& row, SuppConfig* config, const char* value) {
    ApIpAddr address{};
    if (ipaddr_parse_v4(value, &address) < 0 || address.family != AP_IPADDR_FAMILY_V4) return -1;
    // The four bytes are kept in the order in which inet_ntop reads them back in value_text.
    memcpy(row.value(config), address.v4, 4);
    return 0;
}

int parse_country(const GlobalRow&, SuppConfig* config, const char* value) {
    // Two characters are needed and the rest is ignored; a shorter text leaves the old country.
    if (strlen(value) < 2) return -1;
    config->country[0] = value[0];
    config->country[1] = value[1];
    return 0;
}

// The local copy keeps the old address whole when the text is bad.
int parse_address_relaxed(const GlobalRow& row, SuppConfig* config, const char* value) {
    uint8_t address[6];
    if (mac_addr_parse_relaxed(value, address) < 0) return -1;
    memcpy(row.value(config), address, 6);
    return 0;
}

// Blank-separated numbers up to the first that reads as 0. freq_list clears the setting
// when empty; sae_groups keeps an empty list.
int parse_number_list(const GlobalRow& row, SuppConfig* config, const char* value) {
    std::vector<int> numbers;
    std::string text(value);
    size_t position = 0;
    while (position < text.size()) {
        size_t start = text.find_first_not_of(' ', position);
        if (start == std::string::npos) break;
        size_t stop = text.find(' ', start);
        if (stop == std::string::npos) stop = text.size();
        int number = text_atoi(text.substr(start, stop - start).c_str());
        // Zero is the end mark of the stored list, so it cannot be an entry; what follows it in
        // the text is dropped.
        if (number == 0) break;
        numbers.push_back(number);
        // Left on the blank behind the number, so the next search skips any run of blanks.
        position = stop;
    }
    int** slot = static_cast<int**>(row.value(config));
    int* list = nullptr;
    if (!numbers.empty() || strcmp(row.name, "sae_groups") == 0) {
        // The extra element stays zero and ends the list: "2412 2437" is stored as {2412, 2437,
        // 0}. An empty sae_groups becomes {0}, an empty freq_list a null pointer.
        list = static_cast<int*>(calloc(numbers.size() + 1, sizeof(int)));
        if (!list) return -1;
        if (!numbers.empty()) memcpy(list, numbers.data(), numbers.size() * sizeof(int));
    }
    free(*slot);
    *slot = list;
    return 0;
}

// The lambda captures nothing, so it converts to the plain function pointer of the row. The
// member's type is lost in void*, and nothing checks that the row's parser and form cast it back
// to the right one.
#define FIELD(member) [](SuppConfig* c) -> void* { return &c->member; }
// The setting's name is made from the member's name, so renaming a member also renames the setting
// in files and commands.
#define INT(name, min, max, changed)                                                               \
    { #name, parse_int, TextForm::Int, FIELD(name), min, max, changed }
#define TEXT(name, max, changed)                                                                   \
    { #name, parse_text, TextForm::Text, FIELD(name), 0, max, changed }
// With the form None these settings can be set, but GET fails for them and DUMP leaves them out.
#define KIND(name, parser, changed)                                                                \
    { #name, parser, TextForm::None, FIELD(name), 0, 0, changed }
#define IPV4(name)                                                                                 \
    { #name, parse_ipv4, TextForm::Ipv4, FIELD(name), 0, 0, 0 }

// The table, in row order.
const GlobalRow GLOBAL_FIELDS[] = {
    TEXT(ctrl_interface, 0, 0),
    {"no_ctrl_interface", parse_clear_ctrl_interface, TextForm::None, nullptr, 0, 0, 0},
    TEXT(ctrl_interface_group, 0, 0),
    INT(eapol_version, 1, 2, 0),
    INT(ap_scan, 0, 0, 0),
    {"bgscan", parse_quoted_text, TextForm::None, FIELD(bgscan), 0, 0, 0},
    INT(disable_scan_offload, 0, 0, 0),
    INT(fast_reauth, 0, 0, 0),
    TEXT(opensc_engine_path, 0, 0),
    TEXT(pkcs11_engine_path, 0, 0),
    TEXT(pkcs11_module_path, 0, 0),
    TEXT(openssl_ciphers, 0, 0),
    TEXT(pcsc_reader, 0, 0),
    {"pcsc_pin", parse_text, TextForm::Secret, FIELD(pcsc_pin), 0, 0, 0},
    INT(external_sim, 0, 0, 0),
    TEXT(driver_param, 0, 0),
    INT(dot11RSNAConfigPMKLifetime, 0, 0, 0),
    INT(dot11RSNAConfigPMKReauthThreshold, 0, 0, 0),
    INT(dot11RSNAConfigSATimeout, 0, 0, 0),
    {"load_dynamic_eap", parse_ignored, TextForm::None, nullptr, 0, 0, 0},
    KIND(uuid, parse_uuid, CFG_CHANGED_UUID),
    TEXT(device_name, 32, CFG_CHANGED_DEVICE_NAME),
    TEXT(manufacturer, 64, CFG_CHANGED_WPS_STRING),
    TEXT(model_name, 32, CFG_CHANGED_WPS_STRING),
    TEXT(model_number, 32, CFG_CHANGED_WPS_STRING),
    TEXT(serial_number, 32, CFG_CHANGED_WPS_STRING),
    KIND(device_type, parse_device_type, CFG_CHANGED_DEVICE_TYPE),
    KIND(os_version, parse_os_version, CFG_CHANGED_OS_VERSION),
    TEXT(config_methods, 0, CFG_CHANGED_CONFIG_METHODS),
    INT(wps_cred_processing, 0, 2, 0),
    KIND(wps_vendor_ext_m1, parse_hex_buffer, CFG_CHANGED_VENDOR_EXTENSION),
    KIND(sec_device_type, parse_sec_device_type, CFG_CHANGED_SEC_DEVICE_TYPE),
    INT(p2p_listen_reg_class, 0, 0, CFG_CHANGED_P2P_LISTEN_CHANNEL),
    INT(p2p_listen_channel, 0, 0, CFG_CHANGED_P2P_LISTEN_CHANNEL),
    INT(p2p_oper_reg_class, 0, 0, CFG_CHANGED_P2P_OPER_CHANNEL),
    INT(p2p_oper_channel, 0, 0, CFG_CHANGED_P2P_OPER_CHANNEL),
    INT(p2p_go_intent, 0, 15, 0),
    TEXT(p2p_ssid_postfix, 0, CFG_CHANGED_P2P_SSID_POSTFIX),
    INT(persistent_reconnect, 0, 1, 0),
    INT(p2p_intra_bss, 0, 1, CFG_CHANGED_P2P_INTRA_BSS),
    INT(p2p_group_idle, 0, 0, 0),
    INT(p2p_go_freq_change_policy, 0, 3, 0),
    INT(p2p_passphrase_len, 8, 63, CFG_CHANGED_P2P_PASSPHRASE_LEN),
    KIND(p2p_pref_chan, parse_channel_pairs, CFG_CHANGED_P2P_PREF_CHAN),
    KIND(p2p_no_go_freq, parse_freq_ranges, CFG_CHANGED_P2P_PREF_CHAN),
    INT(p2p_add_cli_chan, 0, 1, 0),
    INT(p2p_optimize_listen_chan, 0, 1, 0),
    INT(p2p_go_ht40, 0, 0, 0),
    INT(p2p_go_vht, 0, 0, 0),
    INT(p2p_disabled, 0, 0, 0),
    INT(p2p_go_ctwindow, 0, 127, 0),
    INT(p2p_no_group_iface, 0, 0, 0),
    INT(p2p_ignore_shared_freq, 0, 1, 0),
    IPV4(ip_addr_go),
    IPV4(ip_addr_mask),
    IPV4(ip_addr_start),
    IPV4(ip_addr_end),
    INT(p2p_cli_probe, 0, 1, 0),
    KIND(country, parse_country, CFG_CHANGED_COUNTRY),
    INT(bss_max_count, 0, 0, 0),
    INT(bss_expiration_age, 0, 0, 0),
    INT(bss_expiration_scan_count, 0, 0, 0),
    INT(filter_ssids, 0, 1, 0),
    INT(filter_rssi, -100, 0, 0),
    INT(max_num_sta, 0, 0, 0),
    INT(disassoc_low_ack, 0, 1, 0),
    INT(interworking, 0, 1, 0),
    KIND(hessid, parse_address_relaxed, 0),
    INT(access_network_type, 0, 15, 0),
    INT(pbc_in_m1, 0, 1, 0),
    TEXT(autoscan, 0, 0),
    INT(wps_nfc_dev_pw_id, 16, 65535, CFG_CHANGED_NFC_PASSWORD_TOKEN),
    KIND(wps_nfc_dh_pubkey, parse_hex_bytes, CFG_CHANGED_NFC_PASSWORD_TOKEN),
    KIND(wps_nfc_dh_privkey, parse_hex_bytes, CFG_CHANGED_NFC_PASSWORD_TOKEN),
    KIND(wps_nfc_dev_pw, parse_hex_bytes, CFG_CHANGED_NFC_PASSWORD_TOKEN),
    TEXT(ext_password_backend, 0, CFG_CHANGED_EXT_PW_BACKEND),
    INT(p2p_go_max_inactivity, 0, 0, 0),
    INT(auto_interworking, 0, 1, 0),
    INT(okc, 0, 0, 0),
    INT(pmf, 0, 0, 0),
    KIND(sae_groups, parse_number_list, 0),
    INT(dtim_period, 0, 0, 0),
    INT(beacon_int, 0, 0, 0),
    KIND(ap_vendor_elements, parse_hex_buffer, 0),
    INT(ignore_old_scan_res, 0, 1, 0),
    KIND(freq_list, parse_number_list, 0),
    INT(scan_cur_freq, 0, 0, 0),
    INT(sched_scan_interval, 0, 0, 0),
    INT(tdls_external_control, 0, 0, 0),
    TEXT(osu_dir, 0, 0),
    TEXT(wowlan_triggers, 0, 0),
    INT(p2p_search_delay, 0, 0, 0),
    INT(mac_addr, 0, 0, 0),
    INT(rand_addr_lifetime, 0, 0, 0),
    INT(preassoc_mac_addr, 0, 0, 0),
    INT(key_mgmt_offload, 0, 0, 0),
    INT(passive_scan, 0, 0, 0),
    INT(reassoc_same_bss_optim, 0, 0, 0),
    INT(wps_priority, 0, 0, 0),
    INT(wpa_rsc_relaxation, 0, 1, 0),
    TEXT(sched_scan_plans, 0, CFG_CHANGED_SCHED_SCAN_PLANS),
    INT(gas_address3, 0, 0, 0),
    INT(ftm_responder, 0, 1, 0),
    INT(ftm_initiator, 0, 1, 0),
};

#undef IPV4
#undef KIND
#undef TEXT
#undef INT
#undef FIELD

// The row whose name is followed by "=" at the start of the text.
const GlobalRow* row_of_line(const char* text) {
    for (const GlobalRow& row : GLOBAL_FIELDS) {
        size_t length = strlen(row.name);
        // The "=" test tells names apart that begin alike: "ctrl_interface_group=x" matches the 14
        // letters of ctrl_interface, but an underscore follows there, so the search goes on.
        if (strncmp(text, row.name, length) == 0 && text[length] == '=') return &row;
    }
    return nullptr;
}

// Compares whole names, because GET passes a name without "=".
const GlobalRow* row_named(const char* name) {
    for (const GlobalRow& row : GLOBAL_FIELDS)
        if (strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// The value of a row with a text form, as GET shows it; false for an unset text.
bool value_text(const GlobalRow& row, const SuppConfig* config, std::string* text) {
    // Must precede the call below: the rows without a field have a null accessor, and they all
    // have this form.
    if (row.form == TextForm::None) return false;
    // The accessor is shared with the parsers and so takes a writable configuration; the field is
    // only read here.
    void* slot = row.value(const_cast<SuppConfig*>(config));
    switch (row.form) {
    case TextForm::Int:
        *text = std::to_string(*static_cast<int*>(slot));
        return true;
    case TextForm::Text:
    case TextForm::Secret: {
        const char* value = *static_cast<char**>(slot);
        if (!value) return false;
        *text = row.form == TextForm::Secret ? "*" : value;
        return true;
    }
    case TextForm::Ipv4: {
        char dotted[INET_ADDRSTRLEN];
        if (!inet_ntop(AF_INET, slot, dotted, sizeof dotted)) return false;
        *text = dotted;
        return true;
    }
    case TextForm::None:
        break;
    }
    return false;
}

} // namespace

size_t supp_global_field_count() {
    return sizeof GLOBAL_FIELDS / sizeof GLOBAL_FIELDS[0];
}

// Null past the last row lets a caller walk the names by index until the end.
const char* supp_global_field_name(size_t index) {
    return index < supp_global_field_count() ? GLOBAL_FIELDS[index].name : nullptr;
}

// Takes one "name=value" text. A table row is tried first, then the wmm_ac_ names; text that fits
// neither gives -1. The last argument is not used.
int supp_config_global_set(SuppConfig* config, const char* text, int) {
    if (!config || !text) return -1;
    if (const GlobalRow* row = row_of_line(text)) {
        int result = row->parse(*row, config, text + strlen(row->name) + 1);
        // Raised even when the parser failed, which matters for numbers, as parse_int may have
        // stored a limit before it returned -1.
        config->changed_parameters |= row->changed;
        // Compares the whole mask, so a row that raised a second flag along with this one would no
        // longer set the mark.
        if (row->changed == CFG_CHANGED_NFC_PASSWORD_TOKEN) config->wps_nfc_pw_from_config = 1;
        return result < 0 ? -1 : 0;
    }
    const char* equals = strchr(text, '=');
    // These names have no rows, so setting one raises no change flag and GET does not find it.
    if (strncmp(text, "wmm_ac_", 7) == 0 && equals) {
        std::string name(text, size_t(equals - text));
        return wmm_ac_param_parse(config->wmm_ac_params, name.c_str(), equals + 1) < 0 ? -1 : 0;
    }
    return -1;
}

// Returns the length written, or -1 for an unknown name, a setting with no text form, an unset
// text or a buffer that is too small.
int supp_config_global_get(const char* name, const SuppConfig* config, char* buffer, size_t size) {
    const GlobalRow* row = row_named(name);
    std::string text;
    if (!row || !value_text(*row, config, &text)) return -1;
    int length = snprintf(buffer, size, "%s", text.c_str());
    // snprintf returns the length the full text needs, so a result equal to size already means
    // that the last character was cut.
    if (length < 0 || size_t(length) >= size) return -1;
    return length;
}

int supp_config_globals_dump(const SuppConfig* config, char* buffer, size_t size) {
    size_t used = 0;
    for (const GlobalRow& row : GLOBAL_FIELDS) {
        if (row.form == TextForm::None) continue;
        std::string text;
        // An unset text still gets its line here, while supp_config_global_get fails for it.
        if (!value_text(row, config, &text)) text = "null";
        int length = snprintf(buffer + used, size - used, "%s=%s\n", row.name, text.c_str());
        // Keeps used below size, so size - used cannot wrap round in the next turn. One line that
        // does not fit fails the whole dump, though the buffer already holds the earlier ones.
        if (length < 0 || size_t(length) >= size - used) return -1;
        used += size_t(length);
    }
    return int(used);
}
