// The monitor interface of the nl80211 back-end: an access point on a radio that neither runs
// the access point's management itself nor passes frames up with their transmit status gets
// its management frames, the EAPOL frames of its stations and the status of its own frames
// through a raw packet socket on a cooked monitor interface, and injects its frames there.
// The interface is reference-counted: the first access-point BSS makes it, the last removes it.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/link_ioctl.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/ieee80211/radiotap.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr size_t RECEIVE_MAX = 3000;
constexpr int MONITOR_PRIORITY = 20;
constexpr size_t FCS_LEN = 4;
constexpr size_t MIN_HEADER = 10;  // frame control, duration, first address
constexpr size_t FULL_HEADER = 24; // management and data frames
constexpr uint8_t MARK_DROP = 254;
constexpr uint8_t MARK_ACCEPT = 255;

// The 14-byte injection header: version, pad, length 14, present words with flags, RX flags
// and TX flags; the flags byte (fragment when needed, encrypt), a pad byte, RX flags 0 and
// TX flags (no acknowledgement expected).
constexpr uint8_t INJECT_FLAG_FRAG = 0x08;
constexpr uint8_t INJECT_FLAG_WEP = 0x04;
constexpr size_t INJECT_LEN = 14;

// The socket filter, its jumps to the exits as markers. X holds the radiotap length, the
// offset of the 802.11 header, then the offset of its payload.
const sock_filter FILTER[] = {
    BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 3), // radiotap length, high byte
    BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 8),
    BPF_STMT(BPF_MISC | BPF_TAX, 0),
    BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 2), // and its low byte
    BPF_STMT(BPF_ALU | BPF_OR | BPF_X, 0),
    BPF_STMT(BPF_MISC | BPF_TAX, 0),
    BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // management: accept
    BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, MARK_ACCEPT, 0),
    BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0), // data to the DS only: accept
    BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F03),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0801, MARK_ACCEPT, 0),
    BPF_STMT(BPF_LD | BPF_B | BPF_IND, 1), // four addresses: accept
    BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 3),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3, MARK_ACCEPT, 0),
    BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // header length: 24, 26 for QoS
    BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x80),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 2, 0),
    BPF_STMT(BPF_LD | BPF_IMM, 26),
    BPF_STMT(BPF_JMP | BPF_JA, 1),
    BPF_STMT(BPF_LD | BPF_IMM, 24),
    BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
    BPF_STMT(BPF_MISC | BPF_TAX, 0),
    BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0), // nothing after it: accept
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_X, 0, MARK_ACCEPT, 0),
    BPF_STMT(BPF_LD | BPF_W | BPF_IND, 0), // LLC/SNAP with EAPOL: accept
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xAAAA0300, 0, MARK_DROP),
    BPF_STMT(BPF_LD | BPF_W | BPF_IND, 4),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0000888E, MARK_ACCEPT, MARK_DROP),
    BPF_STMT(BPF_RET | BPF_K, 0),   // drop
    BPF_STMT(BPF_RET | BPF_K, ~0u), // accept
};
constexpr size_t FILTER_LEN = sizeof FILTER / sizeof FILTER[0];

uint8_t resolve(uint8_t jump, size_t at, size_t length) {
    if (jump == MARK_ACCEPT) return uint8_t(length - 1 - at - 1);
    if (jump == MARK_DROP) return uint8_t(length - 2 - at - 1);
    return jump;
}

void monitor_receive(int sock, void* ctx, void*) {
    auto* drv = static_cast<Nl80211Driver*>(ctx);
    uint8_t packet[RECEIVE_MAX];
    const ssize_t length = recv(sock, packet, sizeof packet, 0);
    if (length < 0) return;
    nl80211_monitor_packet(drv, packet, size_t(length));
}

void monitor_close(Nl80211Driver* drv) {
    if (drv->monitor_sock >= 0) {
        eloop_drop_read_sock(drv->monitor_sock);
        close(drv->monitor_sock);
        drv->monitor_sock = -1;
    }
    if (drv->monitor_ifidx >= 0) {
        nl80211_remove_iface(drv, drv->monitor_ifidx);
        drv->monitor_ifidx = -1;
    }
}

// The monitor interface's name for a BSS: "mon-N" for "p2p-N", else "mon.NAME", cut to 15.
void monitor_name(const char* ifname, char* name, size_t size) {
    if (!size) return;
    const bool p2p = strncmp(ifname, "p2p-", 4) == 0;
    const char* prefix = p2p ? "mon-" : "mon.";
    const char* rest = p2p ? ifname + 4 : ifname;
    size_t length = 0;
    for (size_t i = 0; prefix[i] && length + 1 < size; ++i)
        name[length++] = prefix[i];
    for (size_t i = 0; rest[i] && length + 1 < size; ++i)
        name[length++] = rest[i];
    name[length] = '\0';
}

} // namespace

size_t nl80211_monitor_filter(sock_filter* out, size_t room) {
    if (room < FILTER_LEN) return 0;
    for (size_t i = 0; i < FILTER_LEN; ++i) {
        out[i] = FILTER[i];
        if (BPF_CLASS(out[i].code) == BPF_JMP && BPF_OP(out[i].code) != BPF_JA) {
            out[i].jt = resolve(out[i].jt, i, FILTER_LEN);
            out[i].jf = resolve(out[i].jf, i, FILTER_LEN);
        }
    }
    return FILTER_LEN;
}

void nl80211_monitor_name(const char* ifname, char* name, size_t size) {
    monitor_name(ifname, name, size);
}

int nl80211_create_monitor_interface(Nl80211Driver* drv) {
    if (drv->monitor_ifidx >= 0) {
        ++drv->monitor_refcount;
        return 0;
    }
    char name[NL80211_IFNAME_SIZE];
    monitor_name(drv->first_bss->ifname, name, sizeof name);
    const int ifindex = nl80211_create_iface(drv, name, NL80211_IFTYPE_MONITOR, nullptr, 0, nullptr,
                                             nullptr, false);
    if (ifindex == -EOPNOTSUPP) {
        // No monitor interfaces: the kernel has to run the access point's management itself.
        drv->device_ap_sme = true;
        return -1;
    }
    if (ifindex < 0) return -1;
    drv->monitor_ifidx = ifindex;
    drv->monitor_refcount = 1;
    sock_filter program[FILTER_LEN];
    sock_fprog filter{uint16_t(nl80211_monitor_filter(program, FILTER_LEN)), program};
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = ifindex;
    int priority = MONITOR_PRIORITY;
    bool ok = iface_set_up(drv->global->ioctl_sock, name, true) == 0;
    if (ok) {
        drv->monitor_sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        ok = drv->monitor_sock >= 0 &&
             bind(drv->monitor_sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             setsockopt(drv->monitor_sock, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) ==
                 0 &&
             setsockopt(drv->monitor_sock, SOL_SOCKET, SO_PRIORITY, &priority, sizeof priority) ==
                 0 &&
             eloop_add_read_sock(drv->monitor_sock, monitor_receive, drv, nullptr) == 0;
    }
    if (!ok) {
        nl80211_remove_monitor_interface(drv);
        return -1;
    }
    return 0;
}

void nl80211_remove_monitor_interface(Nl80211Driver* drv) {
    if (drv->monitor_refcount > 0) --drv->monitor_refcount;
    if (drv->monitor_refcount > 0) return;
    monitor_close(drv);
}

int nl80211_monitor_send(Nl80211Driver* drv, const uint8_t* data, size_t len, bool encrypt,
                         bool noack) {
    if (drv->monitor_sock < 0) return -1;
    uint8_t header[INJECT_LEN] = {0x00, 0x00, INJECT_LEN,       0x00, 0x02, 0xC0,
                                  0x00, 0x00, INJECT_FLAG_FRAG, 0x00, 0x00, 0x00,
                                  0x00, 0x00};
    if (encrypt) header[8] |= INJECT_FLAG_WEP;
    if (noack) header[12] = uint8_t(RADIOTAP_F_TX_NOACK);
    iovec parts[2] = {{header, sizeof header}, {const_cast<uint8_t*>(data), len}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    return sendmsg(drv->monitor_sock, &message, 0) < 0 ? -1 : 0;
}

void nl80211_monitor_packet(Nl80211Driver* drv, const uint8_t* packet, size_t length) {
    RadiotapIterator it;
    if (radiotap_iterator_init(&it, packet, length, nullptr) != 0) return;
    bool rx = false, tx = false, failed = false;
    uint32_t datarate = 0;
    int signal = 0;
    int result;
    while ((result = radiotap_iterator_next(&it)) == 0) {
        switch (it.this_arg_index) {
        case RADIOTAP_FLAGS:
            if ((it.this_arg[0] & RADIOTAP_F_FCS) && length >= FCS_LEN) length -= FCS_LEN;
            break;
        case RADIOTAP_RATE:
            datarate = uint32_t(it.this_arg[0]) * 5;
            break;
        case RADIOTAP_DBM_ANTSIGNAL:
            signal = int8_t(it.this_arg[0]);
            break;
        case RADIOTAP_RX_FLAGS:
            rx = true;
            break;
        case RADIOTAP_TX_FLAGS:
            tx = true;
            failed = (it.this_arg[0] | it.this_arg[1] << 8) & RADIOTAP_F_TX_FAIL;
            break;
        default:
            break;
        }
    }
    if (result != -ENOENT || (rx && tx)) return;
    // The FCS cut may have taken the length below the radiotap header, or left less than an
    // 802.11 header: such a packet carries no frame.
    if (length < it.header_len + MIN_HEADER) return;
    const uint8_t* frame = packet + it.header_len;
    const size_t frame_len = length - it.header_len;
    const uint16_t fc = uint16_t(frame[0] | frame[1] << 8);
    const uint16_t type = (fc >> 2) & 0x3;
    if ((type == 0 || type == 2) && frame_len < FULL_HEADER) return;
    DriverEventData event{};
    if (tx) {
        event.tx_status.type = type;
        event.tx_status.stype = (fc >> 4) & 0xF;
        event.tx_status.dst = frame + 4;
        event.tx_status.data = frame;
        event.tx_status.data_len = frame_len;
        event.tx_status.ack = !failed;
        nl80211_report(drv->ctx, DriverEvent::TX_STATUS, &event);
        return;
    }
    switch (type) {
    case 0:
        event.rx_mgmt.frame = frame;
        event.rx_mgmt.frame_len = frame_len;
        event.rx_mgmt.datarate = datarate;
        event.rx_mgmt.ssi_signal = signal;
        event.rx_mgmt.drv_priv = drv->first_bss;
        nl80211_report(drv->ctx, DriverEvent::RX_MGMT, &event);
        break;
    case 1:
    case 2:
        if (frame_len < FULL_HEADER) return;
        event.rx_from_unknown.bssid = ieee80211_frame_bssid(frame, frame_len);
        event.rx_from_unknown.addr = frame + 10;
        event.rx_from_unknown.wds = (frame[1] & 0x03) == 0x03;
        nl80211_report(drv->ctx, DriverEvent::RX_FROM_UNKNOWN, &event);
        break;
    default:
        break;
    }
}
