// The SME's answer to a refused authentication: the event with the refusal's elements, and the
// fallback chain of a status-13 refusal, which belongs to the attempt and leaves the network's
// configured algorithms alone.
#include "wifi/drivers/assoc_params.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace sme_test {

namespace {

using wifi_test::record_events;
using wifi_test::recorded_events;
using wifi_test::SuppRun;

const uint8_t AP[6] = {0x02, 0, 0, 0, 1, 0};
constexpr uint16_t STATUS_ALG_NOT_SUPPORTED = 13;

struct FreeBss {
    void operator()(BssEntry* bss) const { free(bss); }
};

class SmeRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        bss.reset(static_cast<BssEntry*>(calloc(1, sizeof(BssEntry) + 16)));
        memcpy(bss->bssid, AP, 6);
        memcpy(bss->ssid, "a\0b", 3); // any byte, a NUL among them
        bss->ssid_len = 3;
        bss->freq = 2437;
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        ASSERT_EQ(SuppRun::command(iface, "ADD_NETWORK"), "0\n");
        ASSERT_EQ(SuppRun::command(iface, "SET_NETWORK 0 ssid 610062"), "OK\n");
        ASSERT_EQ(SuppRun::command(iface, "SET_NETWORK 0 key_mgmt NONE"), "OK\n");
        ASSERT_EQ(SuppRun::command(iface, "SET_NETWORK 0 auth_alg OPEN"), "OK\n");
        network = supp_config_network_by_id(iface->conf, 0);
        iface->current_ssid = network;
        iface->current_bss = bss.get();
        record_events();
    }
    void TearDown() override { radio_work_remove_all(iface, nullptr, 0); }

    // An authentication attempt with the algorithm bits in progress, refused for the frame's
    // algorithm number with the status.
    void refuse(int attempt_alg, uint16_t frame_alg, uint16_t status, const uint8_t* ies = nullptr,
                size_t ies_len = 0) {
        iface->wpa_state = WpaState::Authenticating;
        memcpy(iface->pending_bssid, AP, 6);
        iface->sme.auth_alg = attempt_alg;
        iface->sme.auth_alg_retry = 0;
        driver_event::Auth auth{};
        memcpy(auth.peer, AP, 6);
        memcpy(auth.bssid, AP, 6);
        auth.auth_type = frame_alg;
        auth.auth_transaction = 2;
        auth.status_code = status;
        auth.ies = ies;
        auth.ies_len = ies_len;
        sme_on_auth(iface, &auth);
    }

    std::unique_ptr<BssEntry, FreeBss> bss; // outlives the run
    SuppRun run;
    SuppIface* iface = nullptr;
    NetworkBlock* network = nullptr;
};

TEST_F(SmeRefusal, StatusThirteenFallsBackForThisAttemptOnly) {
    // Open refused: shared key next, then LEAP; the network keeps what it was given.
    refuse(AUTH_ALG_OPEN, 0, STATUS_ALG_NOT_SUPPORTED);
    EXPECT_EQ(recorded_events().at(0).text,
              "CTRL-EVENT-AUTH-REJECT 02:00:00:00:01:00 auth_type=0 auth_transaction=2 "
              "status_code=13 ie=");
    EXPECT_EQ(iface->sme.auth_alg_retry, AUTH_ALG_SHARED_KEY);
    EXPECT_EQ(SuppRun::command(iface, "GET_NETWORK 0 auth_alg"), "OPEN");
    refuse(AUTH_ALG_SHARED_KEY, 1, STATUS_ALG_NOT_SUPPORTED);
    EXPECT_EQ(iface->sme.auth_alg_retry, AUTH_ALG_LEAP);
    // LEAP refused too: the attempt fails, no fourth algorithm.
    refuse(AUTH_ALG_LEAP, 128, STATUS_ALG_NOT_SUPPORTED);
    EXPECT_EQ(iface->sme.auth_alg_retry, 0);
    EXPECT_EQ(SuppRun::command(iface, "GET_NETWORK 0 auth_alg"), "OPEN");
    EXPECT_EQ(network->auth_alg, AuthAlgSet(AuthAlg::Open));
}

TEST_F(SmeRefusal, OtherRefusalsFailTheAttemptWithTheirElements) {
    const uint8_t ies[] = {0xdd, 0x01, 0xab};
    refuse(AUTH_ALG_OPEN, 0, 1, ies, sizeof ies);
    EXPECT_EQ(recorded_events().at(0).text,
              "CTRL-EVENT-AUTH-REJECT 02:00:00:00:01:00 auth_type=0 auth_transaction=2 "
              "status_code=1 ie=dd01ab");
    EXPECT_EQ(iface->sme.auth_alg_retry, 0);

    // An answer from another address, or outside authentication, changes nothing.
    recorded_events().clear();
    iface->wpa_state = WpaState::Authenticating;
    memcpy(iface->pending_bssid, "\x02\0\0\0\x09\0", 6);
    driver_event::Auth stranger{};
    memcpy(stranger.peer, AP, 6);
    stranger.status_code = STATUS_ALG_NOT_SUPPORTED;
    sme_on_auth(iface, &stranger);
    iface->wpa_state = WpaState::Completed;
    memcpy(iface->pending_bssid, AP, 6);
    sme_on_auth(iface, &stranger);
    EXPECT_TRUE(recorded_events().empty());
    EXPECT_EQ(iface->wpa_state, WpaState::Completed);
}

} // namespace

} // namespace sme_test
