// The association's smaller rules on the test driver with a frozen clock: random own
// addresses of both styles and their lifetime, the Extended Capabilities element of the
// requests, the WPA-None group key of each cipher and the deletion of keys, and the IBSS
// channel on 5 GHz (HT40 above or below, the neighbours' word, VHT 80 MHz).
#include "wifi/supplicant/conn/assoc.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace assoc_extras_test {

namespace {

using namespace radio_test;
using wifi_test::element;
using wifi_test::operator+;

// What the driver below was asked beyond the core's test driver.
struct ExtrasRecords {
    // Refused requests are listed too, so the size counts attempts and not successes.
    std::vector<std::string> addresses_set; // mac_addr_set, hex ("<permanent>" for none)
    int set_result = 0;
    uint8_t current[6] = {};
    bool changed = false;
    std::vector<std::string> keys; // install_key: "alg/index/address/key" hex
    ScanResults* results = nullptr; // what scan_results_fetch hands over (then cleared)
};

// The driver callbacks are plain function pointers without access to the fixture, so the records
// live in one static object that SetUp resets for each test.
ExtrasRecords& extras() {
    static ExtrasRecords r;
    return r;
}

int rec_mac_addr_set(void*, const uint8_t* address) {
    extras().addresses_set.push_back(address ? hex_of(address, 6) : "<permanent>");
    // A refusal returns before current is touched, so the address query goes on answering with the
    // earlier address.
    if (extras().set_result < 0) return extras().set_result;
    extras().changed = address != nullptr;
    if (address) memcpy(extras().current, address, 6);
    return 0;
}

int rec_install_key(const char*, void*, KeyAlg alg, const uint8_t* address, int index, int,
                    const uint8_t*, size_t, const uint8_t* key, size_t key_length) {
    // A missing address is written as "-" and a missing key as nothing, so a deletion of key 2
    // reads "0/2/-/", while a CCMP group key 0 reads "3/0/-/" and its bytes.
    extras().keys.push_back(std::to_string(int(alg)) + "/" + std::to_string(index) + "/" +
                            (address ? hex_of(address, 6) : "-") + "/" +
                            (key ? hex_of(key, key_length) : ""));
    return 0;
}

ScanResults* rec_fetch(void*) {
    ScanResults* results = extras().results;
    // The caller owns the results from here on. Clearing the pointer keeps TearDown, or the end of
    // a case, from freeing them a second time.
    extras().results = nullptr;
    return results;
}

class AssocExtras : public ::testing::Test, public RadioFixture {
protected:
    void SetUp() override {
        ASSERT_NE(iface, nullptr);
        extras() = ExtrasRecords{};
        // The driver table is copied before it is changed, so the replaced entries touch only this
        // fixture's ops and the other operations stay those of the test driver.
        ops = *iface->driver;
        base_query_mac = ops.query_mac_addr;
        ops.mac_addr_set = rec_mac_addr_set;
        ops.install_key = rec_install_key;
        ops.scan_results_fetch = rec_fetch;
        // Once an address was set, the query must report it, or the core's refresh after
        // mac_addr_set would read the old one back. The lambda captures nothing, as it has to
        // convert to a plain function pointer.
        ops.query_mac_addr = [](void* priv) -> const uint8_t* {
            return extras().changed ? extras().current : base_query_mac(priv);
        };
        iface->driver = &ops;
    }
    void TearDown() override { scan_results_free(extras().results); }

    // Static because the lambda in SetUp has no object to read it from; it is saved there before
    // the entry is replaced.
    static inline const uint8_t* (*base_query_mac)(void*) = nullptr;
    DriverOps ops;
};

// The steps build on each other: each starts with the clock, style and address the one before left
// behind, so their order is part of the test.
TEST_F(AssocExtras, RandomAddressStylesAndTheirLifetime) {
    iface->conf->rand_addr_lifetime = 60;
    const std::string permanent = hex_of(iface->perm_addr, 6);
    struct Step {
        const char* what;
        long after_ms; // clock moved before the request
        int style;
        int result;
        bool new_address;
    };
    // The ages run 0 s, 1 s, 60 s and 60 s plus 1 us against a lifetime of 60 s. Style 2 then
    // differs from the stored 1 and skips the lifetime check, and style 3 fails before the driver
    // is asked.
    const Step steps[] = {
        {"fully random", 0, 1, 0, true},
        {"the same style again at once keeps it", 1000, 1, 0, false},
        {"after exactly the lifetime it is still kept", 59000, 1, 0, false},
        {"a microsecond later it has expired", 1, 1, 0, true},
        {"the other style does not wait", 0, 2, 0, true},
        {"an unknown style", 0, 3, -1, false},
    };
    std::string previous = permanent;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The value 1 stands for one microsecond here, not one millisecond; other values are moved
        // as milliseconds.
        if (step.after_ms == 1)
            fake_now().usec += 1;
        else
            advance_ms(step.after_ms);
        size_t sets = extras().addresses_set.size();
        wifi_test::recorded_events().clear();
        EXPECT_EQ(supp_random_addr_update(iface, step.style), step.result);
        // A kept address and an unknown style must not reach the driver at all, so the number of
        // recorded calls tells a reuse from a new choice of address.
        EXPECT_EQ(extras().addresses_set.size(), sets + (step.new_address ? 1 : 0));
        const std::string now = hex_of(iface->own_addr, 6);
        if (!step.new_address) {
            EXPECT_EQ(now, previous);
            continue;
        }
        EXPECT_NE(now, previous);
        EXPECT_EQ(iface->own_addr[0] & 0x03, 0x02); // locally administered, unicast
        if (step.style == 2) {
            // Only the second and third octets are compared (hex digits 2 to 5), because the
            // locally administered bit may change the first one.
            EXPECT_EQ(now.substr(2, 4), permanent.substr(2, 4)); // the OUI kept
        }
        EXPECT_EQ(events("Using random MAC address"),
                  std::vector<std::string>{"Using random MAC address " + [&] {
                      char text[18];
                      snprintf(text, sizeof text, MAC_FMT, MAC_ARGS(iface->own_addr));
                      return std::string(text);
                  }()});
        EXPECT_EQ(iface->mac_addr_changed, 1);
        previous = now;
    }
    // A driver that refuses the address leaves the interface as it was.
    extras().set_result = -1;
    // The last accepted style was 2, so this request for style 1 would go to the driver even
    // without the 61 seconds. The refusal must come back as -1 with own_addr unchanged.
    advance_ms(61000);
    EXPECT_EQ(supp_random_addr_update(iface, 1), -1);
    EXPECT_EQ(hex_of(iface->own_addr, 6), previous);
}

// The first half calls the element builder directly with table values; the second half looks for
// the same element in the whole set of association elements.
TEST_F(AssocExtras, ExtendedCapabilitiesElement) {
    static const uint8_t NO_BITS[10] = {};
    static const uint8_t BYTE9[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    static const uint8_t FTM_MASKED[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0x40};
    struct Case {
        const char* what;
        int responder, initiator;
        const uint8_t* capa;
        const uint8_t* mask;
        unsigned capa_len;
        size_t room;
        std::string element; // hex, empty: none
    };
    // In the expected text 7f is the element ID 127 and the next byte the length: "7f09", eight
    // zero bytes and 40 is the responder bit in byte 8, and c0 is 0x40 | 0x80. The driver's 10
    // bytes end in a set bit, so none is trimmed. With room for 10, the 11 bytes of an FTM element
    // do not fit.
    const Case cases[] = {
        {"nothing to say: no element", 0, 0, nullptr, nullptr, 0, 18, ""},
        {"FTM responder", 1, 0, nullptr, nullptr, 0, 18, "7f09000000000000000040"},
        {"FTM both ways", 1, 1, nullptr, nullptr, 0, 18, "7f090000000000000000c0"},
        {"the driver's longer bits", 0, 0, BYTE9, NO_BITS, 10, 18, "7f0a00000000000000000001"},
        {"the driver's mask clears a bit", 1, 0, NO_BITS, FTM_MASKED, 9, 18, ""},
        {"no room for the element", 1, 0, nullptr, nullptr, 0, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        iface->conf->ftm_responder = c.responder;
        iface->conf->ftm_initiator = c.initiator;
        iface->extended_capa = c.capa;
        iface->extended_capa_mask = c.mask;
        iface->extended_capa_len = c.capa_len;
        uint8_t buffer[18];
        size_t length = supp_build_ext_capab(iface, buffer, c.room);
        // A length of 0 gives an empty text, which is how the cases without an element are
        // compared.
        EXPECT_EQ(hex_of(buffer, length), c.element);
    }
    // Cleared so that the requests below carry the responder bit alone and not the bits or mask of
    // the last case.
    iface->extended_capa = iface->extended_capa_mask = nullptr;
    iface->extended_capa_len = 0;

    // In an Association Request: after the RSN element, and only toward a BSS that sent one
    // (a request without a BSS always has it).
    iface->conf->ftm_responder = 1;
    NetworkBlock* network = wifi_test::add_network(iface, {"ssid \"Net\"", "key_mgmt NONE"});
    ASSERT_NE(network, nullptr);
    const std::vector<uint8_t> ssid = element(0, "Net");
    // The length is given explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    const std::vector<uint8_t> ext = element(127, std::string("\x04\x00\x00\x00", 4));
    OsTime now{};
    for (bool bss_has_it : {false, true}) {
        SCOPED_TRACE(bss_has_it ? "the BSS sent one" : "the BSS sent none");
        // The two results get different last octets, 1 and 2, so each pass finds its own entry in
        // the BSS table and not the one of the other pass.
        auto result = wifi_test::scan_result(uint8_t(bss_has_it ? 1 : 2), 2437, -40,
                                             bss_has_it ? ssid + ext : ssid);
        wpa_bss_update_scan_res(iface, result.get(), now);
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, uint8_t(bss_has_it ? 1 : 2)};
        BssEntry* bss = wpa_bss_find_by_bssid(iface, bssid);
        ASSERT_NE(bss, nullptr);
        uint8_t ies[200];
        size_t length = sizeof ies;
        int wps_mode = 0;
        ASSERT_EQ(supp_assoc_ies_build(iface, bss, network, 0, ies, &length, &wps_mode), 0);
        const std::string built = hex_of(ies, length);
        // The position is left open here: the check is only that the element is there exactly when
        // the BSS sent one.
        EXPECT_EQ(built.find("7f09000000000000000040") != std::string::npos, bss_has_it)
            << built;
    }
    uint8_t ies[200];
    size_t length = sizeof ies;
    int wps_mode = 0;
    ASSERT_EQ(supp_assoc_ies_build(iface, nullptr, network, 0, ies, &length, &wps_mode), 0);
    // Searching backward from position 0 makes this a test of the beginning: an open network has
    // no RSN element, so the element goes first.
    EXPECT_EQ(hex_of(ies, length).rfind("7f09000000000000000040", 0), 0u);
}

TEST_F(AssocExtras, WpaNoneKeyOfEachGroupCipher) {
    // The PSK counts up from 00 to 1f, so each byte of an installed key shows which byte of the
    // PSK it came from.
    NetworkBlock* network = wifi_test::add_network(
        iface, {"ssid \"Adhoc\"", "mode 1", "key_mgmt WPA-NONE", "proto WPA",
                "psk 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"});
    ASSERT_NE(network, nullptr);
    // This network has a PSK but no IBSS mode, and the next one has the mode but no PSK, so each
    // fails for one reason only.
    NetworkBlock* station = wifi_test::add_network(
        iface, {"ssid \"Infra\"", "psk 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"});
    NetworkBlock* without_psk =
        wifi_test::add_network(iface, {"ssid \"Adhoc\"", "mode 1", "key_mgmt WPA-NONE"});
    ASSERT_TRUE(station && without_psk);
    struct Case {
        const char* what;
        NetworkBlock* network;
        WpaCipher group;
        int result;
        std::string key; // "alg/index/address/key"
    };
    // TKIP takes 32 bytes: 00-0f as the temporal key, then 10-17 for one direction and the same
    // 10-17 again for the other. All of them go to index 0 without an address.
    const Case cases[] = {
        {"CCMP: the first 16 bytes", network, WpaCipher::Ccmp, 0,
         "3/0/-/000102030405060708090a0b0c0d0e0f"},
        {"GCMP: the first 16 bytes", network, WpaCipher::Gcmp, 0,
         "6/0/-/000102030405060708090a0b0c0d0e0f"},
        {"TKIP: bytes 16-23 twice, one Michael key both ways", network, WpaCipher::Tkip, 0,
         "2/0/-/000102030405060708090a0b0c0d0e0f10111213141516171011121314151617"},
        {"WEP is no WPA-None cipher", network, WpaCipher::Wep104, -1, ""},
        {"not an IBSS", station, WpaCipher::Ccmp, -1, ""},
        {"no PSK", without_psk, WpaCipher::Ccmp, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        extras().keys.clear();
        iface->group_cipher = c.group;
        EXPECT_EQ(supp_set_wpa_none_key(iface, c.network), c.result);
        // A refused case must not install a key at all, so the list is compared with an empty one
        // and not just the result checked.
        EXPECT_EQ(extras().keys, c.result == 0 ? std::vector<std::string>{c.key}
                                               : std::vector<std::string>{});
    }
    // The installed key 0 is no longer known to be absent.
    EXPECT_EQ(iface->keys_cleared & 1u, 0u);
}

TEST_F(AssocExtras, ClearingKeysTwiceDeletesOnce) {
    const uint8_t peer[6] = {0x02, 0, 0, 0, 0, 9};
    const uint8_t key[16] = {};
    // A set bit means that the key of that index is known to be absent, so the test starts with no
    // key installed.
    iface->keys_cleared = ~0u;
    supp_drv_set_key(iface, KeyAlg::Ccmp, peer, 0, 1, nullptr, 0, key, sizeof key);
    supp_drv_set_key(iface, KeyAlg::Ccmp, nullptr, 2, 0, nullptr, 0, key, sizeof key);
    // The pairwise key at index 0 clears bit 0 (value 1) and the group key at index 2 clears bit 2
    // (value 4); the other bits stay set.
    EXPECT_EQ(iface->keys_cleared, ~0u & ~1u & ~4u);
    extras().keys.clear();
    supp_clear_keys(iface, peer);
    // Keys 0 and 2 and the peer's pairwise key go; 1 and 3 were known to be absent.
    EXPECT_EQ(extras().keys, (std::vector<std::string>{"0/0/-/", "0/2/-/", "0/0/02000000" "0009/"}));
    extras().keys.clear();
    // With all bits set again by the first call, the second has nothing to delete, not even the
    // peer's pairwise key.
    supp_clear_keys(iface, peer);
    EXPECT_EQ(extras().keys, std::vector<std::string>{});
    EXPECT_EQ(iface->keys_cleared, ~0u);
}

// A 5 GHz mode of channels 36-64 (52-64 radar) with HT40 flags, HT and VHT capable, beside
// the test driver's 2.4 GHz mode.
void add_5ghz_mode(SuppIface* iface, int patched_channel, uint32_t patched_flags) {
    // Allocated with calloc, like the channel lists, because the interface takes the array over
    // and supp_hw_modes_free releases it later.
    auto* modes = static_cast<HwMode*>(calloc(2, sizeof(HwMode)));
    modes[0] = iface->hw_modes[0];
    // The struct copy above shares its pointers with the old mode, which is freed below. The rates
    // are dropped here and the channels copied, so nothing is left pointing into freed memory or
    // freed twice.
    modes[0].rates = nullptr;
    modes[0].channels = static_cast<HwChannel*>(calloc(size_t(iface->hw_modes[0].num_channels),
                                                       sizeof(HwChannel)));
    memcpy(modes[0].channels, iface->hw_modes[0].channels,
           size_t(iface->hw_modes[0].num_channels) * sizeof(HwChannel));
    modes[0].num_rates = 0;
    HwMode& a = modes[1];
    a.mode = HwModeType::Ieee80211a;
    a.num_channels = 8;
    a.channels = static_cast<HwChannel*>(calloc(8, sizeof(HwChannel)));
    // This gives channels 36, 40 ... 64 at 5180, 5200 ... 5320 MHz. Even positions pair upward and
    // odd ones downward, so 36 and 40 point at each other; from position 4, channel 52, the radar
    // flag is added.
    for (int i = 0; i < 8; ++i) {
        HwChannel& channel = a.channels[i];
        channel.chan = uint16_t(36 + 4 * i);
        channel.freq = 5180 + 20 * i;
        channel.flag = (i % 2 == 0 ? HW_CHANNEL_HT40_PLUS : HW_CHANNEL_HT40_MINUS) |
                       (i >= 4 ? HW_CHANNEL_RADAR : 0);
    }
    // The flags are replaced, not added to: channel 44 is entry (44 - 36) / 4 = 2, and patching it
    // with 0 takes its HT40 flag away.
    if (patched_channel) a.channels[(patched_channel - 36) / 4].flag = patched_flags;
    a.vht_capab = 0x1; // any VHT capability
    // Freed only now, after the 2.4 GHz mode was copied out of it. In later cases the old array is
    // the one this function built before.
    supp_hw_modes_free(iface);
    iface->hw_modes = modes;
    iface->num_hw_modes = 2;
}

TEST_F(AssocExtras, IbssChannelOnFiveGhz) {
    struct Case {
        const char* what;
        int freq;
        bool ht_ibss, vht_ibss;
        WpaCipher pairwise;
        int patched_channel; // whose flags the case replaces (0: none)
        uint32_t patched_flags;
        int neighbours; // -1 none fetched, 0 an empty result list, else an AP's frequency
        int ht, offset, vht, width, center1;
    };
    // The centre of an HT40 pair lies between its channels: 36 and 40 give (5180 + 5200) / 2 =
    // 5190, whichever is primary. The 80 MHz segment spans 36 to 48, with its centre at (5180 +
    // 5240) / 2 = 5210; disabling 48 breaks the segment but not the pair.
    const Case cases[] = {
        {"no HT IBSS in the driver: 20 MHz", 5180, false, false, WpaCipher::Ccmp, 0, 0, 0, 0, 0, 0,
         20, 5180},
        {"TKIP keeps HT off", 5180, true, false, WpaCipher::Tkip, 0, 0, 0, 0, 0, 0, 20, 5180},
        {"channel 36: HT40 above", 5180, true, false, WpaCipher::Ccmp, 0, 0, 0, 1, 1, 0, 40, 5190},
        {"channel 40: HT40 below", 5200, true, false, WpaCipher::Ccmp, 0, 0, 0, 1, -1, 0, 40, 5190},
        {"channel 44 without its HT40 flag", 5220, true, false, WpaCipher::Ccmp, 44, 0, 0, 1, 0, 0,
         20, 5220},
        {"secondary channel disabled", 5180, true, false, WpaCipher::Ccmp, 40,
         HW_CHANNEL_DISABLED, 0, 1, 0, 0, 20, 5180},
        {"no scan results to judge by", 5180, true, false, WpaCipher::Ccmp, 0, 0, -1, 1, 0, 0, 20,
         5180},
        {"an AP on the secondary only: the pair swaps", 5180, true, false, WpaCipher::Ccmp, 0, 0,
         5200, 1, -1, 0, 40, 5190},
        {"VHT IBSS: 80 MHz round channel 42", 5180, true, true, WpaCipher::Ccmp, 0, 0, 0, 1, 1, 1,
         80, 5210},
        {"a VHT segment with a disabled channel: HT40 only", 5180, true, true, WpaCipher::Ccmp, 48,
         HW_CHANNEL_DISABLED, 0, 1, 1, 0, 40, 5190},
    };
    NetworkBlock* network =
        wifi_test::add_network(iface, {"ssid \"Adhoc\"", "mode 1", "key_mgmt NONE", "fixed_freq 1"});
    ASSERT_NE(network, nullptr);
    const BitSet<DriverFlag> flags = iface->drv_flags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that a patched flag does not carry over to the next one.
        add_5ghz_mode(iface, c.patched_channel, c.patched_flags);
        // Reset before the case's own flags are added, since they are only ever added and would
        // pile up otherwise.
        iface->drv_flags = flags;
        if (c.ht_ibss) iface->drv_flags |= DriverFlag::HtIbss;
        if (c.vht_ibss) iface->drv_flags |= DriverFlag::VhtIbss;
        iface->pairwise_cipher = c.pairwise;
        iface->group_cipher = WpaCipher::Ccmp;
        // With -1 the pointer stays null and the fetch returns no list at all, which must turn
        // HT40 off; 0 gives an empty list, which allows it.
        if (c.neighbours >= 0) {
            extras().results = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
            if (c.neighbours > 0) {
                extras().results->res = static_cast<ScanResult**>(calloc(1, sizeof(ScanResult*)));
                // The list takes the result over from its smart pointer, so the result must be
                // released here and not just pointed to.
                extras().results->res[0] =
                    wifi_test::scan_result(7, c.neighbours, -60, element(0, "other")).release();
                extras().results->num = 1;
            }
        }
        network->frequency = c.freq;
        FreqParams freq{};
        ibss_setup_freq(iface, network, &freq);
        // The swap makes the neighbour's channel the primary one.
        EXPECT_EQ(freq.freq, c.neighbours == 5200 ? 5200 : c.freq);
        EXPECT_EQ(freq.ht_enabled, c.ht);
        EXPECT_EQ(freq.sec_channel_offset, c.offset);
        EXPECT_EQ(freq.vht_enabled, c.vht);
        EXPECT_EQ(freq.bandwidth, c.width);
        EXPECT_EQ(freq.center_freq1, c.center1);
        // Some cases may be settled without a fetch, and then the list is still here; after a
        // fetch the pointer is already null.
        scan_results_free(extras().results);
        extras().results = nullptr;
    }
    iface->drv_flags = flags;
}

} // namespace

} // namespace assoc_extras_test
