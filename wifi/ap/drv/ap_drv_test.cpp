// The driver wrappers: the wildcard BSSID of Public Action frames, and what each wrapper
// answers when the driver lacks its operation.
#include "wifi/ap/drv/ap_drv.h"

#include "wifi/ap/testing/ap_harness.h"

#include <gtest/gtest.h>

namespace ap_drv_test {

namespace {

using namespace ap_test;

// The rows vary the destination and the category separately, so each condition in
// apdrv_send_action decides at least one of them.
TEST(ApDriver, PublicActionToAStationOutsideTheBssUsesTheWildcardBssid) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    ap.connect(mac(1));
    ap.rx(auth_frame(mac(2), WLAN_AUTH_OPEN, 1)); // authenticated, not associated
    // The same six bytes serve as the expected wildcard BSSID and as the broadcast destination.
    const Bytes wildcard(6, 0xFF);
    const struct {
        const char* name;
        Bytes dst;
        uint8_t category;
        Bytes bssid;
    } cases[] = {
        {"public to an associated station", mac(1), 4, own()},
        {"public to an authenticated station", mac(2), 4, wildcard},
        {"public to an unknown station", mac(3), 4, wildcard},
        {"public to the broadcast address", wildcard, 4, own()},
        {"radio measurement to an unknown station", mac(3), 5, own()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded calls are dropped for each row, so the size check below counts only this
        // row's frame and not the setup traffic.
        ap.drv.clear_calls();
        // Only the first byte, the category, affects the choice of BSSID: 4 is Public and 5 is
        // Radio Measurement.
        const uint8_t data[] = {c.category, 0x0A, 0x01};
        ASSERT_EQ(apdrv_send_action(ap.bss, 2437, 0, c.dst.data(), data, sizeof data), 0);
        ASSERT_EQ(ap.drv.actions.size(), 1u);
        EXPECT_EQ(ap.drv.actions[0].dst, c.dst);
        EXPECT_EQ(ap.drv.actions[0].bssid, c.bssid);
    }
}

TEST(ApDriver, MissingOperations) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    // The driver handle from setup stays in place, so it is the empty slots alone that make the
    // wrappers fall back to their default answers.
    DriverOps empty{};
    empty.name = "aptest";
    ap.bss->driver = &empty;
    const uint8_t addr[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
    const uint8_t action[] = {4, 0x0A};
    CsaSettings settings{};
    char wds[32] = "";
    EXPECT_EQ(apdrv_send_action(ap.bss, 2437, 0, addr, action, sizeof action), 0);
    EXPECT_EQ(apdrv_sta_deauth(ap.bss, addr, 3), 0);
    EXPECT_EQ(apdrv_sta_remove(ap.bss, addr), 0);
    EXPECT_EQ(apdrv_commit(ap.bss), 0);
    EXPECT_EQ(apdrv_set_tx_queue(ap.bss, 0, 2, 3, 7, 0), 0);
    EXPECT_EQ(apdrv_send_raw(ap.bss, action, sizeof action, 0), -1);
    EXPECT_EQ(apdrv_set_noa(ap.bss, 1, 0, 0), -1);
    EXPECT_EQ(apdrv_set_wds_sta(ap.bss, addr, 1, 1, wds), -1);
    EXPECT_EQ(apdrv_switch_channel(ap.bss, &settings), -95);
    EXPECT_EQ(apdrv_radio_name(ap.bss), nullptr);
    // Without a driver handle station removal still answers success, and nothing is sent.
    ap.drv.clear_calls();
    // With the full operations back, only the null handle can stop the calls. This also drops the
    // pointer to the local table, which is destroyed before the harness.
    ap.bss->driver = &ap.ops;
    ap.bss->drv_priv = nullptr;
    EXPECT_EQ(apdrv_sta_deauth(ap.bss, addr, 3), 0);
    EXPECT_EQ(apdrv_sta_disassoc(ap.bss, addr, 3), 0);
    EXPECT_TRUE(ap.drv.deauths.empty());
    // The handle is restored before the harness goes out of scope.
    ap.bss->drv_priv = &ap.drv;
}

} // namespace

} // namespace ap_drv_test
