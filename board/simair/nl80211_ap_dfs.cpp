// simair's access-point channels: SET_CHANNEL, CHANNEL_SWITCH counted down in the Beacons
// with CH_SWITCH_NOTIFY at its end, RADAR_DETECT with its channel availability check and the
// radar events, and GET_SURVEY over the radio's channels.
#include "board/simair/nl80211_ap_faces.h"

#include "board/simair/fake_kernel.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/nl80211.h>

namespace air {

namespace {

// The survey's noise is a single byte holding a signed dBm value, so -95 travels as 161.
constexpr uint8_t NOISE_DBM = uint8_t(-95);

} // namespace

// Writes the channel attributes shared by the switch and radar events. A center1 of 0 means the
// channel is its own centre, as with 20 MHz widths: 5180 with center1 0 gives a centre of 5180.
// Only the two 20 MHz widths also get the older channel type attribute.
void ApFaces::put_channel(NlWriter& writer, int freq, uint32_t width, uint32_t center1) {
    writer.put_u32(NL80211_ATTR_WIPHY_FREQ, uint32_t(freq));
    writer.put_u32(NL80211_ATTR_CHANNEL_WIDTH, width);
    writer.put_u32(NL80211_ATTR_CENTER_FREQ1, center1 ? center1 : uint32_t(freq));
    if (width == NL80211_CHAN_WIDTH_20_NOHT)
        writer.put_u32(NL80211_ATTR_WIPHY_CHANNEL_TYPE, NL80211_CHAN_NO_HT);
    else if (width == NL80211_CHAN_WIDTH_20)
        writer.put_u32(NL80211_ATTR_WIPHY_CHANNEL_TYPE, NL80211_CHAN_HT20);
}

// Retunes the radio at once, without a countdown or an event, and keeps bss.freq of its started
// access points in step. run_timers compares that value with the radio's frequency to tell whether
// a scan has taken the radio away.
int ApFaces::set_channel(const KernelRequest& request) {
    if (!request.radio || !request.message.attrs.has(NL80211_ATTR_WIPHY_FREQ)) return -EINVAL;
    const int freq = int(request.message.attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    if (channel_of(freq) == 0) return -EINVAL;
    m_kernel.m_air.set_freq(request.radio->name, freq);
    // An access point of the radio goes along.
    for (auto& [wdev, bss] : m_bsses) {
        const FakeInterface* iface = m_kernel.interface_by_wdev(wdev);
        if (bss.started && iface && iface->phy == request.radio->index) bss.freq = freq;
    }
    return 0;
}

// Checks the whole request before touching the access point, so a refused switch leaves the Beacon
// as it was. After that send_beacon counts down and finish_switch moves the radio.
int ApFaces::channel_switch(const KernelRequest& request) {
    ApBssState* bss = bss_of(request);
    if (!bss || !bss->started) return -ENOTCONN;
    if (bss->switching) return -EBUSY;
    const NlAttrs& attrs = request.message.attrs;
    const int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    if (channel_of(freq) == 0 || !attrs.has(NL80211_ATTR_CH_SWITCH_COUNT)) return -EINVAL;
    // A radar channel is accepted only after this radio has finished an availability check on it,
    // which run_timers records in m_available.
    if (radar_cac_ms(freq) > 0 && !m_available[request.radio->index].count(freq)) return -EINVAL;
    const NlAttrs during(attrs.get(NL80211_ATTR_CSA_IES));
    const NlAttr offsets = attrs.get(NL80211_ATTR_CSA_C_OFF_BEACON);
    // At least one offset is required, and each takes two bytes, so an odd length is malformed.
    if (!during.has(NL80211_ATTR_BEACON_TAIL) || offsets.length < 2 || offsets.length % 2) return -EINVAL;
    const uint32_t count = attrs.get(NL80211_ATTR_CH_SWITCH_COUNT).u32();
    const Bytes tail = during.get(NL80211_ATTR_BEACON_TAIL).bytes();
    std::vector<uint16_t> positions;
    for (size_t i = 0; i + 1 < offsets.length; i += 2) {
        // Offsets are little-endian and count from the start of the tail: bytes 05 01 mean 261.
        const uint16_t offset = uint16_t(offsets.data[i] | offsets.data[i + 1] << 8);
        // The tail must already hold the count at each offset, which proves that the offsets point
        // at the counters. As a tail byte is compared, a count above 255 is refused here, so the
        // later cast to uint8_t loses nothing.
        if (offset >= tail.size() || tail[offset] != count) return -EINVAL;
        positions.push_back(offset);
    }
    bss->switching = true;
    bss->switch_count = int(count);
    bss->switch_freq = freq;
    bss->switch_width = attrs.has(NL80211_ATTR_CHANNEL_WIDTH) ? attrs.get(NL80211_ATTR_CHANNEL_WIDTH).u32()
                                                              : uint32_t(NL80211_CHAN_WIDTH_20_NOHT);
    bss->switch_center1 = attrs.get(NL80211_ATTR_CENTER_FREQ1).u32();
    // The head and tail for after the switch are kept aside until finish_switch; those in CSA_IES
    // go on the air now.
    bss->switch_head = attrs.get(NL80211_ATTR_BEACON_HEAD).bytes();
    bss->switch_tail = attrs.get(NL80211_ATTR_BEACON_TAIL).bytes();
    bss->switch_offsets = positions;
    if (during.has(NL80211_ATTR_BEACON_HEAD)) bss->head = during.get(NL80211_ATTR_BEACON_HEAD).bytes();
    bss->tail = tail;
    // With a count of 0 no Beacon announces the switch: the radio moves within this command.
    if (count == 0) finish_switch(*request.radio, *request.iface, *bss);
    return 0;
}

// Called by send_beacon when the countdown reaches 0, or directly by channel_switch. The
// notification is only queued here and goes out with the next flush.
void ApFaces::finish_switch(FakeRadio& radio, FakeInterface& iface, ApBssState& bss) {
    bss.switching = false;
    bss.freq = bss.switch_freq;
    m_kernel.m_air.set_freq(radio.name, bss.switch_freq);
    if (bss.switch_head.size() >= 36) bss.head = bss.switch_head;
    // A new head without a tail clears the tail, as the two describe one Beacon; when neither was
    // given, the present tail stays.
    if (!bss.switch_tail.empty() || !bss.switch_head.empty()) bss.tail = bss.switch_tail;
    NlWriter event = m_kernel.event_message(NL80211_CMD_CH_SWITCH_NOTIFY);
    put_iface(event, radio, iface);
    put_channel(event, bss.switch_freq, bss.switch_width, bss.switch_center1);
    defer(radio, FAKE_GROUP_MLME, event);
}

// Only starts the availability check and returns; run_timers notices its end, marks the channel
// available and sends the CAC_FINISHED event. A radio runs one check at a time, and a channel
// without a check time is refused.
int ApFaces::radar_detect(const KernelRequest& request) {
    if (!request.radio || !request.radio->profile.radar) return -EOPNOTSUPP;
    if (!request.iface) return -EINVAL;
    const int freq = int(request.message.attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    const int cac = radar_cac_ms(freq);
    if (cac == 0) return -EINVAL;
    if (m_cac.count(request.radio->index)) return -EBUSY;
    m_cac[request.radio->index] = {freq, std::chrono::steady_clock::now() + std::chrono::milliseconds(cac)};
    // The check listens on the channel.
    m_kernel.m_air.set_freq(request.radio->name, freq);
    return 0;
}

// Queues a radar event for both the end of a check and a detection. It names an AP or P2P GO
// interface of the radio, started or not, and the last one in map order if there are several;
// without one the event carries the radio's index alone.
void ApFaces::radar_event(FakeRadio& radio, int freq, uint32_t kind) {
    NlWriter event = m_kernel.event_message(NL80211_CMD_RADAR_DETECT);
    FakeInterface* iface = nullptr;
    for (auto& [wdev, candidate] : m_kernel.m_ifaces)
        if (candidate.phy == radio.index && (candidate.iftype == NL80211_IFTYPE_AP ||
                                             candidate.iftype == NL80211_IFTYPE_P2P_GO))
            iface = &candidate;
    if (iface)
        put_iface(event, radio, *iface);
    else
        event.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio.index));
    event.put_u32(NL80211_ATTR_RADAR_EVENT, kind);
    put_channel(event, freq, NL80211_CHAN_WIDTH_20_NOHT, 0);
    defer(radio, FAKE_GROUP_MLME, event);
}

// Adds one reply per channel of the fake radio, with fixed figures: the current channel is marked
// in use and busy for 10 of 100 ms, the others for 0 of 100.
int ApFaces::get_survey(const KernelRequest& request) {
    if (!request.iface || !request.radio) return -EINVAL;
    const int current = m_kernel.m_air.freq_of(request.radio->name);
    for (int freq : fake_channel_freqs()) {
        NlWriter reply = m_kernel.reply_message(request, NL80211_CMD_NEW_SURVEY_RESULTS);
        reply.put_u32(NL80211_ATTR_IFINDEX, uint32_t(request.iface->ifindex));
        size_t info = reply.begin_nest(NL80211_ATTR_SURVEY_INFO);
        reply.put_u32(NL80211_SURVEY_INFO_FREQUENCY, uint32_t(freq));
        reply.put_u8(NL80211_SURVEY_INFO_NOISE, NOISE_DBM);
        if (freq == current) reply.put_flag(NL80211_SURVEY_INFO_IN_USE);
        reply.put_u64(NL80211_SURVEY_INFO_TIME, 100);
        reply.put_u64(NL80211_SURVEY_INFO_TIME_BUSY, freq == current ? 10 : 0);
        reply.end_nest(info);
        request.replies->push_back(reply.finish());
    }
    return 0;
}

} // namespace air
