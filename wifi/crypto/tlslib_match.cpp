// The matching rules of tlslib_match.h.
#include "wifi/crypto/tlslib_match.h"

#include <strings.h>

#include <cstring>

namespace {

// Decides whether names taken from a certificate satisfy a configured rule. tlsmatch_altsubject
// walks its rule entry by entry, with prefix_at giving the kind and entry_end the extent of the
// value, and stops at the first entry that equals a name. tlsmatch_domain picks which names count
// and leaves each comparison to tlsmatch_domain_value. Rules are NUL-terminated texts, while names
// carry their own length.
struct Prefix {
    const char* text;
    size_t length;
    TlsNameKind kind;
};

constexpr Prefix PREFIXES[] = {
    {"EMAIL:", 6, TlsNameKind::Email},
    {"DNS:", 4, TlsNameKind::Dns},
    {"URI:", 4, TlsNameKind::Uri},
};

// The prefix the text begins with, or nullptr.
const Prefix* prefix_at(const char* text) {
    for (const Prefix& prefix : PREFIXES)
        if (strncmp(text, prefix.text, prefix.length) == 0) return &prefix;
    return nullptr;
}

// The end of the entry whose value starts at value: the next ';' followed by a prefix, or the
// end of the rule.
const char* entry_end(const char* value) {
    // In "URI:urn:a;b" the text after ';' has no prefix, so the value runs on to "urn:a;b".
    for (const char* p = strchr(value, ';'); p; p = strchr(p + 1, ';'))
        if (prefix_at(p + 1)) return p;
    return value + strlen(value);
}

bool any_name_equals(TlsNameKind kind, const char* value, size_t length, const TlsName* names,
                     size_t count) {
    // Two empty values are equal without memcmp, which must not be given a null pointer even for
    // length 0.
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == kind && names[i].length == length &&
            (length == 0 || memcmp(names[i].value, value, length) == 0))
            return true;
    return false;
}

} // namespace

bool tlsmatch_altsubject(const char* rule, const TlsName* names, size_t count) {
    if (!rule) return false;
    const char* position = rule;
    while (*position) {
        const Prefix* prefix = prefix_at(position);
        if (!prefix) return false;
        const char* value = position + prefix->length;
        const char* end = entry_end(value);
        if (any_name_equals(prefix->kind, value, size_t(end - value), names, count)) return true;
        // At the rule's end there is no ';' to step over; going on would read past the terminator.
        if (!*end) break;
        position = end + 1;
    }
    return false;
}

bool tlsmatch_domain_value(const char* rule, const uint8_t* value, size_t length, bool full) {
    if (!rule || !value || memchr(value, 0, length)) return false;
    size_t rule_length = strlen(rule);
    if (rule_length > length || (full && rule_length != length)) return false;
    const char* tail = reinterpret_cast<const char*>(value) + (length - rule_length);
    if (strncasecmp(tail, rule, rule_length) != 0) return false;
    // tail[-1] is read only when the rule is shorter, so it lies inside the value. "ple.com" fails
    // on "radius.example.com" because 'm' stands before it.
    return rule_length == length || tail[-1] == '.';
}

bool tlsmatch_domain(const char* rule, const TlsName* names, size_t count, bool full) {
    bool any_dns = false;
    for (size_t i = 0; i < count; ++i) {
        if (names[i].kind != TlsNameKind::Dns) continue;
        any_dns = true;
        if (tlsmatch_domain_value(rule, names[i].value, names[i].length, full)) return true;
    }
    // A certificate with DNS names that all fail does not fall back to its common names.
    if (any_dns) return false;
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == TlsNameKind::CommonName &&
            tlsmatch_domain_value(rule, names[i].value, names[i].length, full))
            return true;
    return false;
}
