// P2P_PEER on a real Wi-Fi Direct engine: the report ends with the lines of the engine's own
// entry for the peer.
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ctrl_p2p_peer_engine_test {

namespace {

using wifi_test::SuppRun;

// Builds one peer by hand in an engine made by p2pcore_init, hangs that engine on the interface's
// global context and sends P2P_PEER through the control command path. The exact match covers the
// first lines of the report; later lines are searched for separately because the age between them
// depends on the clock. An unknown address must give a plain failure reply.
TEST(CtrlP2pPeerEngine, PeerReportCarriesTheEngineEntrysLines) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    P2pEngineConfig cfg{};
    cfg.max_peers = 100;
    cfg.passphrase_len = 8;
    P2pEngine* engine = p2pcore_init(&cfg);
    ASSERT_NE(engine, nullptr);
    const uint8_t address[6] = {0x02, 0, 0, 0, 0x02, 0x0a};
    P2pPeer* peer = p2pcore_peer_create(engine, address);
    ASSERT_NE(peer, nullptr);
    // Two bytes of category, four of OUI and type, two of subcategory, all big-endian: 00 03, 00
    // 50 f2 04, 00 01 is reported as 3-0050F204-1.
    const uint8_t printer[8] = {0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    memcpy(peer->info.pri_dev_type, printer, sizeof printer);
    strcpy(peer->info.device_name, "Lobby printer");
    peer->listen_freq = 2437;
    os_clock_now(&peer->last_seen);
    iface->global->p2p = engine;

    std::string report = SuppRun::command(iface, "P2P_PEER 02:00:00:00:02:0a");
    EXPECT_EQ(report.rfind("02:00:00:00:02:0a\npri_dev_type=3-0050F204-1\n"
                           "device_name=Lobby printer\n",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("\nlevel=0\nage="), std::string::npos) << report;
    EXPECT_NE(report.find("\nlisten_freq=2437\nwps_method=not-ready\n"), std::string::npos)
        << report;
    EXPECT_EQ(SuppRun::command(iface, "P2P_PEER 02:00:00:00:02:0b"), "FAIL\n");

    // Detached before the engine goes, so the context, which run tears down afterwards, holds no
    // dangling pointer.
    iface->global->p2p = nullptr;
    p2pcore_deinit(engine);
}

} // namespace

} // namespace ctrl_p2p_peer_engine_test
