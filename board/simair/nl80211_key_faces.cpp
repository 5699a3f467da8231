// The key and signal faces of simair's nl80211 kernel. NEW_KEY and DEL_KEY report the key
// to the air with `key` (a pairwise key under its peer's address, a group key under the
// broadcast address), on any kind of interface, so that `keys RADIO` compares both sides;
// SET_KEY only picks a default and reports nothing. SET_CQM becomes the air's `watch` of
// the associated access point, whose crossings come back as NOTIFY_CQM; GET_STATION answers
// the signal the air's `level` gives, and GET_SURVEY the noise of the radio's channel.
#include "board/simair/control_words.h"
#include "board/simair/nl80211_station_internal.h"

#include <cerrno>
#include <linux/nl80211.h>

namespace air {

namespace {

constexpr uint8_t MAX_KEY_INDEX = 5; // four group keys, two management group keys
constexpr uint16_t TX_BITRATE_100KBPS = 540;
constexpr int8_t NOISE_DBM = -95; // the air has no noise: a quiet channel's floor

// The peer a key command names: its address for a pairwise key, the broadcast address for a
// group key (no address, or an address with the group key type).
MacAddress key_peer(const NlAttrs& attrs) {
    MacAddress peer;
    if (!attr_mac(attrs, NL80211_ATTR_MAC, &peer) ||
        (attrs.has(NL80211_ATTR_KEY_TYPE) &&
         attrs.get(NL80211_ATTR_KEY_TYPE).u32() == NL80211_KEYTYPE_GROUP))
        return BROADCAST;
    return peer;
}

int report_key(FakeKernel& kernel, const KernelRequest& request, const std::string& alg_and_key) {
    const NlAttrs& attrs = request.message.attrs;
    const uint8_t idx = attrs.get(NL80211_ATTR_KEY_IDX).u8();
    if (idx > MAX_KEY_INDEX) return -EINVAL;
    const std::string answer = kernel.air_command(
        *request.radio, "key " + request.radio->name + " " + mac_text(key_peer(attrs)) + " " +
                            std::to_string(idx) + " " + alg_and_key);
    return answer == OK ? 0 : -EINVAL;
}

} // namespace

int face_new_key(FakeKernel& kernel, const KernelRequest& request) {
    if (!request.radio || !request.iface) return -EINVAL;
    const NlAttrs& attrs = request.message.attrs;
    const NlAttr data = attrs.get(NL80211_ATTR_KEY_DATA);
    if (!data.present() || !attrs.has(NL80211_ATTR_KEY_CIPHER)) return -EINVAL;
    const int alg = key_alg_of_suite(attrs.get(NL80211_ATTR_KEY_CIPHER).u32(), data.length);
    if (alg < 0) return -EINVAL;
    return report_key(kernel, request,
                      std::to_string(alg) + " " + hex_text(data.data, data.length));
}

int face_set_key(FakeKernel&, const KernelRequest& request) {
    if (!request.radio || !request.iface) return -EINVAL;
    const NlAttrs& attrs = request.message.attrs;
    if (!attrs.has(NL80211_ATTR_KEY_IDX) || attrs.get(NL80211_ATTR_KEY_IDX).u8() > MAX_KEY_INDEX)
        return -EINVAL;
    return 0;
}

int face_del_key(FakeKernel& kernel, const KernelRequest& request) {
    if (!request.radio || !request.iface) return -EINVAL;
    return report_key(kernel, request, "0");
}

int face_set_cqm(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    const NlAttrs cqm(request.message.attrs.get(NL80211_ATTR_CQM));
    const NlAttr threshold = cqm.get(NL80211_ATTR_CQM_RSSI_THOLD);
    if (!threshold.present() || threshold.length != 4) return -EINVAL;
    StationState& station = request.radio->station;
    station.cqm_threshold = int32_t(threshold.u32());
    station.cqm_hysteresis = int32_t(cqm.get(NL80211_ATTR_CQM_RSSI_HYST).u32());
    if (station.cqm_threshold > 0 || station.cqm_hysteresis < 0) {
        station.cqm_threshold = 0;
        return -EINVAL;
    }
    apply_cqm(kernel, *request.radio);
    return 0;
}

void apply_cqm(FakeKernel& kernel, FakeRadio& radio) {
    const StationState& station = radio.station;
    if (station.associated && station.cqm_threshold != 0)
        kernel.air_command(radio, "watch " + radio.name + " " + mac_text(station.bssid) + " " +
                                      std::to_string(station.cqm_threshold) + " " +
                                      std::to_string(station.cqm_hysteresis));
    else
        kernel.air_command(radio, "watch " + radio.name + " off");
}

int face_get_station(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    MacAddress peer;
    if (!attr_mac(request.message.attrs, NL80211_ATTR_MAC, &peer)) return -EINVAL;
    if (!radio.station.associated || radio.station.bssid != peer) return -ENOENT;
    int dbm = 0;
    if (!parse_int(kernel.air_command(radio, "level " + radio.name + " " + mac_text(peer)), &dbm))
        return -ENOENT;
    NlWriter reply = kernel.reply_message(request, NL80211_CMD_NEW_STATION);
    reply.put_u32(NL80211_ATTR_IFINDEX, uint32_t(request.iface->ifindex));
    reply.put(NL80211_ATTR_MAC, peer.data(), 6);
    reply.put_u32(NL80211_ATTR_GENERATION, 1);
    size_t info = reply.begin_nest(NL80211_ATTR_STA_INFO);
    reply.put_u8(NL80211_STA_INFO_SIGNAL, uint8_t(int8_t(dbm)));
    reply.put_u8(NL80211_STA_INFO_SIGNAL_AVG, uint8_t(int8_t(dbm)));
    size_t rate = reply.begin_nest(NL80211_STA_INFO_TX_BITRATE);
    reply.put_u16(NL80211_RATE_INFO_BITRATE, TX_BITRATE_100KBPS);
    reply.put_u32(NL80211_RATE_INFO_BITRATE32, TX_BITRATE_100KBPS);
    reply.end_nest(rate);
    reply.end_nest(info);
    request.replies->push_back(reply.finish());
    return 0;
}

int face_get_survey(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    const int freq = kernel.air_freq(*request.radio);
    NlWriter reply = kernel.reply_message(request, NL80211_CMD_NEW_SURVEY_RESULTS);
    reply.put_u32(NL80211_ATTR_IFINDEX, uint32_t(request.iface->ifindex));
    size_t info = reply.begin_nest(NL80211_ATTR_SURVEY_INFO);
    reply.put_u32(NL80211_SURVEY_INFO_FREQUENCY, uint32_t(freq));
    reply.put_u8(NL80211_SURVEY_INFO_NOISE, uint8_t(NOISE_DBM));
    reply.put_flag(NL80211_SURVEY_INFO_IN_USE);
    reply.end_nest(info);
    request.replies->push_back(reply.finish());
    return 0;
}

bool signal_line(FakeKernel& kernel, FakeRadio& radio, const std::vector<std::string>& w) {
    int dbm = 0;
    if (w.size() != 3 || w[0] != "signal-change" || !parse_int(w[1], &dbm) ||
        (w[2] != "above" && w[2] != "below"))
        return false;
    const StationState& station = radio.station;
    if (!station.associated || station.cqm_threshold == 0) return true;
    NlWriter event = station_event(kernel, radio, NL80211_CMD_NOTIFY_CQM);
    event.put(NL80211_ATTR_MAC, station.bssid.data(), 6);
    size_t cqm = event.begin_nest(NL80211_ATTR_CQM);
    event.put_u32(NL80211_ATTR_CQM_RSSI_THRESHOLD_EVENT,
                  w[2] == "above" ? NL80211_CQM_RSSI_THRESHOLD_EVENT_HIGH
                                  : NL80211_CQM_RSSI_THRESHOLD_EVENT_LOW);
    event.put_u32(NL80211_ATTR_CQM_RSSI_LEVEL, uint32_t(dbm));
    event.end_nest(cqm);
    kernel.send_event(&radio, FAKE_GROUP_MLME, event);
    return true;
}

} // namespace air
