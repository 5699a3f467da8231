// The nl80211 back-end's private driver commands against simair's radio drivers on the
// simulated board: the commands they take, the ones they refuse, and a radio whose driver
// fails them all.
#include "wifi/drivers/nl80211/nl80211_internal.h"
#include "wifi/drivers/nl80211/testing/fake_kernel_fixture.h"
#include "wifi/helpers/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nl80211_fake_priv_test {

namespace {

using nl80211_test::FakeKernelNet;

TEST(Nl80211FakePriv, TheRadioDriverTakesItsCommandsAndFailsOthers) {
    FakeKernelNet net;
    if (!net.ready()) GTEST_SKIP() << net.why();
    auto* bss = static_cast<Nl80211Bss*>(net.open_wlan0());
    ASSERT_NE(bss, nullptr);
    const uint8_t wps[] = {0xdd, 0x05, 0x00, 0x50, 0xf2, 0x04, 0x10};
    ByteBuffer* beacon = bytebuf_from_bytes(wps, sizeof wps);
    ASSERT_NE(beacon, nullptr);
    EXPECT_EQ(nl80211_ops::ap_wps_ies_set(bss, beacon, beacon, nullptr), 0);
    EXPECT_EQ(nl80211_ops::noa_set(bss, 1, 0, 50), 0);
    char country[16] = "COUNTRY DE";
    EXPECT_EQ(nl80211_priv_cmd(bss, country, country, sizeof country), 0);
    char rssi[16] = "RSSI";
    EXPECT_EQ(nl80211_priv_cmd(bss, rssi, rssi, sizeof rssi), -95);
    ASSERT_EQ(net.command("fail wlan0 priv -5"), "OK");
    EXPECT_EQ(nl80211_ops::ap_wps_ies_set(bss, beacon, nullptr, nullptr), -5);
    ASSERT_EQ(net.command("fail wlan0 priv 0"), "OK");
    EXPECT_EQ(nl80211_ops::noa_set(bss, 1, 0, 50), 0);
    bytebuf_free(beacon);
    nl80211_priv_failures_reset();
    net.close_all();
}

} // namespace

} // namespace nl80211_fake_priv_test
