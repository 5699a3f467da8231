// simair's nl80211 kernel: its sockets in the device namespace, the generic-netlink transport
// (controller, answers, dumps, events to subscribed ports), the radios of the namespace and
// the control commands. The nl80211 commands themselves are in fake_wiphy.cpp and
// fake_commands.cpp, the station faces in nl80211_station_faces.cpp.
#include "board/simair/fake_kernel.h"

#include "board/simair/control_words.h"
#include "board/simair/host_tools.h"

#include "board/genl_sim_wire.h"
#include "board/simair/nl80211_names.h"
#include "board/simair/nl80211_station_faces.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/genetlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace air {

const char* const FAKE_KERNEL_LISTENER = "nl80211-kernel:";

namespace {

// One mebibyte, asked for so that a burst of requests can wait in the generic-netlink socket
// between two calls of receive(). The system may clamp it to its own limit, and start() goes on
// with whatever it gets.
constexpr int RECEIVE_BUFFER = 1 << 20;
constexpr int DEFAULT_FREQ = 2412;

// The N of "wlanN", or -1.
int wlan_number(const std::string& name) {
    if (name.size() < 5 || name.compare(0, 4, "wlan") != 0) return -1;
    int number = 0;
    for (size_t i = 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        number = number * 10 + (name[i] - '0');
        // Checked after each digit, so that a long run of digits cannot overflow the int: 1000 is
        // the largest number accepted.
        if (number > 1000) return -1;
    }
    return number;
}

} // namespace

FakeKernel::FakeKernel(Air& air, AirControl& control) : m_air(air), m_control(control) {}

// The sockets may be closed first, since run_ip() starts a separate program and names the
// namespace itself. An empty m_root means that start() never ran, so there is no port file to
// remove. Only interfaces made by a command and known by an ifindex are deleted; the wlanN links
// found in the namespace stay.
FakeKernel::~FakeKernel() {
    if (m_genl >= 0) close(m_genl);
    if (m_rtnl >= 0) close(m_rtnl);
    if (m_ioctl >= 0) close(m_ioctl);
    if (!m_root.empty()) unlink((m_root + board::GENL_SIM_PORT_FILE).c_str());
    for (auto& [wdev, iface] : m_ifaces)
        if (iface.created && iface.ifindex > 0) run_ip({"link", "del", iface.name});
}

bool FakeKernel::start(const std::string& root, const std::string& device_ns,
                       const std::string& lan_ns) {
    m_root = root;
    m_device_ns = device_ns;
    m_lan_ns = lan_ns;
    // A socket belongs to the network namespace it was opened in, whatever namespace the process
    // is in later. That is why the ioctls of read_address() and set_link_up() reach the device's
    // links without entering the namespace again.
    bool opened = in_netns(device_ns, [this] {
        m_genl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_GENERIC);
        m_rtnl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        m_ioctl = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    });
    if (!opened || m_genl < 0 || m_rtnl < 0 || m_ioctl < 0) {
        fprintf(stderr, "simair: cannot open the kernel's sockets in %s\n", device_ns.c_str());
        return false;
    }
    // With nl_pid left at 0 the bind lets the system choose the port, and getsockname() then reads
    // the choice back into own. That number is what the port file publishes.
    sockaddr_nl own{};
    own.nl_family = AF_NETLINK;
    socklen_t length = sizeof own;
    sockaddr_nl links{};
    links.nl_family = AF_NETLINK;
    // Membership of the link group brings link additions, changes and removals to m_rtnl, where
    // rtnl_receive() picks them up.
    links.nl_groups = RTMGRP_LINK;
    int buffer = RECEIVE_BUFFER;
    setsockopt(m_genl, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (bind(m_genl, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        getsockname(m_genl, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        bind(m_rtnl, reinterpret_cast<sockaddr*>(&links), sizeof links) != 0) {
        perror("simair: bind");
        return false;
    }
    m_port = own.nl_pid;
    if (!m_pcap.open(root + "/sim/nl80211.pcap") || !m_rfkill.start(root)) {
        fprintf(stderr, "simair: cannot write %s/sim/nl80211.pcap or %s/dev/rfkill\n",
                root.c_str(), root.c_str());
        return false;
    }
    // Needs m_ioctl and the started m_rfkill, as radio_for() uses both. The route socket is
    // already bound by now, so a link that appears during the discovery is also announced there
    // and handled later; radio_for() does not add the same number twice.
    discover_links();
    // The port file last: whoever finds it finds the kernel serving.
    const std::string path = root + board::GENL_SIM_PORT_FILE;
    // Written under another name and then renamed, which replaces the path in one step: a reader
    // sees either no new file or the complete number, not a half-written one.
    const std::string temporary = path + ".new";
    FILE* file = fopen(temporary.c_str(), "we");
    if (!file) return false;
    fprintf(file, "%u\n", m_port);
    fclose(file);
    return rename(temporary.c_str(), path.c_str()) == 0;
}

std::vector<int> FakeKernel::descriptors() const {
    std::vector<int> fds = m_rfkill.descriptors();
    fds.push_back(m_genl);
    fds.push_back(m_rtnl);
    for (int fd : m_ap.descriptors())
        fds.push_back(fd);
    return fds;
}

// m_genl and m_rtnl are the kernel's own; other descriptors are offered to the access point's
// faces first, and to the RF-kill device when those return false.
void FakeKernel::readable(int fd) {
    if (fd == m_genl)
        receive();
    else if (fd == m_rtnl)
        rtnl_receive();
    else if (!m_ap.readable(fd))
        m_rfkill.readable(fd);
}

void FakeKernel::record(const Bytes& message, bool outgoing) {
    m_pcap.write(message.data(), message.size(), outgoing);
}

// Drains the non-blocking socket until recvfrom() fails, normally because nothing is waiting. The
// messages point into the static buffer, so each must be handled before the next datagram is read,
// and the function must not be entered again from a handler.
void FakeKernel::receive() {
    static uint8_t datagram[65536];
    for (;;) {
        sockaddr_nl from{};
        socklen_t from_length = sizeof from;
        ssize_t length = recvfrom(m_genl, datagram, sizeof datagram, 0,
                                  reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length < 0) return;
        for (const NlMessage& message : nl_split(datagram, size_t(length))) {
            record(Bytes(message.raw, message.raw + message.raw_length), false);
            handle_message(message, from.nl_pid);
        }
    }
}

// Dispatches on the netlink message type. A subscription gets no answer, and as the ports of a
// group form a set, a repeated one changes nothing. A message to an unknown family is refused with
// -ENOENT only if it is a request; otherwise it is dropped.
void FakeKernel::handle_message(const NlMessage& message, uint32_t port) {
    if (message.type == board::GENL_SIM_SUBSCRIBE) {
        if (message.raw_length >= sizeof(board::GenlSimSubscription)) {
            uint32_t group;
            memcpy(&group, message.raw + NLMSG_HDRLEN, 4);
            m_subscribers[group].insert(port);
        }
        return;
    }
    if (message.type == GENL_ID_CTRL)
        handle_controller(message, port);
    else if (message.type == FAKE_NL80211_FAMILY)
        handle_nl80211(message, port);
    else if (message.flags & NLM_F_REQUEST)
        answer(message, port, -ENOENT, {});
}

// Answers a family lookup or dump. A dump returns both families; a lookup compares the id when the
// request carries one and the name otherwise, so the name is ignored when both are present.
// Finding nothing becomes -ENOENT.
void FakeKernel::handle_controller(const NlMessage& message, uint32_t port) {
    struct Family {
        const char* name;
        uint16_t id;
        uint32_t max_attr;
    };
    static const Family FAMILIES[] = {{"nlctrl", GENL_ID_CTRL, CTRL_ATTR_MAX},
                                      {"nl80211", FAKE_NL80211_FAMILY, NL80211_ATTR_MAX}};
    static const std::pair<const char*, uint32_t> GROUPS[] = {
        {"scan", FAKE_GROUP_SCAN},
        {"mlme", FAKE_GROUP_MLME},
        {"regulatory", FAKE_GROUP_REGULATORY},
        {"vendor", FAKE_GROUP_VENDOR}};
    if (message.cmd != CTRL_CMD_GETFAMILY) {
        answer(message, port, -EOPNOTSUPP, {});
        return;
    }
    // NLM_F_DUMP is made of two bits, and either of them is enough here to count as a dump, as it
    // is in answer() and reply_message().
    const bool dump = message.flags & NLM_F_DUMP;
    const std::string name = message.attrs.get(CTRL_ATTR_FAMILY_NAME).string();
    const bool by_id = message.attrs.has(CTRL_ATTR_FAMILY_ID);
    const uint16_t id = message.attrs.get(CTRL_ATTR_FAMILY_ID).u16();
    std::vector<Bytes> replies;
    for (const Family& family : FAMILIES) {
        if (!dump && !(by_id ? id == family.id : name == family.name)) continue;
        NlWriter reply(GENL_ID_CTRL, dump ? NLM_F_MULTI : 0, message.seq, port, CTRL_CMD_NEWFAMILY);
        reply.put_string(CTRL_ATTR_FAMILY_NAME, family.name);
        reply.put_u16(CTRL_ATTR_FAMILY_ID, family.id);
        reply.put_u32(CTRL_ATTR_VERSION, 1);
        reply.put_u32(CTRL_ATTR_HDRSIZE, 0);
        reply.put_u32(CTRL_ATTR_MAXATTR, family.max_attr);
        if (family.id == FAKE_NL80211_FAMILY) {
            size_t groups = reply.begin_nest(CTRL_ATTR_MCAST_GROUPS);
            // The groups form a netlink array: each nested attribute's type is its position
            // counted from 1, so "scan" is entry 1 and "vendor" entry 4.
            uint16_t index = 1;
            for (const auto& [group_name, group_id] : GROUPS) {
                size_t entry = reply.begin_nest(index++);
                reply.put_string(CTRL_ATTR_MCAST_GRP_NAME, group_name);
                reply.put_u32(CTRL_ATTR_MCAST_GRP_ID, group_id);
                reply.end_nest(entry);
            }
            reply.end_nest(groups);
        }
        replies.push_back(reply.finish());
    }
    answer(message, port, replies.empty() ? -ENOENT : 0, replies);
}

// An error goes out alone, with the request's header copied behind the code so that the sender can
// match it, and the replies collected so far are discarded. On success the replies go first. A
// dump then ends with NLMSG_DONE, even if it has no replies; another request gets an
// acknowledgement, an NLMSG_ERROR with code 0, only if it set NLM_F_ACK.
void FakeKernel::answer(const NlMessage& request, uint32_t port, int error,
                        const std::vector<Bytes>& replies) {
    nlmsghdr request_header;
    memcpy(&request_header, request.raw, sizeof request_header);
    if (error != 0) {
        NlWriter message(NLMSG_ERROR, 0, request.seq, port);
        nlmsgerr body{error, request_header};
        message.put_raw(&body, sizeof body);
        send_to(port, message.finish());
        return;
    }
    for (const Bytes& reply : replies)
        send_to(port, reply);
    if (request.flags & NLM_F_DUMP) {
        NlWriter done(NLMSG_DONE, NLM_F_MULTI, request.seq, port);
        int32_t status = 0;
        done.put_raw(&status, sizeof status);
        send_to(port, done.finish());
    } else if (request.flags & NLM_F_ACK) {
        NlWriter ack(NLMSG_ERROR, 0, request.seq, port);
        nlmsgerr body{0, request_header};
        ack.put_raw(&body, sizeof body);
        send_to(port, ack.finish());
    }
}

// The message is recorded before it is sent, so the pcap also holds messages that did not get
// through. ECONNREFUSED means that no socket has this port any more, and its subscriptions and
// frame registrations go. On other errors, such as a full receive buffer, the port is kept and
// only this message is lost.
bool FakeKernel::send_to(uint32_t port, const Bytes& message) {
    record(message, true);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = port;
    if (sendto(m_genl, message.data(), message.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0)
        return true;
    if (errno == ECONNREFUSED) forget_port(port);
    return false;
}

// Sends a no-op, which netlink receivers skip. Only ECONNREFUSED counts as gone: a port whose
// buffer is full still has a socket. Unlike send_to(), this leaves the port's registrations alone,
// so the caller decides what to do with them.
bool FakeKernel::port_alive(uint32_t port) {
    NlWriter noop(NLMSG_NOOP, 0, 0, port);
    const Bytes& message = noop.finish();
    record(message, true);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = port;
    return sendto(m_genl, message.data(), message.size(), MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0 ||
           errno != ECONNREFUSED;
}

void FakeKernel::forget_port(uint32_t port) {
    for (auto& [group, ports] : m_subscribers)
        ports.erase(port);
    std::erase_if(m_registrations,
                  [port](const FrameRegistration& registration) { return registration.port == port; });
}

NlWriter FakeKernel::event_message(uint8_t cmd) const {
    return NlWriter(FAKE_NL80211_FAMILY, 0, 0, 0, cmd);
}

NlWriter FakeKernel::reply_message(const KernelRequest& request, uint8_t cmd) const {
    const bool dump = request.message.flags & NLM_F_DUMP;
    return NlWriter(FAKE_NL80211_FAMILY, dump ? NLM_F_MULTI : 0, request.message.seq, request.port, cmd);
}

void FakeKernel::send_event(FakeRadio* radio, uint32_t group, NlWriter& event) {
    const Bytes& message = event.finish();
    // The command is the first byte of the generic-netlink header, which follows the 16 bytes of
    // the netlink header.
    const uint8_t cmd = message[NLMSG_HDRLEN];
    if (radio) {
        // A withheld event uses up one of the count and is not recorded in the pcap either. With a
        // count of 2 the next two events of this command vanish and the third goes out. Events
        // sent without a radio cannot be muted.
        auto muted = radio->muted.find(cmd);
        if (muted != radio->muted.end() && muted->second > 0) {
            --muted->second;
            return;
        }
    }
    // A copy, because send_to() may call forget_port(), which erases from the very set this loop
    // would otherwise be walking.
    const std::set<uint32_t> ports = m_subscribers[group];
    for (uint32_t port : ports)
        send_to(port, message);
}

// The path of one command: find what it names, put its radio on the air, apply an injected
// failure, then offer it to the access point's faces, the kernel's own commands and the station
// faces, in that order. The first that serves it decides the result; if none does, the answer is
// -EOPNOTSUPP.
void FakeKernel::handle_nl80211(const NlMessage& message, uint32_t port) {
    FakeRadio* radio = nullptr;
    FakeInterface* iface = nullptr;
    if (!resolve(message, &radio, &iface)) {
        answer(message, port, -ENODEV, {});
        return;
    }
    if (radio) {
        ensure_on_air(*radio);
        // An injected failure is answered before a handler is chosen, so the command has no effect
        // of its own on the state. Each failure uses up one of the count, and at 0 the entry stays
        // in the map without effect.
        auto failure = radio->failures.find(message.cmd);
        if (failure != radio->failures.end() && failure->second.second > 0) {
            --failure->second.second;
            answer(message, port, failure->second.first, {});
            return;
        }
    }
    std::vector<Bytes> replies;
    KernelRequest request{message, radio, iface, &replies, port};
    int result = -EOPNOTSUPP;
    if (m_ap.serves(message.cmd, iface)) {
        result = m_ap.run(request);
    } else if (!run_own_command(request, &result)) {
        StationFace face = station_face_for(message.cmd);
        if (face) result = face(*this, request);
    }
    answer(message, port, result, replies);
    m_ap.flush();
}

// IFINDEX is preferred to WDEV, and WIPHY is looked at only if neither is there. An attribute that
// names something unknown gives false, hence -ENODEV. A message that names nothing is valid and
// leaves both pointers null, so handlers must be ready for that.
bool FakeKernel::resolve(const NlMessage& message, FakeRadio** radio, FakeInterface** iface) {
    const NlAttrs& attrs = message.attrs;
    if (attrs.has(NL80211_ATTR_IFINDEX)) {
        *iface = interface_by_index(int(attrs.get(NL80211_ATTR_IFINDEX).u32()));
        if (!*iface) return false;
    } else if (attrs.has(NL80211_ATTR_WDEV)) {
        *iface = interface_by_wdev(attrs.get(NL80211_ATTR_WDEV).u64());
        if (!*iface) return false;
    }
    if (*iface) {
        *radio = &m_radios[(*iface)->phy];
    } else if (attrs.has(NL80211_ATTR_WIPHY)) {
        auto found = m_radios.find(int(attrs.get(NL80211_ATTR_WIPHY).u32()));
        if (found == m_radios.end()) return false;
        *radio = &found->second;
    }
    return true;
}

FakeInterface* FakeKernel::interface_by_index(int ifindex) {
    // A device without a network interface has ifindex 0, so a search for 0 would otherwise return
    // one of those.
    if (ifindex <= 0) return nullptr;
    for (auto& [wdev, iface] : m_ifaces)
        if (iface.ifindex == ifindex) return &iface;
    return nullptr;
}

FakeInterface* FakeKernel::interface_by_wdev(uint64_t wdev) {
    auto found = m_ifaces.find(wdev);
    return found == m_ifaces.end() ? nullptr : &found->second;
}

// Accepts both names of a radio: "wlan0" and "phy0" give the radio with index 0. The pointer is
// into a std::map, so adding other radios does not invalidate it.
FakeRadio* FakeKernel::radio(const std::string& name) {
    for (auto& [index, radio] : m_radios)
        if (radio.name == name || "phy" + std::to_string(index) == name) return &radio;
    return nullptr;
}

// --- The radios of the namespace -------------------------------------------------------

bool FakeKernel::read_address(const std::string& name, MacAddress* mac) {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", name.c_str());
    if (ioctl(m_ioctl, SIOCGIFHWADDR, &request) != 0) return false;
    memcpy(mac->data(), request.ifr_hwaddr.sa_data, 6);
    return true;
}

bool FakeKernel::set_link_up(const std::string& name, bool up) {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", name.c_str());
    // The present flags are read first and only IFF_UP is changed, as SIOCSIFFLAGS sets the whole
    // word and would otherwise clear the others.
    if (ioctl(m_ioctl, SIOCGIFFLAGS, &request) != 0) return false;
    if (up)
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
    else
        request.ifr_flags = short(request.ifr_flags & ~IFF_UP);
    return ioctl(m_ioctl, SIOCSIFFLAGS, &request) == 0;
}

// Returns the radio of this index unchanged if there is one. Otherwise it creates the radio
// together with its own interface and its RF-kill entry. The radio is not on the air yet;
// ensure_on_air() does that when it is first needed.
FakeRadio& FakeKernel::radio_for(int index, const std::string& name) {
    auto found = m_radios.find(index);
    if (found != m_radios.end()) return found->second;
    FakeRadio& radio = m_radios[index];
    radio.index = index;
    radio.name = name;
    FakeInterface iface;
    iface.name = name;
    iface.phy = index;
    // The phy index fills the upper 32 bits and a counter shared by all radios the lower ones, so
    // index 1 with the counter at 2 gives 0x100000002.
    iface.wdev = (uint64_t(index) << 32) | m_next_wdev++;
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", name.c_str());
    if (ioctl(m_ioctl, SIOCGIFINDEX, &request) == 0) iface.ifindex = request.ifr_ifindex;
    m_ifaces[iface.wdev] = iface;
    m_rfkill.add_radio(index, name, false);
    return radio;
}

void FakeKernel::discover_links() {
    std::vector<std::string> names;
    // Only the names are gathered inside the namespace. The radios are made afterwards, outside
    // it, through the ioctl socket opened there.
    in_netns(m_device_ns, [&names] {
        struct if_nameindex* list = if_nameindex();
        for (struct if_nameindex* entry = list; entry && entry->if_index; ++entry)
            names.push_back(entry->if_name);
        if (list) if_freenameindex(list);
    });
    for (const std::string& name : names)
        if (int number = wlan_number(name); number >= 0) radio_for(number, name);
}

// Follows one link notice. When a link goes, the access point's faces forget it before its entry
// is erased, since the wdev is read from that entry; a radio's own interface stays in the map. A
// link that is not known yet becomes a radio only if its name is wlanN.
void FakeKernel::link_changed(int ifindex, const std::string& name, const MacAddress* mac,
                              bool gone) {
    FakeInterface* iface = interface_by_index(ifindex);
    if (gone) {
        if (iface) m_ap.forget(iface->wdev);
        if (iface && iface->created) m_ifaces.erase(iface->wdev);
        m_ap.flush();
        return;
    }
    if (!iface) {
        if (int number = wlan_number(name); number >= 0) radio_for(number, name);
        return;
    }
    FakeRadio& radio = m_radios[iface->phy];
    // Only the radio's own interface decides its address on the air, so a new address on a created
    // interface of the same phy is ignored. A radio not yet on the air needs nothing here, because
    // ensure_on_air() reads the address at that time.
    if (mac && radio.on_air && radio.name == iface->name && *mac != radio.mac) {
        // The interface took another address: its radio follows on the air.
        radio.on_air = false;
        ensure_on_air(radio);
    }
}

void FakeKernel::rtnl_receive() {
    static uint8_t buffer[65536];
    for (;;) {
        ssize_t length = recv(m_rtnl, buffer, sizeof buffer, 0);
        if (length < 0) return;
        size_t offset = 0;
        while (size_t(length) - offset >= NLMSG_HDRLEN) {
            nlmsghdr header;
            memcpy(&header, buffer + offset, sizeof header);
            // A length below the header's size would move the offset too little, or not at all for
            // 0, and one beyond the rest would read past the datagram. Either one ends the work on
            // this datagram.
            if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > size_t(length) - offset) break;
            if ((header.nlmsg_type == RTM_NEWLINK || header.nlmsg_type == RTM_DELLINK) &&
                header.nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
                ifinfomsg link;
                memcpy(&link, buffer + offset + NLMSG_HDRLEN, sizeof link);
                const size_t start = NLMSG_LENGTH(sizeof(ifinfomsg));
                NlAttrs attrs(buffer + offset + NLMSG_ALIGN(start), header.nlmsg_len - NLMSG_ALIGN(start));
                MacAddress mac{};
                NlAttr address = attrs.get(IFLA_ADDRESS);
                // Only a six-byte hardware address is passed on. For other lengths, or when the
                // attribute is absent, link_changed() gets nullptr and leaves the radio's address
                // as it is.
                const bool has_mac = address.length == 6;
                if (has_mac) memcpy(mac.data(), address.data, 6);
                link_changed(link.ifi_index, attrs.get(IFLA_IFNAME).string(), has_mac ? &mac : nullptr,
                             header.nlmsg_type == RTM_DELLINK);
            }
            offset += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

// Does nothing for a radio already on the air. If the address cannot be read or the air refuses
// the registration, on_air stays false and the next call tries again. The address is stored only
// after the air's "OK", so mac holds what was registered.
void FakeKernel::ensure_on_air(FakeRadio& radio) {
    if (radio.on_air) return;
    MacAddress mac{};
    if (!read_address(radio.name, &mac)) return;
    const std::string listener = std::string(FAKE_KERNEL_LISTENER) + radio.name;
    if (m_control.handle("radio " + radio.name + " " + mac_text(mac) + " " + std::to_string(DEFAULT_FREQ),
                         listener) != "OK")
        return;
    m_control.handle("listen " + radio.name, listener);
    radio.mac = mac;
    radio.on_air = true;
}

// Only the exact answer "acked" counts as success; a refused command and a frame nobody
// acknowledged both give false.
bool FakeKernel::transmit(FakeRadio& radio, const Bytes& frame) {
    return air_command(radio, "tx " + radio.name + " " + hex_text(frame.data(), frame.size())) ==
           "acked";
}

std::string FakeKernel::air_command(FakeRadio& radio, const std::string& command) {
    ensure_on_air(radio);
    return m_control.handle(command, std::string(FAKE_KERNEL_LISTENER) + radio.name);
}

void FakeKernel::put_interface(NlWriter& writer, const FakeInterface& iface) {
    if (iface.ifindex > 0) {
        writer.put_u32(NL80211_ATTR_IFINDEX, uint32_t(iface.ifindex));
        writer.put_string(NL80211_ATTR_IFNAME, iface.name);
    }
    writer.put_u32(NL80211_ATTR_WIPHY, uint32_t(iface.phy));
    writer.put_u64(NL80211_ATTR_WDEV, iface.wdev);
    writer.put_u32(NL80211_ATTR_IFTYPE, iface.iftype);
    MacAddress mac{};
    if (iface.ifindex > 0 ? read_address(iface.name, &mac) : false) {
        writer.put(NL80211_ATTR_MAC, mac.data(), 6);
    } else if (auto radio = m_radios.find(iface.phy); radio != m_radios.end()) {
        // A device without a network interface: the radio's address, locally administered.
        mac = radio->second.mac;
        // Sets the locally administered bit of the first byte, so 00 becomes 02 and the address
        // differs from the interface's own. If the bit was already set, the two are the same.
        mac[0] |= 0x02;
        writer.put(NL80211_ATTR_MAC, mac.data(), 6);
    }
    writer.put_u32(NL80211_ATTR_GENERATION, 1);
}

int FakeKernel::run_ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"ip", "-n", m_device_ns};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_program(all);
}

// --- Timers and the air ------------------------------------------------------------------

int FakeKernel::next_timeout_ms() const {
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [index, radio] : m_radios) {
        if (!radio.ibss_joined) continue;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(radio.next_beacon - now);
        int ms = wait.count() < 0 ? 0 : int(wait.count());
        if (timeout < 0 || ms < timeout) timeout = ms;
    }
    const int ap = m_ap.next_timeout_ms();
    if (ap >= 0 && (timeout < 0 || ap < timeout)) timeout = ap;
    return timeout;
}

void FakeKernel::run_timers() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [index, radio] : m_radios) {
        if (!radio.ibss_joined || radio.next_beacon > now) continue;
        send_beacon(radio);
        // Counted from now and not from the missed deadline: a Beacon due at 100 ms but sent at
        // 130, with an interval of 100, is next due at 230. After a long pause one Beacon goes
        // out, not one for each missed interval.
        radio.next_beacon = now + std::chrono::milliseconds(radio.beacon_interval);
    }
    m_ap.run_timers();
}

// Lines other than "rx" go to the station faces. A received frame must have exactly four words,
// such as "rx 2412 -40 HEX"; it is offered to the access point's faces first and reaches
// deliver_frame() only if they do not take it. Malformed lines and unknown radios are dropped
// silently.
void FakeKernel::air_line(const std::string& name, const std::string& line) {
    std::vector<std::string> w = words(line);
    FakeRadio* receiver = radio(name);
    if (receiver && !w.empty() && w[0] != "rx") station_air_line(*this, *receiver, line);
    if (w.size() != 4 || w[0] != "rx") return;
    int freq = 0, dbm = 0;
    Bytes frame;
    if (!receiver || !parse_int(w[1], &freq) || !parse_int(w[2], &dbm) || !parse_hex(w[3], &frame))
        return;
    if (m_ap.heard(*receiver, freq, dbm, frame)) return;
    deliver_frame(*receiver, freq, dbm, frame);
}

// --- Control commands -----------------------------------------------------------------

bool FakeKernel::control(const std::string& command, std::string* answer) {
    std::vector<std::string> w = words(command);
    if (m_ap.control(w, answer)) return true;
    if (w.empty() ||
        (w[0] != "caps" && w[0] != "fail" && w[0] != "mute" && w[0] != "rfkill" && w[0] != "priv"))
        return false;
    *answer = "FAIL";
    FakeRadio* target = w.size() >= 2 ? radio(w[1]) : nullptr;
    // The radio's driver answers a private command on any of its interfaces (a group
    // interface as well as the radio's own).
    if (!target && w.size() >= 2 && w[0] == "priv")
        for (auto& [wdev, iface] : m_ifaces)
            if (iface.name == w[1] && m_radios.count(iface.phy)) target = &m_radios.at(iface.phy);
    if (!target) return true;
    if (w[0] == "caps") {
        // Starts from the defaults and not from the radio's present profile, so each caps command
        // replaces the earlier ones and "caps wlan0" alone restores the defaults. An unknown word
        // returns before the assignment below and leaves the old profile in force.
        RadioProfile profile;
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "nosplit") profile.split = false;
            else if (w[i] == "connect-only") profile.authenticate = false;
            else if (w[i] == "nojoin") profile.authenticate = profile.connect = false;
            else if (w[i] == "nop2p") profile.p2p = false;
            else if (w[i] == "noplans") profile.plans = false;
            else if (w[i] == "apsme") profile.ap_sme = true;
            else if (w[i] == "radar") profile.radar = true;
            else if (w[i] == "vendor") profile.vendor = true;
            else if (w[i] == "p2pdev") profile.p2p_device = true;
            else if (w[i] == "concurrent") profile.concurrent = true;
            else if (w[i] == "rrm") profile.rrm = true;
            else if (w[i] == "wmmac") profile.wmm_ac = true;
            else if (w[i] == "monitor") profile.probe_client = profile.sk_tx_status = false;
            else return true;
        }
        target->profile = profile;
        *answer = "OK";
        return true;
    }
    if (w[0] == "priv") {
        if (w.size() == 3) *answer = control_reply_priv(*target, w[2]);
        return true;
    }
    // Must come before the general fail branch, which would look "priv" up as an nl80211 command.
    // Here 0 is allowed and ends the failures, while the general branch insists on a negative
    // error.
    if (w[0] == "fail" && w.size() == 4 && w[2] == "priv") {
        int error = 0;
        if (!parse_int(w[3], &error) || error > 0) return true;
        target->priv_error = error;
        *answer = "OK";
        return true;
    }
    if (w[0] == "fail" || w[0] == "mute") {
        int cmd = nl80211_command_number(w.size() >= 3 ? w[2] : "");
        int error = 0, count = 1;
        // The optional count is the fifth word of fail, after the error, and the fourth of mute.
        // "fail wlan0 COMMAND -16 2" has five words, so the count is read from w[4]; with four
        // words it stays 1. A count of 0 cancels an earlier setting.
        size_t count_at = w[0] == "fail" ? 4 : 3;
        if (cmd < 0 || w.size() > count_at + 1) return true;
        if (w[0] == "fail" && (w.size() < 4 || !parse_int(w[3], &error) || error >= 0)) return true;
        if (w.size() == count_at + 1 && (!parse_int(w[count_at], &count) || count < 0)) return true;
        if (w[0] == "fail")
            target->failures[uint8_t(cmd)] = {error, count};
        else
            target->muted[uint8_t(cmd)] = count;
        *answer = "OK";
        return true;
    }
    // Only rfkill is left at this point, and it takes exactly one word after the radio.
    if (w.size() != 3 || (w[2] != "block" && w[2] != "unblock")) return true;
    *answer = control_reply_rfkill(*target, w[2] == "block");
    return true;
}

// Repeating the present state changes nothing and still answers "OK". Unblocking does not bring
// the interface up again: that is left to whoever uses it.
std::string FakeKernel::control_reply_rfkill(FakeRadio& radio, bool block) {
    if (radio.blocked != block) {
        radio.blocked = block;
        // A blocked radio takes its interface down, as the kernel's rfkill does.
        if (block) set_link_up(radio.name, false);
        m_rfkill.set_blocked(radio.index, block);
    }
    return "OK";
}

} // namespace air
