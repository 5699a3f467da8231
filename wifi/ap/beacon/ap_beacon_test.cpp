// Beacons and Probe Responses: the Beacon's fields, the hide modes, the Probe Request rules,
// bad frames, the legacy-BSS detection of the AP list, the BSS-load timer and elements.
#include "wifi/ap/beacon/ap_beacon.h"

#include "wifi/ap/beacon/ap_elements.h"
#include "wifi/ap/testing/ap_harness.h"

#include <gtest/gtest.h>

namespace ap_beacon_test {

namespace {

using namespace ap_test;

// The body of the first element with the id in an element list, or nothing.
Bytes find(const Bytes& list, size_t start, uint8_t id) {
    // An element with an empty body and a missing element both give an empty result, so a test
    // that needs the difference must use has().
    size_t pos = start;
    while (pos + 2 <= list.size()) {
        uint8_t length = list[pos + 1];
        // An element that claims more than is left ends the search, so a damaged list never yields
        // a partial body.
        if (pos + 2 + length > list.size()) break;
        if (list[pos] == id) return Bytes(list.begin() + long(pos) + 2, list.begin() + long(pos) + 2 + length);
        pos += 2 + length;
    }
    return {};
}

// Looks only at the two header bytes, so an element counts as present even if its body is cut
// short.
bool has(const Bytes& list, size_t start, uint8_t id) {
    size_t pos = start;
    while (pos + 2 <= list.size()) {
        if (list[pos] == id) return true;
        pos += 2 + list[pos + 1];
    }
    return false;
}

TEST(ApBeacon, HeadAndTailOfAnOpen80211gAccessPoint) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    EXPECT_TRUE(event_seen("AP-ENABLED "));
    ASSERT_FALSE(ap.drv.configured.empty());
    const ApConfigured& beacon = ap.drv.configured.back();
    const Bytes& head = beacon.head;
    // 36 bytes are the 24-byte header, 8 of timestamp, 2 of interval and 2 of capabilities; the
    // elements start right after them.
    ASSERT_GE(head.size(), 36u);
    EXPECT_EQ(head[0], 0x80);
    EXPECT_EQ(Bytes(head.begin() + 4, head.begin() + 10), Bytes(6, 0xFF));
    EXPECT_EQ(Bytes(head.begin() + 10, head.begin() + 16), own());
    EXPECT_EQ(Bytes(head.begin() + 16, head.begin() + 22), own());
    EXPECT_EQ(head[32] | (head[33] << 8), 100);
    EXPECT_EQ(head[34] | (head[35] << 8), 0x0401); // ESS, short slot time
    EXPECT_EQ(find(head, 36, 0), Bytes({'p', 'r', 'i', 'n', 't', 's', 'r', 'v'}));
    // Rates count in units of 500 kb/s and the top bit marks a basic rate: 0x82 is a basic 1 Mb/s,
    // 0x0c an optional 6 Mb/s. Eight fit in this element, so the last four, 24 to 54 Mb/s, follow
    // in element 50 of the tail.
    EXPECT_EQ(find(head, 36, 1), Bytes({0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24}));
    EXPECT_EQ(find(head, 36, 3), Bytes({6}));
    EXPECT_EQ(find(beacon.tail, 0, 50), Bytes({0x30, 0x48, 0x60, 0x6c}));
    EXPECT_EQ(find(beacon.tail, 0, 42), Bytes({0x04})); // long preamble: Barker
    EXPECT_EQ(beacon.beacon_int, 100);
    EXPECT_EQ(beacon.dtim_period, 2);
    EXPECT_EQ(beacon.privacy, 0);
    // Channel 6 lies at 2407 + 5 * 6 = 2437 MHz.
    EXPECT_EQ(beacon.freq, 2437);
}

TEST(ApBeacon, HiddenSsidModes) {
    for (int hide : {0, 1, 2}) {
        SCOPED_TRACE(hide);
        ApHarness ap;
        ap.bss_conf->ignore_broadcast_ssid = hide;
        ASSERT_EQ(ap.setup(), 0);
        const ApConfigured& beacon = ap.drv.configured.back();
        Bytes ssid = find(beacon.head, 36, 0);
        // Mode 1 sends an empty name, while mode 2 keeps the length and replaces the eight
        // characters by zeros.
        Bytes expected = hide == 0 ? Bytes({'p', 'r', 'i', 'n', 't', 's', 'r', 'v'})
                         : hide == 1 ? Bytes{}
                                     : Bytes(8, 0);
        EXPECT_EQ(ssid, expected);
        EXPECT_EQ(beacon.hide_ssid, hide);
        // A Probe Request for the name is answered with it, whatever the Beacon says.
        ap.drv.clear_calls();
        ap.rx(mgmt(WLAN_FC_STYPE_PROBE_REQ, own(), mac(1), own(),
                   cat({ssid_element("printsrv"), rates_element()})));
        std::vector<SentFrame> responses = ap.drv.frames_of(WLAN_FC_STYPE_PROBE_RESP);
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(find(responses[0].data, 36, 0), Bytes({'p', 'r', 'i', 'n', 't', 's', 'r', 'v'}));
    }
}

struct ProbeCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need comes through the harness.
    void (*change)(ApHarness& ap);
    Bytes da;
    Bytes ies;
    int answered; // -1 not answered, else the expected no-acknowledgement flag
};

// Each case changes the configuration, sends one request and checks both whether it is answered
// and whether the answer waits for an acknowledgement. A wildcard sent to broadcast gets 1, since
// many stations may be asking nobody in particular; a request for our name or to our address gets
// 0.
TEST(ApProbe, WhichRequestsAreAnswered) {
    const Bytes bcast(6, 0xFF);
    const Bytes rates = rates_element();
    auto go = [](ApHarness& ap) { ap.bss_conf->p2p = AP_P2P_ENABLED | AP_P2P_GROUP_OWNER; };
    // Element 84 is a list of further names, each entry with its own id-less length here: 5 for
    // "other", 8 for ours and 0 for a wildcard. The damaged inputs claim more than they hold: the
    // list entry says 9 bytes and has 2, and element 221 says 40 and has 1. Element 3 names the
    // channel the sender means, so 11 is ignored and 6 is answered. The rates 0x82, 0x84, 0x8b and
    // 0x96 are the four 802.11b ones.
    ProbeCase cases[] = {
        {"wildcard to broadcast", [](ApHarness&) {}, bcast, cat({ssid_element(""), rates}), 1},
        {"wildcard to us", [](ApHarness&) {}, own(), cat({ssid_element(""), rates}), 0},
        {"our SSID", [](ApHarness&) {}, bcast, cat({ssid_element("printsrv"), rates}), 0},
        {"another SSID", [](ApHarness&) {}, bcast, cat({ssid_element("other"), rates}), -1},
        {"SSID list naming us", [](ApHarness&) {}, bcast,
         cat({ssid_element("other"), rates,
              element(84, cat({Bytes{5, 'o', 't', 'h', 'e', 'r'}, Bytes{8},
                               Bytes({'p', 'r', 'i', 'n', 't', 's', 'r', 'v'})}))}),
         0},
        {"SSID list with a wildcard", [](ApHarness&) {}, bcast,
         cat({ssid_element("other"), rates, element(84, {0})}), 1},
        {"truncated SSID list entry", [](ApHarness&) {}, bcast,
         cat({ssid_element("other"), rates, element(84, {9, 'p', 'r'})}), -1},
        {"DIRECT- to an access point", [](ApHarness&) {}, bcast,
         cat({ssid_element("DIRECT-"), rates}), -1},
        {"DIRECT- to a group owner", go, bcast, cat({ssid_element("DIRECT-"), rates}), 1},
        {"802.11b rates to a group owner", go, bcast,
         cat({ssid_element(""), element(1, {0x82, 0x84, 0x8b, 0x96})}), -1},
        {"hidden, wildcard", [](ApHarness& ap) { ap.bss_conf->ignore_broadcast_ssid = 2; }, bcast,
         cat({ssid_element(""), rates}), -1},
        {"hidden, our SSID", [](ApHarness& ap) { ap.bss_conf->ignore_broadcast_ssid = 2; }, bcast,
         cat({ssid_element("printsrv"), rates}), 0},
        {"another channel", [](ApHarness&) {}, bcast,
         cat({ssid_element(""), rates, element(3, {11})}), -1},
        {"our channel", [](ApHarness&) {}, bcast, cat({ssid_element(""), rates, element(3, {6})}), 1},
        {"no rates", [](ApHarness&) {}, bcast, ssid_element(""), -1},
        {"no SSID", [](ApHarness&) {}, bcast, rates, -1},
        {"elements past the end", [](ApHarness&) {}, bcast,
         cat({ssid_element(""), rates, Bytes{221, 40, 0}}), -1},
        {"Probe Responses off", [](ApHarness& ap) { ap.conf->send_probe_response = 0; }, bcast,
         cat({ssid_element(""), rates}), -1},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new access point for each case keeps settings and tracked stations from leaking into
        // the next.
        ApHarness ap;
        // Applied before setup, so the access point starts with the changed configuration.
        c.change(ap);
        ASSERT_EQ(ap.setup(), 0);
        ap.drv.clear_calls();
        // The result is 1 even for requests that stay unanswered: the frame counts as handled
        // either way.
        EXPECT_EQ(ap.rx(mgmt(WLAN_FC_STYPE_PROBE_REQ, c.da, mac(1), bcast, c.ies)), 1);
        std::vector<SentFrame> responses = ap.drv.frames_of(WLAN_FC_STYPE_PROBE_RESP);
        if (c.answered < 0) {
            EXPECT_TRUE(responses.empty());
            continue;
        }
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].noack, c.answered);
        // Bytes 4 to 9 are the destination, which must be the requester and not broadcast.
        EXPECT_EQ(Bytes(responses[0].data.begin() + 4, responses[0].data.begin() + 10), mac(1));
    }
}

// One access point takes all the bad frames in turn, so lasting damage from any of them shows up
// in the probes that follow.
TEST(ApProbe, BadFramesLeaveTheAccessPointAnswering) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    const Bytes bcast(6, 0xFF);
    const Bytes probe = mgmt(WLAN_FC_STYPE_PROBE_REQ, bcast, mac(9), bcast,
                             cat({ssid_element(""), rates_element()}));
    std::vector<Bytes> bad;
    for (int subtype : {0, 2, 4, 8, 10, 11, 12, 13}) {
        Bytes header = mgmt(subtype, own(), mac(1), own(), {});
        // Lengths 0 to 23 cut the header at each possible point: 24 prefixes for each of 8
        // subtypes, 192 frames.
        for (size_t length = 0; length < 24; ++length)
            bad.push_back(Bytes(header.begin(), header.begin() + long(length)));
    }
    // One element holds at most 255 bytes, so 300 rates need two: 255 in the supported rates and
    // 45 in the extended ones.
    Bytes rates_300 = cat({element(1, Bytes(255, 0x82)), element(50, Bytes(45, 0x0c))});
    for (int subtype : {0, 2, 4, 8}) {
        // The fixed fields before the elements differ by subtype: 12 bytes in a Beacon, 10 in a
        // reassociation request, 4 in an association request, none in a Probe Request. With the
        // wrong length the bad elements would not be read as elements.
        Bytes fixed(subtype == 8 ? 12 : subtype == 2 ? 10 : subtype == 0 ? 4 : 0, 0);
        // The rates element claims 200 bytes and holds one.
        bad.push_back(mgmt(subtype, own(), mac(1), subtype == 4 ? bcast : own(),
                           cat({fixed, ssid_element("printsrv"), Bytes{1, 200, 0x82}})));
        bad.push_back(mgmt(subtype, own(), mac(1), subtype == 4 ? bcast : own(),
                           cat({fixed, ssid_element("printsrv"), rates_300})));
    }
    bad.push_back(auth_frame(mac(1), WLAN_AUTH_SHARED_KEY, 3, 0x4000, 0x10, {16, 128}));
    for (const Bytes& frame : bad) {
        ap.rx(frame);
        // Clears whatever the bad frame itself caused, so the single response counted below
        // belongs to the good probe.
        ap.drv.clear_calls();
        ap.rx(probe);
        ASSERT_EQ(ap.drv.frames_of(WLAN_FC_STYPE_PROBE_RESP).size(), 1u) << frame.size();
    }
    // A 300-byte rate list in an association request is refused with status 1.
    ap.rx(auth_frame(mac(1), WLAN_AUTH_OPEN, 1, 0, 0x700));
    ap.drv.clear_calls();
    ap.rx(assoc_frame(mac(1), cat({ssid_element("printsrv"), rates_300})));
    std::vector<SentFrame> responses = ap.drv.frames_of(WLAN_FC_STYPE_ASSOC_RESP);
    ASSERT_EQ(responses.size(), 1u);
    // The status follows the 24-byte header and 2 bytes of capabilities, so its low byte is at 26.
    EXPECT_EQ(responses[0].data[26], WLAN_STATUS_UNSPECIFIED_FAILURE);
}

// The 12 zero bytes stand for timestamp, interval and capabilities, so the elements start where a
// receiver looks for them.
Bytes beacon_of(const Bytes& bssid, const Bytes& ies) {
    return mgmt(WLAN_FC_STYPE_BEACON, Bytes(6, 0xFF), bssid, bssid, cat({Bytes(12, 0), ies}));
}

TEST(ApList, LegacyNeighbourProtectionComesAndGoes) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    // Remembered so that the test can tell a new Beacon from the ones sent during setup.
    size_t updates = ap.drv.configured.size();
    Bytes neighbour = mac(0x77);
    ap.rx(beacon_of(neighbour, cat({ssid_element("old"), element(1, {0x82, 0x84, 0x8b, 0x96}),
                                    element(3, {6})})));
    EXPECT_EQ(ap.iface->olbc, 1);
    ASSERT_GT(ap.drv.configured.size(), updates);
    // 0x06 is 0x04 for the Barker preamble plus 0x02 for protection; the bit 0x01 for a non-ERP
    // station stays clear because the legacy device is a neighbour, not one of our stations.
    EXPECT_EQ(find(ap.drv.configured.back().tail, 0, 42), Bytes({0x06})); // protection, Barker
    EXPECT_EQ(ap.drv.configured.back().cts_protect, 1);

    // An ERP neighbour on the channel, and a legacy one on another channel, change nothing.
    ap.rx(beacon_of(mac(0x78), cat({ssid_element("erp"), rates_element(), element(3, {6})})));
    ap.rx(beacon_of(mac(0x79), cat({ssid_element("far"), element(1, {0x82}), element(3, {1})})));
    // After 30 seconds the legacy neighbour still counts. The further 31 make it 61 since its
    // Beacon, and by then all three entries must have aged out.
    advance(30);
    aplist_timer(ap.iface);
    EXPECT_EQ(ap.iface->olbc, 1);
    advance(31);
    aplist_timer(ap.iface);
    EXPECT_EQ(ap.iface->olbc, 0);
    EXPECT_EQ(ap.iface->ap_list.count, 0u);
    // Clearing the detection has to reach the driver as a new Beacon, not just change the flag.
    EXPECT_EQ(ap.drv.configured.back().cts_protect, 0);
}

TEST(ApLoad, TimerFollowsTheUpdatePeriodUntilTheSurveyFails) {
    ApHarness ap;
    ap.bss_conf->bss_load_update_period = 50;
    ASSERT_EQ(ap.setup(), 0);
    // Only presence matters here, as the load values depend on the survey.
    EXPECT_TRUE(has(ap.drv.configured.back().tail, 0, 11));
    OsTime after;
    ASSERT_TRUE(fire(apload_timer, ap.bss, nullptr, &after));
    // A period of 50 has to give a delay of exactly five seconds.
    EXPECT_EQ(after.sec, 5);
    EXPECT_EQ(after.usec, 0);
    ASSERT_EQ(ap.drv.surveys.size(), 1u);
    EXPECT_EQ(ap.drv.surveys[0], 2437u);
    // Once the driver refuses a survey, the handler must not arm itself again, which the missing
    // timeout below shows.
    ap.drv.survey_result = -95;
    ASSERT_TRUE(fire(apload_timer, ap.bss, nullptr));
    EXPECT_FALSE(eloop_has_timeout(apload_timer, ap.bss, nullptr));
}

TEST(ApElements, ExtendedCapabilitiesAndCountry) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    uint8_t buffer[300];
    // With no capability to announce, the writer returns the position it was given and adds not
    // even an empty element.
    EXPECT_EQ(apelem_ext_capab(ap.bss, buffer, buffer + sizeof buffer), buffer);
    ap.bss_conf->interworking = 1;
    uint8_t* end = apelem_ext_capab(ap.bss, buffer, buffer + sizeof buffer);
    // Interworking is bit 31, hence 0x80 in the fourth byte, and the element grows to four bytes
    // to reach it.
    EXPECT_EQ(Bytes(buffer, end), Bytes({127, 4, 0, 0, 0, 0x80}));
    // The driver's own bits and mask count within its length.
    static const uint8_t capa[] = {0x00, 0x10};
    // The mask leaves the first byte to our own bits and gives the second to the driver, so its
    // 0x10 appears there. Bytes past the driver's length of 2 keep our values, such as the 0x80.
    static const uint8_t mask[] = {0x00, 0xFF};
    ap.iface->extended_capa = capa;
    ap.iface->extended_capa_mask = mask;
    ap.iface->extended_capa_len = 2;
    ap.bss_conf->proxy_arp = 0;
    end = apelem_ext_capab(ap.bss, buffer, buffer + sizeof buffer);
    EXPECT_EQ(Bytes(buffer, end), Bytes({127, 4, 0, 0x10, 0, 0x80}));

    ap.conf->ieee80211d = 1;
    // Three bytes are the two letters and the space, copied without the terminator.
    memcpy(ap.conf->country, "DE ", 3);
    end = apelem_country(ap.bss, buffer, buffer + sizeof buffer);
    // Six body bytes: the three of text, then first channel 1, 13 channels and a power limit of 20
    // dBm.
    EXPECT_EQ(Bytes(buffer, end), Bytes({7, 6, 'D', 'E', ' ', 1, 13, 20}));
    // Without room for even the country text, nothing.
    EXPECT_EQ(apelem_country(ap.bss, buffer, buffer + 5), buffer);
}

} // namespace

} // namespace ap_beacon_test
