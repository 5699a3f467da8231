// The network field table: every settable field of a network, with its parser, its writer,
// its limits and whether it is a key. SET_NETWORK, GET_NETWORK, DUP_NETWORK and the network
// blocks of a configuration file all go through it, so its names and value forms are the
// network part of the control protocol and of the file format.
#include "wifi/supplicant/config/network_fields_internal.h"
#include "wifi/supplicant/config/supp_config.h"

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/text_value.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The stored value of a text row: a NUL-terminated text, or bytes with a separate length.
struct TextSlot {
    // Both are borrowed for one parse or write call; the slot owns nothing itself.
    const NetworkFieldRow& row;
    NetworkBlock* network;

    // Rows with a length accessor store a uint8_t pointer and the others a char pointer, so the
    // cast has to follow row.length. The result is null when the field is unset.
    const uint8_t* bytes() const {
        if (row.length) return *static_cast<uint8_t**>(row.value(network));
        return reinterpret_cast<const uint8_t*>(*static_cast<char**>(row.value(network)));
    }
    // Unset counts as 0, before strlen could see a null pointer. Bytes with their own length may
    // contain NULs, which is why that length is used instead of strlen.
    size_t length() const {
        const uint8_t* stored = bytes();
        if (!stored) return 0;
        return row.length ? *row.length(network) : strlen(reinterpret_cast<const char*>(stored));
    }
    // Frees the stored value (wiped for a key) and stores the new one, taking it over.
    void replace(char* value, size_t length) const {
        // The old pointer and length are read here, before either is overwritten; a key row needs
        // them to wipe the right number of bytes.
        release(const_cast<uint8_t*>(bytes()), this->length());
        if (row.length) {
            *static_cast<uint8_t**>(row.value(network)) = reinterpret_cast<uint8_t*>(value);
            *row.length(network) = length;
        } else {
            *static_cast<char**>(row.value(network)) = value;
        }
    }
    // Also used for a parsed value that is not stored in the end, so a refused key is wiped like a
    // stored one. The length leaves out the terminator, which is why one byte is added; a null
    // block is passed with size 0.
    void release(void* block, size_t length) const {
        if (row.key)
            os_free_wiped(block, block ? length + 1 : 0);
        else
            free(block);
    }
};

// Text: "NULL" unsets; otherwise a quoted, P-quoted or hex value within the row's length
// limits.
int parse_text(const NetworkFieldRow& row, NetworkBlock* network, const char* value) {
    TextSlot slot{row, network};
    // Only the bare word unsets; the same word in quotes is stored as text. Unsetting a field that
    // is already unset returns 1, for no change.
    if (strcmp(value, "NULL") == 0) {
        if (!slot.bytes()) return 1;
        slot.replace(nullptr, 0);
        return 0;
    }
    size_t length = 0;
    char* parsed = text_value_parse(value, &length);
    if (!parsed) return -1;
    // A limit of 0 means no limit. The parsed value is still owned here, so it has to be released
    // before returning.
    if ((row.max && length > size_t(row.max)) || (row.min && length < size_t(row.min))) {
        slot.release(parsed, length);
        return -1;
    }
    // Rows without a stored length are measured with strlen when read, so the new value is
    // measured the same way before the two are compared.
    if (!row.length) length = strlen(parsed);
    const uint8_t* stored = slot.bytes();
    // An equal value keeps the old block and drops the new copy. Testing the pointer first keeps
    // an unset field distinct from one that holds an empty value.
    if (stored && slot.length() == length && memcmp(stored, parsed, length) == 0) {
        slot.release(parsed, length);
        return 1;
    }
    // Ownership of the parsed block passes to the network, so it must not be released after this.
    slot.replace(parsed, length);
    return 0;
}

// Printable values come out in quotes and others as hex, both forms that parse_text reads. An
// unset field gives nullptr, while an empty stored value still gives text.
char* write_text(const NetworkFieldRow& row, NetworkBlock* network) {
    TextSlot slot{row, network};
    if (!slot.bytes()) return nullptr;
    return network_quoted_or_hex(slot.bytes(), slot.length());
}

// Integer: strtol with base 0; a value beyond a non-zero limit stores the limit and fails.
int parse_int(const NetworkFieldRow& row, NetworkBlock* network, const char* value) {
    auto* slot = static_cast<int*>(row.value(network));
    char* end = nullptr;
    errno = 0;
    // Base 0 picks the base from the prefix: "16" and "0x10" are both 16, while "010" is 8.
    long number = strtol(value, &end, 0);
    // Refuses text without digits, anything after the number and values outside int. errno reports
    // overflow of long; the INT checks matter where long is wider than int. The field is not
    // touched in these cases.
    if (end == value || *end != '\0' || errno || number < INT_MIN || number > INT_MAX) return -1;
    if (*slot == int(number)) return 1;
    *slot = int(number);
    if (row.min && *slot < row.min) {
        *slot = row.min;
        return -1;
    }
    // With the frequency row, "70000" leaves 65000 in the block and returns -1, so a failed call
    // can still have changed the field.
    if (row.max && *slot > row.max) {
        *slot = row.max;
        return -1;
    }
    return 0;
}

// An integer has no unset state, so a field that was never set reads as its current number, such
// as "0".
char* write_int(const NetworkFieldRow& row, NetworkBlock* network) {
    // The longest 32-bit value, -2147483648, takes 11 characters and a NUL.
    char text[16];
    snprintf(text, sizeof text, "%d", *static_cast<int*>(row.value(network)));
    return strdup(text);
}

// One name of a bit-set field. Two entries may share a bit, but only one of them should have
// written set, or the writer would print the bit under both names.
struct Token {
    const char* name;
    uint32_t bit;
    bool written; // an input-only alias is not written
};

// WPA2 is an alias for RSN: "WPA WPA2" parses to 0x3 and reads back as "WPA RSN".
constexpr Token PROTO_TOKENS[] = {
    {"WPA", 0x1, true}, {"RSN", 0x2, true}, {"WPA2", 0x2, false}, {"OSEN", 0x8, true}};
// Table order is also output order, so "WPA-EAP WPA-PSK" reads back as "WPA-PSK WPA-EAP".
constexpr Token KEY_MGMT_TOKENS[] = {{"WPA-PSK", 0x2, true},   {"WPA-EAP", 0x1, true},
                                     {"IEEE8021X", 0x8, true}, {"NONE", 0x4, true},
                                     {"WPA-NONE", 0x10, true}, {"WPS", 0x200, true}};
constexpr Token AUTH_ALG_TOKENS[] = {
    {"OPEN", 0x1, true}, {"SHARED", 0x2, true}, {"LEAP", 0x4, true}};

// Turns blank- or tab-separated names into bits. The slot holds the current bits on entry, for the
// comparison, and the new ones on return; the callers copy them back into their typed set whatever
// the result.
template <size_t N> int parse_tokens(const Token (&tokens)[N], uint32_t* slot, const char* value) {
    uint32_t bits = 0;
    bool error = false;
    bool any = false;
    std::string text(value);
    size_t position = 0;
    while (position < text.size()) {
        size_t start = text.find_first_not_of(" \t", position);
        if (start == std::string::npos) break;
        size_t stop = text.find_first_of(" \t", start);
        // For the last word stop is npos, and the huge count makes substr run to the end of the
        // text.
        std::string word = text.substr(start, stop - start);
        position = stop == std::string::npos ? text.size() : stop;
        any = true;
        bool known = false;
        for (const Token& token : tokens) {
            if (word == token.name) {
                bits |= token.bit;
                known = true;
                break;
            }
        }
        // Later words are still read, so "RSN foo" stores 0x2 and returns -1.
        if (!known) error = true;
    }
    // A value without words is an error too, and clears the field, because bits is still 0 when it
    // is stored.
    if (!any) error = true;
    if (!error && bits == *slot) return 1;
    *slot = bits;
    return error ? -1 : 0;
}

// Bits that match no written token are left out. If no name results, the field reads as unset
// instead of as an empty text.
template <size_t N> char* write_tokens(const Token (&tokens)[N], uint32_t bits) {
    std::string text;
    for (const Token& token : tokens) {
        if (!token.written || !(bits & token.bit)) continue;
        if (!text.empty()) text += ' ';
        text += token.name;
    }
    return text.empty() ? nullptr : strdup(text.c_str());
}

// The set is rebuilt even after an error, which is how the names that were recognised reach the
// block.
int parse_proto(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    uint32_t bits = network->proto.word();
    int result = parse_tokens(PROTO_TOKENS, &bits, value);
    network->proto = WpaProtoSet::from_word(bits);
    return result;
}

char* write_proto(const NetworkFieldRow&, NetworkBlock* network) {
    return write_tokens(PROTO_TOKENS, network->proto.word());
}

int parse_key_mgmt(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    uint32_t bits = network->key_mgmt.word();
    int result = parse_tokens(KEY_MGMT_TOKENS, &bits, value);
    network->key_mgmt = WpaKeyMgmtSet::from_word(bits);
    return result;
}

char* write_key_mgmt(const NetworkFieldRow&, NetworkBlock* network) {
    return write_tokens(KEY_MGMT_TOKENS, network->key_mgmt.word());
}

int parse_auth_alg(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    uint32_t bits = network->auth_alg.word();
    int result = parse_tokens(AUTH_ALG_TOKENS, &bits, value);
    network->auth_alg = AuthAlgSet::from_word(bits);
    return result;
}

char* write_auth_alg(const NetworkFieldRow&, NetworkBlock* network) {
    return write_tokens(AUTH_ALG_TOKENS, network->auth_alg.word());
}

// Captureless lambdas convert to plain function pointers, so the rows need no per-field function.
// The member is pasted after n->, so a nested one such as eap.identity works as well.
#define FIELD(member) [](NetworkBlock* n) -> void* { return &n->member; }
#define LENGTH(member) [](NetworkBlock* n) -> size_t* { return &n->member; }
// Limits of 0 are not enforced; a row with 0 for both takes the full range of int.
#define INT(name, member, min, max)                                                                \
    { name, parse_int, write_int, FIELD(member), nullptr, min, max, false }
// The null length accessor makes TextSlot treat the field as a NUL-terminated char pointer. The
// key argument decides whether values are wiped when freed and hidden by
// supp_config_network_get_hidden.
#define TEXT(name, member, key)                                                                    \
    { name, parse_text, write_text, FIELD(member), nullptr, 0, 0, key }
// For values that may contain NULs: the length lives in a member of its own, and both members are
// updated together by TextSlot::replace.
#define BYTES(name, member, length, max)                                                           \
    { name, parse_text, write_text, FIELD(member), LENGTH(length), 0, max, false }
// Value and length accessors are null here, so such a row must bring its own parser and writer;
// parse_text or parse_int would call through a null pointer.
#define SPECIAL(name, parser, writer, key)                                                         \
    { name, parser, writer, nullptr, nullptr, 0, 0, key }
// The parser and writer read the slot number from the last character of the name, so the name is
// more than a label.
#define WEP_KEY(name) SPECIAL(name, network_parse_wep_key, network_write_wep_key, true)

// The table, in row order.
const NetworkFieldRow NETWORK_FIELDS[] = {
    BYTES("ssid", ssid, ssid_len, SSID_MAX_LEN),
    INT("scan_ssid", scan_ssid, 0, 1),
    SPECIAL("bssid", network_parse_bssid, network_write_bssid, false),
    SPECIAL("bssid_blacklist", network_parse_bssid_list, network_write_bssid_list, false),
    SPECIAL("bssid_whitelist", network_parse_bssid_list, network_write_bssid_list, false),
    SPECIAL("psk", network_parse_psk, network_write_psk, true),
    INT("mem_only_psk", mem_only_psk, 0, 0),
    {"proto", parse_proto, write_proto, nullptr, nullptr, 0, 0, false},
    {"key_mgmt", parse_key_mgmt, write_key_mgmt, nullptr, nullptr, 0, 0, false},
    INT("bg_scan_period", bg_scan_period, 0, 0),
    SPECIAL("pairwise", network_parse_pairwise, network_write_cipher, false),
    SPECIAL("group", network_parse_group, network_write_cipher, false),
    {"auth_alg", parse_auth_alg, write_auth_alg, nullptr, nullptr, 0, 0, false},
    SPECIAL("scan_freq", network_parse_freqs, network_write_freqs, false),
    SPECIAL("freq_list", network_parse_freqs, network_write_freqs, false),
    INT("max_oper_chwidth", max_oper_chwidth, 0, 3),
    SPECIAL("eap", network_parse_eap, network_write_eap, false),
    BYTES("identity", eap.identity, eap.identity_len, 0),
    BYTES("anonymous_identity", eap.anonymous_identity, eap.anonymous_identity_len, 0),
    SPECIAL("password", network_parse_password, network_write_password, true),
    TEXT("ca_cert", eap.ca_cert, false),
    TEXT("ca_path", eap.ca_path, false),
    TEXT("client_cert", eap.client_cert, false),
    TEXT("private_key", eap.private_key, false),
    TEXT("private_key_passwd", eap.private_key_passwd, true),
    TEXT("dh_file", eap.dh_file, false),
    TEXT("subject_match", eap.subject_match, false),
    TEXT("altsubject_match", eap.altsubject_match, false),
    TEXT("domain_suffix_match", eap.domain_suffix_match, false),
    TEXT("domain_match", eap.domain_match, false),
    TEXT("ca_cert2", eap.ca_cert2, false),
    TEXT("ca_path2", eap.ca_path2, false),
    TEXT("client_cert2", eap.client_cert2, false),
    TEXT("private_key2", eap.private_key2, false),
    TEXT("private_key2_passwd", eap.private_key2_passwd, true),
    TEXT("dh_file2", eap.dh_file2, false),
    TEXT("subject_match2", eap.subject_match2, false),
    TEXT("altsubject_match2", eap.altsubject_match2, false),
    TEXT("domain_suffix_match2", eap.domain_suffix_match2, false),
    TEXT("domain_match2", eap.domain_match2, false),
    TEXT("phase1", eap.phase1, false),
    TEXT("phase2", eap.phase2, false),
    TEXT("pcsc", eap.pcsc, false),
    TEXT("pin", eap.pin, true),
    TEXT("engine_id", eap.engine_id, false),
    TEXT("key_id", eap.key_id, false),
    TEXT("cert_id", eap.cert_id, false),
    TEXT("ca_cert_id", eap.ca_cert_id, false),
    TEXT("pin2", eap.pin2, true),
    TEXT("engine2_id", eap.engine2_id, false),
    TEXT("key2_id", eap.key2_id, false),
    TEXT("cert2_id", eap.cert2_id, false),
    TEXT("ca_cert2_id", eap.ca_cert2_id, false),
    INT("engine", eap.engine, 0, 0),
    INT("engine2", eap.engine2, 0, 0),
    INT("eapol_flags", eapol_flags, 0, 0),
    INT("sim_num", eap.sim_num, 0, 0),
    TEXT("openssl_ciphers", eap.openssl_ciphers, false),
    INT("erp", eap.erp, 0, 0),
    WEP_KEY("wep_key0"),
    WEP_KEY("wep_key1"),
    WEP_KEY("wep_key2"),
    WEP_KEY("wep_key3"),
    INT("wep_tx_keyidx", wep_tx_keyidx, 0, 0),
    INT("priority", priority, 0, 0),
    INT("eap_workaround", eap_workaround, 0, 0),
    TEXT("pac_file", eap.pac_file, false),
    INT("fragment_size", eap.fragment_size, 0, 0),
    INT("ocsp", eap.ocsp, 0, 0),
    INT("mode", mode, 0, 4),
    INT("proactive_key_caching", proactive_key_caching, 0, 1),
    INT("disabled", disabled, 0, 2),
    TEXT("id_str", id_str, false),
    INT("peerkey", peerkey, 0, 1),
    INT("mixed_cell", mixed_cell, 0, 1),
    INT("frequency", frequency, 0, 65000),
    INT("fixed_freq", fixed_freq, 0, 1),
    INT("wpa_ptk_rekey", wpa_ptk_rekey, 0, 0),
    INT("group_rekey", group_rekey, 0, 0),
    TEXT("bgscan", bgscan, false),
    INT("ignore_broadcast_ssid", ignore_broadcast_ssid, 0, 2),
    SPECIAL("go_p2p_dev_addr", network_parse_go_p2p_dev_addr, network_write_go_p2p_dev_addr, false),
    SPECIAL("p2p_client_list", network_parse_p2p_client_list, network_write_p2p_client_list, false),
    SPECIAL("psk_list", network_parse_psk_list, nullptr, false),
    INT("ap_max_inactivity", ap_max_inactivity, 0, 0),
    INT("dtim_period", dtim_period, 0, 0),
    INT("beacon_int", beacon_int, 0, 0),
    INT("mac_addr", mac_addr, 0, 2),
    INT("pbss", pbss, 0, 2),
    INT("wps_disabled", wps_disabled, 0, 1),
};

#undef WEP_KEY
#undef SPECIAL
#undef BYTES
#undef TEXT
#undef INT
#undef LENGTH
#undef FIELD

// Exact, case-sensitive match on the first row found, so each name may appear in the table only
// once.
const NetworkFieldRow* find_row(const char* name) {
    for (const NetworkFieldRow& row : NETWORK_FIELDS)
        if (strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

} // namespace

size_t supp_network_field_count() {
    return sizeof NETWORK_FIELDS / sizeof NETWORK_FIELDS[0];
}

// Indexes run from 0 in table order; nullptr past the end lets a caller walk the names without
// asking for the count.
const char* supp_network_field_name(size_t index) {
    return index < supp_network_field_count() ? NETWORK_FIELDS[index].name : nullptr;
}

// Returns 1 when the parser found the value unchanged, 0 when it was stored and -1 on failure. An
// unknown name fails like a bad value, and after -1 the field may still have changed, as with a
// clamped integer.
int supp_config_network_set(NetworkBlock* network, const char* name, const char* value, int) {
    if (!network || !name || !value) return -1;
    const NetworkFieldRow* row = find_row(name);
    if (!row) return -1;
    int result = row->parse(*row, network, value);
    return result < 0 ? -1 : result;
}

// The caller frees the result. nullptr covers an unknown name, a row without a writer, an unset
// field and a failed allocation alike.
char* supp_config_network_get(NetworkBlock* network, const char* name) {
    if (!network || !name) return nullptr;
    const NetworkFieldRow* row = find_row(name);
    if (!row || !row->write) return nullptr;
    char* text = row->write(*row, network);
    // A line break inside a value would split it in a line-based reply or file, so such a value is
    // withheld. The row may be a key, hence the wiping free.
    if (text && strpbrk(text, "\r\n")) {
        os_free_string_wiped(text);
        return nullptr;
    }
    return text;
}

// Gives "*" for a key that is set and nullptr for one that is not, so callers can tell the two
// apart without seeing the secret. Rows that are not keys read as usual.
char* supp_config_network_get_hidden(NetworkBlock* network, const char* name) {
    if (!network || !name) return nullptr;
    const NetworkFieldRow* row = find_row(name);
    if (!row || !row->key) return supp_config_network_get(network, name);
    // The real text is produced only to learn whether the key is set, and is wiped at once. It
    // skips the line-break check of supp_config_network_get, since none of it reaches the caller.
    char* text = row->write ? row->write(*row, network) : nullptr;
    if (!text) return nullptr;
    os_free_string_wiped(text);
    return strdup("*");
}
