// EAPOL frames into the interface before and after the association: the early frame is held
// (a newer one replaces it) and replayed by the association event when it is fresh and from
// the BSSID, frames from another address while associated are held too, and an open
// association or the countermeasures take nothing.
#include "wifi/supplicant/conn/eapol_glue.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/keysm/testing/auth_model.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/psk_assoc_fixture.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace eapol_rx_test {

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

TEST(EapolRx, BridgeFramesComeWithTheirHeaderWhichGoes) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    iface->wpa_state = WpaState::Associating; // held: what was passed on shows
    const uint8_t pae_group[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
    const uint8_t stranger[6] = {0x02, 0, 0, 0, 0x33, 0};
    const std::vector<uint8_t> body = {2, 3, 0, 1, 0x77};
    struct Case {
        const char* what;
        const uint8_t* destination;
        size_t cut; // bytes of the frame given; 0 the whole
        bool passed;
    };
    const Case cases[] = {
        {"to the own address", iface->own_addr, 0, true},
        {"to the PAE group", pae_group, 0, true},
        {"to another station", stranger, 0, false},
        {"13 bytes, less than a header", iface->own_addr, 13, false},
        {"a header alone", iface->own_addr, 14, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytebuf_free_wiped(iface->pending_eapol_rx);
        iface->pending_eapol_rx = nullptr;
        std::vector<uint8_t> frame(c.destination, c.destination + 6);
        frame.insert(frame.end(), AP, AP + 6);
        frame.insert(frame.end(), {0x88, 0x8e});
        frame.insert(frame.end(), body.begin(), body.end());
        if (c.cut) frame.resize(c.cut);
        supp_rx_eapol_bridge(iface, AP, frame.data(), frame.size());
        if (c.passed) {
            ASSERT_NE(iface->pending_eapol_rx, nullptr);
            EXPECT_EQ(held(iface), std::vector<uint8_t>(frame.begin() + 14, frame.end()));
        } else {
            EXPECT_EQ(iface->pending_eapol_rx, nullptr);
        }
    }
}

OsTime frozen{1000, 0};

int frozen_clock(OsTime* now) {
    *now = frozen;
    return 0;
}

TEST(EapolRx, TheHeldFrameIsReplayedWhenFreshAndFromTheAccessPoint) {
    os_clock_set_source(frozen_clock);
    wifi_test::PskAssocFixture fixture;
    const uint8_t* ap = wifi_test::PSK_FIXTURE_AP;
    wifi_test::AuthModelConfig config;
    config.pmk = wifi_test::psk_fixture_pmk();
    config.aa.assign(ap, ap + 6);
    config.spa.assign(fixture.iface->own_addr, fixture.iface->own_addr + 6);
    wifi_test::AuthModel model(config);
    const std::vector<uint8_t> garbage = {2, 3, 0, 1, 0x22};
    struct Case {
        const char* what;
        const uint8_t* source;
        int64_t age_ms;
        bool garbage_after; // a newer frame replaces the message
        WpaState expected;  // 4WAY_HANDSHAKE once message 1/4 was taken
    };
    const Case cases[] = {
        {"fresh, from the access point", ap, 50, false, WpaState::FourWayHandshake},
        {"100 ms old", ap, 100, false, WpaState::Associated},
        {"from another address", OTHER, 50, false, WpaState::Associated},
        {"replaced by a newer frame", ap, 50, true, WpaState::Associated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fixture.begin_attempt());
        const std::vector<uint8_t> message_1 = model.message_1_of_4();
        supp_rx_eapol(fixture.iface, c.source, message_1.data(), message_1.size());
        if (c.garbage_after) supp_rx_eapol(fixture.iface, ap, garbage.data(), garbage.size());
        frozen.usec += int(c.age_ms * 1000);
        frozen.sec += frozen.usec / 1000000;
        frozen.usec %= 1000000;
        fixture.associate();
        EXPECT_EQ(fixture.iface->wpa_state, c.expected);
        // Taken: message 2/4 went out.
        EXPECT_EQ(wifi_test::psk_fixture_sent().size(),
                  c.expected == WpaState::FourWayHandshake ? 1u : 0u);
        EXPECT_EQ(fixture.iface->pending_eapol_rx, nullptr);
    }
    supp_auth_timeout_cancel(fixture.iface);
    os_clock_set_source(nullptr);
}

} // namespace

} // namespace eapol_rx_test
