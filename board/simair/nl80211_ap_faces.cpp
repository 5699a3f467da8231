// simair's access point: which commands are served here, starting, updating and stopping the
// access point with its Beacons, its stations, the settings it only takes, deferred events
// and the control commands. Frames are in nl80211_ap_frames.cpp, channels and radar in
// nl80211_ap_dfs.cpp.
#include "board/simair/nl80211_ap_faces.h"

#include "board/simair/air_control.h"
#include "board/simair/control_words.h"
#include "board/simair/data_gate.h"
#include "board/simair/fake_kernel.h"
#include "board/simair/private_elements.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/nl80211.h>

namespace air {

// Each row holds a command, its handler and whether it is served only on an AP or P2P GO
// interface. serves and run both search this table, so a new command needs just a row here.
const ApFaces::Command ApFaces::COMMANDS[] = {
    {NL80211_CMD_START_AP, &ApFaces::start_ap, false},
    {NL80211_CMD_SET_BEACON, &ApFaces::set_beacon, false},
    {NL80211_CMD_STOP_AP, &ApFaces::stop_ap, false},
    {NL80211_CMD_NEW_STATION, &ApFaces::new_station, true},
    {NL80211_CMD_SET_STATION, &ApFaces::set_station, true},
    {NL80211_CMD_DEL_STATION, &ApFaces::del_station, true},
    {NL80211_CMD_GET_STATION, &ApFaces::get_station, true},
    {NL80211_CMD_SET_BSS, &ApFaces::accept, true},
    {NL80211_CMD_SET_CHANNEL, &ApFaces::set_channel, false},
    {NL80211_CMD_SET_QOS_MAP, &ApFaces::accept, true},
    {NL80211_CMD_SET_POWER_SAVE, &ApFaces::set_power_save, false},
    {NL80211_CMD_SET_MAC_ACL, &ApFaces::set_mac_acl, true},
    {NL80211_CMD_FRAME, &ApFaces::frame, false},
    {NL80211_CMD_FRAME_WAIT_CANCEL, &ApFaces::frame_wait_cancel, false},
    {NL80211_CMD_REMAIN_ON_CHANNEL, &ApFaces::remain_on_channel, false},
    {NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL, &ApFaces::cancel_remain_on_channel, false},
    {NL80211_CMD_REGISTER_BEACONS, &ApFaces::register_beacons, false},
    {NL80211_CMD_UNEXPECTED_FRAME, &ApFaces::unexpected_frame, false},
    {NL80211_CMD_PROBE_CLIENT, &ApFaces::probe_client, false},
    {NL80211_CMD_CHANNEL_SWITCH, &ApFaces::channel_switch, false},
    {NL80211_CMD_GET_SURVEY, &ApFaces::get_survey, false},
    {NL80211_CMD_RADAR_DETECT, &ApFaces::radar_detect, false},
    {NL80211_CMD_VENDOR, &ApFaces::vendor, false},
};

namespace {

constexpr uint8_t ELEMENT_TIM = 5;

bool is_ap_type(uint32_t iftype) {
    return iftype == NL80211_IFTYPE_AP || iftype == NL80211_IFTYPE_P2P_GO;
}

// Takes only an attribute of exactly 6 bytes; otherwise returns false and leaves mac as it was.
bool read_mac(const NlAttrs& attrs, MacAddress* mac) {
    const NlAttr attr = attrs.get(NL80211_ATTR_MAC);
    if (attr.length != 6) return false;
    std::copy(attr.data, attr.data + 6, mac->begin());
    return true;
}

} // namespace

// A command marked ap_only is claimed only when the interface is of an AP type. The others are
// claimed for any interface, even none, so their handlers check the interface or radio themselves.
bool ApFaces::serves(uint8_t cmd, const FakeInterface* iface) const {
    for (const Command& command : COMMANDS)
        if (command.cmd == cmd) return !command.ap_only || (iface && is_ap_type(iface->iftype));
    return false;
}

// Does not look at ap_only again; the handlers of those rows reject other interfaces through
// bss_of.
int ApFaces::run(const KernelRequest& request) {
    for (const Command& command : COMMANDS)
        if (command.cmd == request.message.cmd) return (this->*command.run)(request);
    return -EOPNOTSUPP;
}

// Creates the entry on first use, so an AP interface has a state before START_AP and after
// STOP_AP. A non-null result therefore doesn't mean a running access point: callers that need one
// must test started too.
ApBssState* ApFaces::bss_of(const KernelRequest& request) {
    if (!request.iface || !is_ap_type(request.iface->iftype)) return nullptr;
    return &m_bsses[request.iface->wdev];
}

// Looks up with find rather than bss_of's operator[], so asking creates no entry. Returns null
// unless a started access point is on the radio.
FakeInterface* ApFaces::ap_interface(const FakeRadio& radio) {
    for (auto& [wdev, iface] : m_kernel.m_ifaces) {
        if (iface.phy != radio.index || !is_ap_type(iface.iftype)) continue;
        auto bss = m_bsses.find(wdev);
        if (bss != m_bsses.end() && bss->second.started) return &iface;
    }
    return nullptr;
}

// Drops what is kept here for an interface that goes away. It has to run while the kernel can
// still find the interface by its wdev, or the stations' associations would not be ended.
void ApFaces::forget(uint64_t wdev) {
    auto bss = m_bsses.find(wdev);
    FakeInterface* iface = m_kernel.interface_by_wdev(wdev);
    // The stations of an access point that goes are gone with it.
    if (bss != m_bsses.end() && bss->second.started && iface)
        m_kernel.m_control.assoc_face().end_bss(m_kernel.m_radios[iface->phy].mac);
    m_bsses.erase(wdev);
    drop_monitor(wdev);
    // A remain-on-channel period of the interface ends with it: the radio comes back and
    // CANCEL_REMAIN_ON_CHANNEL goes out while the interface can still be named in it.
    for (const auto& [index, period] : m_remain) {
        if (period.wdev != wdev) continue;
        // The index and cookie are copied because both names refer into m_remain, and ending the
        // period removes its entry before they are last needed.
        const int radio = index;
        const uint64_t cookie = period.cookie;
        auto found = m_kernel.m_radios.find(radio);
        // The face's return calls remain_ended, which reports the end.
        if (found == m_kernel.m_radios.end() ||
            !m_kernel.m_control.offchan_face().cancel(found->second.name))
            remain_ended(radio, cookie);
        break; // one period per radio, and remain_ended changed the map
    }
}

void ApFaces::put_iface(NlWriter& writer, const FakeRadio& radio, const FakeInterface& iface) {
    writer.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio.index));
    // An interface without a positive ifindex is named by its wdev alone.
    if (iface.ifindex > 0) writer.put_u32(NL80211_ATTR_IFINDEX, uint32_t(iface.ifindex));
    writer.put_u64(NL80211_ATTR_WDEV, iface.wdev);
}

// Stores the finished bytes and the radio's index instead of a reference, so the radio may be gone
// by the time flush runs; the event is then dropped.
void ApFaces::defer(FakeRadio& radio, uint32_t group, NlWriter& event) {
    m_deferred.push_back(Deferred{radio.index, group, event.finish()});
}

// A radio of -1 marks the entry as meant for one port, so flush reads group_or_port as a port and
// skips the subscribers and the muting.
void ApFaces::defer_to(uint32_t port, NlWriter& event) {
    m_deferred.push_back(Deferred{-1, port, event.finish()});
}

// Sends the queued events in the order they were deferred.
void ApFaces::flush() {
    // The queue is moved out first, so an event deferred while these are sent can't disturb the
    // loop and waits for the next flush.
    auto deferred = std::move(m_deferred);
    m_deferred.clear();
    for (const Deferred& entry : deferred) {
        if (entry.radio < 0) {
            m_kernel.send_to(entry.group_or_port, entry.message);
            continue;
        }
        auto radio = m_kernel.m_radios.find(entry.radio);
        if (radio == m_kernel.m_radios.end()) continue;
        // send_event takes a writer: the finished bytes go out as they are.
        const uint8_t cmd = entry.message[NLMSG_HDRLEN];
        // The command is the first byte after the 16-byte netlink header. The muted value is the
        // number of events of that command still to be swallowed: with 2, the next two are dropped
        // and the third goes out.
        auto muted = radio->second.muted.find(cmd);
        if (muted != radio->second.muted.end() && muted->second > 0) {
            --muted->second;
            continue;
        }
        // The loop walks a copy of the subscribers, so a change to the set during a send doesn't
        // invalidate it.
        const std::set<uint32_t> ports = m_kernel.m_subscribers[entry.group_or_port];
        for (uint32_t port : ports)
            m_kernel.send_to(port, entry.message);
    }
}

// --- The access point -----------------------------------------------------------------

int ApFaces::start_ap(const KernelRequest& request) {
    // The access point runs on the frequency of the request or, without one, on the channel the
    // radio is already tuned to. Nothing is sent from here: run_timers sends the first Beacon.
    ApBssState* bss = bss_of(request);
    if (!bss) return -EOPNOTSUPP;
    if (bss->started) return -EALREADY;
    const NlAttrs& attrs = request.message.attrs;
    const NlAttr head = attrs.get(NL80211_ATTR_BEACON_HEAD);
    // beacon_frame writes the timestamp into bytes 24 to 31 of the head without checking its
    // length, so a short head has to be refused here and in set_beacon.
    if (head.length < BEACON_FIXED_END || !attrs.has(NL80211_ATTR_BEACON_INTERVAL)) return -EINVAL;
    const uint32_t interval = attrs.get(NL80211_ATTR_BEACON_INTERVAL).u32();
    // The upper limit also keeps the microsecond arithmetic of run_timers and scan_home_ms small:
    // 1024 * 10000 is 10240000, well within 32 bits.
    if (interval < 1 || interval > 10000) return -EINVAL;
    FakeRadio& radio = *request.radio;
    if (attrs.has(NL80211_ATTR_WIPHY_FREQ)) {
        const int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
        if (channel_of(freq) == 0) return -EINVAL;
        m_kernel.m_air.set_freq(radio.name, freq);
    }
    // A radar channel needs its availability check first.
    const int freq = m_kernel.m_air.freq_of(radio.name);
    if (radar_cac_ms(freq) > 0 && !m_available[radio.index].count(freq)) return -EINVAL;
    // Starting from a fresh state drops stations, access list and any switch left from before.
    // Only the port for unexpected frames is carried over, since it can be set apart from
    // START_AP.
    ApBssState fresh;
    fresh.unexpected_port = bss->unexpected_port;
    *bss = fresh;
    bss->head = head.bytes();
    bss->tail = attrs.get(NL80211_ATTR_BEACON_TAIL).bytes();
    bss->ssid = attrs.get(NL80211_ATTR_SSID).bytes();
    bss->probe_resp = attrs.get(NL80211_ATTR_PROBE_RESP).bytes();
    bss->beacon_interval = interval;
    if (attrs.has(NL80211_ATTR_DTIM_PERIOD)) bss->dtim_period = attrs.get(NL80211_ATTR_DTIM_PERIOD).u32();
    // A missing or out-of-range period becomes 1, so it fits its byte in the TIM and
    // beacon_frame's countdown never goes below 0.
    if (bss->dtim_period < 1 || bss->dtim_period > 255) bss->dtim_period = 1;
    if (radio.profile.ap_sme && attrs.has(NL80211_ATTR_INACTIVITY_TIMEOUT))
        bss->inactivity_timeout = attrs.get(NL80211_ATTR_INACTIVITY_TIMEOUT).u16();
    bss->started = true;
    bss->freq = freq;
    // Due at once, so the next run_timers sends the first Beacon.
    bss->next_beacon = std::chrono::steady_clock::now();
    return 0;
}

// Replaces only the parts the request carries. The head is checked before anything is stored, so a
// refused request changes nothing.
int ApFaces::set_beacon(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    if (!bss || !bss->started) return -ENOTCONN;
    const NlAttrs& attrs = request.message.attrs;
    if (attrs.has(NL80211_ATTR_BEACON_HEAD)) {
        const NlAttr head = attrs.get(NL80211_ATTR_BEACON_HEAD);
        if (head.length < BEACON_FIXED_END) return -EINVAL;
        bss->head = head.bytes();
    }
    if (attrs.has(NL80211_ATTR_BEACON_TAIL)) bss->tail = attrs.get(NL80211_ATTR_BEACON_TAIL).bytes();
    if (attrs.has(NL80211_ATTR_PROBE_RESP)) bss->probe_resp = attrs.get(NL80211_ATTR_PROBE_RESP).bytes();
    return 0;
}

// Resets the whole state, stations included, but keeps the port for unexpected frames so that a
// later start still has it. The channels in m_available stay available.
int ApFaces::stop_ap(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    if (!bss || !bss->started) return -ENOENT;
    const uint32_t port = bss->unexpected_port;
    *bss = ApBssState{};
    bss->unexpected_port = port;
    // Its stations' associations end with it, frames or none.
    m_kernel.m_control.assoc_face().end_bss(request.radio->mac);
    return 0;
}

// Assembles head, TIM and tail into one frame. It also changes bss: the switch counters in the
// tail and the DTIM count move on, so it must be called once for each Beacon sent.
Bytes ApFaces::beacon_frame(const FakeRadio& radio, ApBssState& bss) {
    if (bss.switching)
        for (uint16_t offset : bss.switch_offsets)
            if (offset < bss.tail.size()) bss.tail[offset] = uint8_t(bss.switch_count);
    Bytes frame = bss.head;
    const uint64_t tsf = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    // The timestamp follows the 24-byte management header and goes least significant byte first.
    for (size_t i = 0; i < 8; ++i)
        frame[24 + i] = uint8_t(tsf >> (8 * i));
    // The TIM's body is 4 bytes: DTIM count, DTIM period and an empty bitmap, so no station is
    // told of buffered traffic.
    frame.insert(frame.end(), {ELEMENT_TIM, 4, uint8_t(bss.dtim_count), uint8_t(bss.dtim_period), 0, 0});
    // The driver's private Beacon elements stand in for those of the tail.
    const Bytes tail = with_private_elements(bss.tail, radio.wps_p2p_ies, 1);
    frame.insert(frame.end(), tail.begin(), tail.end());
    // Counts down to the DTIM Beacon and wraps: with a period of 3 the Beacons carry 0, 2, 1, 0.
    bss.dtim_count = bss.dtim_count == 0 ? bss.dtim_period - 1 : bss.dtim_count - 1;
    return frame;
}

// The count is lowered after sending, so the first Beacon carries the full count. With a count of
// 3 the Beacons carry 3, 2 and 1, and the switch finishes right after the third.
void ApFaces::send_beacon(FakeRadio& radio, FakeInterface& iface, ApBssState& bss) {
    m_kernel.transmit(radio, beacon_frame(radio, bss));
    if (bss.switching) {
        if (bss.switch_count > 0) --bss.switch_count;
        if (bss.switch_count == 0) finish_switch(radio, iface, bss);
    }
}

// --- Stations ---------------------------------------------------------------------------

void ApFaces::station_update(ApStationEntry& station, const NlAttrs& attrs) {
    // Shared by new_station and set_station: attributes that are absent leave their fields as they
    // are.
    if (attrs.has(NL80211_ATTR_STA_AID)) station.aid = attrs.get(NL80211_ATTR_STA_AID).u16();
    if (attrs.has(NL80211_ATTR_STA_CAPABILITY))
        station.capability = attrs.get(NL80211_ATTR_STA_CAPABILITY).u16();
    if (attrs.has(NL80211_ATTR_STA_LISTEN_INTERVAL))
        station.listen_interval = attrs.get(NL80211_ATTR_STA_LISTEN_INTERVAL).u16();
    const NlAttr flags2 = attrs.get(NL80211_ATTR_STA_FLAGS2);
    if (flags2.length == sizeof(nl80211_sta_flag_update)) {
        nl80211_sta_flag_update update;
        // Copied byte by byte, since the attribute's data need not be aligned for the struct.
        std::copy(flags2.data, flags2.data + sizeof update, reinterpret_cast<uint8_t*>(&update));
        // Only bits in the mask change. Flags 0x22 with mask 0x06 and set 0x04 become 0x24: bit 1
        // is cleared, bit 2 set and bit 5 kept.
        station.flags = (station.flags & ~update.mask) | (update.set & update.mask);
    } else if (attrs.has(NL80211_ATTR_STA_FLAGS)) {
        // The older form: the flags named are set, the others of the table cleared.
        const NlAttrs old(attrs.get(NL80211_ATTR_STA_FLAGS));
        // Authenticated and associated are not in this list, so the older form leaves them as they
        // were.
        for (uint16_t flag : {uint16_t(NL80211_STA_FLAG_AUTHORIZED), uint16_t(NL80211_STA_FLAG_WME),
                              uint16_t(NL80211_STA_FLAG_SHORT_PREAMBLE), uint16_t(NL80211_STA_FLAG_MFP)}) {
            if (old.has(flag))
                station.flags |= 1u << flag;
            else
                station.flags &= ~(1u << flag);
        }
    }
}

// Adds a station from its MAC and AID. A MAC already known gives EEXIST and its entry stays
// untouched; changes go through set_station.
int ApFaces::new_station(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    MacAddress mac;
    if (!bss || !read_mac(request.message.attrs, &mac)) return -EINVAL;
    if (!request.message.attrs.has(NL80211_ATTR_STA_AID)) return -EINVAL;
    if (bss->stations.count(mac)) return -EEXIST;
    ApStationEntry& station = bss->stations[mac];
    station.last_heard = std::chrono::steady_clock::now();
    // Without full client state the kernel takes a new station as authenticated and
    // associated; a driver with it says so in the flags.
    station.flags = 1u << NL80211_STA_FLAG_AUTHENTICATED | 1u << NL80211_STA_FLAG_ASSOCIATED;
    // Runs after the defaults are set, so that a flag mask in the request can clear them again.
    station_update(station, request.message.attrs);
    return 0;
}

int ApFaces::set_station(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    MacAddress mac;
    if (!bss || !read_mac(request.message.attrs, &mac)) return -EINVAL;
    auto station = bss->stations.find(mac);
    if (station == bss->stations.end()) return -ENOENT;
    station_update(station->second, request.message.attrs);
    return 0;
}

// Without a MAC every station is removed and no frame is sent; with one, only that station goes,
// and ENOENT is returned if it isn't known.
int ApFaces::del_station(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    if (!bss) return -EINVAL;
    const NlAttrs& attrs = request.message.attrs;
    MacAddress mac;
    AssocFace& air = m_kernel.m_control.assoc_face();
    if (!attrs.has(NL80211_ATTR_MAC)) {
        bss->stations.clear();
        air.end_bss(request.radio->mac);
        return 0;
    }
    if (!read_mac(attrs, &mac)) return -EINVAL;
    if (!bss->stations.erase(mac)) return -ENOENT;
    // The kernel takes no more frames of the station, whatever the air heard last.
    air.drop_station(request.radio->mac, mac);
    // A device with its own AP SME sends the frame the command names.
    if (attrs.has(NL80211_ATTR_MGMT_SUBTYPE) && request.radio->profile.ap_sme) {
        const uint8_t subtype = attrs.get(NL80211_ATTR_MGMT_SUBTYPE).u8();
        // Reason 2 is used when the command gives none.
        const uint16_t reason =
            attrs.has(NL80211_ATTR_REASON_CODE) ? attrs.get(NL80211_ATTR_REASON_CODE).u16() : 2;
        MacAddress own = request.radio->mac;
        // The subtype sits in the upper four bits of the first byte: 12, a deauthentication, gives
        // 0xC0, and 10, a disassociation, gives 0xA0.
        Bytes frame = {uint8_t(subtype << 4), 0, 0, 0};
        frame.reserve(26); // else g++ 12 -O3 takes the inserts for copies past the end
        frame.insert(frame.end(), mac.begin(), mac.end());
        frame.insert(frame.end(), own.begin(), own.end());
        frame.insert(frame.end(), own.begin(), own.end());
        // Two bytes of sequence control and the reason, low byte first, complete the frame: 4 + 18
        // + 4 = 26 bytes.
        frame.insert(frame.end(), {0, 0, uint8_t(reason), uint8_t(reason >> 8)});
        m_kernel.transmit(*request.radio, frame);
    }
    return 0;
}

// Adds one station's address, idle time and traffic counts to a message the caller has begun and
// will finish.
void ApFaces::station_info(NlWriter& writer, const FakeRadio& radio, const MacAddress& mac,
                           const ApStationEntry& station) {
    writer.put(NL80211_ATTR_MAC, mac.data(), 6);
    writer.put_u32(NL80211_ATTR_GENERATION, 1);
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - station.last_heard);
    // The device's stations send and receive their data on the LAN's link, through the gate,
    // which counts it; the air's frames are management frames only.
    StationCounts counts;
    DataGate* gate = m_kernel.m_control.gate();
    // Stations of other radios, or ones the gate doesn't know, report zeros rather than fail.
    if (radio.name != DEVICE_RADIO || !gate || !gate->station_counts(mac, &counts)) counts = {};
    size_t info = writer.begin_nest(NL80211_ATTR_STA_INFO);
    writer.put_u32(NL80211_STA_INFO_INACTIVE_TIME, uint32_t(idle.count()));
    // The 32-bit counters wrap, while the 64-bit ones below carry the full value: 4294967301 bytes
    // show here as 5.
    writer.put_u32(NL80211_STA_INFO_RX_BYTES, uint32_t(counts.from_station.bytes));
    writer.put_u32(NL80211_STA_INFO_TX_BYTES, uint32_t(counts.to_station.bytes));
    writer.put_u64(NL80211_STA_INFO_RX_BYTES64, counts.from_station.bytes);
    writer.put_u64(NL80211_STA_INFO_TX_BYTES64, counts.to_station.bytes);
    writer.put_u32(NL80211_STA_INFO_RX_PACKETS, uint32_t(counts.from_station.packets));
    writer.put_u32(NL80211_STA_INFO_TX_PACKETS, uint32_t(counts.to_station.packets));
    writer.end_nest(info);
}

// Serves both a request for one station and a dump. A MAC narrows either to that station; without
// one only a dump is accepted.
int ApFaces::get_station(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    if (!bss) return -EINVAL;
    const bool dump = request.message.flags & NLM_F_DUMP;
    MacAddress mac{};
    const bool named = read_mac(request.message.attrs, &mac);
    if (!named && !dump) return -EINVAL;
    for (const auto& [address, station] : bss->stations) {
        if (named && address != mac) continue;
        NlWriter reply = m_kernel.reply_message(request, NL80211_CMD_NEW_STATION);
        put_iface(reply, *request.radio, *request.iface);
        station_info(reply, *request.radio, address, station);
        request.replies->push_back(reply.finish());
    }
    // An empty dump is a success, while a single request without a match is ENOENT. This is judged
    // by the reply list, which must therefore be empty when the handler is called.
    return request.replies->empty() && !dump ? -ENOENT : 0;
}

// --- Settings it takes ----------------------------------------------------------------

int ApFaces::accept(const KernelRequest& request) {
    // Succeeds on an AP interface and stores nothing from the request.
    return bss_of(request) ? 0 : -EOPNOTSUPP;
}

// Checks that the state is one of the two nl80211 knows, off or on, and keeps nothing.
int ApFaces::set_power_save(const KernelRequest& request) {
    if (!request.iface || !request.message.attrs.has(NL80211_ATTR_PS_STATE)) return -EINVAL;
    const uint32_t state = request.message.attrs.get(NL80211_ATTR_PS_STATE).u32();
    return state <= NL80211_PS_ENABLED ? 0 : -EINVAL;
}

int ApFaces::set_mac_acl(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    if (!bss) return -EOPNOTSUPP;
    const NlAttrs& attrs = request.message.attrs;
    if (!attrs.has(NL80211_ATTR_ACL_POLICY) || !attrs.has(NL80211_ATTR_MAC_ADDRS)) return -EINVAL;
    const uint32_t policy = attrs.get(NL80211_ATTR_ACL_POLICY).u32();
    if (policy > NL80211_ACL_POLICY_DENY_UNLESS_LISTED) return -EINVAL;
    // The list is built aside and stored only once every entry has proved to be 6 bytes long, so a
    // bad entry leaves the old policy and list in force. Duplicates collapse in the set.
    std::set<MacAddress> list;
    const NlAttrs addresses(attrs.get(NL80211_ATTR_MAC_ADDRS));
    for (const NlAttr& entry : addresses.all()) {
        if (entry.length != 6) return -EINVAL;
        MacAddress mac;
        std::copy(entry.data, entry.data + 6, mac.begin());
        list.insert(mac);
    }
    bss->acl_policy = policy;
    bss->acl = list;
    return 0;
}

// Only a radio whose profile has vendor commands answers; the ID and subcommand must be present,
// but their values are not looked at.
int ApFaces::vendor(const KernelRequest& request) {
    if (!request.radio || !request.radio->profile.vendor) return -EOPNOTSUPP;
    const NlAttrs& attrs = request.message.attrs;
    if (!attrs.has(NL80211_ATTR_VENDOR_ID) || !attrs.has(NL80211_ATTR_VENDOR_SUBCMD)) return -EINVAL;
    // The radio's vendor command answers its data back.
    NlWriter reply = m_kernel.reply_message(request, NL80211_CMD_VENDOR);
    reply.put_u32(NL80211_ATTR_WIPHY, uint32_t(request.radio->index));
    reply.put_bytes(NL80211_ATTR_VENDOR_DATA, attrs.get(NL80211_ATTR_VENDOR_DATA).bytes());
    request.replies->push_back(reply.finish());
    return 0;
}

// --- Timers and control ---------------------------------------------------------------

int ApFaces::next_timeout_ms() const {
    // Queued events ask for an immediate wake-up, as run_timers is what flushes them. The result
    // is otherwise the wait for the nearest Beacon or availability check in milliseconds, or -1
    // when neither is pending.
    if (!m_deferred.empty()) return 0;
    const auto now = std::chrono::steady_clock::now();
    int timeout = -1;
    auto consider = [&](SteadyTime when) {
        // The cast rounds down, so 2.7 ms becomes 2: the caller may wake a little early, in which
        // case run_timers finds nothing due and the wait is computed again.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(when - now);
        int ms = wait.count() < 0 ? 0 : int(wait.count());
        if (timeout < 0 || ms < timeout) timeout = ms;
    };
    for (const auto& [wdev, bss] : m_bsses)
        if (bss.started) consider(bss.next_beacon);
    for (const auto& [radio, cac] : m_cac)
        consider(cac.second);
    return timeout;
}

// Does everything that is due: finished availability checks first, then Beacons with their switch
// countdown and the removal of idle stations. Events queued earlier are flushed before that, and
// those raised here at the end, which keeps them in order.
void ApFaces::run_timers() {
    flush();
    const auto now = std::chrono::steady_clock::now();
    for (auto cac = m_cac.begin(); cac != m_cac.end();) {
        auto radio = m_kernel.m_radios.find(cac->first);
        if (cac->second.second > now || radio == m_kernel.m_radios.end()) {
            ++cac;
            continue;
        }
        const int freq = cac->second.first;
        // Erasing returns the next entry, which keeps the loop valid; freq was copied out
        // beforehand because the entry is gone now.
        cac = m_cac.erase(cac);
        // From here on start_ap and channel_switch accept this channel on the radio, until the
        // radar control word takes it away again.
        m_available[radio->first].insert(freq);
        radar_event(radio->second, freq, NL80211_RADAR_CAC_FINISHED);
    }
    for (auto& [wdev, bss] : m_bsses) {
        // The next Beacon is timed from now, not from when this one was due, so after a late
        // wake-up missed Beacons are not sent in a burst.
        if (!bss.started || bss.next_beacon > now) continue;
        auto iface = m_kernel.m_ifaces.find(wdev);
        if (iface == m_kernel.m_ifaces.end()) continue;
        FakeRadio& radio = m_kernel.m_radios[iface->second.phy];
        // A Time Unit is 1024 us.
        bss.next_beacon = now + std::chrono::microseconds(1024 * bss.beacon_interval);
        // While a scan has the radio off the channel the Beacon's time passes without it.
        const bool away = m_kernel.m_air.freq_of(radio.name) != bss.freq &&
                          m_kernel.m_control.scan_face().scanning(radio.name);
        // A skipped Beacon also holds back the DTIM count and a running switch countdown, as both
        // move only when a Beacon is built and sent.
        if (!away) send_beacon(radio, iface->second, bss);
        if (bss.inactivity_timeout) drop_idle(radio, iface->second, bss);
    }
    flush();
}

// Gives the time a scan should stay on the home channel between its visits elsewhere, or 0 when
// the radio has no started access point. For an interval of 100 this is (102400 + 999) / 1000 =
// 103, plus 1, so 104 ms.
int ApFaces::scan_home_ms(const FakeRadio& radio) {
    FakeInterface* iface = ap_interface(radio);
    if (!iface) return 0;
    // One Beacon interval (in Time Units of 1024 us) rounded up, and a millisecond: a Beacon
    // falls due in every stay.
    return int((1024 * m_bsses[iface->wdev].beacon_interval + 999) / 1000) + 1;
}

// Lists the stations of the radio's interfaces one per line as address, AID and flags, such as "1
// auth,assoc" after the address. Flags appear in the order of NAMES, "-" stands for none of them,
// and "none" is the answer when there are no stations.
std::string ApFaces::stations_text(const FakeRadio& radio) {
    static const std::pair<int, const char*> NAMES[] = {
        {NL80211_STA_FLAG_AUTHENTICATED, "auth"}, {NL80211_STA_FLAG_ASSOCIATED, "assoc"},
        {NL80211_STA_FLAG_AUTHORIZED, "authorized"}, {NL80211_STA_FLAG_WME, "wme"},
        {NL80211_STA_FLAG_MFP, "mfp"}};
    std::string text;
    for (const auto& [wdev, bss] : m_bsses) {
        auto iface = m_kernel.m_ifaces.find(wdev);
        if (iface == m_kernel.m_ifaces.end() || iface->second.phy != radio.index) continue;
        for (const auto& [mac, station] : bss.stations) {
            std::string flags;
            for (const auto& [bit, name] : NAMES) {
                if (!(station.flags & (1u << bit))) continue;
                if (!flags.empty()) flags += ','; // apart: g++ 12 -O3 warns falsely on "," + text
                flags += name;
            }
            if (!text.empty()) text += "\n";
            text += mac_text(mac) + " " + std::to_string(station.aid) + " " + (flags.empty() ? "-" : flags);
        }
    }
    return text.empty() ? "none" : text;
}

// Returns false only when the first word isn't one of its own. Once it is, the result is true even
// for a bad request, and the answer stays "FAIL" unless the command succeeds.
bool ApFaces::control(const std::vector<std::string>& words, std::string* answer) {
    if (words.empty() || (words[0] != "stations" && words[0] != "radar")) return false;
    *answer = "FAIL";
    FakeRadio* radio = words.size() >= 2 ? m_kernel.radio(words[1]) : nullptr;
    if (!radio) return true;
    if (words[0] == "stations") {
        if (words.size() == 2) *answer = stations_text(*radio);
        return true;
    }
    int freq = 0;
    if (words.size() != 3 || !parse_int(words[2], &freq) || channel_of(freq) == 0) return true;
    // Simulated radar makes the channel unavailable, so start_ap and channel_switch refuse it
    // until a new check has finished. A running access point isn't stopped here; it only gets the
    // event.
    m_available[radio->index].erase(freq);
    auto cac = m_cac.find(radio->index);
    // A check under way on this channel is dropped, so no CAC_FINISHED follows the detection; one
    // on another channel goes on.
    if (cac != m_cac.end() && cac->second.first == freq) m_cac.erase(cac);
    radar_event(*radio, freq, NL80211_RADAR_DETECTED);
    // Flushed here so that the subscribers are sent the event before the control command returns
    // its "OK".
    flush();
    *answer = "OK";
    return true;
}

} // namespace air
