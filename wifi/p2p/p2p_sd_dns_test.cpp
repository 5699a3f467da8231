// Bonjour query names: uncompression against the well-known names before the query, and the
// match of a peer's query with a local one.
#include "wifi/p2p/p2p_sd_dns.h"

#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace p2p_sd_dns_test {

namespace {

using wifi_test::hex;

// Offsets in the cases count from the start of the prefix, so the first byte of a name is at 39
// (0x27). That makes c0 27 a pointer to itself, while in "02 6c 70 c0 2c 00" the pointer stands at
// 42 and names 44, which is forwards. The pointer c0 00 lands on a zero header byte, which reads
// as the end of a name.
TEST(P2pSdDns, UncompressFollowsPointersBackwards) {
    struct Case {
        const char* name;
        const char* bytes;
        // The output size passed to the call; it must not exceed the 256 bytes of the buffer in
        // the loop.
        size_t size;
        int result;
        const char* text;
    } cases[] = {
        {"written out", "04 5f 69 70 70 04 5f 74 63 70 05 6c 6f 63 61 6c 00", 256, 0,
         "_ipp._tcp.local"},
        {"pointer to _tcp.local", "04 5f 69 70 70 c0 0c", 256, 0, "_ipp._tcp.local"},
        {"pointer to local", "02 6c 70 c0 11", 256, 0, "lp.local"},
        {"pointer to _udp.local", "04 5f 69 70 70 c0 1c", 256, 0, "_ipp._udp.local"},
        {"pointer into the header: the root", "c0 00", 256, 0, "."},
        {"root name", "00", 256, 0, "."},
        {"pointer to itself", "c0 27", 256, -1, ""},
        {"pointer forwards", "02 6c 70 c0 2c 00", 256, -1, ""},
        {"length byte 64", "40", 256, -1, ""},
        {"length byte 191", "bf", 256, -1, ""},
        {"label past the end", "05 6c 70", 256, -1, ""},
        {"no terminating zero", "02 6c 70", 256, -1, ""},
        {"pointer cut short", "02 6c 70 c0", 256, -1, ""},
        {"empty name", "", 256, -1, ""},
        // "_ipp.local" needs 11 bytes with its terminator; the walk also wants room for the
        // dot after each label.
        {"fits exactly", "04 5f 69 70 70 c0 11", 12, 0, "_ipp.local"},
        {"one byte short", "04 5f 69 70 70 c0 11", 11, -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = hex(c.bytes);
        char out[256] = {};
        int result = p2psup_dns_name_uncompress(out, c.size, bytes.data(), bytes.size());
        EXPECT_EQ(result, c.result);
        // After a failure the buffer may hold the labels copied before the error, so the text
        // counts on success alone.
        if (result == 0) {
            EXPECT_STREQ(out, c.text);
        }
    }
}

// Covers each way to a result: different type or version, equal bytes, and names compared as text.
// In the invalid case the pointer c0 40 stands at 44 and names 64, so uncompression fails and the
// queries do not match.
TEST(P2pSdDns, BonjourQueriesMatch) {
    // _ipp._tcp.local, PTR, version 1.
    const char* full = "04 5f 69 70 70 04 5f 74 63 70 05 6c 6f 63 61 6c 00 000c 01";
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"pointer to _tcp.local against the written-out name", full,
         "04 5f 69 70 70 c0 0c 000c 01", true},
        {"the same bytes", full, full, true},
        {"the same bytes, not even a valid name", "40 000c 01", "40 000c 01", true},
        {"another DNS type", full, "04 5f 69 70 70 c0 0c 0010 01", false},
        {"another version", full, "04 5f 69 70 70 c0 0c 000c 02", false},
        {"another case", full, "04 5f 49 50 50 c0 0c 000c 01", false},
        {"over UDP", full, "04 5f 69 70 70 c0 1c 000c 01", false},
        {"invalid name", full, "04 5f 69 70 70 c0 40 000c 01", false},
        {"two bytes only", "000c", "000c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> a = hex(c.a);
        std::vector<uint8_t> b = hex(c.b);
        EXPECT_EQ(p2psup_bonjour_query_match(a.data(), a.size(), b.data(), b.size()), c.match);
        // The order of the two queries must not change the result, so each case also runs swapped.
        EXPECT_EQ(p2psup_bonjour_query_match(b.data(), b.size(), a.data(), a.size()), c.match);
    }
}

} // namespace

} // namespace p2p_sd_dns_test
