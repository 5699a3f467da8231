// The nl80211 back-end's settings written as text files (in a directory tree of the test's,
// through the path-prefix hook) and its extended capabilities per interface kind.
#include "wifi/drivers/nl80211/testing/unit_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>

namespace nl80211_settings_test {

namespace {

using nl80211_test::UnitDriver;

// Runs the settings calls against a temporary directory tree in place of the real /proc and /sys,
// then reads back the files they wrote. SettingsTree creates the tree and removes it, and
// nl80211_sysctl_prefix_set redirects the paths into it. The second test needs no files: it gives
// the driver static capability arrays and checks which of them each interface kind receives.
const uint8_t STA[6] = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x07};

// A directory tree for the settings' files, removed at the end.
struct SettingsTree {
    std::string root;
    SettingsTree() {
        char pattern[] = "/tmp/nl80211-settings-XXXXXX";
        // mkdtemp fills in the pattern in place. On failure the root is empty, which the test
        // asserts against before any path is built from it.
        root = mkdtemp(pattern) ? pattern : "";
    }
    ~SettingsTree() {
        // The prefix is global state, so it is reset before the tree vanishes; a later test would
        // otherwise write below a removed directory.
        nl80211_sysctl_prefix_set("");
        nftw(
            root.c_str(),
            [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    void make(const std::string& dir) {
        std::string path = root;
        size_t start = 1;
        // Creates one level per round: "/proc/sys" gives "/proc" and then "/proc/sys". The path
        // must begin with a slash, since the search starts at 1. Errors from mkdir are ignored, so
        // parents left by an earlier call do no harm.
        while (start <= dir.size()) {
            size_t end = dir.find('/', start);
            if (end == std::string::npos) end = dir.size();
            path = root + dir.substr(0, end);
            mkdir(path.c_str(), 0755);
            start = end + 1;
        }
    }
    std::string read(const std::string& file) const {
        FILE* stream = fopen((root + file).c_str(), "r");
        // The marker tells a missing file from an empty one, which would give an empty string.
        if (!stream) return "(none)";
        char text[32] = {};
        size_t length = fread(text, 1, sizeof text - 1, stream);
        fclose(stream);
        return std::string(text, length);
    }
};

TEST(Nl80211Settings, DataFrameFiltersWriteFourFilesAndStopAtTheFirstMissing) {
    SettingsTree tree;
    ASSERT_FALSE(tree.root.empty());
    UnitDriver unit;
    nl80211_sysctl_prefix_set(tree.root.c_str());
    tree.make("/proc/sys/net/ipv4/conf/wlan0");
    // No IPv6: the first file is written, the second cannot be opened.
    EXPECT_EQ(nl80211_ops::data_frame_filters_set(unit.bss, 0x4 | 0x1), -1);
    EXPECT_EQ(tree.read("/proc/sys/net/ipv4/conf/wlan0/drop_unicast_in_l2_multicast"), "1\n");
    // This file's directory exists, so its absence shows that the call stopped at the failed IPv6
    // write and did not skip over it.
    EXPECT_EQ(tree.read("/proc/sys/net/ipv4/conf/wlan0/drop_gratuitous_arp"), "(none)");
    tree.make("/proc/sys/net/ipv6/conf/wlan0");
    EXPECT_EQ(nl80211_ops::data_frame_filters_set(unit.bss, 0x1 | 0x2), 0);
    // The bit 0x4 is no longer set, so the earlier "1" must be overwritten with "0"; leaving the
    // file alone would fail here.
    EXPECT_EQ(tree.read("/proc/sys/net/ipv4/conf/wlan0/drop_unicast_in_l2_multicast"), "0\n");
    EXPECT_EQ(tree.read("/proc/sys/net/ipv6/conf/wlan0/drop_unicast_in_l2_multicast"), "0\n");
    EXPECT_EQ(tree.read("/proc/sys/net/ipv4/conf/wlan0/drop_gratuitous_arp"), "1\n");
    EXPECT_EQ(tree.read("/proc/sys/net/ipv6/conf/wlan0/drop_unsolicited_na"), "1\n");
    // Bridge settings: two attributes each, others refused.
    tree.make("/sys/class/net/wlan0/brport");
    EXPECT_EQ(nl80211_ops::bridge_port_attr_set(unit.bss, 1, 1), 0);
    EXPECT_EQ(tree.read("/sys/class/net/wlan0/brport/hairpin_mode"), "1\n");
    // Attribute 1 was accepted above; an unknown number is refused with -EINVAL.
    EXPECT_EQ(nl80211_ops::bridge_port_attr_set(unit.bss, 2, 1), -EINVAL);
    EXPECT_EQ(nl80211_ops::bridge_net_param_set(unit.bss, 7, 1), -EINVAL);
    EXPECT_EQ(nl80211_ops::bridge_ip_neigh_add(unit.bss, 4, STA, 24, STA), -1);
}

TEST(Nl80211Settings, ExtendedCapabilitiesPerInterfaceKind) {
    UnitDriver unit;
    static uint8_t common[] = {0x04}, common_mask[] = {0x04};
    static uint8_t go[] = {0x00, 0x08}, go_mask[] = {0x00, 0x08};
    unit.drv->extended_capa = common;
    unit.drv->extended_capa_mask = common_mask;
    unit.drv->extended_capa_len = 1;
    unit.drv->iface_ext_capa[0] = {};
    unit.drv->iface_ext_capa[0].iftype = NL80211_IFTYPE_P2P_GO;
    unit.drv->iface_ext_capa[0].ext_capa = go;
    unit.drv->iface_ext_capa[0].ext_capa_mask = go_mask;
    unit.drv->iface_ext_capa[0].ext_capa_len = 2;
    unit.drv->num_iface_ext_capa = 1;
    const uint8_t* capa = nullptr;
    const uint8_t* mask = nullptr;
    unsigned length = 0;
    ASSERT_EQ(nl80211_ops::ext_capab_get(unit.bss, IfaceKind::P2pGo, &capa, &mask, &length), 0);
    EXPECT_EQ(capa, go);
    EXPECT_EQ(length, 2u);
    // There is no entry for stations, so the lookup falls back to the common capabilities.
    ASSERT_EQ(nl80211_ops::ext_capab_get(unit.bss, IfaceKind::Station, &capa, &mask, &length), 0);
    EXPECT_EQ(capa, common);
    EXPECT_EQ(nl80211_ops::ext_capab_get(unit.bss, IfaceKind::Station, &capa, nullptr, &length),
              -1);
    unit.drv->extended_capa = nullptr; // the driver frees what it owns
    unit.drv->extended_capa_mask = nullptr;
    // The per-interface arrays are static too and must not reach free(), so the entry is taken out
    // of the count.
    unit.drv->num_iface_ext_capa = 0;
}

} // namespace

} // namespace nl80211_settings_test
