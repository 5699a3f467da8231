/*
 * Feeds hand-built 802.11 element lists to the parser and checks its result code and the pointers
 * and lengths it stores. Small builders assemble each list from id, length and body bytes, so
 * malformed tails can be written out as raw bytes. The stored pointers lead into the list itself,
 * so a list has to stay alive while its parsed result is read. Further tests cover the search for
 * one element, the joining of split vendor elements, the BSSID's place in a frame, textual WMM
 * settings and the check for 802.11b-only rates.
 */
#include "wifi/helpers/ieee80211/ieee80211_elements.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ieee80211_elements_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The length is a single byte, so a body has to stay within 255 bytes for the element to be well
// formed. An SSID body of 'a' becomes the id, 1, 'a'.
Bytes element(uint8_t id, const Bytes& body) {
    return wifi_test::joined({id, uint8_t(body.size())}, body);
}

// The OUI and type go out high byte first, ahead of the rest: 0x00904C04 with {8, 1} gives the
// body 00 90 4C 04 08 01. That is why the lengths expected below count four bytes more than the
// payload.
Bytes vendor(uint32_t oui_type, Bytes rest = {}) {
    Bytes body{uint8_t(oui_type >> 24), uint8_t(oui_type >> 16), uint8_t(oui_type >> 8),
               uint8_t(oui_type)};
    body.insert(body.end(), rest.begin(), rest.end());
    return element(EID_VENDOR_SPECIFIC, body);
}

// The initializer list holds copies of its parts, so a caller may pass a vector and assign the
// result back to it, as the loops below do.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes filled(size_t n, uint8_t value = 0x11) {
    return Bytes(n, value);
}

// An empty list may hand over a null data pointer with length 0; the first case of the table
// expects PARSE_OK for that.
int parse(const Bytes& list, ParsedElements* elements) {
    return ieee80211_elements_parse(list.data(), list.size(), elements);
}

// PARSE_UNKNOWN is for ids and vendor types or subtypes that are not recognised, PARSE_FAILED for
// a list whose structure breaks. A known element of the wrong size still gives PARSE_OK. In the
// last case the bytes after the MIC would claim a 255-byte body, so PARSE_OK shows that parsing
// ends at the MIC.
TEST(Elements, ResultsAndSizeRules) {
    struct {
        const char* name;
        Bytes list;
        int result;
    } cases[] = {
        {"empty", {}, PARSE_OK},
        {"known elements", join({element(EID_SSID, {'a'}), element(EID_SUPP_RATES, {0x82})}),
         PARSE_OK},
        {"stray byte", join({element(EID_SSID, {'a'}), Bytes{7}}), PARSE_FAILED},
        {"overrun", Bytes{EID_SSID, 5, 'a'}, PARSE_FAILED},
        {"unknown id", element(200, {1, 2}), PARSE_UNKNOWN},
        {"short vendor", element(EID_VENDOR_SPECIFIC, {0x00, 0x50, 0xf2}), PARSE_UNKNOWN},
        {"unknown vendor", vendor(0x00112233, {1}), PARSE_UNKNOWN},
        {"WMM without subtype", vendor(OUI_TYPE_WMM), PARSE_UNKNOWN},
        {"WMM subtype 3", vendor(OUI_TYPE_WMM, {3, 1}), PARSE_UNKNOWN},
        {"vendor VHT subtype 5", vendor(0x00904C04, {5}), PARSE_UNKNOWN},
        {"vendor VHT without subtype", vendor(0x00904C04), PARSE_UNKNOWN},
        {"skipped CF, TIM, power",
         join({element(4, filled(6)), element(5, filled(4)), element(33, filled(2))}), PARSE_OK},
        {"SSID of 33 bytes", element(EID_SSID, filled(33)), PARSE_OK},
        {"short HT capabilities", element(EID_HT_CAP, filled(25)), PARSE_OK},
        {"MIC then garbage", join({element(EID_MIC, filled(8)), Bytes{0xff, 0xff, 0xff}}),
         PARSE_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedElements elements;
        EXPECT_EQ(parse(c.list, &elements), c.result);
    }
}

TEST(Elements, PointersAtTheBodies) {
    Bytes rsn = element(EID_RSN, {1, 0, 0x00, 0x0f, 0xac, 4});
    Bytes list = join({
        element(EID_SSID, {'h', 'o', 'm', 'e'}),
        element(EID_SUPP_RATES, {0x82, 0x84}),
        element(EID_DS_PARAMS, {6}),
        rsn,
        vendor(OUI_TYPE_WPA, {1, 0}),
        vendor(OUI_TYPE_WMM, {1, 1, 0}),
        vendor(OUI_TYPE_WMM, {2, 1, 0}),
        vendor(OUI_TYPE_WPS, {0x10, 0x4a}),
        vendor(OUI_TYPE_P2P, {2}),
        vendor(OUI_TYPE_WFD, {0}),
        vendor(OUI_TYPE_HS20, {0}),
        vendor(OUI_TYPE_OSEN, {1}),
        vendor(OUI_TYPE_MBO, {1}),
        vendor(0x00904C33, filled(26)),
        vendor(0x00904C04, {8, 1}),
        vendor(0x00137400, {1, 2}),
        element(EID_HT_CAP, filled(26)),
        element(EID_HT_OPERATION, filled(22)),
        element(EID_VHT_CAP, filled(12)),
        element(EID_VHT_OPERATION, filled(5)),
        element(EID_EXT_CAPAB, {4}),
        element(EID_TIMEOUT_INTERVAL, filled(5)),
        element(EID_MOBILITY_DOMAIN, filled(3)),
    });
    ParsedElements e;
    ASSERT_EQ(parse(list, &e), PARSE_OK);
    ASSERT_NE(e.ssid, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.ssid), e.ssid_len), "home");
    // Offset 2 skips the id and length bytes, which shows that the pointer refers to the caller's
    // buffer and not to a copy.
    EXPECT_EQ(e.ssid, list.data() + 2);
    EXPECT_EQ(e.supp_rates_len, 2);
    EXPECT_EQ(e.ds_params[0], 6);
    EXPECT_EQ(e.rsn_ie_len, 6);
    EXPECT_EQ(e.rsn_ie[0], 1);
    // Vendor elements point at their OUI.
    EXPECT_EQ(e.wpa_ie[3], 1);
    EXPECT_EQ(e.wpa_ie_len, 6);
    // Byte 4 is the subtype behind the OUI and type. Both WMM elements share one OUI type, and
    // this byte sends 1 to wmm and 2 to wmm_tspec.
    EXPECT_EQ(e.wmm[4], 1);
    EXPECT_EQ(e.wmm_tspec[4], 2);
    EXPECT_EQ(e.wps_ie[4], 0x10);
    EXPECT_EQ(e.p2p_len, 5);
    EXPECT_NE(e.wfd, nullptr);
    EXPECT_NE(e.hs20, nullptr);
    EXPECT_NE(e.osen, nullptr);
    EXPECT_NE(e.mbo, nullptr);
    // 26 bytes of capabilities plus the four of OUI and type.
    EXPECT_EQ(e.vendor_ht_cap_len, 30);
    EXPECT_EQ(e.vendor_vht_len, 6);
    EXPECT_EQ(e.pref_freq_list_len, 6);
    EXPECT_NE(e.ht_capabilities, nullptr);
    EXPECT_NE(e.ht_operation, nullptr);
    EXPECT_NE(e.vht_capabilities, nullptr);
    EXPECT_NE(e.vht_operation, nullptr);
    EXPECT_EQ(e.ext_capab_len, 1);
    EXPECT_NE(e.timeout_int, nullptr);
    EXPECT_EQ(e.mdie_len, 3);
    // No challenge element is in the list, so its pointer stays null and its length 0.
    EXPECT_EQ(e.challenge, nullptr);
    EXPECT_EQ(e.challenge_len, 0);
}

TEST(Elements, EdgeCases) {
    // One result object serves all the parses here, so each parse also has to clear what the one
    // before it stored.
    ParsedElements e;
    // An overrunning element fails at that element, the earlier ones already stored.
    Bytes overrun = join({element(EID_SSID, {'a'}), Bytes{EID_RSN, 40, 1, 0}});
    EXPECT_EQ(parse(overrun, &e), PARSE_FAILED);
    EXPECT_NE(e.ssid, nullptr);
    EXPECT_EQ(e.rsn_ie, nullptr);

    // 33 bytes is one more than an SSID may have. The element is passed over without failing the
    // list, and the pointer stored by the previous parse must be gone.
    EXPECT_EQ(parse(element(EID_SSID, filled(33)), &e), PARSE_OK);
    EXPECT_EQ(e.ssid, nullptr);

    EXPECT_EQ(parse(vendor(OUI_TYPE_WMM), &e), PARSE_UNKNOWN);
    EXPECT_EQ(e.wmm, nullptr);

    Bytes bands;
    // Six elements with the bodies 0 to 5 go in, one more than is kept. The sixth is dropped
    // without an error, and entry 4 holding the value 4 shows that the first five are kept in
    // order.
    for (int i = 0; i < 6; ++i)
        bands = join({bands, element(EID_MULTI_BAND, {uint8_t(i)})});
    EXPECT_EQ(parse(bands, &e), PARSE_OK);
    EXPECT_EQ(e.mb_ies_count, 5);
    EXPECT_EQ(e.mb_ies[4].ie[0], 4);

    // Read as an element, the trailing 9, 9, 9 would claim nine bytes with one left and fail.
    Bytes mic = join({element(EID_SSID, {'a'}), element(EID_MIC, filled(8)), Bytes{9, 9, 9}});
    EXPECT_EQ(parse(mic, &e), PARSE_OK);
    EXPECT_EQ(e.mic_len, 8);

    // A later element of the same id wins.
    Bytes twice = join({element(EID_SSID, {'a'}), element(EID_SSID, {'b', 'c'})});
    EXPECT_EQ(parse(twice, &e), PARSE_OK);
    EXPECT_EQ(e.ssid_len, 2);
    EXPECT_EQ(e.ssid[0], 'b');
}

TEST(Elements, FindAndGather) {
    Bytes list = join({element(EID_SSID, {'x'}), vendor(OUI_TYPE_WPS, {1, 2}),
                       vendor(OUI_TYPE_P2P, {7}), vendor(OUI_TYPE_WPS, {3}),
                       element(EID_VENDOR_SPECIFIC, {0x00, 0x50, 0xf2}), Bytes{EID_RSN, 9, 1}});
    // The search returns the address of the id byte, unlike the parser's body pointers: the SSID
    // element takes bytes 0 to 2, so the first vendor element starts at 3.
    const uint8_t* found = ieee80211_find_element(list.data(), list.size(), EID_VENDOR_SPECIFIC);
    EXPECT_EQ(found, list.data() + 3);
    EXPECT_EQ(ieee80211_find_element(list.data(), list.size(), EID_RSN), nullptr); // overruns
    EXPECT_EQ(ieee80211_find_element(nullptr, 10, EID_SSID), nullptr);

    // Only the payloads behind the matching OUI and type are joined, {1, 2} and {3}. The P2P
    // element between them, the vendor element too short for a type and the overrunning RSN at the
    // end add nothing.
    ByteBuffer* wps = ieee80211_vendor_ie_gather(list.data(), list.size(), OUI_TYPE_WPS);
    ASSERT_NE(wps, nullptr);
    EXPECT_EQ(wps->capacity, list.size());
    EXPECT_EQ(Bytes(wps->data, wps->data + wps->used), (Bytes{1, 2, 3}));
    // The gathered buffer belongs to the caller.
    bytebuf_free(wps);
    EXPECT_EQ(ieee80211_vendor_ie_gather(list.data(), list.size(), OUI_TYPE_WFD), nullptr);
}

TEST(Elements, FrameBssid) {
    Bytes frame(24);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i);
    // The expected offsets are those of the three address fields: 4, 10 and 16. Management and
    // data frames need the full 24-byte header, so 22 bytes are refused even though the third
    // address would just fit, while a PS-Poll needs only 16.
    struct {
        const char* name;
        uint16_t control;
        size_t length;
        int offset; // -1: none
    } cases[] = {
        {"management", 0x0080, 24, 16},
        {"short management", 0x0080, 22, -1},
        {"management below 16", 0x0080, 15, -1},
        {"PS-Poll", 0x00a4, 16, 4},
        {"ACK", 0x00d4, 16, -1},
        {"data to the DS", 0x0108, 24, 4},
        {"data from the DS", 0x0208, 24, 10},
        {"four-address data", 0x0308, 24, 4},
        {"IBSS data", 0x0008, 24, -1},
        {"short data", 0x0108, 23, -1},
        {"extension type", 0x000c, 24, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frame control is little-endian: 0x0108 puts the type in byte 0 as 0x08 and the to-DS
        // flag in byte 1 as 0x01.
        frame[0] = uint8_t(c.control);
        frame[1] = uint8_t(c.control >> 8);
        const uint8_t* bssid = ieee80211_frame_bssid(frame.data(), c.length);
        if (c.offset < 0)
            EXPECT_EQ(bssid, nullptr);
        else
            EXPECT_EQ(bssid, frame.data() + c.offset);
    }
}

TEST(Elements, WmmAccessCategorySettings) {
    // The cases share this zeroed array and run in order, so the checks after the loop see what
    // the accepted settings left behind.
    WmmAcParam ac[4] = {};
    struct {
        const char* name;
        const char* value;
        int result;
    } cases[] = {
        {"wmm_ac_be_aifs", "2", 0},
        {"wmm_ac_bk_cwmin", "15", 0},
        {"wmm_ac_vi_cwmax", "16", -1},
        {"wmm_ac_vo_txop_limit", "65535", 0},
        {"wmm_ac_vo_acm", "1", 0},
        {"wmm_ac_be_aifs", "0", -1},
        {"wmm_ac_be_aifs", "-3", -1},
        {"wmm_ac_xx_aifs", "2", -1},
        {"wmm_ac_be_other", "2", -1},
        {"wmm_ac_bk_cwmax", "none", 0},
        {"wmm", "1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(wmm_ac_param_parse(ac, c.name, c.value), c.result);
    }
    // The later values "0" and "-3" are refused and must leave the accepted 2 in place.
    EXPECT_EQ(ac[0].aifs, 2);
    EXPECT_EQ(ac[1].cwmin, 15);
    EXPECT_EQ(ac[1].cwmax, 0);
    // Still the initial zero, since 16 was refused.
    EXPECT_EQ(ac[2].cwmax, 0);
    EXPECT_EQ(ac[3].txop_limit, 65535);
    EXPECT_EQ(ac[3].acm, 1);
}

// A rate byte counts units of 500 kb/s, and its top bit marks a basic rate. So 0x82 is 1 Mb/s,
// 0x16 is 11 Mb/s and 0x0c is 6 Mb/s, an OFDM rate. One OFDM rate in either element makes the
// answer 0, and so does having no rates at all.
TEST(Elements, ElevenBOnly) {
    struct {
        const char* name;
        Bytes rates;
        Bytes extended;
        int result;
    } cases[] = {
        {"none", {}, {}, 0},
        {"basic 11b rates", {0x82, 0x84}, {}, 1},
        {"all 11b rates", {0x82, 0x84, 0x0b, 0x16}, {}, 1},
        {"with an OFDM rate", {0x82, 0x84, 0x0c}, {}, 0},
        {"OFDM in the extended rates", {0x82}, {0x30}, 0},
        {"only extended 11b", {}, {0x16}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes list;
        // An empty set leaves the element out entirely instead of adding one of length 0.
        if (!c.rates.empty()) list = join({list, element(EID_SUPP_RATES, c.rates)});
        if (!c.extended.empty()) list = join({list, element(EID_EXT_SUPP_RATES, c.extended)});
        ParsedElements e;
        parse(list, &e);
        EXPECT_EQ(ieee80211_is_11b_only(&e), c.result);
    }
}

} // namespace

} // namespace ieee80211_elements_test
