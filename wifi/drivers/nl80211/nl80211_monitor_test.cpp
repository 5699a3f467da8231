// The monitor interface's parts that need no radio: its name, the socket filter run by the
// kernel on a socket pair, the receive path into driver events, and the injection header.
#include "wifi/drivers/nl80211/testing/unit_driver.h"
#include "wifi/helpers/ieee80211/radiotap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/filter.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace nl80211_monitor_test {

namespace {

using nl80211_test::UnitDriver;

// The two ends of the test frames: STA is the sender in address 2, OWN the receiver in address 1
// and also address 3.
const uint8_t STA[6] = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x07};
const uint8_t OWN[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// A radiotap header with flags, rate, signal and RX or TX flags as asked.
std::vector<uint8_t> radiotap(uint8_t flags, bool rx, bool tx, uint16_t tx_flags = 0) {
    // present: flags (1), rate (2), signal (5), RX flags (14), TX flags (15)
    uint32_t present = 1u << 1 | 1u << 2 | 1u << 5;
    // Radiotap fields follow in the order of their present bits, so RX flags must precede TX flags
    // below. With RX flags alone the present word is 0x4026.
    if (rx) present |= 1u << 14;
    if (tx) present |= 1u << 15;
    std::vector<uint8_t> header = {0,
                                   0,
                                   0,
                                   0,
                                   uint8_t(present),
                                   uint8_t(present >> 8),
                                   uint8_t(present >> 16),
                                   uint8_t(present >> 24)};
    header.push_back(flags);
    header.push_back(12); // 6 Mbit/s
    // Stored as the byte 0xD6, which the receive path has to read as signed to get -42 back.
    header.push_back(uint8_t(-42));
    // Eight fixed bytes and three one-byte fields make 11; the pad brings the 16-bit flags that
    // follow to offset 12.
    header.push_back(0); // pad to 2
    if (rx) header.insert(header.end(), {0, 0});
    if (tx) header.insert(header.end(), {uint8_t(tx_flags), uint8_t(tx_flags >> 8)});
    // The length is filled in once all fields are there: 14 bytes with one flags field, 16 with
    // both. The high byte can stay 0.
    header[2] = uint8_t(header.size());
    return header;
}

// Builds a data frame with a 24-byte header, or 26 with QoS control. The low bits of fc1 give the
// direction: 1 to the DS, 2 from the DS, 3 both. No fourth address is added even for 3, since the
// filter decides on the bits alone.
std::vector<uint8_t> data_frame(uint8_t fc1, const std::vector<uint8_t>& payload,
                                bool qos = false) {
    std::vector<uint8_t> frame = {uint8_t(qos ? 0x88 : 0x08), fc1, 0, 0};
    frame.insert(frame.end(), OWN, OWN + 6);
    frame.insert(frame.end(), STA, STA + 6);
    frame.insert(frame.end(), OWN, OWN + 6);
    frame.insert(frame.end(), {0, 0});
    if (qos) frame.insert(frame.end(), {7, 0});
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An LLC/SNAP header ending in the EtherType 0x888E, then the start of an EAPOL packet. IP_LLC
// differs in the EtherType, 0x0800, which is what the filter's last comparison tells apart.
const std::vector<uint8_t> EAPOL_LLC = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E, 1, 3, 0, 0};
const std::vector<uint8_t> IP_LLC = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x45, 0};

// A 16-byte buffer leaves 15 characters, so "mon." keeps 11 of the long name. "p2p" without its
// dash does not count as the Wi-Fi Direct prefix.
TEST(Nl80211Monitor, NamesFollowTheInterface) {
    const struct {
        const char* ifname;
        const char* name;
    } cases[] = {{"wlan0", "mon.wlan0"},
                 {"p2p-wlan0-0", "mon-wlan0-0"},
                 {"verylongname15c", "mon.verylongnam"},
                 {"p2p", "mon.p2p"}};
    for (const auto& row : cases) {
        char name[16];
        nl80211_monitor_name(row.ifname, name, sizeof name);
        EXPECT_STREQ(name, row.name) << row.ifname;
    }
}

TEST(Nl80211Monitor, TheKernelRunsTheFilterOnEapolAndManagementOnly) {
    sock_filter program[64];
    sock_fprog filter{uint16_t(nl80211_monitor_filter(program, 64)), program};
    ASSERT_GT(filter.len, 0u);
    // Too little room gives 0 instructions, not a truncated program.
    EXPECT_EQ(nl80211_monitor_filter(program, 4), 0u);
    // The markers 254 and 255 must all have become real distances. One left in place would jump
    // past the end of the program and the kernel would refuse to attach it.
    for (size_t i = 0; i < filter.len; ++i) {
        EXPECT_NE(program[i].jt, 254);
        EXPECT_NE(program[i].jt, 255);
        EXPECT_NE(program[i].jf, 254);
        EXPECT_NE(program[i].jf, 255);
    }
    // This header is 14 bytes long, so the filter must take the 802.11 header from offset 14, read
    // from the packet itself.
    const std::vector<uint8_t> rt = radiotap(0, true, false);
    std::vector<uint8_t> probe = {0x40, 0, 0, 0};
    probe.reserve(24);
    probe.resize(24, 0xFF);
    // Null data passes because the packet ends at 14 + 24 = 38, just where its payload would
    // start. The control frame is dropped because the filter takes its payload to start at 14 + 26
    // = 40, beyond its 24 bytes, and a load outside the packet ends a socket filter with a drop.
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        bool passes;
    } cases[] = {
        {"management", joined(rt, probe), true},
        {"EAPOL to the DS", joined(rt, data_frame(0x01, EAPOL_LLC)), true},
        {"IP to the DS", joined(rt, data_frame(0x01, IP_LLC)), true},
        {"four addresses", joined(rt, data_frame(0x03, IP_LLC)), true},
        {"EAPOL from the DS", joined(rt, data_frame(0x02, EAPOL_LLC)), true},
        {"QoS EAPOL from the DS", joined(rt, data_frame(0x02, EAPOL_LLC, true)), true},
        {"IP from the DS", joined(rt, data_frame(0x02, IP_LLC)), false},
        {"null data from the DS", joined(rt, data_frame(0x02, {})), true},
        {"control", joined(rt, {0xA4, 0, 0, 0, 1, 2, 3, 4, 5, 6}), false},
    };
    for (const auto& row : cases) {
        // A fresh pair for each case keeps one packet from being read as the result of another.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
        ASSERT_EQ(setsockopt(pair[1], SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter), 0);
        // The send reports the full size even if the peer's filter discards the datagram, so only
        // the receive below shows the verdict.
        ASSERT_EQ(send(pair[0], row.packet.data(), row.packet.size(), 0),
                  ssize_t(row.packet.size()));
        uint8_t received[512];
        // Without MSG_DONTWAIT a dropped packet would leave the test waiting forever.
        const ssize_t length = recv(pair[1], received, sizeof received, MSG_DONTWAIT);
        EXPECT_EQ(length > 0, row.passes) << row.what;
        close(pair[0]);
        close(pair[1]);
    }
}

TEST(Nl80211Monitor, ReceivedFramesBecomeEvents) {
    UnitDriver unit;
    // An authentication frame: 0xB0 is type 0 with subtype 11, the stype expected in the transmit
    // status below.
    std::vector<uint8_t> auth = {0xB0, 0, 0, 0};
    auth.insert(auth.end(), OWN, OWN + 6);
    auth.insert(auth.end(), STA, STA + 6);
    auth.insert(auth.end(), OWN, OWN + 6);
    auth.insert(auth.end(), {0, 0, 0, 0, 1, 0, 0, 0});
    const std::vector<uint8_t> fcs = {0xDE, 0xAD, 0xBE, 0xEF};

    // Management with the FCS flag: 4 bytes shorter, with rate and signal.
    std::vector<uint8_t> packet = joined(joined(radiotap(RADIOTAP_F_FCS, true, false), auth), fcs);
    nl80211_monitor_packet(unit.drv, packet.data(), packet.size());
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_EQ(unit.events()[0].event, DriverEvent::RX_MGMT);
    EXPECT_EQ(unit.events()[0].bytes, auth);
    // The rate byte 12 is multiplied by 5, giving 60 in units of 100 kbit/s.
    EXPECT_EQ(unit.events()[0].data.rx_mgmt.datarate, 60u);
    EXPECT_EQ(unit.events()[0].data.rx_mgmt.ssi_signal, -42);

    // Transmit status, acknowledged or not.
    for (uint16_t flags : {uint16_t(0), RADIOTAP_F_TX_FAIL}) {
        unit.events().clear();
        packet = joined(radiotap(0, false, true, flags), auth);
        nl80211_monitor_packet(unit.drv, packet.data(), packet.size());
        ASSERT_EQ(unit.events().size(), 1u);
        EXPECT_EQ(unit.events()[0].event, DriverEvent::TX_STATUS);
        EXPECT_EQ(unit.events()[0].data.tx_status.ack, flags ? 0 : 1);
        EXPECT_EQ(unit.events()[0].data.tx_status.stype, 11);
        // The status names the destination, address 1 at offset 4 of the frame, which is OWN here.
        EXPECT_EQ(unit.events()[0].addr, std::vector<uint8_t>(OWN, OWN + 6));
    }

    // Data from a station nobody knows.
    unit.events().clear();
    packet = joined(radiotap(0, true, false), data_frame(0x01, IP_LLC));
    nl80211_monitor_packet(unit.drv, packet.data(), packet.size());
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_EQ(unit.events()[0].event, DriverEvent::RX_FROM_UNKNOWN);
    // Only frames with both DS bits set count as four-address frames; this one has just the first.
    EXPECT_EQ(unit.events()[0].data.rx_from_unknown.wds, 0);

    // Dropped: both marks, version 1, a frame the FCS cut leaves without its header, a
    // header running past the packet, a 9-byte control frame.
    std::vector<uint8_t> both = joined(radiotap(0, true, true), auth);
    std::vector<uint8_t> version1 = joined(radiotap(0, true, false), auth);
    version1[0] = 1;
    // 14 + 2 + 4 = 20 bytes; the FCS cut leaves 16, fewer than the radiotap header and the 10-byte
    // minimum together, 24.
    std::vector<uint8_t> cut =
        joined(joined(radiotap(RADIOTAP_F_FCS, true, false), {0xB0, 0}), fcs);
    // After the cut 23 bytes of frame remain: enough for the 10-byte minimum, but one short of a
    // full management header.
    std::vector<uint8_t> short_mgmt =
        joined(joined(radiotap(RADIOTAP_F_FCS, true, false),
                      std::vector<uint8_t>(auth.begin(), auth.begin() + 23)),
               fcs);
    // Nothing but the FCS follows the header, so the cut leaves exactly the 14 radiotap bytes and
    // no frame.
    std::vector<uint8_t> empty = joined(radiotap(RADIOTAP_F_FCS, true, false), fcs);
    std::vector<uint8_t> overlong = radiotap(0, true, false);
    overlong[2] = 200;
    std::vector<uint8_t> control = joined(radiotap(0, true, false), {0xD4, 0, 0, 0, 1, 2, 3, 4, 5});
    unit.events().clear();
    for (const auto* dropped : {&both, &version1, &cut, &short_mgmt, &empty, &overlong, &control})
        nl80211_monitor_packet(unit.drv, dropped->data(), dropped->size());
    EXPECT_TRUE(unit.events().empty());
}

TEST(Nl80211Monitor, InjectionHeaderAndNoSocket) {
    UnitDriver unit;
    const uint8_t frame[] = {0xC0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    // A driver without a monitor socket refuses to send.
    EXPECT_EQ(nl80211_monitor_send(unit.drv, frame, sizeof frame, false, false), -1);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    // One end of a socket pair stands in for the packet socket, so the other end shows the exact
    // bytes sent.
    unit.drv->monitor_sock = pair[0];
    ASSERT_EQ(nl80211_monitor_send(unit.drv, frame, sizeof frame, true, true), 0);
    uint8_t sent[64];
    // Header and frame are passed as two parts but must arrive as one datagram of 14 + 10 = 24
    // bytes.
    ASSERT_EQ(recv(pair[1], sent, sizeof sent, 0), ssize_t(14 + sizeof frame));
    // Byte 8 is 0x0C, the fragment flag 0x08 joined with the encrypt flag 0x04; byte 12 carries
    // the no-acknowledgement flag 0x08.
    const uint8_t header[14] = {0, 0, 14, 0, 0x02, 0xC0, 0, 0, 0x0C, 0, 0, 0, 0x08, 0};
    EXPECT_EQ(memcmp(sent, header, 14), 0);
    EXPECT_EQ(memcmp(sent + 14, frame, sizeof frame), 0);
    RadiotapIterator it;
    ASSERT_EQ(radiotap_iterator_init(&it, sent, 14 + sizeof frame, nullptr), 0);
    std::vector<int> fields;
    while (radiotap_iterator_next(&it) == 0)
        fields.push_back(it.this_arg_index);
    // The header must also parse with the receive side's iterator: the present bytes 0x02, 0xC0
    // set bits 1, 14 and 15, and just these fields come out.
    EXPECT_EQ(fields, (std::vector<int>{1, 14, 15}));
    // The descriptor is taken back before it is closed, so the driver is not left holding a closed
    // one.
    unit.drv->monitor_sock = -1;
    close(pair[0]);
    close(pair[1]);
}

} // namespace

} // namespace nl80211_monitor_test
