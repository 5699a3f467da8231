// The nl80211 commands simair's kernel serves itself: interfaces (types, new ones as veth
// pairs into the LAN namespace, a P2P device as a wireless device alone, started and
// stopped), the channel, rates, IBSS with its Beacons, scheduled scans,
// the PMKSA cache, frame registrations with the FRAME events of matching frames, and the
// settings it only takes (rekey offload, WoWLAN, FT elements, traffic streams).
#include "board/simair/fake_kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/ioctl.h>

namespace air {

// Serves nl80211 requests by looking the command up in a table of handlers, which return 0 or a
// negative errno and put reply messages into the request's list. The handlers work on shared
// state: interfaces keyed by wdev, the radios' IBSS and scheduled scan flags, and the list of
// frame registrations. What they set up is used from the air's side, where received frames are
// matched against the registrations and Beacons are built from what the IBSS join stored. Handlers
// generally check a request before changing state, and a type change or deletion also clears what
// depended on the interface.
const FakeKernel::Command FakeKernel::COMMANDS[] = {
    {NL80211_CMD_GET_PROTOCOL_FEATURES, &FakeKernel::get_protocol_features},
    {NL80211_CMD_GET_WIPHY, &FakeKernel::get_wiphy},
    {NL80211_CMD_GET_REG, &FakeKernel::get_reg},
    {NL80211_CMD_REQ_SET_REG, &FakeKernel::req_set_reg},
    {NL80211_CMD_GET_INTERFACE, &FakeKernel::get_interface},
    {NL80211_CMD_SET_INTERFACE, &FakeKernel::set_interface},
    {NL80211_CMD_SET_WIPHY, &FakeKernel::set_wiphy},
    {NL80211_CMD_NEW_INTERFACE, &FakeKernel::new_interface},
    {NL80211_CMD_DEL_INTERFACE, &FakeKernel::del_interface},
    {NL80211_CMD_SET_TX_BITRATE_MASK, &FakeKernel::accept_command},
    {NL80211_CMD_JOIN_IBSS, &FakeKernel::join_ibss},
    {NL80211_CMD_LEAVE_IBSS, &FakeKernel::leave_ibss},
    {NL80211_CMD_START_SCHED_SCAN, &FakeKernel::start_sched_scan},
    {NL80211_CMD_STOP_SCHED_SCAN, &FakeKernel::stop_sched_scan},
    {NL80211_CMD_SET_PMKSA, &FakeKernel::set_pmksa},
    {NL80211_CMD_DEL_PMKSA, &FakeKernel::del_pmksa},
    {NL80211_CMD_FLUSH_PMKSA, &FakeKernel::flush_pmksa},
    {NL80211_CMD_REGISTER_FRAME, &FakeKernel::register_frame},
    {NL80211_CMD_START_P2P_DEVICE, &FakeKernel::start_p2p_device},
    {NL80211_CMD_STOP_P2P_DEVICE, &FakeKernel::stop_p2p_device},
    {NL80211_CMD_SET_REKEY_OFFLOAD, &FakeKernel::accept_command},
    {NL80211_CMD_SET_WOWLAN, &FakeKernel::accept_command},
    {NL80211_CMD_UPDATE_FT_IES, &FakeKernel::accept_command},
    {NL80211_CMD_ADD_TX_TS, &FakeKernel::accept_command},
    {NL80211_CMD_DEL_TX_TS, &FakeKernel::accept_command},
};

// True means the command is in the table, not that it worked: a handler's error goes into result.
// On false, result is left untouched.
bool FakeKernel::run_own_command(const KernelRequest& request, int* result) {
    for (const Command& command : COMMANDS)
        if (command.cmd == request.message.cmd) {
            *result = (this->*command.run)(request);
            return true;
        }
    return false;
}

namespace {

// Keeps the type and subtype bits of the frame control field and drops the version bits and the
// flags in the upper byte: 0x08D0 becomes 0x00D0, an Action frame.
constexpr uint16_t FRAME_TYPE_MASK = 0x00FC;
constexpr uint16_t FRAME_TYPE_ACTION = 0x00D0;
constexpr uint16_t CAPABILITY_IBSS = 0x0002;

// Types not listed are refused, so a new type needs a case here before set_interface or
// new_interface takes it.
bool supports(const RadioProfile& profile, uint32_t iftype) {
    switch (iftype) {
    case NL80211_IFTYPE_STATION:
    case NL80211_IFTYPE_MONITOR: return true;
    case NL80211_IFTYPE_ADHOC: return profile.ibss;
    case NL80211_IFTYPE_AP:
    case NL80211_IFTYPE_AP_VLAN: return profile.ap;
    case NL80211_IFTYPE_P2P_CLIENT:
    case NL80211_IFTYPE_P2P_GO: return profile.p2p;
    case NL80211_IFTYPE_P2P_DEVICE: return profile.p2p && profile.p2p_device;
    default: return false;
    }
}

} // namespace

// Nothing of the request is stored; it only has to name an interface or a radio.
int FakeKernel::accept_command(const KernelRequest& request) {
    return request.iface || request.radio ? 0 : -EINVAL;
}

int FakeKernel::get_interface(const KernelRequest& request) {
    const bool dump = request.message.flags & NLM_F_DUMP;
    for (auto& [wdev, iface] : m_ifaces) {
        // A named interface is answered alone, even in a dump; without one, only a dump gets
        // answers.
        if (request.iface ? &iface != request.iface : !dump) continue;
        NlWriter reply = reply_message(request, NL80211_CMD_NEW_INTERFACE);
        put_interface(reply, iface);
        request.replies->push_back(reply.finish());
    }
    // An empty dump is a valid answer, while a single request that matched nothing is an error.
    return request.replies->empty() && !dump ? -ENODEV : 0;
}

int FakeKernel::set_interface(const KernelRequest& request) {
    if (!request.iface || !request.message.attrs.has(NL80211_ATTR_IFTYPE)) return -EINVAL;
    const uint32_t iftype = request.message.attrs.get(NL80211_ATTR_IFTYPE).u32();
    // The radio is used without a check of its own here, so a request that carries an interface
    // must carry its radio too.
    if (!supports(request.radio->profile, iftype)) return -EOPNOTSUPP;
    // An IBSS does not outlive the type it was joined under. Setting the same type again skips
    // this and the block below, so it disturbs nothing.
    if (request.iface->iftype != iftype && request.radio->ibss_joined) {
        request.radio->ibss_joined = false;
        request.radio->ibss_ssid.clear();
    }
    if (request.iface->iftype != iftype) {
        m_ap.forget(request.iface->wdev);
        // The new type starts without the old one's exchanges, association and keys: a
        // station that became an access point no longer takes Authentication frames as its
        // own station management's answers.
        if (request.radio->on_air) m_control.assoc_face().forget(request.radio->name);
    }
    request.iface->iftype = iftype;
    return 0;
}

int FakeKernel::set_wiphy(const KernelRequest& request) {
    if (!request.radio) return -EINVAL;
    if (request.message.attrs.has(NL80211_ATTR_WIPHY_FREQ)) {
        const int freq = int(request.message.attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
        // channel_of gives 0 for a frequency it has no channel for; that is refused before the air
        // is changed. A request without a frequency succeeds and does nothing.
        if (channel_of(freq) == 0) return -EINVAL;
        m_air.set_freq(request.radio->name, freq);
    }
    return 0;
}

int FakeKernel::new_interface(const KernelRequest& request) {
    const NlAttrs& attrs = request.message.attrs;
    if (!request.radio || !attrs.has(NL80211_ATTR_IFNAME) || !attrs.has(NL80211_ATTR_IFTYPE))
        return -EINVAL;
    const std::string name = attrs.get(NL80211_ATTR_IFNAME).string();
    const uint32_t iftype = attrs.get(NL80211_ATTR_IFTYPE).u32();
    // IFNAMSIZ counts the terminating zero, so a name of exactly that length would be cut short in
    // the ifreq below.
    if (name.empty() || name.size() >= IFNAMSIZ) return -EINVAL;
    if (!supports(request.radio->profile, iftype)) return -EOPNOTSUPP;
    FakeInterface iface;
    iface.name = name;
    iface.phy = request.radio->index;
    iface.iftype = iftype;
    iface.created = true;
    // The radio's index fills the upper 32 bits and a running counter the lower: index 1 and
    // counter 5 give 0x100000005. The counter moves on even if a later step fails, so a number is
    // not handed out twice.
    iface.wdev = (uint64_t(request.radio->index) << 32) | m_next_wdev++;
    // A P2P device has no network interface: it gets no veth pair and no ifindex, and is addressed
    // by its wdev.
    if (iftype != NL80211_IFTYPE_P2P_DEVICE) {
        ifreq probe{};
        snprintf(probe.ifr_name, IFNAMSIZ, "%s", name.c_str());
        // Success here means the name is already taken. The check comes before the pair is made,
        // so nothing has to be undone.
        if (ioctl(m_ioctl, SIOCGIFINDEX, &probe) == 0) return -ENFILE;
        iface.lan_peer = "nlpeer" + std::to_string(m_next_peer++);
        if (run_ip({"link", "add", name, "type", "veth", "peer", "name", iface.lan_peer, "netns",
                    m_lan_ns}) != 0)
            return -ENOBUFS;
        // The same probe, still holding the name, now has to succeed and brings the index of the
        // new interface.
        if (ioctl(m_ioctl, SIOCGIFINDEX, &probe) != 0) return -ENODEV;
        iface.ifindex = probe.ifr_ifindex;
    }
    // From here on the entry in the map is used, since the local copy ends with this call.
    FakeInterface& stored = m_ifaces[iface.wdev] = iface;
    m_ap.interface_made(stored);
    NlWriter reply = reply_message(request, NL80211_CMD_NEW_INTERFACE);
    put_interface(reply, stored);
    request.replies->push_back(reply.finish());
    return 0;
}

int FakeKernel::del_interface(const KernelRequest& request) {
    if (!request.iface) return -EINVAL;
    if (!request.iface->created) return -EOPNOTSUPP; // the radio's own interface stays
    // Deleting one end of a veth pair removes the other, so the peer in the LAN namespace needs no
    // command of its own. A P2P device has nothing to delete.
    if (request.iface->ifindex > 0) run_ip({"link", "del", request.iface->name});
    // Copied first, because request.iface points to the entry that the erase below destroys.
    const uint64_t wdev = request.iface->wdev;
    std::erase_if(m_registrations,
                  [wdev](const FrameRegistration& registration) { return registration.wdev == wdev; });
    m_ap.forget(wdev);
    m_ifaces.erase(wdev);
    return 0;
}

int FakeKernel::start_p2p_device(const KernelRequest& request) {
    if (!request.iface || request.iface->iftype != NL80211_IFTYPE_P2P_DEVICE) return -EOPNOTSUPP;
    // Starting twice is an error, whereas stopping a device that is not running succeeds.
    if (request.iface->p2p_device_started) return -EALREADY;
    request.iface->p2p_device_started = true;
    return 0;
}

int FakeKernel::stop_p2p_device(const KernelRequest& request) {
    if (!request.iface || request.iface->iftype != NL80211_IFTYPE_P2P_DEVICE) return -EOPNOTSUPP;
    request.iface->p2p_device_started = false;
    return 0;
}

int FakeKernel::join_ibss(const KernelRequest& request) {
    const NlAttrs& attrs = request.message.attrs;
    FakeRadio* radio = request.radio;
    // This check and those down to the channel's come before the first change, so a refused join
    // leaves the radio on its old frequency and outside any IBSS.
    if (!request.iface || request.iface->iftype != NL80211_IFTYPE_ADHOC) return -EOPNOTSUPP;
    if (radio->ibss_joined) return -EALREADY;
    const NlAttr ssid = attrs.get(NL80211_ATTR_SSID);
    if (!ssid.present() || ssid.length == 0 || ssid.length > 32) return -EINVAL;
    const int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    if (channel_of(freq) == 0) return -EINVAL;
    m_air.set_freq(radio->name, freq);
    radio->ibss_ssid = ssid.bytes();
    if (attrs.get(NL80211_ATTR_MAC).length == 6) {
        memcpy(radio->ibss_bssid.data(), attrs.get(NL80211_ATTR_MAC).data, 6);
    } else {
        // A BSSID of its own: the radio's address, locally administered.
        radio->ibss_bssid = radio->mac;
        // Sets the locally administered bit and clears the group bit; the XOR below makes the
        // BSSID differ from the radio's address even if that was already local. 00:11:22:33:44:55
        // gives 02:11:22:33:44:0f.
        radio->ibss_bssid[0] = uint8_t((radio->ibss_bssid[0] | 0x02) & 0xFE);
        radio->ibss_bssid[5] ^= 0x5A;
    }
    if (attrs.has(NL80211_ATTR_BEACON_INTERVAL))
        radio->beacon_interval = uint16_t(attrs.get(NL80211_ATTR_BEACON_INTERVAL).u32());
    // Without an interval in the request the radio's earlier one stays; 100 replaces only a zero.
    if (radio->beacon_interval == 0) radio->beacon_interval = 100;
    radio->ibss_joined = true;
    // The first Beacon is due at once instead of an interval later.
    radio->next_beacon = std::chrono::steady_clock::now();
    NlWriter event = event_message(NL80211_CMD_JOIN_IBSS);
    event.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio->index));
    event.put_u32(NL80211_ATTR_IFINDEX, uint32_t(request.iface->ifindex));
    event.put(NL80211_ATTR_MAC, radio->ibss_bssid.data(), 6);
    send_event(radio, FAKE_GROUP_MLME, event);
    return 0;
}

int FakeKernel::leave_ibss(const KernelRequest& request) {
    // The BSSID and Beacon interval stay behind: the next join overwrites the BSSID, but takes the
    // interval over if its request has none.
    if (!request.radio || !request.radio->ibss_joined) return -ENOLINK;
    request.radio->ibss_joined = false;
    request.radio->ibss_ssid.clear();
    return 0;
}

int FakeKernel::start_sched_scan(const KernelRequest& request) {
    FakeRadio* radio = request.radio;
    if (!request.iface) return -EINVAL;
    if (radio->sched_scan_running) return -EINPROGRESS;
    const NlAttrs& attrs = request.message.attrs;
    const bool plans = attrs.has(NL80211_ATTR_SCHED_SCAN_PLANS);
    // Equal means both or neither: a request must give either plans or a single interval.
    if (plans == attrs.has(NL80211_ATTR_SCHED_SCAN_INTERVAL)) return -EINVAL;
    if (plans && !radio->profile.plans) return -EINVAL;
    // Starting sets the flag and announces it; no scan is run here. The flag makes a second start
    // fail until stop_sched_scan clears it.
    radio->sched_scan_running = true;
    NlWriter event = event_message(NL80211_CMD_START_SCHED_SCAN);
    event.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio->index));
    event.put_u32(NL80211_ATTR_IFINDEX, uint32_t(request.iface->ifindex));
    send_event(radio, FAKE_GROUP_SCAN, event);
    return 0;
}

int FakeKernel::stop_sched_scan(const KernelRequest& request) {
    FakeRadio* radio = request.radio;
    if (!request.iface) return -EINVAL;
    // Stopping what does not run is an error and sends no event.
    if (!radio->sched_scan_running) return -ENOENT;
    radio->sched_scan_running = false;
    NlWriter event = event_message(NL80211_CMD_SCHED_SCAN_STOPPED);
    event.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio->index));
    event.put_u32(NL80211_ATTR_IFINDEX, uint32_t(request.iface->ifindex));
    send_event(radio, FAKE_GROUP_SCAN, event);
    return 0;
}

namespace {

// A PMKSA entry: the BSSID then the PMKID; false when the request lacks either.
bool pmksa_entry(const NlAttrs& attrs, PmksaEntry* entry) {
    const NlAttr bssid = attrs.get(NL80211_ATTR_MAC);
    const NlAttr pmkid = attrs.get(NL80211_ATTR_PMKID);
    // The exact lengths matter, as the copies below take 6 and 16 bytes whatever the attributes
    // hold. The entry is then 22 bytes, with the PMKID from offset 6.
    if (bssid.length != 6 || pmkid.length != 16) return false;
    memcpy(entry->data(), bssid.data, 6);
    memcpy(entry->data() + 6, pmkid.data, 16);
    return true;
}

} // namespace

int FakeKernel::set_pmksa(const KernelRequest& request) {
    PmksaEntry entry;
    if (!request.iface || !pmksa_entry(request.message.attrs, &entry)) return -EINVAL;
    // The whole entry is the key, so a new PMKID for a known BSSID is added beside the old one and
    // does not replace it.
    request.iface->pmksa.insert(entry);
    return 0;
}

int FakeKernel::del_pmksa(const KernelRequest& request) {
    PmksaEntry entry;
    if (!request.iface || !pmksa_entry(request.message.attrs, &entry)) return -EINVAL;
    // Both BSSID and PMKID must match; the right BSSID with another PMKID gives -ENOENT.
    return request.iface->pmksa.erase(entry) ? 0 : -ENOENT;
}

int FakeKernel::flush_pmksa(const KernelRequest& request) {
    if (!request.iface) return -EINVAL;
    request.iface->pmksa.clear();
    return 0;
}

int FakeKernel::register_frame(const KernelRequest& request) {
    if (!request.iface) return -EINVAL;
    const NlAttrs& attrs = request.message.attrs;
    if (!attrs.has(NL80211_ATTR_FRAME_MATCH)) return -EINVAL;
    FrameRegistration registration;
    registration.port = request.port;
    registration.wdev = request.iface->wdev;
    registration.type = attrs.has(NL80211_ATTR_FRAME_TYPE) ? attrs.get(NL80211_ATTR_FRAME_TYPE).u16()
                                                            : FRAME_TYPE_ACTION;
    // Only management frames can be registered, whose two type bits (0x000C) are zero: 0x0040
    // passes, 0x0088 (QoS data) does not, nor does a value with flag or version bits.
    if ((registration.type & ~FRAME_TYPE_MASK) != 0 || (registration.type & 0x000C) != 0)
        return -EINVAL;
    registration.match = attrs.get(NL80211_ATTR_FRAME_MATCH).bytes();
    for (size_t i = 0; i < m_registrations.size(); ++i) {
        const FrameRegistration& other = m_registrations[i];
        if (other.wdev != registration.wdev || other.type != registration.type) continue;
        // Two registrations whose matches overlap would both claim the same frames, unless the
        // other's socket is gone (the kernel drops a socket's registrations when it closes).
        size_t common = std::min(other.match.size(), registration.match.size());
        // Only the shorter length is compared, so 04 overlaps 04 09 but not 05. An empty match
        // overlaps every registration of that type on the interface.
        if (!std::equal(other.match.begin(), other.match.begin() + long(common),
                        registration.match.begin()))
            continue;
        if (port_alive(other.port)) return -EALREADY;
        forget_port(other.port);
        // Dropping the port changes the list being walked, so the search starts over: the loop's
        // increment wraps this value to 0. It relies on forget_port removing the registration, or
        // the same one would be found again.
        i = size_t(-1);
    }
    m_registrations.push_back(registration);
    return 0;
}

// Hands a received management frame to the first registration that fits and stops there.
// Registrations on one interface cannot overlap, but two interfaces of the same radio may both
// fit, and then the earlier registration gets the frame.
void FakeKernel::deliver_frame(FakeRadio& radio, int freq, int dbm, const Bytes& frame) {
    if (frame.size() < MGMT_HEADER) return;
    // The frame control field is little-endian: a Beacon's 80 00 reads as 0x0080.
    const uint16_t type = uint16_t(frame[0] | (frame[1] << 8)) & FRAME_TYPE_MASK;
    for (const FrameRegistration& registration : m_registrations) {
        FakeInterface* iface = interface_by_wdev(registration.wdev);
        if (!iface || iface->phy != radio.index || registration.type != type) continue;
        const size_t body = frame.size() - MGMT_HEADER;
        // The match is a prefix of the body after the header. The size test must come first, as
        // std::equal would otherwise read past a short frame.
        if (registration.match.size() > body ||
            !std::equal(registration.match.begin(), registration.match.end(),
                        frame.begin() + MGMT_HEADER))
            continue;
        NlWriter event = event_message(NL80211_CMD_FRAME);
        event.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio.index));
        if (iface->ifindex > 0) event.put_u32(NL80211_ATTR_IFINDEX, uint32_t(iface->ifindex));
        event.put_u64(NL80211_ATTR_WDEV, iface->wdev);
        event.put_u32(NL80211_ATTR_WIPHY_FREQ, uint32_t(freq));
        // A negative level travels as its two's complement: -50 becomes 0xFFFFFFCE.
        event.put_u32(NL80211_ATTR_RX_SIGNAL_DBM, uint32_t(dbm));
        event.put_bytes(NL80211_ATTR_FRAME, frame);
        const Bytes& message = event.finish();
        auto muted = radio.muted.find(NL80211_CMD_FRAME);
        // The count is used up only by frames that fitted a registration. A muted frame is lost
        // altogether and not offered to a later registration.
        if (muted != radio.muted.end() && muted->second > 0) {
            --muted->second;
            return;
        }
        send_to(registration.port, message);
        return;
    }
}

void FakeKernel::send_beacon(FakeRadio& radio) {
    // Read anew for each Beacon, so the channel announced below follows a set_wiphy made after the
    // join.
    const int freq = m_air.freq_of(radio.name);
    // Frame control, a zero duration and the broadcast destination; the radio's address as sender
    // and the BSSID follow to complete the header.
    Bytes frame = {0x80, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Reserved first: g++ 12 at -O3 takes an insert behind a short new vector for a copy past
    // its end (-Warray-bounds).
    frame.reserve(64);
    frame.insert(frame.end(), radio.mac.begin(), radio.mac.end());
    frame.insert(frame.end(), radio.ibss_bssid.begin(), radio.ibss_bssid.end());
    frame.push_back(0); // sequence control
    frame.push_back(0);
    // The timestamp is the steady clock's time in microseconds, not the time since the join, and
    // goes out lowest byte first.
    const uint64_t tsf = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    for (int i = 0; i < 8; ++i)
        frame.push_back(uint8_t(tsf >> (8 * i)));
    frame.push_back(uint8_t(radio.beacon_interval));
    frame.push_back(uint8_t(radio.beacon_interval >> 8));
    frame.push_back(uint8_t(CAPABILITY_IBSS));
    frame.push_back(uint8_t(CAPABILITY_IBSS >> 8));
    frame.push_back(0); // SSID
    // One byte is enough, since join_ibss takes no SSID longer than 32 bytes.
    frame.push_back(uint8_t(radio.ibss_ssid.size()));
    frame.insert(frame.end(), radio.ibss_ssid.begin(), radio.ibss_ssid.end());
    // The second byte is the element's length, 8 for the values after it, and has to change with
    // their number.
    const uint8_t rates[] = {0x01, 0x08, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};
    frame.insert(frame.end(), rates, rates + sizeof rates);
    frame.push_back(3); // DS Parameter Set
    frame.push_back(1);
    frame.push_back(uint8_t(channel_of(freq)));
    frame.push_back(6); // IBSS Parameter Set: ATIM window 0
    frame.push_back(2);
    frame.push_back(0);
    frame.push_back(0);
    transmit(radio, frame);
}

} // namespace air
