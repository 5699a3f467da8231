// simair's frame side: FRAME with its cookie and transmit status (off the channel through the
// air's off-channel face), FRAME_WAIT_CANCEL, REMAIN_ON_CHANNEL and its cancel, REGISTER_BEACONS,
// UNEXPECTED_FRAME, PROBE_CLIENT, the frames an access point's radio hears, and a device's own AP
// SME (Probe Requests, open authentication, association) for a radio with `caps ... apsme`.
#include "board/simair/nl80211_ap_faces.h"

#include "board/simair/fake_kernel.h"
#include "board/simair/private_elements.h"

#include <algorithm>
#include <cerrno>
#include <linux/nl80211.h>

namespace air {

namespace {

// Commands and heard frames take two paths through this code. A command handler acts on the air at
// once, pushes its reply with a cookie into the request's replies and queues the outcome with
// defer, so the event follows the answer. A frame from the air enters through heard, which shows
// it to monitors and the Beacon listener first, then to the access point and, where the device has
// its own SME, to own_sme. Off-channel periods live in m_waits and m_remain; the off-channel face
// calls back when one ends, and the cookie tells whether that end still concerns the entry.
constexpr uint8_t TYPE_MGMT = 0;
constexpr uint8_t TYPE_DATA = 2;
constexpr uint8_t SUBTYPE_ASSOC_REQ = 0;
constexpr uint8_t SUBTYPE_ASSOC_RESP = 1;
constexpr uint8_t SUBTYPE_REASSOC_REQ = 2;
constexpr uint8_t SUBTYPE_REASSOC_RESP = 3;
constexpr uint8_t SUBTYPE_PROBE_REQ = 4;
constexpr uint8_t SUBTYPE_PROBE_RESP = 5;
constexpr uint8_t SUBTYPE_BEACON = 8;
constexpr uint8_t SUBTYPE_DISASSOC = 10;
constexpr uint8_t SUBTYPE_AUTH = 11;
constexpr uint8_t SUBTYPE_DEAUTH = 12;
// Status codes go into Authentication answers, reason codes into Deauthentication frames; both are
// 802.11's numbers.
constexpr uint16_t STATUS_UNSPECIFIED = 1;
constexpr uint16_t STATUS_ALG_NOT_SUPPORTED = 13;
constexpr uint16_t REASON_CLASS2_FROM_NONAUTH = 6;
constexpr uint16_t REASON_INACTIVITY = 4;
constexpr uint8_t ELEMENT_SSID = 0;
constexpr uint8_t ELEMENT_RATES = 1;
constexpr uint8_t ELEMENT_EXT_RATES = 50;
// The longest remain-on-channel period and off-channel wait (as the wiphy tells).
constexpr uint32_t MAX_WAIT_MS = 5000;

// Reads the first byte unchecked, so callers test the length before. 0x48 gives (0x48 >> 2) & 3 =
// 2, a data frame.
uint8_t frame_type(const Bytes& frame) {
    return (frame[0] >> 2) & 0x3;
}

// The number has a meaning only together with the type: 4 is a Probe Request among management
// frames but Null among data frames, so callers check the type too.
uint8_t frame_subtype(const Bytes& frame) {
    return frame[0] >> 4;
}

// A management frame header from the access point to the station.
Bytes mgmt_frame(uint8_t subtype, const MacAddress& to, const MacAddress& own) {
    // Version and management type are both 0, so the subtype alone fills the first byte: 12
    // (Deauthentication) becomes 0xC0.
    Bytes frame = {uint8_t(subtype << 4), 0, 0, 0};
    // Reserved first: g++ 12 at -O3 takes an insert behind a short new vector for a copy past
    // its end (-Warray-bounds).
    frame.reserve(24);
    // Receiver, transmitter and BSSID, in that order; the access point is both of the last two.
    // With 4 bytes before and the sequence control after, the header comes to 24 bytes.
    frame.insert(frame.end(), to.begin(), to.end());
    frame.insert(frame.end(), own.begin(), own.end());
    frame.insert(frame.end(), own.begin(), own.end());
    frame.push_back(0);
    frame.push_back(0);
    return frame;
}

// Low byte first, as 802.11 fields are sent: 0xC001 is appended as 01 C0.
void put_le16(Bytes& frame, uint16_t value) {
    frame.push_back(uint8_t(value));
    frame.push_back(uint8_t(value >> 8));
}

// The elements of a list whose id is one of the ids, in order; nothing past a broken one.
Bytes elements_of(const uint8_t* data, size_t length, std::initializer_list<uint8_t> ids) {
    // The kept elements retain their id and length bytes, so a result of 2 bytes is one empty
    // element. In the bytes 0 1 97 1 8 the first element passes (3 <= 5), while the second claims
    // 8 bytes past offset 5 (13 > 5) and ends the walk.
    Bytes out;
    for (size_t at = 0; at + 2 <= length && at + 2 + data[at + 1] <= length; at += 2 + data[at + 1])
        if (std::find(ids.begin(), ids.end(), data[at]) != ids.end())
            out.insert(out.end(), data + at, data + at + 2 + data[at + 1]);
    return out;
}

} // namespace

// The air answers within transmit, so the acknowledgement is already known when the reply is
// written; only the order of the messages makes it look asynchronous.
int ApFaces::frame(const KernelRequest& request) {
    if (!request.iface || !request.radio) return -EINVAL;
    const NlAttrs& attrs = request.message.attrs;
    const Bytes frame = attrs.get(NL80211_ATTR_FRAME).bytes();
    // The length test must stay first, since frame_type reads the first byte.
    if (frame.size() < MGMT_HEADER || frame_type(frame) != TYPE_MGMT) return -EINVAL;
    FakeRadio& radio = *request.radio;
    // Taken from the counter that remain_on_channel and probe_client use as well, so no two
    // operations share a cookie. A request refused further down leaves a gap, which does no harm.
    const uint64_t cookie = m_next_cookie++;
    // Another frequency than the radio's now (its own, or a remain-on-channel period's): the
    // radio goes there for the frame and its wait when the sender allows it. While a scan
    // has a radio that beacons on a visit, its own channel is still its own: the frame waits
    // for its return (the air carries it there).
    bool away = false;
    // Stays 0 without a DURATION: the radio then leaves its channel for the transmission alone.
    uint32_t wait = 0;
    if (attrs.has(NL80211_ATTR_WIPHY_FREQ)) {
        const int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
        // A non-zero home replaces the present frequency in the comparison. With home 2412 and the
        // scan at 2437, a frame for 2412 goes the plain way and one for 2437 needs the off-channel
        // permission.
        const int home = m_kernel.m_control.scan_face().away_from(radio.name);
        if (freq != (home ? home : m_kernel.air_freq(radio))) {
            // Both are needed: the sender's consent for this frame and a radio whose profile can
            // leave its channel.
            if (!attrs.has(NL80211_ATTR_OFFCHANNEL_TX_OK) || !radio.profile.offchannel)
                return -EOPNOTSUPP;
            if (attrs.has(NL80211_ATTR_DURATION)) wait = attrs.get(NL80211_ATTR_DURATION).u32();
            if (wait > MAX_WAIT_MS) return -EINVAL;
            const int index = radio.index;
            // Captures values rather than an iterator, because the entry is made only after the
            // transmission and may be gone by the time this runs. A missing entry is normal: a
            // frame without a wait never gets one.
            auto ended = [this, cookie, index](int) {
                auto waiting = m_waits.find(cookie);
                if (waiting != m_waits.end() && waiting->second == index) m_waits.erase(waiting);
            };
            // Must come before transmit, or the frame would go out on the old channel. A refusal
            // ends the request with nothing sent.
            if (!m_kernel.m_control.offchan_face().remain(
                    radio.name, freq, wait, AirControl::steady_millis(), false, ended))
                return -EINVAL;
            away = true;
        }
    }
    // Done while the radio is on the frame's channel; the return or the wait is settled only
    // afterwards.
    const bool acked = m_kernel.transmit(radio, frame);
    if (away && wait == 0)
        m_kernel.m_control.offchan_face().cancel(radio.name);
    else if (away)
        m_waits[cookie] = radio.index;
    // The sender gets neither cookie nor status; a wait entered above still runs on.
    if (attrs.has(NL80211_ATTR_DONT_WAIT_FOR_ACK)) return 0;
    NlWriter reply = m_kernel.reply_message(request, NL80211_CMD_FRAME);
    reply.put_u64(NL80211_ATTR_COOKIE, cookie);
    request.replies->push_back(reply.finish());
    NlWriter status = m_kernel.event_message(NL80211_CMD_FRAME_TX_STATUS);
    put_iface(status, radio, *request.iface);
    status.put_bytes(NL80211_ATTR_FRAME, frame);
    status.put_u64(NL80211_ATTR_COOKIE, cookie);
    if (acked) status.put_flag(NL80211_ATTR_ACK);
    // Queued rather than sent, so the sender knows the cookie before the status that carries it
    // arrives.
    defer(radio, FAKE_GROUP_MLME, status);
    return 0;
}

int ApFaces::frame_wait_cancel(const KernelRequest& request) {
    if (!request.iface || !request.message.attrs.has(NL80211_ATTR_COOKIE)) return -EINVAL;
    // The wait of an off-channel frame ends: the radio comes back.
    auto waiting = m_waits.find(request.message.attrs.get(NL80211_ATTR_COOKIE).u64());
    // An unknown cookie counts as success, since the wait may have run out by itself before the
    // cancel came.
    if (waiting == m_waits.end()) return 0;
    auto radio = m_kernel.m_radios.find(waiting->second);
    // Erased after its radio was looked up and before the cancel, so that the callback of the
    // ending wait finds nothing left to remove.
    m_waits.erase(waiting);
    if (radio != m_kernel.m_radios.end())
        m_kernel.m_control.offchan_face().cancel(radio->second.name);
    return 0;
}

int ApFaces::remain_on_channel(const KernelRequest& request) {
    const NlAttrs& attrs = request.message.attrs;
    if (!request.iface || !request.radio || !attrs.has(NL80211_ATTR_WIPHY_FREQ) ||
        !attrs.has(NL80211_ATTR_DURATION))
        return -EINVAL;
    FakeRadio& radio = *request.radio;
    const int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    const uint32_t duration = attrs.get(NL80211_ATTR_DURATION).u32();
    // Accepts 1 to 5000 ms; a longer period is refused, not shortened.
    if (duration == 0 || duration > MAX_WAIT_MS) return -EINVAL;
    // A period the air forgot (its radio started again) is over.
    if (m_remain.count(radio.index) && !m_kernel.m_control.offchan_face().away(radio.name))
        m_remain.erase(radio.index);
    // One remain-on-channel period per radio. A frame's wait is kept in m_waits and so does not
    // make the radio busy here.
    if (m_remain.count(radio.index)) return -EBUSY;
    const uint64_t cookie = m_next_cookie++;
    const int index = radio.index;
    // Set before the move: a frame wait it replaces ends meanwhile.
    m_remain[index] = Remain{cookie, request.iface->wdev, freq, duration};
    // The callback holds the radio's index and the cookie, not references, so remain_ended can
    // look up afresh what still exists when the period ends.
    if (!m_kernel.m_control.offchan_face().remain(
            radio.name, freq, duration, AirControl::steady_millis(), false,
            [this, index, cookie](int) { remain_ended(index, cookie); })) {
        // Without this the radio would seem busy to the next request. No end is reported, as the
        // period never began.
        m_remain.erase(index);
        return -EINVAL;
    }
    NlWriter reply = m_kernel.reply_message(request, NL80211_CMD_REMAIN_ON_CHANNEL);
    reply.put_u64(NL80211_ATTR_COOKIE, cookie);
    request.replies->push_back(reply.finish());
    NlWriter event = m_kernel.event_message(NL80211_CMD_REMAIN_ON_CHANNEL);
    put_iface(event, radio, *request.iface);
    event.put_u32(NL80211_ATTR_WIPHY_FREQ, uint32_t(freq));
    event.put_u32(NL80211_ATTR_DURATION, duration);
    event.put_u64(NL80211_ATTR_COOKIE, cookie);
    defer(radio, FAKE_GROUP_MLME, event);
    return 0;
}

int ApFaces::cancel_remain_on_channel(const KernelRequest& request) {
    const NlAttrs& attrs = request.message.attrs;
    if (!request.radio || !attrs.has(NL80211_ATTR_COOKIE)) return -EINVAL;
    auto period = m_remain.find(request.radio->index);
    // Only the period under way can be cancelled; the cookie of an earlier one gets ENOENT and
    // leaves the present one alone.
    if (period == m_remain.end() || period->second.cookie != attrs.get(NL80211_ATTR_COOKIE).u64())
        return -ENOENT;
    // The face's return calls remain_ended, which reports the end.
    if (!m_kernel.m_control.offchan_face().cancel(request.radio->name))
        remain_ended(request.radio->index, period->second.cookie);
    return 0;
}

// Reached from the off-channel face's callback and directly from cancel_remain_on_channel. The
// cookie check lets only the first call for a period report its end, and keeps a late one from
// ending a newer period.
void ApFaces::remain_ended(int index, uint64_t cookie) {
    auto period = m_remain.find(index);
    if (period == m_remain.end() || period->second.cookie != cookie) return;
    // Copied because the erase below invalidates the iterator, while the event still needs the
    // values.
    const Remain ended = period->second;
    m_remain.erase(period);
    auto radio = m_kernel.m_radios.find(index);
    FakeInterface* iface = m_kernel.interface_by_wdev(ended.wdev);
    // The entry is already gone at this point, so the radio is free again even when there is no
    // interface left to name in an event.
    if (radio == m_kernel.m_radios.end() || !iface) return;
    NlWriter event = m_kernel.event_message(NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL);
    put_iface(event, radio->second, *iface);
    event.put_u32(NL80211_ATTR_WIPHY_FREQ, uint32_t(ended.freq));
    event.put_u32(NL80211_ATTR_DURATION, ended.duration);
    event.put_u64(NL80211_ATTR_COOKIE, ended.cookie);
    // Out after the answer of a command that ended it, or with the timers' flush.
    defer(radio->second, FAKE_GROUP_MLME, event);
}

ApFaces::~ApFaces() {
    // The callbacks given to the off-channel face capture this object. A radio can stand in both
    // maps or under several cookies; the set makes one forget for each.
    std::set<int> away;
    for (const auto& period : m_remain)
        away.insert(period.first);
    for (const auto& wait : m_waits)
        away.insert(wait.second);
    for (int index : away) {
        auto radio = m_kernel.m_radios.find(index);
        if (radio != m_kernel.m_radios.end())
            m_kernel.m_control.offchan_face().forget(radio->second.name);
    }
}

int ApFaces::register_beacons(const KernelRequest& request) {
    if (!request.radio) return -EINVAL;
    auto known = m_beacon_ports.find(request.radio->index);
    // One listener per radio: a living other socket keeps its place, while the same socket may
    // register again and a closed one is replaced.
    if (known != m_beacon_ports.end() && known->second != request.port &&
        m_kernel.port_alive(known->second))
        return -EALREADY;
    m_beacon_ports[request.radio->index] = request.port;
    return 0;
}

int ApFaces::unexpected_frame(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    if (!bss) return -EINVAL;
    // The same rule as for Beacons, but held per access point; port 0 means nobody has registered.
    if (bss->unexpected_port && bss->unexpected_port != request.port &&
        m_kernel.port_alive(bss->unexpected_port))
        return -EALREADY;
    bss->unexpected_port = request.port;
    return 0;
}

int ApFaces::probe_client(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    MacAddress mac;
    const NlAttr attr = request.message.attrs.get(NL80211_ATTR_MAC);
    // The length must be exactly 6 before the copy, which fills the whole address.
    if (!bss || !bss->started || attr.length != 6) return -EINVAL;
    std::copy(attr.data, attr.data + 6, mac.begin());
    if (!bss->stations.count(mac)) return -ENOENT;
    FakeRadio& radio = *request.radio;
    // A Null frame from the DS.
    Bytes null = {0x48, 0x02, 0, 0};
    null.reserve(24); // else g++ 12 -O3 takes the inserts for copies past the end
    // Receiver, BSSID, source: in a frame from the DS the last two are both the access point here.
    null.insert(null.end(), mac.begin(), mac.end());
    null.insert(null.end(), radio.mac.begin(), radio.mac.end());
    null.insert(null.end(), radio.mac.begin(), radio.mac.end());
    null.push_back(0);
    null.push_back(0);
    const bool acked = m_kernel.transmit(radio, null);
    // Ties the reply to the event below, which carries the ACK flag only when the station
    // acknowledged the Null frame.
    const uint64_t cookie = m_next_cookie++;
    NlWriter reply = m_kernel.reply_message(request, NL80211_CMD_PROBE_CLIENT);
    reply.put_u64(NL80211_ATTR_COOKIE, cookie);
    request.replies->push_back(reply.finish());
    NlWriter event = m_kernel.event_message(NL80211_CMD_PROBE_CLIENT);
    put_iface(event, radio, *request.iface);
    event.put(NL80211_ATTR_MAC, mac.data(), 6);
    event.put_u64(NL80211_ATTR_COOKIE, cookie);
    if (acked) event.put_flag(NL80211_ATTR_ACK);
    defer(radio, FAKE_GROUP_MLME, event);
    return 0;
}

// Returning false leaves the frame to the caller's other receivers. The steps run from pure
// observers to those that may take the frame, so monitors and the Beacon listener miss nothing.
bool ApFaces::heard(FakeRadio& radio, int freq, int dbm, const Bytes& frame) {
    to_monitors(radio, freq, dbm, frame);
    // Everything below reads header fields at fixed offsets; monitors have had even the shorter
    // frames by now.
    if (frame.size() < MGMT_HEADER) return false;
    auto beacons = m_beacon_ports.find(radio.index);
    if (beacons != m_beacon_ports.end() && frame_type(frame) == TYPE_MGMT &&
        frame_subtype(frame) == SUBTYPE_BEACON) {
        NlWriter event = m_kernel.event_message(NL80211_CMD_FRAME);
        event.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio.index));
        event.put_u32(NL80211_ATTR_WIPHY_FREQ, uint32_t(freq));
        // A negative level travels as two's complement: -30 becomes 0xFFFFFFE2, which the reader
        // turns back into a signed number.
        event.put_u32(NL80211_ATTR_RX_SIGNAL_DBM, uint32_t(dbm));
        event.put_bytes(NL80211_ATTR_FRAME, frame);
        // A full socket loses the Beacon; a closed one its registration.
        if (!m_kernel.send_to(beacons->second, event.finish()) && !m_kernel.port_alive(beacons->second))
            m_beacon_ports.erase(beacons);
    }
    FakeInterface* iface = ap_interface(radio);
    if (!iface) return false;
    ApBssState& bss = m_bsses[iface->wdev];
    // Offset 10 holds the transmitter, offset 4 the receiver.
    const MacAddress sender = address_at(frame, 10);
    auto station = bss.stations.find(sender);
    // Management and data frames alike count as a sign of life; drop_idle measures from this time.
    if (station != bss.stations.end()) station->second.last_heard = std::chrono::steady_clock::now();
    if (frame_type(frame) == TYPE_DATA) {
        // Data of a known station, or data addressed to somebody else, is not this function's
        // business and passes on.
        if (station != bss.stations.end() || address_at(frame, 4) != radio.mac) return false;
        // Without a registered socket the frame is still taken, only unreported: an unknown
        // station's data goes no further.
        if (bss.unexpected_port) {
            NlWriter event = m_kernel.event_message(NL80211_CMD_UNEXPECTED_FRAME);
            put_iface(event, radio, *iface);
            event.put(NL80211_ATTR_MAC, sender.data(), 6);
            m_kernel.send_to(bss.unexpected_port, event.finish());
        }
        return true;
    }
    if (!radio.profile.ap_sme || frame_type(frame) != TYPE_MGMT) return false;
    const bool taken = own_sme(radio, *iface, bss, frame);
    // own_sme only queues its station events, so they are sent here instead of waiting for a later
    // flush.
    flush();
    return taken;
}

// The device's own AP SME: what it answers itself, true for a frame it took.
bool ApFaces::own_sme(FakeRadio& radio, FakeInterface& iface, ApBssState& bss, const Bytes& frame) {
    const MacAddress sender = address_at(frame, 10);
    const uint8_t subtype = frame_subtype(frame);
    const uint8_t* body = frame.data() + MGMT_HEADER;
    // Cannot wrap below zero, because heard has turned away frames shorter than the header.
    const size_t body_length = frame.size() - MGMT_HEADER;
    if (subtype == SUBTYPE_PROBE_REQ) {
        const Bytes ssid = elements_of(body, body_length, {ELEMENT_SSID});
        // elements_of keeps the id and length bytes, so 2 bytes are an SSID element with no name,
        // which asks for every network.
        const bool wildcard = ssid.size() == 2;
        // A request without an SSID element or for another name is taken in silence: no answer,
        // yet nobody else sees it.
        if (ssid.size() < 2 || (!wildcard && Bytes(ssid.begin() + 2, ssid.end()) != bss.ssid)) return true;
        Bytes answer;
        if (!bss.probe_resp.empty() && bss.probe_resp.size() >= MGMT_HEADER) {
            answer = bss.probe_resp;
        } else {
            // Without a template the answer is built from the two Beacon parts, leaving out the
            // TIM that stands between them on the air.
            answer = bss.head;
            const Bytes tail = with_private_elements(bss.tail, radio.wps_p2p_ies, 2);
            answer.insert(answer.end(), tail.begin(), tail.end());
            // Turns the Beacon's first byte into a Probe Response's: 5 << 4 is 0x50.
            answer[0] = uint8_t(SUBTYPE_PROBE_RESP << 4);
        }
        // Overwrites the receiver address, so the answer goes to the asking station alone.
        std::copy(sender.begin(), sender.end(), answer.begin() + 4);
        m_kernel.transmit(radio, answer);
        return true;
    }
    if (subtype == SUBTYPE_AUTH && body_length >= 6) {
        const uint16_t alg = uint16_t(body[0] | body[1] << 8);
        const uint16_t sequence = uint16_t(body[2] | body[3] << 8);
        // Open authentication has two messages; only the first is answered, and others are
        // swallowed.
        if (sequence != 1) return true;
        const bool listed = bss.acl.count(sender) != 0;
        // The policy turns the meaning of the list around: a listed sender is denied under "accept
        // unless listed" and is the only kind admitted otherwise.
        const bool denied = bss.acl_policy == NL80211_ACL_POLICY_ACCEPT_UNLESS_LISTED ? listed : !listed;
        // The algorithm is judged before the access list, so a denied sender asking for another
        // algorithm gets 13, not 1.
        uint16_t status = alg != 0 ? STATUS_ALG_NOT_SUPPORTED : denied ? STATUS_UNSPECIFIED : 0;
        // A station that authenticates again keeps its entry with AID and flags. A new one starts
        // with AID 0, which means not yet associated.
        if (status == 0 && !bss.stations.count(sender)) {
            ApStationEntry& entry = bss.stations[sender];
            entry.flags = 1u << NL80211_STA_FLAG_AUTHENTICATED;
            entry.last_heard = std::chrono::steady_clock::now();
        }
        Bytes answer = mgmt_frame(SUBTYPE_AUTH, sender, radio.mac);
        put_le16(answer, alg);
        put_le16(answer, 2);
        put_le16(answer, status);
        m_kernel.transmit(radio, answer);
        return true;
    }
    if (subtype == SUBTYPE_ASSOC_REQ || subtype == SUBTYPE_REASSOC_REQ) {
        // Capability and listen interval make 4 bytes; a Reassociation Request adds the 6-byte
        // address of the current access point, giving 10. The elements begin after them.
        const size_t fixed = subtype == SUBTYPE_ASSOC_REQ ? 4 : 10;
        if (body_length < fixed) return true;
        auto station = bss.stations.find(sender);
        // No entry means the sender has not passed authentication, so it is told to start over
        // instead of being refused with an association status.
        if (station == bss.stations.end()) {
            Bytes deauth = mgmt_frame(SUBTYPE_DEAUTH, sender, radio.mac);
            put_le16(deauth, REASON_CLASS2_FROM_NONAUTH);
            m_kernel.transmit(radio, deauth);
            return true;
        }
        // An AID once given is kept through later associations.
        if (station->second.aid == 0) {
            std::set<uint16_t> used;
            for (const auto& [mac, other] : bss.stations)
                used.insert(other.aid);
            // The lowest free number: with 0, 1 and 3 in use the station gets 2. The zeros of
            // stations without an AID do not matter, as the search starts at 1.
            uint16_t aid = 1;
            while (used.count(aid))
                ++aid;
            station->second.aid = aid;
        }
        station->second.flags |= 1u << NL80211_STA_FLAG_ASSOCIATED;
        station->second.capability = uint16_t(body[0] | body[1] << 8);
        Bytes answer = mgmt_frame(subtype == SUBTYPE_ASSOC_REQ ? SUBTYPE_ASSOC_RESP : SUBTYPE_REASSOC_RESP,
                                  sender, radio.mac);
        // Bytes 34 and 35 follow the 24-byte header, the 8-byte timestamp and the 2-byte Beacon
        // interval. The fallback 1 is the ESS bit alone.
        const uint16_t capability =
            bss.head.size() >= BEACON_FIXED_END ? uint16_t(bss.head[34] | bss.head[35] << 8) : 1;
        put_le16(answer, capability);
        put_le16(answer, 0);
        // 802.11 sends the AID with its two top bits set: AID 1 goes out as 0xC001.
        put_le16(answer, uint16_t(0xC000 | station->second.aid));
        const Bytes rates =
            elements_of(bss.head.data() + BEACON_FIXED_END, bss.head.size() - BEACON_FIXED_END, {ELEMENT_RATES});
        answer.insert(answer.end(), rates.begin(), rates.end());
        // The Beacon is stored split around its TIM, so these rates are looked for in the tail and
        // the basic list in the head.
        const Bytes ext_rates = elements_of(bss.tail.data(), bss.tail.size(), {ELEMENT_EXT_RATES});
        answer.insert(answer.end(), ext_rates.begin(), ext_rates.end());
        if (auto extra = radio.wps_p2p_ies.find(4); extra != radio.wps_p2p_ies.end())
            answer.insert(answer.end(), extra->second.begin(), extra->second.end());
        m_kernel.transmit(radio, answer);
        NlWriter event = m_kernel.event_message(NL80211_CMD_NEW_STATION);
        put_iface(event, radio, iface);
        event.put(NL80211_ATTR_MAC, sender.data(), 6);
        event.put_u32(NL80211_ATTR_GENERATION, 1);
        // Hands up the request's elements without the fixed fields: of a 60-byte Association
        // Request body, the 56 bytes from offset 4.
        event.put(NL80211_ATTR_IE, body + fixed, body_length - fixed);
        defer(radio, FAKE_GROUP_MLME, event);
        return true;
    }
    // The erase is part of the test, so a frame from a station without an entry reports nothing
    // and falls through as not taken.
    if ((subtype == SUBTYPE_DEAUTH || subtype == SUBTYPE_DISASSOC) && bss.stations.erase(sender)) {
        NlWriter event = m_kernel.event_message(NL80211_CMD_DEL_STATION);
        put_iface(event, radio, iface);
        event.put(NL80211_ATTR_MAC, sender.data(), 6);
        defer(radio, FAKE_GROUP_MLME, event);
        return true;
    }
    return false;
}

void ApFaces::drop_idle(FakeRadio& radio, FakeInterface& iface, ApBssState& bss) {
    // A timeout of 0 would make each station count as idle, so this needs an access point with a
    // real timeout.
    const auto limit = std::chrono::seconds(bss.inactivity_timeout);
    const auto now = std::chrono::steady_clock::now();
    for (auto station = bss.stations.begin(); station != bss.stations.end();) {
        if (now - station->second.last_heard < limit) {
            ++station;
            continue;
        }
        // Copied before the erase, which destroys the key that the Deauthentication and the event
        // still need.
        const MacAddress mac = station->first;
        // erase returns the following entry, which is why the loop header has no step of its own.
        station = bss.stations.erase(station);
        Bytes deauth = mgmt_frame(SUBTYPE_DEAUTH, mac, radio.mac);
        put_le16(deauth, REASON_INACTIVITY);
        m_kernel.transmit(radio, deauth);
        NlWriter event = m_kernel.event_message(NL80211_CMD_DEL_STATION);
        put_iface(event, radio, iface);
        event.put(NL80211_ATTR_MAC, mac.data(), 6);
        // Only queued here; it goes out at the next flush.
        defer(radio, FAKE_GROUP_MLME, event);
    }
}

} // namespace air
