// Action frames: the return of unknown categories, the hooks, and WMM admission control with
// the TSPEC arithmetic.
#include "wifi/ap/mgmt/ap_mgmt.h"

#include "wifi/ap/testing/ap_harness.h"

#include <gtest/gtest.h>

namespace ap_action_test {

namespace {

using namespace ap_test;

// Sends Action frames through the harness and checks what the access point transmits in reply.
// This helper wraps a body in a management frame, ap.rx delivers it, and ap.drv.frames_of lists
// the Action frames sent. The recorded calls are cleared after connecting, so that only replies
// are counted. The TSPEC arithmetic is tested twice, by calling the evaluation directly and
// through a full ADDTS exchange, both with fields from tspec_fields.
Bytes action(const Bytes& sa, const Bytes& body, const Bytes& da = own()) {
    return mgmt(WLAN_FC_STYPE_ACTION, da, sa, own(), body);
}

TEST(ApAction, UnknownCategoriesAreReturnedOnce) {
    // handled is what the receive path returns, returned whether a copy goes back. They differ for
    // 0x85, which is handled but stays unanswered.
    struct Case {
        const char* name;
        uint8_t category;
        bool associated;
        int handled;
        bool returned;
    } cases[] = {
        {"0x7E from an associated station", 0x7E, true, 1, true},
        {"0x85 has the error bit already", 0x85, true, 1, false},
        {"0x7E from a stranger", 0x7E, false, 0, false},
        {"Public without a hook", 4, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        if (c.associated) ap.connect(mac(1));
        ap.drv.clear_calls();
        // The bytes after the category only serve to show that the returned copy keeps them.
        Bytes frame = action(mac(1), {c.category, 7, 1, 2, 3});
        EXPECT_EQ(ap.rx(frame), c.handled);
        std::vector<SentFrame> sent = ap.drv.frames_of(WLAN_FC_STYPE_ACTION);
        ASSERT_EQ(sent.size(), c.returned ? 1u : 0u);
        if (!c.returned) continue;
        Bytes back = sent[0].data;
        ASSERT_EQ(back.size(), frame.size());
        // Byte 24 follows the header: 0x7E must come back as 0xFE, and Public, 4, as 0x84.
        EXPECT_EQ(back[24], c.category | 0x80);
        EXPECT_EQ(Bytes(back.begin() + 4, back.begin() + 10), mac(1));
        EXPECT_EQ(Bytes(back.begin() + 10, back.begin() + 16), own());
        EXPECT_EQ(Bytes(back.begin() + 25, back.end()), Bytes(frame.begin() + 25, frame.end()));
    }
}

TEST(ApAction, HooksTakePublicAndVendorFrames) {
    ApHarness ap;
    ap.connect(mac(1));
    // Static, because a lambda without captures can reach no ordinary local. They are set to 0 by
    // hand, as statics outlive a single run of the test.
    static int public_calls;
    static int vendor_calls;
    public_calls = vendor_calls = 0;
    ap.bss->public_action_cb = [](void*, const uint8_t*, size_t, int) { ++public_calls; };
    ap.bss->vendor_action_cb = [](void*, const uint8_t*, size_t length, int) {
        ++vendor_calls;
        // Returning 0 claims the frame; -1 would have it sent back to the station.
        return length >= 25 ? 0 : -1;
    };
    ap.drv.clear_calls();
    EXPECT_EQ(ap.rx(action(mac(1), {4, 10, 0})), 1);
    EXPECT_EQ(ap.rx(action(mac(1), {127, 0x50, 0x6F, 0x9A, 9})), 1);
    EXPECT_EQ(public_calls, 1);
    EXPECT_EQ(vendor_calls, 1);
    // Nothing may be returned, since a hook took each of the two frames.
    EXPECT_TRUE(ap.drv.frames_of(WLAN_FC_STYPE_ACTION).empty());
    // Exactly a header: too short to be handled.
    EXPECT_EQ(ap.rx(mgmt(WLAN_FC_STYPE_ACTION, own(), mac(1), own(), {})), 0);
}

// The 55 bytes of TSPEC fields after OUI, type, subtype and version.
Bytes tspec_fields(uint16_t nominal, uint32_t mean_rate, uint32_t min_phy, uint16_t surplus) {
    // The offsets are those apwmm_tspec_eval reads, each value little-endian. The medium time at
    // 53 and 54 starts as 0, so another value there can only come from the evaluation.
    Bytes fields(55, 0);
    fields[3] = uint8_t(nominal);
    fields[4] = uint8_t(nominal >> 8);
    for (int i = 0; i < 4; ++i) {
        fields[31 + i] = uint8_t(mean_rate >> (8 * i));
        fields[47 + i] = uint8_t(min_phy >> (8 * i));
    }
    fields[51] = uint8_t(surplus);
    fields[52] = uint8_t(surplus >> 8);
    return fields;
}

TEST(ApAction, TspecEvaluation) {
    // medium_time is compared only when the status is 0, so the refused cases just carry a 0. The
    // expected formula for 1500 bytes comes to 9609 units of 32 us. In the capped case 500000000
    // packets of 58 us pass 0xFFFF by far.
    struct Case {
        const char* name;
        uint16_t nominal;
        uint32_t mean_rate;
        uint32_t min_phy;
        uint16_t surplus;
        int status;
        uint16_t medium_time;
    } cases[] = {
        // 100 packets of 1500 bytes at 6 Mbit/s: 2050 us each, x 1.5 surplus.
        {"accepted", 1500, 1200000, 6000000, 0x3000, 0, uint16_t(0x3000ull * 100 * 2050 / 8192 / 32)},
        {"fixed size bit", 0x8000 | 1500, 1200000, 6000000, 0x3000, 0,
         uint16_t(0x3000ull * 100 * 2050 / 8192 / 32)},
        {"surplus exactly 1.0", 1500, 1200000, 6000000, 0x2000, 1, 0},
        {"fixed bit without a size", 0x8000, 1200000, 6000000, 0x3000, 1, 0},
        {"zero size", 0, 1200000, 6000000, 0x3000, 1, 0},
        {"PHY rate below 1 Mbit/s", 1500, 1200000, 999999, 0x3000, 1, 0},
        // 4e9 bit/s of 1-byte packets: a product far beyond 32 bits, capped in 16.
        {"product beyond 32 bits", 1, 4000000000u, 1000000, 0xFFFF, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fields for each case, as the evaluation writes into them.
        Bytes fields = tspec_fields(c.nominal, c.mean_rate, c.min_phy, c.surplus);
        EXPECT_EQ(apwmm_tspec_eval(fields.data()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(uint16_t(fields[53] | (fields[54] << 8)), c.medium_time);
        }
    }
}

Bytes tspec_element(const Bytes& fields) {
    // Six bytes of OUI, type, subtype and version before the 55 fields make up the 61 that
    // wmm_action insists on.
    Bytes body{0x00, 0x50, 0xF2, 2, 2, 1};
    body.insert(body.end(), fields.begin(), fields.end());
    return element(221, body);
}

TEST(ApAction, AddtsRequestIsAnswered) {
    ApHarness ap;
    ap.bss_conf->wmm_enabled = 1;
    // The WMM element in the association makes this a WMM station; without it the request would be
    // dropped unanswered.
    ap.connect(mac(1), cat({ssid_element("printsrv"), rates_element(),
                            element(221, {0x00, 0x50, 0xF2, 2, 0, 1, 0})}));
    ap.drv.clear_calls();
    // Category WMM, action 0 for the request, a dialog token to find again in the answer, and a
    // status of 0.
    Bytes request = cat({Bytes{17, 0, 0x5A, 0}, tspec_element(tspec_fields(1500, 1200000, 6000000, 0x3000))});
    EXPECT_EQ(ap.rx(action(mac(1), request)), 1);
    std::vector<SentFrame> sent = ap.drv.frames_of(WLAN_FC_STYPE_ACTION);
    ASSERT_EQ(sent.size(), 1u);
    // 24 of header, 4 of action fields and a 63-byte element.
    ASSERT_EQ(sent[0].data.size(), 91u);
    EXPECT_EQ(sent[0].data[24], 17);
    EXPECT_EQ(sent[0].data[25], 1);    // ADDTS response
    EXPECT_EQ(sent[0].data[26], 0x5A); // dialog token
    EXPECT_EQ(sent[0].data[27], 0);    // accepted
    // Skips the header and action fields, the element's two bytes and the six before the fields,
    // so the medium time is the last two bytes of the frame, 89 and 90.
    uint16_t medium = uint16_t(sent[0].data[28 + 2 + 6 + 53] | (sent[0].data[28 + 2 + 6 + 54] << 8));
    EXPECT_EQ(medium, uint16_t(0x3000ull * 100 * 2050 / 8192 / 32));
}

TEST(ApAction, TspecsOfEveryLengthLeaveTheAccessPointWhole) {
    ApHarness ap;
    ap.bss_conf->wmm_enabled = 1;
    ap.connect(mac(1), cat({ssid_element("printsrv"), rates_element(),
                            element(221, {0x00, 0x50, 0xF2, 2, 0, 1, 0})}));
    for (size_t length = 0; length <= 80; ++length) {
        ap.drv.clear_calls();
        Bytes body{0x00, 0x50, 0xF2, 2, 2, 1};
        // Cuts the prefix for lengths below 6 and pads longer ones with 0x11. At 61 the surplus
        // reads 0x1111, not above 1.0, so that TSPEC is refused, but still answered.
        body.resize(length, 0x11);
        Bytes request = cat({Bytes{17, 0, 1, 0}, element(221, body)});
        ap.rx(action(mac(1), request));
        // Only the 61-byte TSPEC is answered.
        EXPECT_EQ(ap.drv.frames_of(WLAN_FC_STYPE_ACTION).size(), length == 61 ? 1u : 0u) << length;
    }
    // And a TSPEC element that claims more than the frame holds.
    Bytes truncated{17, 0, 1, 0, 221, 61, 0x00, 0x50, 0xF2, 2, 2, 1};
    ap.drv.clear_calls();
    // The element announces 61 bytes and only 6 follow, so no TSPEC may be taken from it and no
    // reply sent.
    ap.rx(action(mac(1), truncated));
    EXPECT_TRUE(ap.drv.frames_of(WLAN_FC_STYPE_ACTION).empty());
}

} // namespace

} // namespace ap_action_test
