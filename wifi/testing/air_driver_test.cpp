// The test radio against the simulated air itself (simair, started on the test board).
#include "wifi/testing/air_driver.h"

#include "board/board_path.h"
#include "wifi/drivers/assoc_params.h"
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/testing/air_assoc_reader.h"
#include "wifi/testing/event_wait.h"
#include "wifi/testing/sim_air_process.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace air_driver_test {

namespace {

using wifi_test::exists;
using wifi_test::SimAir;

// Follows one radio through its life: open, capabilities, modes, parameters, close, reopen, and
// open again once the air has stopped. The order matters, because the later checks rely on the
// state left by the earlier ones.
TEST(AirDriver, RegistersTheRadioAndReportsWhatItOffers) {
    SimAir air;
    ASSERT_TRUE(air.serving());
    eloop_setup();
    const DriverOps& driver = air_driver_ops;
    void* priv = driver.iface_open(nullptr, "lo");
    ASSERT_NE(priv, nullptr);
    // The air knows the radio now: it can be moved.
    EXPECT_EQ(air.command("freq lo 2437"), "OK");
    // A name that never registered is refused, which shows that the OK above comes from the
    // registration and not from any name being accepted.
    EXPECT_EQ(air.command("freq nobody 2437"), "FAIL");
    EXPECT_TRUE(exists(wifi_test::board_root() + "/sim/air-lo"));

    DriverCapa capa{};
    ASSERT_EQ(driver.query_capabilities(priv, &capa), 0);
    EXPECT_EQ(capa.flags, DriverFlag::Sme | DriverFlag::SaneErrorCodes);
    EXPECT_FALSE(capa.flags.has(DriverFlag::P2pCapable));
    // The whole word is compared, so an extra key management bit fails the test as much as a
    // missing one.
    EXPECT_EQ(capa.key_mgmt.word(), 0xFu);
    EXPECT_EQ(capa.enc, DriverEnc::Wep40 | DriverEnc::Wep104 | DriverEnc::Tkip | DriverEnc::Ccmp);
    EXPECT_EQ(capa.auth, DriverAuth::Open | DriverAuth::Shared);
    EXPECT_EQ(capa.max_scan_ssids, 4);
    EXPECT_EQ(capa.sched_scan_supported, 0);
    // Off the channel for up to 5 s, radio measurement and WMM traffic streams.
    EXPECT_EQ(capa.max_remain_on_chan, 5000u);
    EXPECT_EQ(capa.rrm_flags.word(), 0xDu);
    EXPECT_TRUE(capa.capability_bits & CAPA_WMM_AC);

    uint16_t count = 0, flags = 0;
    HwMode* modes = driver.query_hw_modes(priv, &count, &flags);
    // Fatal on purpose: the lines below index both modes, and the channel counts are likewise
    // asserted before the last channels are read.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(modes[0].mode, HwModeType::Ieee80211g);
    ASSERT_EQ(modes[0].num_channels, 13);
    // Channel 13, the last of the band: 2412 + 12 * 5 = 2472.
    EXPECT_EQ(modes[0].channels[12].freq, 2472);
    EXPECT_EQ(modes[0].num_rates, 12);
    EXPECT_EQ(modes[1].mode, HwModeType::Ieee80211a);
    ASSERT_EQ(modes[1].num_channels, 4);
    EXPECT_EQ(modes[1].channels[0].chan, 36);
    // The fourth channel is 48: 5000 + 5 * 48 = 5240.
    EXPECT_EQ(modes[1].channels[3].freq, 5240);
    EXPECT_TRUE(hw_mode_ht_supported(&modes[1]));
    // The caller owns the modes. The channel and rate arrays are separate allocations and must go
    // before the array that points to them.
    for (int i = 0; i < count; ++i) {
        free(modes[i].channels);
        free(modes[i].rates);
    }
    free(modes);

    EXPECT_STREQ(driver.radio_name_get(priv), "");
    // Null parameters are accepted and change nothing the test looks at; the radio name appears
    // only with the next call.
    EXPECT_EQ(driver.apply_params(priv, nullptr), 0);
    EXPECT_EQ(driver.apply_params(priv, "capa=800 radio=phy0"), 0);
    EXPECT_STREQ(driver.radio_name_get(priv), "phy0");
    ASSERT_EQ(driver.query_capabilities(priv, &capa), 0);
    // The value is read as hexadecimal and replaces the default flags: Sme and SaneErrorCodes,
    // seen above, are gone.
    EXPECT_EQ(capa.flags, DriverFlag::P2pCapable);
    // Both a value that is not hexadecimal and an unknown parameter name are refused.
    EXPECT_LT(driver.apply_params(priv, "capa=xyz"), 0);
    EXPECT_LT(driver.apply_params(priv, "speed=fast"), 0);
    // Not associated: an all-zero BSSID and no SSID.
    uint8_t bssid[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(driver.query_bssid(priv, bssid), 0);
    EXPECT_EQ(std::vector<uint8_t>(bssid, bssid + 6), std::vector<uint8_t>(6, 0));
    uint8_t ssid[32];
    EXPECT_EQ(driver.query_ssid(priv, ssid), 0);

    driver.iface_close(priv);
    // The radio's socket file goes with the close, which leaves the name free for the reopening
    // below.
    EXPECT_FALSE(exists(wifi_test::board_root() + "/sim/air-lo"));
    // A restarted radio registers again under its name.
    priv = driver.iface_open(nullptr, "lo");
    ASSERT_NE(priv, nullptr);
    driver.iface_close(priv);

    air.stop();
    EXPECT_EQ(driver.iface_open(nullptr, "lo"), nullptr); // no air to answer
    EXPECT_EQ(driver.iface_open(nullptr, "no-such-if"), nullptr);
    eloop_teardown();
}

// Checks that the core, asked for "nl80211" by name, gets the test radio and builds its own view
// from what that radio offers.
TEST(AirDriver, StandsForNl80211WhenInstalled) {
    SimAir air;
    ASSERT_TRUE(air.serving());
    SuppStartParams params{};
    // Installed before the interface is added, since adding it is when the driver name is
    // resolved.
    supp_test_driver_install(&air_driver_ops);
    wifi_test::register_wifi_direct();
    SuppGlobal* global = supp_global_init(&params);
    ASSERT_NE(global, nullptr);
    InterfaceParams iface_params{};
    iface_params.ifname = "lo";
    iface_params.driver = "nl80211";
    iface_params.driver_param = "capa=420"; // SME and a dedicated P2P interface: no packet socket
    SuppIface* iface = supp_iface_add(global, &iface_params, nullptr);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->driver, &air_driver_ops);
    EXPECT_EQ(iface->hw_capab, HT_40);
    // The four group ciphers match the four encryption bits that the radio reports in the test
    // above.
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "GET_CAPABILITY group"), "CCMP TKIP WEP104 WEP40");
    // The text is built from the radio's modes: 13 channels in the first and 4 in the second.
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "GET_CAPABILITY channels"),
              "Mode[G] Channels: 1 2 3 4 5 6 7 8 9 10 11 12 13\nMode[A] Channels: 36 40 44 48\n");
    supp_global_deinit(global);
    // The installed driver is global state; clearing it keeps the test radio from leaking into
    // later tests of the same process.
    supp_test_driver_install(nullptr);
}

// What the association face reported: the last event and its fields.
struct Seen {
    DriverEvent event{};
    // Copies of the event's bytes, so they can be checked after the callback has returned. Empty
    // when the event brought no address, as with ASSOC.
    std::vector<uint8_t> addr;
    int code = -1; // status or reason
    int transaction = 0;
    unsigned freq = 0;
    std::vector<uint8_t> req_ies, resp_ies;
    int wmm = 0;
};

// Starts from a fresh Seen each time, so no field of an earlier event can satisfy a later check.
// Only association events stop the loop; others overwrite Seen but let the loop run on.
void observe(void* context, void*, DriverEventScope, DriverEvent event, DriverEventData* data) {
    auto* seen = static_cast<Seen*>(context);
    *seen = Seen{};
    seen->event = event;
    switch (event) {
    case DriverEvent::AUTH_TIMED_OUT:
    case DriverEvent::ASSOC_TIMED_OUT:
        seen->addr.assign(data->timeout_event.addr, data->timeout_event.addr + 6);
        break;
    case DriverEvent::AUTH:
        seen->addr.assign(data->auth.peer, data->auth.peer + 6);
        seen->code = data->auth.status_code;
        seen->transaction = data->auth.auth_transaction;
        break;
    case DriverEvent::ASSOC:
        seen->freq = data->assoc_info.freq;
        seen->req_ies.assign(data->assoc_info.req_ies,
                             data->assoc_info.req_ies + data->assoc_info.req_ies_len);
        seen->resp_ies.assign(data->assoc_info.resp_ies,
                              data->assoc_info.resp_ies + data->assoc_info.resp_ies_len);
        seen->wmm = data->assoc_info.wmm_params_info;
        break;
    case DriverEvent::DEAUTH:
        seen->addr.assign(data->deauth_info.addr, data->deauth_info.addr + 6);
        seen->code = data->deauth_info.reason_code;
        break;
    default:
        return; // not the association face's
    }
    eloop_request_stop();
}

void stop_loop(void*, void*) {
    eloop_request_stop();
}

// Runs the event loop until an association event comes (or 20 s pass): that event.
DriverEvent next_event(Seen* seen) {
    seen->event = DriverEvent{};
    // Without this limit a missing event would hang the test. On expiry the event is still the
    // cleared value, or an unrelated one that came meanwhile, and the caller's ASSERT_EQ fails.
    eloop_add_timeout(20, 0, stop_loop, nullptr, nullptr);
    eloop_main();
    // A timeout left behind would stop the loop of a later wait too early.
    eloop_remove_timeouts(stop_loop, nullptr, nullptr);
    return seen->event;
}

const uint8_t AP[6] = {0x02, 0, 0, 0, 0, 0x01};
const std::vector<uint8_t> AP_BYTES(AP, AP + 6);
const uint8_t NONE[6] = {};

// A management frame from the access point to lo (address zero) in hex.
std::string from_ap(unsigned subtype, const std::string& body) {
    char fc[5];
    // The subtype sits in the upper four bits of the first byte: 11 gives "b000", authentication,
    // and 1 gives "1000", association response. The mask keeps it to two digits, so the text fits
    // the five bytes.
    snprintf(fc, sizeof fc, "%02x00", (subtype << 4) & 0xff);
    // The header in order: frame control, duration, receiver, sender, BSSID, sequence control; the
    // body follows directly.
    return "tx ap " + std::string(fc) + "0000" + "000000000000" + "020000000001" +
           "020000000001" + "0000" + body;
}

// Plays the access point by hand: the test sends each answer itself with from_ap, then waits for
// the event. The steps build on each other, from authentication through association and keys to
// the deauthentication.
TEST(AirDriver, AssociationFaceSendsItsRequestsAndReportsTheAnswers) {
    SimAir air;
    ASSERT_TRUE(air.serving());
    eloop_setup();
    Seen seen;
    // The observer keeps a pointer to the local Seen, so it has to be removed before the test
    // ends.
    supp_driver_event_observer_set(observe, &seen);
    const DriverOps& driver = air_driver_ops;
    int owner = 0;
    void* priv = driver.iface_open(&owner, "lo");
    ASSERT_NE(priv, nullptr);
    // This only puts a second radio named "ap" on the channel. Nothing answers for it, which is
    // what the timeout check below needs.
    ASSERT_EQ(air.command("radio ap 02:00:00:00:00:01 2437"), "OK");

    // Nobody answers: the timeout names the access point.
    AuthParams auth{};
    auth.freq = 2437;
    auth.bssid = AP;
    auth.auth_alg = AUTH_ALG_OPEN;
    ASSERT_EQ(driver.auth_send(priv, &auth), 0);
    ASSERT_EQ(next_event(&seen), DriverEvent::AUTH_TIMED_OUT);
    EXPECT_EQ(seen.addr, AP_BYTES);

    // An answer of open authentication: the second frame of the exchange.
    ASSERT_EQ(driver.auth_send(priv, &auth), 0);
    // The body is three little-endian 16-bit fields: algorithm 0, transaction 2, status 0.
    air.command(from_ap(11, "000002000000"));
    ASSERT_EQ(next_event(&seen), DriverEvent::AUTH);
    EXPECT_EQ(seen.addr, AP_BYTES);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.transaction, 2);

    // Association: the request's own elements come back in the event with the response's
    // (a WMM Parameter element), and the radio knows its BSSID and SSID.
    const uint8_t ssid[] = {'a', 'i', 'r'};
    const uint8_t rsn[] = {0x30, 0x02, 0x01, 0x00};
    AssocParams assoc{};
    assoc.bssid = AP;
    assoc.ssid = ssid;
    assoc.ssid_len = sizeof ssid;
    assoc.freq.freq = 2437;
    assoc.wpa_ie = rsn;
    assoc.wpa_ie_len = sizeof rsn;
    ASSERT_EQ(driver.start_association(priv, &assoc), 0);
    // Capability 0x0001, status 0 and association ID 1 with its two top bits set, then the
    // element: a length byte of 0x18 means 24 bytes, 26 with its two-byte header, the size
    // expected below.
    air.command(from_ap(1, "01000000" "01c0" "dd180050f2020101000003a4000027a4000042435e0062322f00"));
    ASSERT_EQ(next_event(&seen), DriverEvent::ASSOC);
    EXPECT_EQ(seen.freq, 2437u);
    // Searched for rather than compared, so the request may carry other elements around this one.
    EXPECT_NE(std::search(seen.req_ies.begin(), seen.req_ies.end(), rsn, rsn + sizeof rsn),
              seen.req_ies.end());
    EXPECT_EQ(seen.resp_ies.size(), 26u);
    EXPECT_EQ(seen.wmm, 1);
    uint8_t bssid[6];
    ASSERT_EQ(driver.query_bssid(priv, bssid), 0);
    EXPECT_EQ(std::vector<uint8_t>(bssid, bssid + 6), AP_BYTES);
    uint8_t current[32];
    // The return value is the SSID's length; it is asserted first because the comparison below
    // reads three bytes.
    ASSERT_EQ(driver.query_ssid(priv, current), 3);
    EXPECT_EQ(memcmp(current, ssid, 3), 0);
    EXPECT_EQ(air.command("peer lo"), "02:00:00:00:00:01");

    // The key the core installs is reported: the air compares it with the access point's.
    const uint8_t tk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(driver.install_key("lo", priv, KeyAlg::Ccmp, AP, 0, 1, nullptr, 0, tk, sizeof tk),
              0);
    // Mismatch, because only lo has a pairwise key so far. Giving "ap" the same sixteen bytes, 01
    // to 10 in hexadecimal, under lo's zero address turns it into a match.
    EXPECT_EQ(air.command("keys lo"), "pairwise mismatch group none");
    ASSERT_EQ(air.command("key ap 00:00:00:00:00:00 0 3 0102030405060708090a0b0c0d0e0f10"), "OK");
    EXPECT_EQ(air.command("keys lo"), "pairwise match group none");
    // KeyAlg::None removes the key, so the air no longer has a pairwise key to compare for lo.
    ASSERT_EQ(driver.install_key("lo", priv, KeyAlg::None, AP, 0, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(air.command("keys lo"), "pairwise none group none");

    // Static WEP keys go to the radio with the authentication request, under their indexes.
    const uint8_t wep[5] = {'p', 'r', 'i', 'n', 't'};
    AuthParams keyed{};
    keyed.freq = 2437;
    keyed.bssid = AP;
    keyed.auth_alg = AUTH_ALG_OPEN;
    // Only index 1 is filled; the other slots stay null with length 0. The access point's key is
    // set under the same index further down.
    keyed.wep_key[1] = wep;
    keyed.wep_key_len[1] = sizeof wep;
    keyed.wep_tx_keyidx = 1;
    ASSERT_EQ(driver.auth_send(priv, &keyed), 0);
    air.command(from_ap(11, "000002000000"));
    ASSERT_EQ(next_event(&seen), DriverEvent::AUTH);
    // A static WEP key counts as a group key here. It mismatches until "ap" gets the same bytes,
    // 7072696e74 being "print", under the broadcast address.
    EXPECT_EQ(air.command("keys lo"), "pairwise none group mismatch");
    ASSERT_EQ(air.command("key ap ff:ff:ff:ff:ff:ff 1 1 7072696e74"), "OK");
    EXPECT_EQ(air.command("keys lo"), "pairwise none group match");

    // The access point ends it: the reason comes, the BSSID is gone.
    ASSERT_EQ(air.command("deauth ap 00:00:00:00:00:00 7"), "OK");
    ASSERT_EQ(next_event(&seen), DriverEvent::DEAUTH);
    EXPECT_EQ(seen.addr, AP_BYTES);
    EXPECT_EQ(seen.code, 7);
    // The query still succeeds after the link has ended; the all-zero address is what says there
    // is no association.
    ASSERT_EQ(driver.query_bssid(priv, bssid), 0);
    EXPECT_EQ(memcmp(bssid, NONE, 6), 0);
    EXPECT_EQ(air.command("peer lo"), "none");

    driver.iface_close(priv);
    // The radio is closed first, then the observer is dropped while the Seen it points to still
    // exists.
    supp_driver_event_observer_set(nullptr, nullptr);
    eloop_teardown();
}

// Checks the line parser alone, with no air and no event loop: first a table of good and broken
// lines, then the separate fields of a full association line.
TEST(AirAssocReader, Lines) {
    struct Case {
        const char* line;
        bool valid;
        AirAssocKind kind;
        int code;
        size_t ies;
    };
    // The last column counts bytes, not hex digits: dd03000000 is 5. Codes fit 16 bits, so 65535
    // passes and 65536 fails. The broken lines cover a negative, missing or extra field, a double
    // space, a short address, odd or invalid hex, a zero frequency, an unknown word and empty
    // text.
    const Case cases[] = {
        {"auth 02:00:00:00:00:01 0 -", true, AirAssocKind::Auth, 0, 0},
        {"auth 02:00:00:00:00:01 13 dd03000000", true, AirAssocKind::Auth, 13, 5},
        {"auth-timeout 02:00:00:00:00:01", true, AirAssocKind::AuthTimeout, 0, 0},
        {"assoc-reject 02:00:00:00:00:01 17 -", true, AirAssocKind::AssocReject, 17, 0},
        {"assoc-timeout 02:00:00:00:00:01", true, AirAssocKind::AssocTimeout, 0, 0},
        {"deauth 02:00:00:00:00:01 7", true, AirAssocKind::Deauth, 7, 0},
        {"disassoc 02:00:00:00:00:01 65535", true, AirAssocKind::Disassoc, 65535, 0},
        {"assoc 02:00:00:00:00:01 2437 0003616972 01c0 -", true, AirAssocKind::Assoc, 0, 2},
        // Broken ones.
        {"disassoc 02:00:00:00:00:01 65536", false, {}, 0, 0},
        {"deauth 02:00:00:00:00:01 -7", false, {}, 0, 0},
        {"deauth 02:00:00:00:00:01", false, {}, 0, 0},
        {"deauth 02:00:00:00:00:01 7 8", false, {}, 0, 0},
        {"deauth  02:00:00:00:00:01 7", false, {}, 0, 0},
        {"deauth 02:00:00:00:00:1 7", false, {}, 0, 0},
        {"auth 02:00:00:00:00:01 0 abc", false, {}, 0, 0},
        {"auth 02:00:00:00:00:01 0 zz", false, {}, 0, 0},
        {"assoc 02:00:00:00:00:01 0 - - -", false, {}, 0, 0},
        {"probe 02:00:00:00:00:01 0", false, {}, 0, 0},
        {"", false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // A new line object for each case keeps fields parsed earlier from passing a later check.
        AirAssocLine line;
        ASSERT_EQ(air_assoc_line_parse(c.line, strlen(c.line), &line), c.valid) << c.line;
        // For a refused line only the return value is checked, not what the parser left in the
        // fields.
        if (!c.valid) continue;
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.code, c.code) << c.line;
        EXPECT_EQ(line.ies.size(), c.ies) << c.line;
        // Each valid line names the same peer, whose last byte is 01.
        EXPECT_EQ(line.peer[5], 1) << c.line;
    }
    AirAssocLine line;
    // The three hex fields are the request's, the response's and the beacon's elements, in that
    // order. Their sizes of 5, 2 and 2 bytes show which field went where.
    const char* assoc = "assoc 02:00:00:00:00:01 2437 0003616972 01c0 dd00";
    ASSERT_TRUE(air_assoc_line_parse(assoc, strlen(assoc), &line));
    EXPECT_EQ(line.freq, 2437);
    EXPECT_EQ(line.req_ies.size(), 5u);
    EXPECT_EQ(line.beacon_ies.size(), 2u);
}

} // namespace

} // namespace air_driver_test
