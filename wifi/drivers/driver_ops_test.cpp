// The driver record's layout and table, and the separation of the bit vocabularies.
#include "wifi/drivers/driver_events.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <type_traits>

namespace driver_ops_test {

namespace {

// The slot of a member, in words.
#define SLOT(member) (offsetof(DriverOps, member) / sizeof(void*))

// Pins single members to their slot numbers, which the size check cannot do. Several of them
// directly follow reserved words, such as scan_start after 30 and ap_wps_ies_set after 63 and 64,
// so a dropped filler shows up at once.
TEST(DriverOps, SlotsInOrder) {
    static_assert(sizeof(DriverOps) == 129 * sizeof(void*));
    EXPECT_EQ(SLOT(name), 0u);
    EXPECT_EQ(SLOT(description), 1u);
    EXPECT_EQ(SLOT(query_bssid), 2u);
    EXPECT_EQ(SLOT(install_key), 4u);
    EXPECT_EQ(SLOT(iface_open), 5u);
    EXPECT_EQ(SLOT(query_capabilities), 14u);
    EXPECT_EQ(SLOT(poll_driver), 15u);
    EXPECT_EQ(SLOT(query_hw_modes), 21u);
    EXPECT_EQ(SLOT(global_open), 27u);
    EXPECT_EQ(SLOT(iface_open_with_global), 29u);
    EXPECT_EQ(SLOT(scan_start), 31u);
    EXPECT_EQ(SLOT(ap_iface_open), 35u);
    EXPECT_EQ(SLOT(key_seqnum_get), 39u);
    EXPECT_EQ(SLOT(ap_eapol_send), 43u);
    EXPECT_EQ(SLOT(sta_add_or_update), 50u);
    EXPECT_EQ(SLOT(virtual_iface_add), 58u);
    EXPECT_EQ(SLOT(ether_frame_send), 62u);
    EXPECT_EQ(SLOT(ap_wps_ies_set), 65u);
    EXPECT_EQ(SLOT(action_frame_send), 68u);
    EXPECT_EQ(SLOT(radio_name_get), 83u);
    EXPECT_EQ(SLOT(qos_map_set), 87u);
    EXPECT_EQ(SLOT(signal_query), 93u);
    EXPECT_EQ(SLOT(rekey_offload_set), 96u);
    EXPECT_EQ(SLOT(sched_scan_start), 101u);
    EXPECT_EQ(SLOT(tx_ts_del), 107u);
    EXPECT_EQ(SLOT(radar_cac_start), 110u);
    EXPECT_EQ(SLOT(status_text), 113u);
    EXPECT_EQ(SLOT(mac_addr_set), 115u);
    EXPECT_EQ(SLOT(band_set), 120u);
    EXPECT_EQ(SLOT(scan_abort), 123u);
    EXPECT_EQ(SLOT(default_scan_ies_set), 128u);
}

// Compares each back-end's filled slots with a written list. A back-end that gains or loses an
// operation must have its list changed too.
TEST(DriverOps, TableOrderAndEmptySlots) {
    ASSERT_EQ(driver_table_count(), 3u);
    EXPECT_STREQ(driver_table[0]->name, "nl80211");
    EXPECT_STREQ(driver_table[0]->description, "Linux nl80211/cfg80211");
    EXPECT_STREQ(driver_table[1]->name, "wext");
    EXPECT_STREQ(driver_table[1]->description, "Linux wireless extensions (generic)");
    EXPECT_STREQ(driver_table[2]->name, "wired");
    EXPECT_STREQ(driver_table[2]->description, "Wired Ethernet driver");
    EXPECT_EQ(driver_table[3], nullptr);
    // The wired back-end fills its eight slots, nl80211 those of the station, the access point,
    // frames and Wi-Fi Direct, wext those of a station; the rest are empty: "not offered".
    const std::set<size_t> wired_slots = {2, 3, 5, 6, 14, 35, 36, 43};
    const std::set<size_t> wext_slots = {2,  3,  4,  5,  6,  8,  9,  10, 11,
                                         12, 13, 14, 19, 24, 31, 83, 93, 113};
    std::set<size_t> nl80211_slots = {2,  3,  4,  6,  7,  9,   10,  11,  12,  13,  14,
                                      16, 18, 19, 21, 23, 24,  25,  26,  27,  28,  29,
                                      31, 32, 35, 36, 39, 58,  59,  66,  67,  76,  77,
                                      83, 92, 93, 96, 101, 102, 106, 107, 113, 115, 123};
    // These are merged into the set above; the order does not matter because a set sorts its
    // entries.
    for (size_t slot : {22, 33, 34, 40, 42, 43, 44, 45, 46, 50, 51, 52, 53, 54, 55, 56, 57, 60,
                        65, 68, 69, 70, 71, 72, 73, 74, 78, 79, 80, 81, 87, 88, 89, 90, 91, 95,
                        103, 105, 110, 111, 112, 124, 125})
        nl80211_slots.insert(slot);
    for (size_t i = 0; i < driver_table_count(); ++i) {
        // Reads the record as plain pointer words, so the index is the slot number. This relies on
        // function pointers being as wide as data pointers, which the size assertion confirms.
        const auto* words = reinterpret_cast<const void* const*>(driver_table[i]);
        const std::set<size_t> none;
        // The list is picked by the record's address, not its position in the table. An unknown
        // record gets the empty list, so each slot it fills is reported.
        const std::set<size_t>& filled = driver_table[i] == &driver_wired_ops     ? wired_slots
                                         : driver_table[i] == &driver_nl80211_ops ? nl80211_slots
                                         : driver_table[i] == &driver_wext_ops    ? wext_slots
                                                                                  : none;
        // Starts at 2 because words 0 and 1 are the texts checked above. The comparison works both
        // ways: a listed slot that is empty fails, and so does a filled one that is not listed.
        // The reserved slots are in none of the lists and must therefore be nullptr.
        for (size_t slot = 2; slot < DRIVER_OPS_WORDS; ++slot)
            EXPECT_EQ(words[slot] != nullptr, filled.count(slot) != 0)
                << driver_table[i]->name << " slot " << slot;
    }
}

TEST(DriverOps, EventCodes) {
    EXPECT_EQ(int(DriverEvent::ASSOC), 0);
    EXPECT_EQ(int(DriverEvent::SCAN_RESULTS), 3);
    EXPECT_EQ(int(DriverEvent::INTERFACE_STATUS), 5);
    EXPECT_EQ(int(DriverEvent::EAPOL_RX), 24);
    EXPECT_EQ(int(DriverEvent::SCHED_SCAN_STOPPED), 36);
    EXPECT_EQ(int(DriverEvent::SCAN_STARTED), 47);
    // The codes start at 0, so the last one is 52 when the count is 53. A code appended without
    // raising the count fails here.
    EXPECT_EQ(int(DriverEvent::P2P_LO_STOP), DRIVER_EVENT_COUNT - 1);
    DriverEventData data;
    // Clears the whole union, as back-ends do before a report; setting one member alone would
    // leave the bytes of larger members undefined.
    memset(&data, 0, sizeof data);
    data.interface_status.ifindex = 3;
    EXPECT_EQ(sizeof data.interface_status.ifname, 100u);
}

TEST(DriverOps, ScanResultIsOneBlock) {
    // The 5 extra bytes are the two element blocks, 3 and 2 long, stored right behind the header.
    // The first starts at offset 0 after it and the beacon's at 3. The alignas is needed because a
    // byte array alone need not be aligned for a ScanResult.
    alignas(ScanResult) uint8_t block[sizeof(ScanResult) + 5] = {};
    auto* result = reinterpret_cast<ScanResult*>(block);
    result->ie_len = 3;
    result->beacon_ie_len = 2;
    EXPECT_EQ(scan_result_ies(result), block + sizeof(ScanResult));
    EXPECT_EQ(scan_result_beacon_ies(result), block + sizeof(ScanResult) + 3);
}

// The vocabularies of the same names never mix.
static_assert(!std::is_convertible_v<BitSet<DriverEnc>, BitSet<WpaCipher>>);
// Each check covers one direction, so the pair is needed to rule out a silent conversion either
// way.
static_assert(!std::is_convertible_v<BitSet<WpaCipher>, BitSet<DriverEnc>>);
static_assert(!std::is_convertible_v<BitSet<DriverKeyMgmt>, BitSet<WpaKeyMgmt>>);
static_assert(!std::is_convertible_v<WpaCipher, KeyAlg>);
static_assert(!std::is_convertible_v<KeyAlg, int>);
// Driver flags reach bit 41 and need 64 bits, while the ciphers fit in 32.
static_assert(sizeof(BitSet<DriverEnc>) == 4 && sizeof(BitSet<DriverFlag>) == 8);

TEST(DriverOps, BitSetsOfOneVocabulary) {
    // The same cipher has different values in the two vocabularies.
    EXPECT_EQ(BitSet<DriverEnc>(DriverEnc::Ccmp).word(), 0x8u);
    // CCMP is bit 3 for the driver and bit 4 here, so a raw word carried from one vocabulary to
    // the other would name something else.
    EXPECT_EQ(BitSet<WpaCipher>(WpaCipher::Ccmp).word(), 0x10u);
    BitSet<DriverEnc> enc = DriverEnc::Ccmp | DriverEnc::Tkip;
    EXPECT_TRUE(enc.has(DriverEnc::Tkip));
    EXPECT_FALSE(enc.has(DriverEnc::Gcmp));
    EXPECT_EQ(enc.without(DriverEnc::Tkip), BitSet<DriverEnc>(DriverEnc::Ccmp));
    BitSet<DriverFlag> flags = DriverFlag::Sme | DriverFlag::P2pListenOffload;
    // Bits 5 and 41 give 0x20000000020; a 32-bit word would lose the upper one.
    EXPECT_EQ(flags.word(), (1ull << 5) | (1ull << 41));
}

} // namespace

#undef SLOT

} // namespace driver_ops_test
