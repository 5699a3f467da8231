// simair's monitor interfaces: a monitor made by NEW_INTERFACE is a veth whose far end lies
// in the LAN namespace, where the kernel holds a packet socket on it. The frames the radio
// hears go there with a radiotap header (flags, rate, channel, signal, RX flags) and so reach
// the monitor; frames injected on the monitor go onto the air, and their status comes back
// with radiotap TX flags (0x0001: not acknowledged).
#include "board/simair/nl80211_ap_faces.h"

#include "board/simair/fake_kernel.h"
#include "board/simair/host_tools.h"
#include "board/simair/pcap_writer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace air {

namespace {

constexpr size_t PACKET_MAX = 4096;
constexpr uint32_t PRESENT_RX = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 14;
constexpr uint32_t PRESENT_TX_FLAGS = 1u << 15;
constexpr uint8_t RATE_1M = 2;           // 500 kbit/s units
constexpr uint16_t TX_FAIL = 0x0001;
constexpr uint16_t TX_NOACK = 0x0008;

// The packet socket on the veth's far end, opened in the LAN namespace (its link taken up).
int open_far_end(const std::string& lan_ns, const std::string& name, int* ifindex) {
    int fd = -1;
    in_netns(lan_ns, [&] {
        int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        snprintf(request.ifr_name, IFNAMSIZ, "%s", name.c_str());
        if (control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags = short(request.ifr_flags | IFF_UP);
            ioctl(control, SIOCSIFFLAGS, &request);
        }
        if (control >= 0) close(control);
        *ifindex = int(if_nametoindex(name.c_str()));
        fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = *ifindex;
        if (fd >= 0 && (*ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}

void put_le16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put_le32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

void ApFaces::interface_made(FakeInterface& iface) {
    if (iface.iftype != NL80211_IFTYPE_MONITOR || iface.lan_peer.empty()) return;
    Monitor monitor;
    monitor.fd = open_far_end(m_kernel.m_lan_ns, iface.lan_peer, &monitor.ifindex);
    if (monitor.fd < 0) {
        fprintf(stderr, "simair: no packet socket on %s\n", iface.lan_peer.c_str());
        return;
    }
    monitor.phy = iface.phy;
    m_monitors[iface.wdev] = monitor;
}

void ApFaces::drop_monitor(uint64_t wdev) {
    auto monitor = m_monitors.find(wdev);
    if (monitor == m_monitors.end()) return;
    close(monitor->second.fd);
    m_monitors.erase(monitor);
}

std::vector<int> ApFaces::descriptors() const {
    std::vector<int> fds;
    for (const auto& [wdev, monitor] : m_monitors)
        fds.push_back(monitor.fd);
    return fds;
}

void ApFaces::to_monitors(const FakeRadio& radio, int freq, int dbm, const Bytes& frame) {
    for (const auto& [wdev, monitor] : m_monitors) {
        if (monitor.phy != radio.index) continue;
        Bytes packet = {0, 0, 18, 0};
        put_le32(packet, PRESENT_RX);
        packet.push_back(0); // flags: no FCS
        packet.push_back(RATE_1M);
        put_le16(packet, uint16_t(freq));
        put_le16(packet, freq < 3000 ? CHANNEL_2GHZ : CHANNEL_5GHZ);
        packet.push_back(uint8_t(int8_t(dbm)));
        packet.push_back(0); // alignment of the RX flags
        put_le16(packet, 0);
        packet.insert(packet.end(), frame.begin(), frame.end());
        send_to_monitor(monitor, packet);
    }
}

void ApFaces::send_to_monitor(const Monitor& monitor, const Bytes& packet) {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = monitor.ifindex;
    to.sll_protocol = htons(ETH_P_ALL);
    sendto(monitor.fd, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

bool ApFaces::readable(int fd) {
    for (auto& [wdev, monitor] : m_monitors) {
        if (monitor.fd != fd) continue;
        uint8_t packet[PACKET_MAX];
        for (;;) {
            sockaddr_ll from{};
            socklen_t from_length = sizeof from;
            ssize_t length = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from),
                                      &from_length);
            if (length < 0) break;
            if (from.sll_pkttype == PACKET_OUTGOING) continue; // the kernel's own sends
            injected(monitor, packet, size_t(length));
        }
        return true;
    }
    return false;
}

// A frame injected on the monitor: radiotap, then the 802.11 frame.
void ApFaces::injected(const Monitor& monitor, const uint8_t* packet, size_t length) {
    if (length < 8 || packet[0] != 0) return;
    const size_t header = size_t(packet[2] | packet[3] << 8);
    if (header < 8 || header > length || length - header < MIN_FRAME_LENGTH) return;
    // The injection header's TX flags (bit 15, after the flags and padding of the header the
    // back-end writes) ask for no acknowledgement.
    uint32_t present = 0;
    memcpy(&present, packet + 4, 4);
    bool noack = false;
    if ((present & PRESENT_TX_FLAGS) && header >= 14) noack = (packet[12] | packet[13] << 8) & TX_NOACK;
    auto radio = m_kernel.m_radios.find(monitor.phy);
    if (radio == m_kernel.m_radios.end()) return;
    const Bytes frame(packet + header, packet + length);
    const bool acked = m_kernel.transmit(radio->second, frame);
    if (noack) return;
    Bytes status = {0, 0, 10, 0};
    put_le32(status, PRESENT_TX_FLAGS);
    put_le16(status, acked ? 0 : TX_FAIL);
    status.insert(status.end(), frame.begin(), frame.end());
    send_to_monitor(monitor, status);
}

} // namespace air
