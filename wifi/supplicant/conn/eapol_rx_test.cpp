// EAPOL frames into the interface before and after the association: the early frame is held
// (a newer one replaces it), frames from another address while associated are held too, and
// an open association or the countermeasures take nothing.
#include "wifi/supplicant/conn/eapol_glue.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using wifi_test::SuppRun;

const uint8_t AP[6] = {0x02, 0, 0, 0, 1, 0};
const uint8_t OTHER[6] = {0x02, 0, 0, 0, 9, 0};

std::vector<uint8_t> held(const SuppIface* iface) {
    const ByteBuffer* frame = iface->pending_eapol_rx;
    return frame ? std::vector<uint8_t>(frame->data, frame->data + frame->used)
                 : std::vector<uint8_t>{};
}

TEST(EapolRx, EarlyFramesAreHeldTheNewestKept) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    const std::vector<uint8_t> first = {2, 3, 0, 1, 0x11}, second = {2, 3, 0, 1, 0x22};

    iface->wpa_state = WpaState::Associating;
    supp_rx_eapol(iface, AP, first.data(), first.size());
    EXPECT_EQ(held(iface), first);
    supp_rx_eapol(iface, AP, second.data(), second.size());
    EXPECT_EQ(held(iface), second);
    EXPECT_EQ(memcmp(iface->pending_eapol_rx_src, AP, 6), 0);
    EXPECT_EQ(iface->eapol_received, 0u);

    // Associated with an open network: counted nowhere, nothing armed.
    bytebuf_free_wiped(iface->pending_eapol_rx);
    iface->pending_eapol_rx = nullptr;
    iface->wpa_state = WpaState::Associated;
    memcpy(iface->bssid, AP, 6);
    iface->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::None);
    supp_rx_eapol(iface, AP, first.data(), first.size());
    EXPECT_EQ(iface->eapol_received, 0u);
    EXPECT_TRUE(held(iface).empty());

    // A PSK association under countermeasures: counted (the first frame arms the
    // authentication timeout), then dropped.
    iface->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Psk);
    iface->countermeasures = 1;
    supp_rx_eapol(iface, AP, first.data(), first.size());
    EXPECT_EQ(iface->eapol_received, 1u);
    EXPECT_EQ(eloop_has_timeout(supp_auth_timeout, iface, nullptr), 1);
    EXPECT_EQ(memcmp(iface->last_eapol_src, "\0\0\0\0\0\0", 6), 0);
    iface->countermeasures = 0;

    // Once a frame came from the BSSID, one from another address waits for an association.
    iface->last_eapol_matches_bssid = 1;
    supp_rx_eapol(iface, OTHER, second.data(), second.size());
    EXPECT_EQ(held(iface), second);
    EXPECT_EQ(memcmp(iface->pending_eapol_rx_src, OTHER, 6), 0);
    EXPECT_EQ(iface->eapol_received, 1u);
    supp_auth_timeout_cancel(iface);
}

} // namespace
