// The access point's control replies and services: the station commands and MIB text, station
// removal, the channel-switch parser, the bit set, the neighbour database with the own report
// and neighbour report requests, and the WPS EAP users.
#include "wifi/ap/ctrl/ap_ctrl.h"

#include "wifi/ap/ctrl/ap_bitset.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/testing/ap_harness.h"
#include "wifi/helpers/byte_buffer.h"

#include <gtest/gtest.h>

namespace ap_ctrl_test {

namespace {

using namespace ap_test;

// Runs a command and returns its reply as a string. An empty reply and a failure both give "", so
// callers that must tell them apart look at the result, 0 or -1.
std::string sta_reply(int (*command)(ApBss*, const char*, char*, size_t), ApBss* bss,
                      const std::string& text, int* result) {
    char buffer[4096];
    *result = command(bss, text.c_str(), buffer, sizeof buffer);
    return *result > 0 ? std::string(buffer, size_t(*result)) : std::string();
}

TEST(ApCtrl, StationCommandsWalkTheTable) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    char buffer[4096];
    // Without stations the reply is empty and its length 0.
    EXPECT_EQ(apctrl_sta_first(ap.bss, buffer, sizeof buffer), 0);
    ap.connect(mac(1));
    // The station connected last heads the list, so the walk below starts at mac(2) and ends at
    // mac(1).
    ap.connect(mac(2));
    ap.drv.stats_result = 0;
    // The first four values and the sixth, 1234, are the ones that come back in the text below.
    ap.drv.stats = StaStats{5, 6, 700, 800, 1, 1234, 0};
    // Moves the clock on after both connects, which gives the connected_time of 42 expected below.
    advance(42);

    int length = apctrl_sta_first(ap.bss, buffer, sizeof buffer);
    std::string first(buffer, size_t(length));
    // rfind with position 0 matches only at the start, so this checks the beginning of the text.
    // The aid is 2 because mac(2) was the second to connect.
    EXPECT_EQ(first.rfind("02:11:22:33:44:02\nflags=[AUTH][ASSOC][AUTHORIZED][SHORT_PREAMBLE]\naid=2\n", 0), 0u)
        << first;
    EXPECT_NE(first.find("supported_rates=82 84 8b 96 0c 12 18 24\ntimeout_next=NULLFUNC POLL\n"),
              std::string::npos);
    EXPECT_NE(first.find("rx_packets=5\ntx_packets=6\nrx_bytes=700\ntx_bytes=800\n"
                         "inactive_msec=1234\n"),
              std::string::npos);
    EXPECT_NE(first.find("connected_time=42\n"), std::string::npos);

    int result;
    // The address fills the first 17 characters of the reply, enough to tell which station was
    // returned.
    EXPECT_EQ(sta_reply(apctrl_sta_next, ap.bss, "02:11:22:33:44:02", &result).substr(0, 17),
              "02:11:22:33:44:01");
    EXPECT_EQ(sta_reply(apctrl_sta_next, ap.bss, "02:11:22:33:44:01", &result), "");
    EXPECT_EQ(result, 0);
    // For an unknown station STA-NEXT answers "FAIL\n", while STA below returns -1 with no text.
    EXPECT_EQ(sta_reply(apctrl_sta_next, ap.bss, "02:11:22:33:44:09", &result), "FAIL\n");
    EXPECT_EQ(sta_reply(apctrl_sta_next, ap.bss, "nonsense", &result), "FAIL\n");
    EXPECT_EQ(sta_reply(apctrl_sta, ap.bss, "nonsense", &result), "FAIL\n");
    sta_reply(apctrl_sta, ap.bss, "02:11:22:33:44:09", &result);
    EXPECT_EQ(result, -1);
    sta_reply(apctrl_sta, ap.bss, "02:11:22:33:44:01 more", &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(sta_reply(apctrl_sta, ap.bss, "02:11:22:33:44:01", &result).substr(0, 17),
              "02:11:22:33:44:01");

    // A small buffer ends the text at the first piece that does not fit.
    length = apctrl_sta_mib(ap.bss, ap.bss->sta_list, buffer, 40);
    // The address line and "flags=" take 24 of the 40 bytes. The 41 characters of flags do not fit
    // in the remaining 16, and neither would the aid piece.
    EXPECT_EQ(std::string(buffer, size_t(length)), "02:11:22:33:44:02\nflags=");
}

TEST(ApCtrl, DeauthenticateAndDisassociateCommands) {
    struct Case {
        const char* name;
        bool deauth;
        std::string text;
        int result;
        // The reason expected in the one driver call of the command's own kind; 2 is the default
        // when the text names none.
        int driver_reason; // -1: nothing through the driver's deauth/disassoc
        // Calls that only drop the driver's entry, which " tx=0" alone makes.
        size_t removed;
        size_t raw;
    } cases[] = {
        {"deauthenticate", true, "02:11:22:33:44:01", 0, 2, 0, 0},
        {"with a reason", true, "02:11:22:33:44:01 reason=7", 0, 7, 0, 0},
        {"driver entry only", true, "02:11:22:33:44:01 tx=0", 0, -1, 1, 0},
        {"raw test frame", true, "02:11:22:33:44:01 test=1", 0, -1, 0, 1},
        {"disassociate", false, "02:11:22:33:44:01 reason=8", 0, 8, 0, 0},
        {"bad address", true, "02:11:22", -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApHarness ap;
        ASSERT_EQ(ap.setup(), 0);
        ap.connect(mac(1));
        // Forgets the driver calls made by setup and connect, so that the counts below belong to
        // the command.
        ap.drv.clear_calls();
        int result = c.deauth ? apctrl_deauthenticate(ap.bss, c.text.c_str())
                              : apctrl_disassociate(ap.bss, c.text.c_str());
        EXPECT_EQ(result, c.result);
        const std::vector<StationOp>& sent = c.deauth ? ap.drv.deauths : ap.drv.disassocs;
        if (c.driver_reason < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].reason, c.driver_reason);
        }
        EXPECT_EQ(ap.drv.removed.size(), c.removed);
        ASSERT_EQ(ap.drv.raw_frames.size(), c.raw);
        if (c.raw) {
            // 24 bytes of header and two of reason.
            EXPECT_EQ(ap.drv.raw_frames[0].data.size(), 26u);
            EXPECT_EQ(ap.drv.raw_frames[0].data[0], 0xC0);
            EXPECT_EQ(ap.drv.raw_frames[0].noack, 1); // the encrypt flag
        }
        Bytes addr = mac(1);
        ApStation* sta = apsta_find(ap.bss, addr.data());
        // The station stays in the table in every case; only its flags tell whether it was
        // removed.
        ASSERT_NE(sta, nullptr);
        // Only a removal through the driver's own frame takes the association away.
        EXPECT_EQ((sta->flags & STA_ASSOC) != 0, !(c.result == 0 && !c.raw));
    }
}

TEST(ApCtrl, DeauthenticatingTheBroadcastAddressFreesEveryStation) {
    ApHarness ap;
    ASSERT_EQ(ap.setup(), 0);
    ap.connect(mac(1));
    ap.connect(mac(2));
    // No station has this address, so the command takes the branch that frees the whole table.
    EXPECT_EQ(apctrl_deauthenticate(ap.bss, "ff:ff:ff:ff:ff:ff"), 0);
    EXPECT_EQ(ap.bss->num_sta, 0);
    ASSERT_FALSE(ap.drv.deauths.empty());
    // The broadcast went to the driver, and being last in the list it shows that no
    // deauthentication of a single station followed it.
    EXPECT_EQ(ap.drv.deauths.back().addr, Bytes(6, 0xFF));
}

TEST(ApCtrl, ChannelSwitchParser) {
    struct Case {
        const char* text;
        int result;
        int count;
        int freq;
        int cf1;
        int bandwidth;
        int offset;
        // The rows with only "ht" or only "vht" check that neither word sets the other's flag.
        int ht;
        int vht;
        int block_tx;
    } cases[] = {
        {"5 2412", 0, 5, 2412, 0, 0, 0, 0, 0, 0},
        {"10 5180 center_freq1=5210 bandwidth=80 sec_channel_offset=1 ht vht blocktx", 0, 10, 5180,
         5210, 80, 1, 1, 1, 1},
        {"3 5180 ht", 0, 3, 5180, 0, 0, 0, 1, 0, 0},
        {"3 5180 vht", 0, 3, 5180, 0, 0, 0, 0, 1, 0},
        {"5", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"5 0", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"five 2412", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", -1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Not filled here: the parser resets the settings itself, so the options a row leaves out
        // are expected as 0.
        CsaSettings settings;
        EXPECT_EQ(apctrl_csa_parse(c.text, &settings), c.result);
        // A refused text can leave the settings partly filled: "5" stores its count before the
        // missing frequency is noticed. They are therefore not compared.
        if (c.result) continue;
        EXPECT_EQ(settings.cs_count, c.count);
        EXPECT_EQ(settings.freq_params.freq, c.freq);
        EXPECT_EQ(settings.freq_params.center_freq1, c.cf1);
        EXPECT_EQ(settings.freq_params.bandwidth, c.bandwidth);
        EXPECT_EQ(settings.freq_params.sec_channel_offset, c.offset);
        EXPECT_EQ(settings.freq_params.ht_enabled, c.ht);
        EXPECT_EQ(settings.freq_params.vht_enabled, c.vht);
        EXPECT_EQ(settings.block_tx, c.block_tx);
    }
}

TEST(ApBitset, FirstZero) {
    struct Case {
        size_t size;
        std::vector<size_t> set;
        int first_zero;
    } cases[] = {
        {10, {}, 0},
        {10, {0, 1, 2}, 3},
        {10, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
        // Bits 0-9 set: the second byte's first clear bit is bit 10, beyond the size.
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1},
        {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, -1},
        {3, {0, 1, 2, 3, 4}, -1}, // indices beyond the size are ignored
    };
    for (const Case& c : cases) {
        BitField* set = bitset_new(c.size);
        ASSERT_NE(set, nullptr);
        for (size_t i : c.set)
            bitset_set(set, i);
        // The three rows with -1 get there differently. With size 10 the first clear bit is index
        // 10, past the end. With size 16 both bytes are 0xFF and the search runs out. With size 3
        // the bits 3 and 4 were ignored, so the byte is 0x07 and index 3 is refused.
        EXPECT_EQ(bitset_first_zero(set), c.first_zero) << c.size << " " << c.set.size();
        if (!c.set.empty()) {
            bitset_clear(set, c.set[0]);
            // The non-empty rows all begin with bit 0, so clearing it makes 0 the lowest free
            // index again, even in a full set.
            EXPECT_EQ(bitset_first_zero(set), c.set[0] < c.size ? int(c.set[0]) : c.first_zero);
        }
        bitset_free(set);
    }
}

// A request from mac(1) to the access point: category 5 (radio measurement), action 4 (neighbour
// report request), dialog token 0x33, then the given elements.
Bytes rrm_request(const Bytes& elements) {
    return mgmt(WLAN_FC_STYPE_ACTION, own(), mac(1), own(), cat({Bytes{5, 4, 0x33}, elements}));
}

TEST(ApRrm, NeighbourReportRequestAnsweredFromTheDatabase) {
    ApHarness ap;
    // Set before setup, because setup is what stores the own report looked up below.
    ap.bss_conf->radio_measurements[0] = 0x02; // neighbour reports
    ASSERT_EQ(ap.setup(), 0);
    // The own report is in the database.
    ApNeighbor* own_entry = apnbr_get(ap.bss, OWN_ADDR, nullptr, 0);
    ASSERT_NE(own_entry, nullptr);
    ASSERT_EQ(own_entry->nr->used, 18u);
    EXPECT_EQ(own_entry->nr->data[10], 81); // operating class of 2437 MHz
    // The channel follows the operating class: 2437 MHz is channel 6.
    EXPECT_EQ(own_entry->nr->data[11], 6);
    // The byte right after the six of the BSSID; the mask leaves bits 4 to 6 unchecked.
    EXPECT_EQ(own_entry->nr->data[6] & 0x8F, 0x8F);

    // A neighbour of another SSID stays out of the answer.
    Bytes other = mac(0x70);
    // Six bytes against the 18 of the own report, so the size of an answer shows which entry it
    // carries.
    ByteBufferPtr report(bytebuf_from_bytes(other.data(), 6));
    ASSERT_EQ(apnbr_set(ap.bss, other.data(), reinterpret_cast<const uint8_t*>("other"), 5,
                        report.get(), nullptr, nullptr),
              0);
    ap.connect(mac(1));
    ap.drv.clear_calls();
    EXPECT_EQ(ap.rx(rrm_request({})), 1);
    ASSERT_EQ(ap.drv.actions.size(), 1u);
    const ActionSent& answer = ap.drv.actions[0];
    EXPECT_EQ(answer.dst, mac(1));
    // Three bytes of action header, two of element header and the 18 of the own report: there is
    // no room for a second entry.
    ASSERT_EQ(answer.data.size(), 3u + 2 + 18);
    EXPECT_EQ(answer.data[0], 5);
    EXPECT_EQ(answer.data[1], 5);
    // The answer repeats the request's token, by which the station pairs the two.
    EXPECT_EQ(answer.data[2], 0x33);
    // Element 52 is the neighbour report, and the next byte is its length.
    EXPECT_EQ(answer.data[3], 52);
    EXPECT_EQ(answer.data[4], 18);

    // Asking for the other SSID gives its entry.
    ap.drv.clear_calls();
    ap.rx(rrm_request(ssid_element("other")));
    ASSERT_EQ(ap.drv.actions.size(), 1u);
    EXPECT_EQ(ap.drv.actions[0].data.size(), 3u + 2 + 6);
    // Without an SSID the address alone finds the entry, although it was stored under "other". The
    // second removal finds nothing.
    EXPECT_EQ(apnbr_remove(ap.bss, other.data(), nullptr, 0), 0);
    EXPECT_EQ(apnbr_remove(ap.bss, other.data(), nullptr, 0), -1);
}

TEST(ApEapUsers, TheTwoWpsIdentities) {
    ApHarness ap;
    const char* enrollee = "WFA-SimpleConfig-Enrollee-1-0";
    const char* registrar = "WFA-SimpleConfig-Registrar-1-0";
    auto get = [&](const char* identity, size_t length) {
        return apeap_user_get(ap.bss, reinterpret_cast<const uint8_t*>(identity), length, 0);
    };
    EXPECT_EQ(get(enrollee, strlen(enrollee)), nullptr); // WPS off
    ap.bss_conf->wps_state = 2;
    ap.bss_conf->ap_pin = strdup("12345670");
    EXPECT_NE(get(enrollee, strlen(enrollee)), nullptr);
    // One character short is refused, so the whole identity must match and not just its beginning.
    EXPECT_EQ(get(enrollee, strlen(enrollee) - 1), nullptr);
    // The registrar's password is the configured PIN. The record is rewritten at the next lookup,
    // so it is read before get runs again.
    const ApEapUserRecord* user = get(registrar, strlen(registrar));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(user->password), user->password_len),
              "12345670");
    EXPECT_EQ(get("someone", 7), nullptr);
}

} // namespace

} // namespace ap_ctrl_test
