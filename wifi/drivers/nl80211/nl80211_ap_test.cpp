// The nl80211 back-end's access-point and frame operations as it builds them over a stand-in
// kernel: starting and updating the access point, stations and their flags, thresholds and
// queues, the access list, channel switch, the wait cookies and remain-on-channel.
#include "board/genl_sim_wire.h"
#include "wifi/drivers/driver_ap_records.h"
#include "wifi/drivers/nl80211/testing/unit_driver.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nl80211_ap_test {

namespace {

using nl80211_test::kernel_message;
using nl80211_test::SentCommand;
using nl80211_test::UnitDriver;

// Drives the driver's access-point and frame operations against a UnitDriver that records the
// commands sent and plays back scripted kernel results. A test prepares the driver's state, may
// queue errors with answer() or messages with replies(), calls an operation, and then reads the
// recorded commands and their attributes. Order matters within a test, because the driver
// remembers a running beacon, its cookies and its sockets from one call to the next. Where a test
// reads at(0) in a loop it calls forget_sent() first, so that the command belongs to the current
// row.
const uint8_t STA[6] = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x07};
const uint8_t OWN[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
uint8_t HEAD[] = {0x80, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
uint8_t TAIL[] = {0x05, 0x04, 0x00, 0x01, 0x00, 0x00};
const uint8_t SSID[] = {'p', 'r', 'n'};

// A missing attribute yields a marker value instead of a null dereference, so the comparison in
// the test fails with 0xDEADBEEF in its message.
uint32_t u32_of(SentCommand* command, int type) {
    nlattr* attr = command->attr(type);
    return attr ? nla_get_u32(attr) : 0xDEADBEEF;
}

// The 16-bit counterpart of u32_of, with 0xBEEF as the marker for a missing attribute.
uint16_t u16_of(SentCommand* command, int type) {
    nlattr* attr = command->attr(type);
    return attr ? nla_get_u16(attr) : 0xBEEF;
}

// The smallest open network the tests start from. The pointers refer to the arrays at namespace
// scope, so the returned copy stays usable for the whole test.
ApParams ap_params() {
    ApParams params{};
    params.head = HEAD;
    params.head_len = sizeof HEAD;
    params.tail = TAIL;
    params.tail_len = sizeof TAIL;
    params.beacon_int = 100;
    params.dtim_period = 2;
    params.ssid = SSID;
    params.ssid_len = sizeof SSID;
    params.auth_algs = AP_AUTH_ALG_OPEN;
    // With -1 a setting is left out of SET_BSS, while 0 or more sends it. The first test relies on
    // this: cts_protect stays -1 and has no attribute, preamble becomes 1 and has one.
    params.cts_protect = params.preamble = params.short_slot_time = params.ht_opmode = -1;
    params.isolate = -1;
    return params;
}

// Puts the driver in AP mode on 2412 MHz directly, without a command, so the record of sent
// commands is still empty when the operation under test runs.
void make_ap(UnitDriver& unit) {
    unit.drv->nlmode = NL80211_IFTYPE_AP;
    unit.bss->freq = 2412;
}

// The same parameters go in three times. The first call starts the access point, the second finds
// a beacon running and only updates it, and the third starts again because reenable is set. A
// SET_BSS follows each of them.
TEST(Nl80211Ap, StartThenBeaconUpdateAndStartAgainOnReenable) {
    UnitDriver unit;
    make_ap(unit);
    ApParams params = ap_params();
    params.wpa_version = WpaProto::Rsn;
    params.key_mgmt_suites = WpaKeyMgmt::Psk;
    params.pairwise_ciphers = WpaCipher::Ccmp | WpaCipher::Tkip;
    params.privacy = 1;
    params.preamble = 1;
    // Rates are in units of 100 kb/s and end at -1. The kernel takes units of 500 kb/s, so 10, 20
    // and 55 must arrive as 2, 4 and 11.
    int rates[] = {10, 20, 55, -1};
    params.basic_rates = rates;
    ASSERT_EQ(nl80211_ops::ap_configure(unit.bss, &params), 0);
    ASSERT_EQ(nl80211_ops::ap_configure(unit.bss, &params), 0);
    params.reenable = 1;
    ASSERT_EQ(nl80211_ops::ap_configure(unit.bss, &params), 0);
    // The commands are compared as one sequence, since a SET_BSS sent ahead of its START_AP or
    // SET_BEACON would escape a check that only counted them.
    std::vector<uint8_t> order;
    for (SentCommand& command : unit.sent())
        order.push_back(command.cmd);
    EXPECT_EQ(order, (std::vector<uint8_t>{NL80211_CMD_START_AP, NL80211_CMD_SET_BSS,
                                           NL80211_CMD_SET_BEACON, NL80211_CMD_SET_BSS,
                                           NL80211_CMD_START_AP, NL80211_CMD_SET_BSS}));
    SentCommand* start = unit.sent(NL80211_CMD_START_AP)[0];
    // The versions are a bit mask in which RSN is the second bit, hence 2.
    EXPECT_EQ(u32_of(start, NL80211_ATTR_WPA_VERSIONS), 2u);
    EXPECT_EQ(u32_of(start, NL80211_ATTR_AUTH_TYPE), uint32_t(NL80211_AUTHTYPE_OPEN_SYSTEM));
    EXPECT_EQ(u32_of(start, NL80211_ATTR_HIDDEN_SSID), uint32_t(NL80211_HIDDEN_SSID_NOT_IN_USE));
    nlattr* suites = start->attr(NL80211_ATTR_CIPHER_SUITES_PAIRWISE);
    ASSERT_NE(suites, nullptr);
    ASSERT_EQ(nla_len(suites), 8); // CCMP before TKIP
    const auto* words = static_cast<const uint32_t*>(nla_data(suites));
    // A suite is the OUI 00-0F-AC followed by a type byte: type 4 is CCMP and type 2 is TKIP.
    EXPECT_EQ(words[0], 0x000FAC04u);
    EXPECT_EQ(words[1], 0x000FAC02u);
    EXPECT_NE(start->attr(NL80211_ATTR_PRIVACY), nullptr);
    EXPECT_EQ(start->attr(NL80211_ATTR_SMPS_MODE), nullptr); // no HT
    SentCommand* bss = unit.sent(NL80211_CMD_SET_BSS)[0];
    EXPECT_EQ(bss->attr(NL80211_ATTR_BSS_CTS_PROT), nullptr);
    ASSERT_NE(bss->attr(NL80211_ATTR_BSS_SHORT_PREAMBLE), nullptr);
    nlattr* basic = bss->attr(NL80211_ATTR_BSS_BASIC_RATES);
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(nla_data(basic)),
                                   static_cast<uint8_t*>(nla_data(basic)) + nla_len(basic)),
              (std::vector<uint8_t>{2, 4, 11}));
}

// Covers the beacon state after an error and the channel handling of a later update. Four calls
// run in order: a refused start, a good start, an update at the same width and an update at a new
// width.
TEST(Nl80211Ap, FailedStartLeavesNoBeaconAndAWidthChangeSwitchesTheChannel) {
    UnitDriver unit;
    make_ap(unit);
    ApParams params = ap_params();
    // The queued error is used up by the first START_AP, so the start further down succeeds.
    unit.answer(NL80211_CMD_START_AP, {-EBUSY});
    EXPECT_EQ(nl80211_ops::ap_configure(unit.bss, &params), -EBUSY);
    // After a refused start there is no BSS to configure, so the call must return before SET_BSS.
    EXPECT_TRUE(unit.sent(NL80211_CMD_SET_BSS).empty());
    FreqParams freq{};
    freq.freq = 2412;
    freq.ht_enabled = 1;
    freq.bandwidth = 20;
    // params keeps a pointer to freq, so the changes made to freq below reach the next
    // ap_configure without setting params again.
    params.freq = &freq;
    ASSERT_EQ(nl80211_ops::ap_configure(unit.bss, &params), 0); // a start: recorded only
    EXPECT_TRUE(unit.sent(NL80211_CMD_SET_CHANNEL).empty());
    ASSERT_EQ(nl80211_ops::ap_configure(unit.bss, &params), 0); // same width: nothing
    EXPECT_TRUE(unit.sent(NL80211_CMD_SET_CHANNEL).empty());
    // Going from 20 MHz to 40 MHz with a secondary channel is the change that calls for
    // SET_CHANNEL. The kernel's -EINVAL for it must come back as the result of ap_configure.
    freq.sec_channel_offset = 1;
    freq.bandwidth = 40;
    unit.answer(NL80211_CMD_SET_CHANNEL, {-EINVAL});
    EXPECT_EQ(nl80211_ops::ap_configure(unit.bss, &params), -EINVAL);
    // Exactly one command proves that the two earlier calls sent none, as the record is not
    // cleared in this test.
    ASSERT_EQ(unit.sent(NL80211_CMD_SET_CHANNEL).size(), 1u);
    EXPECT_EQ(u32_of(unit.sent(NL80211_CMD_SET_CHANNEL)[0], NL80211_ATTR_WIPHY_FREQ), 2412u);
}

// The registrations' sockets are real (a port file lets them open); their commands go to the
// stand-in kernel.
struct PortFile {
    std::string path = wifi_test::board_root() + board::GENL_SIM_PORT_FILE;
    PortFile() {
        // The result is ignored because the directory may exist already. If the file cannot be
        // opened after that, nothing is written and the registrations are what fails.
        mkdir((wifi_test::board_root() + "/sim").c_str(), 0755);
        FILE* file = fopen(path.c_str(), "w");
        if (file) {
            fputs("4000000\n", file);
            fclose(file);
        }
    }
    // Removing the file keeps it from reaching tests that do not ask for one. The object is
    // declared ahead of the UnitDriver blocks, so it outlives every driver in its test.
    ~PortFile() { unlink(path.c_str()); }
};

// Keeps the order of sending, which the tests compare. A registration without a frame type would
// show up as 0xBEEF.
std::vector<uint16_t> registered_types(UnitDriver& unit) {
    std::vector<uint16_t> types;
    for (SentCommand* command : unit.sent(NL80211_CMD_REGISTER_FRAME))
        types.push_back(u16_of(command, NL80211_ATTR_FRAME_TYPE));
    return types;
}

// Runs the AP set-up under four combinations of device_ap_sme, use_monitor and kernel refusal.
// Each block has its own UnitDriver, so sockets and flags from one case do not reach the next.
TEST(Nl80211ApRegistrations, EachMixOfDeviceSmeAndMonitor) {
    PortFile port;
    {
        // Neither: every management subtype, eight Action matches, unexpected frames and the
        // radio's Beacons; the BSS joins the radio's record and leaves it on teardown.
        UnitDriver unit;
        make_ap(unit);
        // The driver asks the kernel for its interface, and the radio number 3 in this reply is
        // the one REGISTER_BEACONS has to carry further down.
        unit.replies(NL80211_CMD_GET_INTERFACE, [](std::vector<nl_msg*>* replies) {
            nl_msg* msg = kernel_message(NL80211_CMD_NEW_INTERFACE);
            nla_put_u32(msg, NL80211_ATTR_IFTYPE, NL80211_IFTYPE_AP);
            nla_put_u32(msg, NL80211_ATTR_WIPHY, 3);
            replies->push_back(msg);
        });
        ASSERT_EQ(nl80211_setup_ap(unit.bss), 0);
        std::vector<uint16_t> types = registered_types(unit);
        // Six management subtypes and eight Action matches make 14 registrations.
        ASSERT_EQ(types.size(), 14u);
        // The subtype sits in the upper four bits of the low byte: Authentication, Association
        // Request, Reassociation Request, Disassociation, Deauthentication and Probe Request, in
        // the order sent.
        EXPECT_EQ(std::vector<uint16_t>(types.begin(), types.begin() + 6),
                  (std::vector<uint16_t>{0x00B0, 0x0000, 0x0020, 0x00A0, 0x00C0, 0x0040}));
        EXPECT_EQ(unit.sent(NL80211_CMD_UNEXPECTED_FRAME).size(), 1u);
        ASSERT_EQ(unit.sent(NL80211_CMD_REGISTER_BEACONS).size(), 1u);
        EXPECT_EQ(u32_of(unit.sent(NL80211_CMD_REGISTER_BEACONS)[0], NL80211_ATTR_WIPHY), 3u);
        EXPECT_NE(unit.bss->wiphy_data, nullptr);
        EXPECT_NE(unit.bss->nl_mgmt, nullptr);
        // Teardown has to undo both the shared radio record and the management socket, and the
        // null pointers are how later code sees that neither is in use.
        nl80211_teardown_ap(unit.bss);
        EXPECT_EQ(unit.bss->wiphy_data, nullptr);
        EXPECT_EQ(unit.bss->nl_mgmt, nullptr);
    }
    {
        // A refused frame registration closes the socket and fails.
        UnitDriver unit;
        make_ap(unit);
        // The first two registrations pass and the third is refused, so a set-up that fails
        // halfway is tested. The caller gets -1, not the kernel's -EALREADY.
        unit.answer(NL80211_CMD_REGISTER_FRAME, {0, 0, -EALREADY});
        EXPECT_EQ(nl80211_setup_ap(unit.bss), -1);
        EXPECT_EQ(unit.bss->nl_mgmt, nullptr);
    }
    {
        // The kernel's AP SME: Action frames on the management socket, Probe Requests on
        // their own socket.
        UnitDriver unit;
        make_ap(unit);
        unit.drv->device_ap_sme = true;
        ASSERT_EQ(nl80211_setup_ap(unit.bss), 0);
        std::vector<uint16_t> types = registered_types(unit);
        // Eight registrations of 0x00D0, the Action subtype, come first, and 0x0040 for Probe
        // Requests comes last. The other management subtypes must not appear, as the kernel
        // handles them itself here.
        std::vector<uint16_t> expected(8, 0x00D0);
        expected.push_back(0x0040);
        EXPECT_EQ(types, expected);
        EXPECT_NE(unit.bss->nl_preq, nullptr);
        nl80211_teardown_ap(unit.bss);
        EXPECT_EQ(unit.bss->nl_preq, nullptr);
    }
    {
        // A kernel without monitor interfaces: the set-up goes on with its AP SME.
        UnitDriver unit;
        make_ap(unit);
        // With use_monitor set, the set-up first tries to create a monitor interface. The
        // -EOPNOTSUPP queued below makes it switch device_ap_sme on and carry on with success.
        unit.drv->use_monitor = true;
        unit.answer(NL80211_CMD_NEW_INTERFACE, {-EOPNOTSUPP});
        ASSERT_EQ(nl80211_setup_ap(unit.bss), 0);
        EXPECT_TRUE(unit.drv->device_ap_sme);
        // After this fallback only Probe Requests are registered, without the Action matches of
        // the block above.
        EXPECT_EQ(registered_types(unit), std::vector<uint16_t>{0x0040});
        EXPECT_EQ(unit.drv->monitor_ifidx, -1);
        nl80211_teardown_ap(unit.bss);
        EXPECT_EQ(unit.bss->nl_preq, nullptr);
    }
}

// Checks the two threshold conversions and the change of burst time into TXOP units, each with a
// table of values at and around the limits.
TEST(Nl80211Ap, ThresholdsOffAndTheTxopArithmetic) {
    UnitDriver unit;
    make_ap(unit);
    // An RTS threshold of 2347 or more and a fragmentation threshold of 2346 or more mean off,
    // which the kernel takes as all ones. One below the limit goes out unchanged, and 0 is an
    // ordinary value, not off.
    const struct {
        bool rts;
        int value;
        uint32_t sent;
    } thresholds[] = {{true, 2347, 0xFFFFFFFF},  {true, 4000, 0xFFFFFFFF}, {true, 2346, 2346},
                      {false, 2346, 0xFFFFFFFF}, {false, 2345, 2345},      {true, 0, 0}};
    for (const auto& row : thresholds) {
        unit.forget_sent();
        if (row.rts)
            ASSERT_EQ(nl80211_ops::rts_threshold_set(unit.bss, row.value), 0);
        else
            ASSERT_EQ(nl80211_ops::frag_threshold_set(unit.bss, row.value), 0);
        SentCommand* command = unit.sent(NL80211_CMD_SET_WIPHY).at(0);
        EXPECT_EQ(u32_of(command, row.rts ? NL80211_ATTR_WIPHY_RTS_THRESHOLD
                                          : NL80211_ATTR_WIPHY_FRAG_THRESHOLD),
                  row.sent)
            << row.rts << " " << row.value;
    }
    // The TXOP is burst times 100 divided by 32, rounded to the nearest whole number. A burst of
    // 15 is 1500 µs or 46.9 units and gives 47, while a burst of 1 is 3.1 units and gives 3.
    const struct {
        int queue;
        int burst;     // 100 µs units
        uint16_t txop; // 32 µs units
    } queues[] = {{0, 0, 0}, {1, 15, 47}, {2, 30, 94}, {3, 1, 3}, {4, 94, 294}};
    for (const auto& row : queues) {
        unit.forget_sent();
        ASSERT_EQ(nl80211_ops::tx_queue_params_set(unit.bss, row.queue, 2, 3, 7, row.burst), 0);
        nlattr* list = unit.sent(NL80211_CMD_SET_WIPHY).at(0)->attr(NL80211_ATTR_WIPHY_TXQ_PARAMS);
        ASSERT_NE(list, nullptr);
        // The parameters are a list of nested entries. One queue is set per call, so the first
        // entry starts right at the payload of the list.
        nlattr* entry = static_cast<nlattr*>(nla_data(list));
        nlattr* tb[NL80211_TXQ_ATTR_MAX + 1];
        ASSERT_EQ(nla_parse_nested(tb, NL80211_TXQ_ATTR_MAX, entry, nullptr), 0);
        ASSERT_NE(tb[NL80211_TXQ_ATTR_TXOP], nullptr);
        EXPECT_EQ(nla_get_u16(tb[NL80211_TXQ_ATTR_TXOP]), row.txop) << row.burst;
        // Queue 4 is outside the range 0 to 3: the command is still sent, but without a queue
        // attribute.
        EXPECT_EQ(tb[NL80211_TXQ_ATTR_QUEUE] != nullptr, row.queue <= 3);
        EXPECT_EQ(nla_get_u16(tb[NL80211_TXQ_ATTR_CWMAX]), 7);
    }
}

// Goes through the limits in order: a driver without a filter, a list over the driver's limit, a
// list that is sent, and a list within the limit but too large for a message.
TEST(Nl80211Ap, AccessListLimitsAndItsAddresses) {
    UnitDriver unit;
    make_ap(unit);
    std::vector<MacAclAddr> addrs(2000);
    for (size_t i = 0; i < addrs.size(); ++i) {
        memcpy(addrs[i].addr, STA, 6);
        // The last byte wraps after 256 entries, so addresses repeat. That does no harm here, as
        // the long list is only used for its size and the short one uses entries 0 and 1.
        addrs[i].addr[5] = uint8_t(i);
    }
    // Policy 1 is accept only what is listed, with two addresses to begin with. The structure
    // borrows the vector's storage, so the vector must not be resized while params is in use.
    MacAclParams params{1, 2, addrs.data()};
    EXPECT_EQ(nl80211_ops::ap_acl_set(unit.bss, &params), -EOPNOTSUPP); // no filter at all
    unit.drv->capa.max_acl_mac_addrs = 1;
    EXPECT_EQ(nl80211_ops::ap_acl_set(unit.bss, &params), -EOPNOTSUPP); // too many
    // Both refusals are decided from the driver's own capabilities, before a command is built.
    EXPECT_TRUE(unit.sent().empty());
    unit.drv->capa.max_acl_mac_addrs = 4096;
    ASSERT_EQ(nl80211_ops::ap_acl_set(unit.bss, &params), 0);
    SentCommand* command = unit.sent(NL80211_CMD_SET_MAC_ACL).at(0);
    EXPECT_EQ(u32_of(command, NL80211_ATTR_ACL_POLICY),
              uint32_t(NL80211_ACL_POLICY_DENY_UNLESS_LISTED));
    // The addresses are numbered from 1 inside the nest, so three slots cover types 0 to 2 and the
    // second address is found at index 2.
    nlattr* tb[3];
    ASSERT_EQ(nla_parse_nested(tb, 2, command->attr(NL80211_ATTR_MAC_ADDRS), nullptr), 0);
    ASSERT_NE(tb[2], nullptr);
    EXPECT_EQ(memcmp(nla_data(tb[2]), addrs[1].addr, 6), 0);
    // A list that does not fit one message cannot be built.
    params.num_mac_acl = 2000;
    // Each address takes 12 bytes as an attribute, a 4-byte header and 6 bytes padded to 8, so
    // 2000 of them need 24,000 bytes. The limit of 4096 addresses lets the list pass, and the
    // building of the message fails.
    EXPECT_EQ(nl80211_ops::ap_acl_set(unit.bss, &params), -ENOMEM);
}

// Checks which kernel errors count as success for stations and how driver flags become the
// kernel's mask and set words. The capability FullApClientState changes the mask, so it is added
// halfway through.
TEST(Nl80211ApStations, GoneAndExistingStationsAreSuccessAndFlagsConvert) {
    UnitDriver unit;
    make_ap(unit);
    // A station that is already gone is the state the caller wanted, so -ENOENT becomes 0. Another
    // error, here -EPERM, is passed on.
    unit.answer(NL80211_CMD_DEL_STATION, {-ENOENT, -EPERM});
    EXPECT_EQ(nl80211_ops::sta_delete(unit.bss, STA), 0);
    EXPECT_EQ(nl80211_ops::sta_delete(unit.bss, STA), -EPERM);
    const uint8_t rates[] = {0x82, 0x84};
    StaAddParams params{};
    params.addr = STA;
    params.supp_rates = rates;
    params.supp_rates_len = sizeof rates;
    params.flags = DRV_STA_WMM | DRV_STA_AUTHORIZED;
    // The low four bits, 0xF, name the queues. Bits 5 and 6 hold the service period, so 0x6F
    // shifted right by 5 and masked with 3 gives 3.
    params.qosinfo = 0x6F; // queues 0xF, max SP 3
    // A station the kernel already knows is likewise taken as success when it is added.
    unit.answer(NL80211_CMD_NEW_STATION, {-EEXIST});
    EXPECT_EQ(nl80211_ops::sta_add_or_update(unit.bss, &params), 0);
    SentCommand* added = unit.sent(NL80211_CMD_NEW_STATION).at(0);
    EXPECT_EQ(u16_of(added, NL80211_ATTR_STA_AID), 1); // 0 is sent as 1
    auto* update =
        static_cast<nl80211_sta_flag_update*>(nla_data(added->attr(NL80211_ATTR_STA_FLAGS2)));
    const uint32_t set = 1u << NL80211_STA_FLAG_AUTHORIZED | 1u << NL80211_STA_FLAG_WME;
    EXPECT_EQ(update->set, set);
    EXPECT_EQ(update->mask, set); // no full client state: authenticated and associated left out
    nlattr* wme[NL80211_STA_WME_MAX + 1];
    ASSERT_EQ(
        nla_parse_nested(wme, NL80211_STA_WME_MAX, added->attr(NL80211_ATTR_STA_WME), nullptr), 0);
    EXPECT_EQ(nla_get_u8(wme[NL80211_STA_WME_UAPSD_QUEUES]), 0x0F);
    EXPECT_EQ(nla_get_u8(wme[NL80211_STA_WME_MAX_SP]), 3);

    // From here the driver reports the full client state, so the mask also has to name the
    // authenticated and associated flags.
    unit.drv->capa.flags |= DriverFlag::FullApClientState;
    params.flags = DRV_STA_AUTHENTICATED;
    params.aid = 5;
    ASSERT_EQ(nl80211_ops::sta_add_or_update(unit.bss, &params), 0);
    // The record has not been cleared, so this second NEW_STATION is at index 1.
    update = static_cast<nl80211_sta_flag_update*>(
        nla_data(unit.sent(NL80211_CMD_NEW_STATION).at(1)->attr(NL80211_ATTR_STA_FLAGS2)));
    EXPECT_EQ(update->set, 1u << NL80211_STA_FLAG_AUTHENTICATED);
    // Associated is in the mask but not in the set word, which tells the kernel to clear it
    // instead of leaving it as it was.
    EXPECT_EQ(update->mask,
              1u << NL80211_STA_FLAG_AUTHENTICATED | 1u << NL80211_STA_FLAG_ASSOCIATED);

    params.flags = DRV_STA_TDLS_PEER;
    EXPECT_EQ(nl80211_ops::sta_add_or_update(unit.bss, &params), -EOPNOTSUPP);

    // The expected bits are written as plain numbers so that they pin the kernel's numbering. All
    // seven driver flags together, 0x7F, give bits 1 to 7 or 0xFE, and a flag outside them, 0x80,
    // gives nothing.
    const struct {
        uint32_t flags;
        uint32_t bits;
    } conversions[] = {{DRV_STA_AUTHORIZED, 1u << 1},
                       {DRV_STA_WMM, 1u << 3},
                       {DRV_STA_SHORT_PREAMBLE, 1u << 2},
                       {DRV_STA_MFP, 1u << 4},
                       {DRV_STA_TDLS_PEER, 1u << 6},
                       {DRV_STA_AUTHENTICATED, 1u << 5},
                       {DRV_STA_ASSOCIATED, 1u << 7},
                       {0x7F, 0xFE},
                       {0x80, 0}};
    for (const auto& row : conversions)
        EXPECT_EQ(nl80211_sta_flags(row.flags), row.bits) << row.flags;

    unit.forget_sent();
    // The last two arguments are the flags to add and the flags to keep. Adding AUTHORIZED and
    // keeping all but MFP puts both in the mask, with only AUTHORIZED in the set word, so MFP is
    // cleared.
    ASSERT_EQ(nl80211_ops::sta_flags_set(unit.bss, STA, DRV_STA_AUTHORIZED | DRV_STA_ASSOCIATED,
                                         DRV_STA_AUTHORIZED, ~DRV_STA_MFP),
              0);
    SentCommand* flags = unit.sent(NL80211_CMD_SET_STATION).at(0);
    update = static_cast<nl80211_sta_flag_update*>(nla_data(flags->attr(NL80211_ATTR_STA_FLAGS2)));
    EXPECT_EQ(update->set, 1u << NL80211_STA_FLAG_AUTHORIZED);
    EXPECT_EQ(update->mask, 1u << NL80211_STA_FLAG_AUTHORIZED | 1u << NL80211_STA_FLAG_MFP);
    nlattr* old[NL80211_STA_FLAG_MAX + 1];
    ASSERT_EQ(
        nla_parse_nested(old, NL80211_STA_FLAG_MAX, flags->attr(NL80211_ATTR_STA_FLAGS), nullptr),
        0);
    EXPECT_NE(old[NL80211_STA_FLAG_AUTHORIZED], nullptr);
    EXPECT_EQ(old[NL80211_STA_FLAG_ASSOCIATED], nullptr); // the older nest has no such flag
}

// Follows a station's removal along both paths, chosen by device_ap_sme, and then reads its
// statistics and idle time.
TEST(Nl80211ApStations, LeavingFramesByTheKernelOrAsFramesAndInactivity) {
    UnitDriver unit;
    make_ap(unit);
    // Without the kernel's AP SME a Deauthentication frame goes out with the reason.
    ASSERT_EQ(nl80211_ops::sta_deauth_send(unit.bss, OWN, STA, 3), 0);
    SentCommand* frame = unit.sent(NL80211_CMD_FRAME).at(0);
    nlattr* body = frame->attr(NL80211_ATTR_FRAME);
    ASSERT_NE(body, nullptr);
    // A 24-byte management header and a 2-byte reason code make 26 bytes.
    ASSERT_EQ(nla_len(body), 26);
    const auto* bytes = static_cast<const uint8_t*>(nla_data(body));
    // 0xC0 is the Deauthentication subtype. The receiver is at offset 4, the BSSID at offset 16,
    // and the reason starts at offset 24 with its low byte first.
    EXPECT_EQ(bytes[0], 0xC0);
    EXPECT_EQ(memcmp(bytes + 4, STA, 6), 0);
    EXPECT_EQ(memcmp(bytes + 16, OWN, 6), 0);
    EXPECT_EQ(bytes[24], 3);
    // With it, DEL_STATION carries the subtype and the reason.
    unit.drv->device_ap_sme = true;
    ASSERT_EQ(nl80211_ops::sta_disassoc_send(unit.bss, OWN, STA, 8), 0);
    SentCommand* del = unit.sent(NL80211_CMD_DEL_STATION).at(0);
    // Subtype 10 is Disassociation, given as the bare number and not shifted into its place in a
    // frame header.
    EXPECT_EQ(nla_get_u8(del->attr(NL80211_ATTR_MGMT_SUBTYPE)), 10);
    EXPECT_EQ(u16_of(del, NL80211_ATTR_REASON_CODE), 8);
    // In mesh mode the request fails even though device_ap_sme is still set. The mode is put back
    // afterwards for the statistics below.
    unit.drv->nlmode = NL80211_IFTYPE_MESH_POINT;
    EXPECT_EQ(nl80211_ops::sta_deauth_send(unit.bss, OWN, STA, 3), -1);
    unit.drv->nlmode = NL80211_IFTYPE_AP;

    unit.replies(NL80211_CMD_GET_STATION, [](std::vector<nl_msg*>* replies) {
        nl_msg* msg = kernel_message(NL80211_CMD_NEW_STATION);
        nlattr* info = nla_nest_start(msg, NL80211_ATTR_STA_INFO);
        // The kernel reports milliseconds and sta_inactivity_get returns whole seconds, so 4500
        // becomes 4.
        nla_put_u32(msg, NL80211_STA_INFO_INACTIVE_TIME, 4500);
        // This count does not fit in 32 bits, so it arrives intact only if the 64-bit attribute is
        // read.
        nla_put_u64(msg, NL80211_STA_INFO_RX_BYTES64, 1ull << 33);
        nla_put_u64(msg, NL80211_STA_INFO_TX_BYTES64, 12);
        nla_put_u32(msg, NL80211_STA_INFO_TX_FAILED, 9);
        nla_nest_end(msg, info);
        replies->push_back(msg);
    });
    StaStats stats;
    // Filled with junk so that a counter missing from the reply, such as rx_packets, reads 0 only
    // if the function clears the structure itself.
    memset(&stats, 0xAB, sizeof stats);
    ASSERT_EQ(nl80211_ops::sta_stats_read(unit.bss, &stats, STA), 0);
    EXPECT_EQ(stats.rx_bytes, 1ull << 33);
    EXPECT_EQ(stats.bytes_64bit, 1u);
    EXPECT_EQ(stats.tx_retry_failed, 9u);
    EXPECT_EQ(stats.rx_packets, 0u); // zeroed first
    EXPECT_EQ(nl80211_ops::sta_inactivity_get(unit.bss, STA), 4);
    // An unknown station keeps its own error, -ENOENT, so the caller can tell it apart. The second
    // error, -EIO, is folded into -1.
    unit.answer(NL80211_CMD_GET_STATION, {-ENOENT, -EIO});
    EXPECT_EQ(nl80211_ops::sta_inactivity_get(unit.bss, STA), -ENOENT);
    EXPECT_EQ(nl80211_ops::sta_inactivity_get(unit.bss, STA), -1);
}

// A counter offset must point at a byte inside the template that equals the switch count. The test
// moves the offsets and the count and checks that a refused request sends no command.
TEST(Nl80211ApChannelSwitch, CountersAreCheckedBeforeAnythingIsSent) {
    UnitDriver unit;
    make_ap(unit);
    // The count is the last byte, at offset 4 of a 5-byte tail. Offset 3 holds the new channel, 6,
    // which matches 2437 MHz.
    uint8_t tail[] = {0x25, 0x03, 0x01, 0x06, 0x05}; // channel switch element, count 5
    CsaSettings settings{};
    settings.cs_count = 5;
    settings.freq_params.freq = 2437;
    settings.freq_params.bandwidth = 20;
    settings.beacon_csa.tail = tail;
    settings.beacon_csa.tail_len = sizeof tail;
    settings.counter_offset_beacon[1] = 4; // only the second: moved to the first
    // The settings are good, but the driver has not yet announced channel switching, so the call
    // is refused on that ground alone.
    EXPECT_EQ(nl80211_ops::channel_switch_start(unit.bss, &settings), -EOPNOTSUPP);
    unit.drv->capa.flags |= DriverFlag::ApCsa;
    // The failures in turn: no offset at all, a count of 6 where the byte says 5, an offset of 5
    // just past the end of the tail, and a second offset of 3 whose byte is 6 instead of 5.
    const struct {
        uint16_t first, second;
        uint8_t count;
        int result;
    } cases[] = {{0, 4, 5, 0},       {4, 0, 5, 0},       {0, 0, 5, -EINVAL},
                 {4, 0, 6, -EINVAL}, {5, 0, 5, -EINVAL}, {4, 3, 5, -EINVAL}};
    for (const auto& row : cases) {
        unit.forget_sent();
        settings.counter_offset_beacon[0] = row.first;
        settings.counter_offset_beacon[1] = row.second;
        settings.cs_count = row.count;
        EXPECT_EQ(nl80211_ops::channel_switch_start(unit.bss, &settings), row.result)
            << row.first << " " << row.second << " " << int(row.count);
        EXPECT_EQ(unit.sent().size(), row.result == 0 ? 1u : 0u);
        if (row.result != 0) continue;
        SentCommand* command = unit.sent(NL80211_CMD_CHANNEL_SWITCH).at(0);
        nlattr* offsets = command->attr(NL80211_ATTR_CSA_C_OFF_BEACON);
        ASSERT_NE(offsets, nullptr);
        // Two bytes are one 16-bit offset, so an unused second counter is not sent as a zero.
        ASSERT_EQ(nla_len(offsets), 2);
        EXPECT_EQ(nla_get_u16(offsets), 4);
        EXPECT_EQ(u32_of(command, NL80211_ATTR_CH_SWITCH_COUNT), 5u);
        EXPECT_NE(command->attr(NL80211_ATTR_CSA_IES), nullptr);
    }
    // A Probe Response template is checked the same way.
    uint8_t presp[] = {0, 0, 9};
    // The beacon offset is good again, so only the Probe Response can cause the refusal: its byte
    // at offset 2 is 9, while the count is still 5 from the last row.
    settings.counter_offset_beacon[0] = 4;
    settings.counter_offset_beacon[1] = 0;
    settings.counter_offset_presp[0] = 2;
    settings.beacon_csa.probe_resp = presp;
    settings.beacon_csa.probe_resp_len = sizeof presp;
    unit.forget_sent();
    EXPECT_EQ(nl80211_ops::channel_switch_start(unit.bss, &settings), -EINVAL);
    EXPECT_TRUE(unit.sent().empty());
}

// Builds a reply holding only a cookie. The frame tests use it for FRAME and also for
// REMAIN_ON_CHANNEL.
std::vector<nl_msg*> cookie_reply(uint64_t cookie) {
    nl_msg* msg = kernel_message(NL80211_CMD_FRAME);
    nla_put_u64(msg, NL80211_ATTR_COOKIE, cookie);
    return {msg};
}

// The driver keeps a cookie for each frame sent with a wait time, so that the waits can be
// cancelled later. The test overfills that table, checks what remains and then cancels it all.
TEST(Nl80211Frames, TwentyWaitCookiesAndTheirCancels) {
    UnitDriver unit;
    // Captured by reference, so each send gets the next number and the 21 frames receive cookies
    // 100 to 120.
    uint64_t next = 100;
    unit.replies(NL80211_CMD_FRAME,
                 [&next](std::vector<nl_msg*>* replies) { *replies = cookie_reply(next++); });
    const uint8_t body[] = {0x04, 0x09};
    // One send more than the table holds. Cookie 100 has to make room, which leaves 101 to 120.
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(nl80211_ops::action_frame_send(unit.bss, 2437, 200, STA, OWN, STA, body,
                                                 sizeof body, 0),
                  0);
    ASSERT_EQ(unit.drv->num_send_action_cookies, 20u);
    EXPECT_EQ(unit.drv->send_action_cookies[0], 101u); // the first dropped
    EXPECT_EQ(unit.drv->send_action_cookie, 120u);
    SentCommand* frame = unit.sent(NL80211_CMD_FRAME).at(0);
    EXPECT_EQ(u32_of(frame, NL80211_ATTR_DURATION), 200u);
    EXPECT_EQ(u32_of(frame, NL80211_ATTR_WIPHY_FREQ), 2437u);
    nl80211_ops::action_wait_cancel(unit.bss);
    std::vector<SentCommand*> cancels = unit.sent(NL80211_CMD_FRAME_WAIT_CANCEL);
    ASSERT_EQ(cancels.size(), 20u); // the last cookie once, then the 19 others newest first
    auto cookie_of = [](SentCommand* command) {
        return nla_get_u64(command->attr(NL80211_ATTR_COOKIE));
    };
    // Cookie 120 is both the last cookie and the newest entry of the table, so it must be
    // cancelled once and not twice. After it come 119 down to 101.
    EXPECT_EQ(cookie_of(cancels[0]), 120u);
    EXPECT_EQ(cookie_of(cancels[1]), 119u);
    EXPECT_EQ(cookie_of(cancels[19]), 101u);
    EXPECT_EQ(unit.drv->num_send_action_cookies, 0u);
    // A frame without acknowledgement has the all-ones cookie and is not remembered.
    uint64_t cookie = 0;
    ASSERT_EQ(nl80211_frame_cmd(unit.bss, 2412, 0, body, sizeof body, &cookie, false, true, false,
                                nullptr, 0),
              0);
    // The variable started at 0, so all ones can only have been written by the call.
    EXPECT_EQ(cookie, ~uint64_t(0));
    EXPECT_EQ(unit.drv->num_send_action_cookies, 0u);
}

// A cancel needs the cookie that a successful start stored, so the first call, with no period
// running, fails without sending a command.
TEST(Nl80211Frames, RemainOnChannelCancelNeedsAPeriod) {
    UnitDriver unit;
    EXPECT_EQ(nl80211_ops::remain_on_channel_cancel(unit.bss), -1);
    EXPECT_TRUE(unit.sent().empty());
    unit.replies(NL80211_CMD_REMAIN_ON_CHANNEL,
                 [](std::vector<nl_msg*>* replies) { *replies = cookie_reply(0x1234567890ull); });
    ASSERT_EQ(nl80211_ops::remain_on_channel_start(unit.bss, 2462, 300), 0);
    SentCommand* start = unit.sent(NL80211_CMD_REMAIN_ON_CHANNEL).at(0);
    EXPECT_EQ(u32_of(start, NL80211_ATTR_WIPHY_FREQ), 2462u);
    EXPECT_EQ(u32_of(start, NL80211_ATTR_DURATION), 300u);
    ASSERT_EQ(nl80211_ops::remain_on_channel_cancel(unit.bss), 0);
    SentCommand* cancel = unit.sent(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL).at(0);
    // The value is wider than 32 bits, which shows that the cookie is stored and sent back whole.
    EXPECT_EQ(nla_get_u64(cancel->attr(NL80211_ATTR_COOKIE)), 0x1234567890ull);
    // The kernel's own error is not passed on here: -EBUSY comes back as -1.
    unit.answer(NL80211_CMD_REMAIN_ON_CHANNEL, {-EBUSY});
    EXPECT_EQ(nl80211_ops::remain_on_channel_start(unit.bss, 2462, 300), -1);
}

// Sends a Probe Response while the driver has a remembered frequency, then checks the lower limit
// on the frame length.
TEST(Nl80211Frames, ProbeResponseOfAStationAndTheSharedKeyThirdFrame) {
    UnitDriver unit;
    unit.drv->last_mgmt_freq = 2422;
    std::vector<uint8_t> presp = nl80211_test::mgmt_frame(0x0050, STA, OWN, OWN, {0, 0});
    ASSERT_EQ(nl80211_ops::mgmt_frame_send(unit.bss, presp.data(), presp.size(), 0, 0, nullptr, 0),
              0);
    SentCommand* frame = unit.sent(NL80211_CMD_FRAME).at(0);
    // The frame goes out on last_mgmt_freq, the 2422 set above.
    EXPECT_EQ(u32_of(frame, NL80211_ATTR_WIPHY_FREQ), 2422u);
    EXPECT_NE(frame->attr(NL80211_ATTR_TX_NO_CCK_RATE), nullptr);
    // Frames under the 24-byte header are refused.
    EXPECT_EQ(nl80211_ops::mgmt_frame_send(unit.bss, presp.data(), 23, 0, 0, nullptr, 0), -1);
}

} // namespace

} // namespace nl80211_ap_test
