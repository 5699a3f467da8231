// The certificate matching rules on tables of names.
#include "wifi/crypto/tlslib_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlslib_match_test {

namespace {

// Checks the matching rules against small tables of rules and expected results. Names are written
// as strings in Name, and names_of turns them into the pointer-and-length form the rules take.
// Most cases run against the shared SERVER list, and special lists cover an empty name, a
// certificate without DNS names and a value with a NUL inside.
struct Name {
    TlsNameKind kind;
    std::string value;
};

// The result points into the strings of names, so the argument must outlive it; passing a
// temporary would leave dangling pointers. That is why the callers keep each list in a named
// variable.
std::vector<TlsName> names_of(const std::vector<Name>& names) {
    std::vector<TlsName> out;
    for (const Name& name : names)
        out.push_back(
            {name.kind, reinterpret_cast<const uint8_t*>(name.value.data()), name.value.size()});
    return out;
}

// The URI holds a ';' to test where an entry ends, and the common name shares no suffix with the
// DNS names beyond what the cases expect, so a wrong fallback to it shows.
const std::vector<Name> SERVER = {
    {TlsNameKind::Dns, "radius.example.com"},    {TlsNameKind::Dns, "auth.example.org"},
    {TlsNameKind::Email, "admin@example.com"},   {TlsNameKind::Uri, "urn:a;b"},
    {TlsNameKind::CommonName, "cn.example.net"},
};

TEST(TlsMatch, AltSubjectEntries) {
    struct Case {
        const char* rule;
        bool matches;
    } cases[] = {
        {"DNS:radius.example.com", true},
        {"DNS:other.example.com;DNS:auth.example.org", true},
        {"DNS:auth.example.org;DNS:other.example.com", true},
        {"DNS:RADIUS.example.com", false}, // bytes, not letters
        {"DNS:radius.example", false},     // same length needed
        {"EMAIL:admin@example.com", true},
        {"DNS:admin@example.com", false}, // the kind counts
        {"URI:urn:a;b", true},            // ';' without a prefix after it is the value's
        {"URI:urn:a;DNS:b", false},
        {"URI:urn:a", false},
        {"DNS:cn.example.net", false}, // common names are no alternative names
        {"dns:radius.example.com", false},
        {"radius.example.com", false},
        {"DNS:x;radius.example.com", false},
        {"DNS:", false},
        {"", false},
        {"DNS:x;", false},
    };
    const std::vector<TlsName> names = names_of(SERVER);
    for (const Case& c : cases)
        EXPECT_EQ(tlsmatch_altsubject(c.rule, names.data(), names.size()), c.matches) << c.rule;
    EXPECT_FALSE(tlsmatch_altsubject(nullptr, names.data(), names.size()));
    // "DNS:" matches nothing in SERVER, but it equals a DNS name of length 0.
    const std::vector<Name> empty = {{TlsNameKind::Dns, ""}};
    const std::vector<TlsName> empty_value = names_of(empty);
    EXPECT_TRUE(tlsmatch_altsubject("DNS:", empty_value.data(), empty_value.size()));
}

// Each rule runs twice, as a suffix and in full. ".example.com" fails as a suffix because the
// character before it in "radius.example.com" is 's', not '.', and "xradius.example.com" fails
// because it is longer than the name.
TEST(TlsMatch, DomainSuffixAndFull) {
    struct Case {
        const char* rule;
        bool suffix;
        bool full;
    } cases[] = {
        {"radius.example.com", true, true}, {"example.com", true, false},
        {"EXAMPLE.COM", true, false},       {"ple.com", false, false},
        {"auth.EXAMPLE.org", true, true},   {"com", true, false},
        {".example.com", false, false},     {"xradius.example.com", false, false},
        {"cn.example.net", false, false}, // the DNS names decide while there are any
    };
    const std::vector<TlsName> names = names_of(SERVER);
    for (const Case& c : cases) {
        EXPECT_EQ(tlsmatch_domain(c.rule, names.data(), names.size(), false), c.suffix) << c.rule;
        EXPECT_EQ(tlsmatch_domain(c.rule, names.data(), names.size(), true), c.full) << c.rule;
    }
    // Without DNS names the common names count.
    const std::vector<Name> without_dns = {{TlsNameKind::Email, "a@example.net"},
                                           {TlsNameKind::CommonName, "cn.example.net"}};
    const std::vector<TlsName> common = names_of(without_dns);
    EXPECT_TRUE(tlsmatch_domain("example.net", common.data(), common.size(), false));
    EXPECT_TRUE(tlsmatch_domain("cn.example.net", common.data(), common.size(), true));
    // The suffix matches, but full needs equal lengths and 11 is not 14.
    EXPECT_FALSE(tlsmatch_domain("example.net", common.data(), common.size(), true));
}

TEST(TlsMatch, ValueWithNulNeverMatches) {
    // The length is given because the constructor would otherwise stop at the NUL: 8 bytes, the
    // NUL and 12 more make 21.
    const std::string value("evil.com\0.example.com", 21);
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    EXPECT_FALSE(tlsmatch_domain_value("example.com", bytes, value.size(), false));
    // Nine bytes take in the NUL and are refused; the eight before it match on the next line.
    EXPECT_FALSE(tlsmatch_domain_value("evil.com", bytes, 8 + 1, false));
    EXPECT_TRUE(tlsmatch_domain_value("evil.com", bytes, 8, true));
    EXPECT_FALSE(tlsmatch_domain_value(nullptr, bytes, 8, false));
}

} // namespace

} // namespace tlslib_match_test
