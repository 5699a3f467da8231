// The gate's u32 filters as simair sets them over rtnetlink: the keys packed as tc packs them,
// and the filters in a namespace of the test's own the same as tc's for the same matches.
#include "board/simair/tc_filters.h"

#include "board/simair/host_tools.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <linux/if_ether.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string keys_text(const std::vector<tc_u32_key>& keys) {
    std::string text;
    for (const tc_u32_key& key : keys) {
        char one[64];
        snprintf(one, sizeof one, "%s%08x/%08x@%d", text.empty() ? "" : " ", ntohl(key.val),
                 ntohl(key.mask), key.off);
        text += one;
    }
    return text;
}

TEST(TcFilters, BytesArePackedIntoTheKeysOfTheirWords) {
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};
    const uint8_t full[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t group[1] = {0x01};
    std::vector<tc_u32_key> keys;
    // A destination address (-14) straddles two words, a source address (-8) fills one and
    // a half.
    ASSERT_TRUE(air::u32_match_bytes(&keys, mac, full, 6, -14));
    EXPECT_EQ(keys_text(keys), "00000200/0000ffff@-16 00000a01/ffffffff@-12");
    keys.clear();
    ASSERT_TRUE(air::u32_match_bytes(&keys, mac, full, 6, -8));
    EXPECT_EQ(keys_text(keys), "02000000/ffffffff@-8 0a010000/ffff0000@-4");
    // The group bit joins the destination's key; a contradicting byte is refused.
    keys.clear();
    ASSERT_TRUE(air::u32_match_bytes(&keys, group, group, 1, -14));
    EXPECT_EQ(keys_text(keys), "00000100/00000100@-16");
    const uint8_t zero[1] = {0x00};
    EXPECT_FALSE(air::u32_match_bytes(&keys, zero, group, 1, -14));
}

// A namespace of the test's own with two veth ends, each with a clsact qdisc.
class FilterNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = "simair-tc-" + std::to_string(getpid());
        air::run_program({"ip", "netns", "del", m_name}, "", true);
        if (getuid() != 0 || air::run_program({"ip", "netns", "add", m_name}, "", true) != 0)
            GTEST_SKIP() << "no network namespace of our own (root is needed)";
        m_made = true;
        ASSERT_EQ(air::run_program({"ip", "-n", m_name, "link", "add", "viatc", "type", "veth",
                                    "peer", "name", "vianl"}),
                  0);
        ASSERT_EQ(air::run_program({"tc", "-n", m_name, "-batch", "-"},
                                   "qdisc add dev viatc clsact\nqdisc add dev vianl clsact\n"),
                  0);
    }
    void TearDown() override {
        if (m_made) air::run_program({"ip", "netns", "del", m_name}, "", true);
    }

    // What tc shows of a device's filters on a hook, the device's name left out.
    std::string shown(const std::string& device, const char* hook) {
        const std::string path = "/tmp/" + m_name + "-shown";
        const std::string command = "tc -n " + m_name + " filter show dev " + device + " " +
                                    hook + " | sed 's/" + device + "/DEV/g' > " + path;
        EXPECT_EQ(system(command.c_str()), 0);
        std::string text;
        if (FILE* file = fopen(path.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, file))
                text += buffer;
            fclose(file);
        }
        unlink(path.c_str());
        return text;
    }

    std::string m_name;
    bool m_made = false;
};

TEST_F(FilterNamespace, FiltersAreTcsForTheSameMatches) {
    air::TcFilters filters;
    ASSERT_TRUE(filters.open(m_name, "vianl"));
    const uint8_t station[6] = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x01};
    const uint8_t full[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t group[1] = {0x01};
    struct Case {
        const char* tc_match;
        bool ingress;
        int pref;
        uint16_t protocol;
        const uint8_t* bytes;
        const uint8_t* masks;
        size_t count;
        int offset;
    };
    const Case cases[] = {
        {"protocol all u32 match u32 0 0", true, 1, ETH_P_ALL, nullptr, nullptr, 0, 0},
        {"protocol 0x888e u32 match ether dst 02:00:00:00:0b:01", true, 2, ETH_P_PAE, station,
         full, 6, -14},
        {"protocol all u32 match ether src 02:00:00:00:0b:01", false, 3, ETH_P_ALL, station, full,
         6, -8},
        {"protocol all u32 match u8 1 1 at -14", true, 4, ETH_P_ALL, group, group, 1, -14},
    };
    std::string batch;
    for (const Case& c : cases) {
        batch += std::string("filter add dev viatc ") + (c.ingress ? "ingress" : "egress") +
                 " pref " + std::to_string(c.pref) + " " + c.tc_match + " classid 1:1\n";
        air::U32Filter filter;
        filter.ingress = c.ingress;
        filter.pref = c.pref;
        filter.protocol = c.protocol;
        if (c.count)
            ASSERT_TRUE(air::u32_match_bytes(&filter.keys, c.bytes, c.masks, c.count, c.offset));
        else
            filter.keys.push_back(tc_u32_key{0, 0, 0, 0});
        EXPECT_EQ(filters.add(filter), 0) << c.tc_match;
    }
    ASSERT_EQ(air::run_program({"tc", "-n", m_name, "-batch", "-"}, batch), 0);
    for (const char* hook : {"ingress", "egress"}) {
        SCOPED_TRACE(hook);
        const std::string by_tc = shown("viatc", hook);
        EXPECT_NE(by_tc, "");
        EXPECT_EQ(shown("vianl", hook), by_tc);
    }
    // Each one goes, and a filter that is not there cannot go.
    for (const Case& c : cases)
        EXPECT_EQ(filters.remove(c.ingress, c.pref, c.protocol), 0) << c.tc_match;
    EXPECT_EQ(shown("vianl", "ingress") + shown("vianl", "egress"), "");
    EXPECT_LT(filters.remove(true, 1, ETH_P_ALL), 0);
}

} // namespace
