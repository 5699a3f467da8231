// The server certificate's matching rules of the TLS layer, on names already taken from the
// certificate: the alternative-subject rule ("EMAIL:", "DNS:", "URI:" entries) and the
// domain rules (suffix or full, on the DNS names, else the common names). Pure functions over
// bounded inputs; the names may hold any bytes.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TlsNameKind : int { Email, Dns, Uri, CommonName };

// One name of a certificate: a subject-alternative-name entry or a subject common name.
struct TlsName {
    TlsNameKind kind;
    const uint8_t* value;
    size_t length;
};

// True when an entry of the rule equals (same length, same bytes) a name of its kind. The
// rule is a list of "EMAIL:", "DNS:" or "URI:" entries; an entry ends at a ';' that a prefix
// follows, any other ';' belongs to its value. A rule that begins otherwise matches nothing.
bool tlsmatch_altsubject(const char* rule, const TlsName* names, size_t count);

// True when the suffix rule matches the value: no longer than it, equal to its end without
// regard to case, and the whole value or preceded by '.'. With full, the lengths must be
// equal. A value holding a NUL byte never matches.
bool tlsmatch_domain_value(const char* rule, const uint8_t* value, size_t length, bool full);

// The domain rule over the certificate's DNS names, or over its common names when it has no
// DNS name.
bool tlsmatch_domain(const char* rule, const TlsName* names, size_t count, bool full);
