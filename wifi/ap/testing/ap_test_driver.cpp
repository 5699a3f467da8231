/*
 * Implements a driver operations table that touches no hardware and instead writes down what the
 * access point asks of it. test_driver_ops fills the table, and each operation that needs state
 * gets its Recorder back from the priv pointer. Most operations append their name to calls, copy
 * the arguments worth checking into a list of their own, and return either 0 or a result the test
 * preset in the Recorder. Tests then read those lists directly or through frames_of and count, and
 * clear_calls separates one phase of a test from the next. The mode builders at the end describe
 * radios, which query_hw_modes turns into the allocated arrays a driver would hand over.
 */
#include "wifi/ap/testing/ap_test_driver.h"

#include "wifi/helpers/byte_buffer.h"

#include <cstdlib>
#include <cstring>

namespace ap_test {

namespace {

// The cast is unchecked, so priv must have been stored as a Recorder pointer, as ApHarness does
// with bss->drv_priv.
Recorder* of(void* priv) {
    return static_cast<Recorder*>(priv);
}

// Copies the data, because the caller's buffer may be gone by the time a test looks at the record.
// A null pointer gives an empty record whatever the length says.
Bytes bytes(const uint8_t* data, size_t length) {
    return data ? Bytes(data, data + length) : Bytes{};
}

// Reads exactly six bytes; a null address is recorded as empty.
Bytes addr_of(const uint8_t* addr) {
    return bytes(addr, 6);
}

// The frame is recorded before the preset result is returned, so a send that reports failure still
// shows up in frames.
int mgmt_frame_send(void* priv, const uint8_t* data, size_t length, int noack, unsigned int,
                    const uint16_t* csa_offs, size_t csa_offs_len) {
    Recorder* r = of(priv);
    r->calls.push_back("mgmt_frame_send");
    SentFrame frame{bytes(data, length), noack, {}};
    for (size_t i = 0; i < csa_offs_len; ++i)
        frame.csa_offs.push_back(csa_offs[i]);
    r->frames.push_back(frame);
    return r->frame_send_result;
}

// Each call builds new arrays from the ModeSpec list and keeps no pointer to them, so releasing
// them falls to the receiver. With modes_missing set it returns null and leaves *num_modes and
// *flags unwritten.
HwMode* query_hw_modes(void* priv, uint16_t* num_modes, uint16_t* flags) {
    Recorder* r = of(priv);
    r->calls.push_back("query_hw_modes");
    if (r->modes_missing) return nullptr;
    auto* modes = static_cast<HwMode*>(calloc(r->modes.size(), sizeof(HwMode)));
    for (size_t m = 0; m < r->modes.size(); ++m) {
        const ModeSpec& spec = r->modes[m];
        HwMode& mode = modes[m];
        mode.mode = spec.mode;
        mode.num_channels = int(spec.channels.size());
        // The extra element keeps the request above zero bytes for a mode without channels, where
        // calloc might otherwise return null. The rates below get the same treatment.
        mode.channels = static_cast<HwChannel*>(calloc(spec.channels.size() + 1, sizeof(HwChannel)));
        for (size_t c = 0; c < spec.channels.size(); ++c) {
            const ChannelSpec& chan = spec.channels[c];
            mode.channels[c].chan = uint16_t(chan.chan);
            mode.channels[c].freq = chan.freq;
            mode.channels[c].flag = chan.flag;
            mode.channels[c].max_tx_power = chan.max_tx_power;
            mode.channels[c].dfs_cac_ms = chan.cac_ms;
        }
        mode.num_rates = int(spec.rates.size());
        mode.rates = static_cast<int32_t*>(calloc(spec.rates.size() + 1, sizeof(int32_t)));
        for (size_t i = 0; i < spec.rates.size(); ++i)
            mode.rates[i] = spec.rates[i];
        // Both capability sets are declared known although ModeSpec carries none; fields not
        // assigned in this loop keep the zeros from calloc.
        mode.flags = HW_MODE_HT_INFO_KNOWN | HW_MODE_VHT_INFO_KNOWN;
    }
    *num_modes = uint16_t(r->modes.size());
    *flags = 0;
    return modes;
}

// Only logs the request: r->country stays as the test set it, so country_get does not report the
// code passed here.
int country_set(void* priv, const char* alpha2) {
    Recorder* r = of(priv);
    r->calls.push_back("country_set");
    r->countries_set.push_back(alpha2);
    return r->country_set_result;
}

// The caller must provide three bytes. A two-letter country leaves the third as the terminating
// zero. An empty country means failure, and the buffer is then left alone.
int country_get(void* priv, char* alpha2) {
    Recorder* r = of(priv);
    r->calls.push_back("country_get");
    if (r->country.empty()) return -1;
    memset(alpha2, 0, 3);
    memcpy(alpha2, r->country.data(), r->country.size() < 3 ? r->country.size() : 3);
    return 0;
}

int ap_configure(void* priv, ApParams* params) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_configure");
    ApConfigured record;
    record.head = bytes(params->head, params->head_len);
    record.tail = bytes(params->tail, params->tail_len);
    record.proberesp = bytes(params->proberesp, params->proberesp_len);
    record.hide_ssid = params->hide_ssid;
    record.privacy = params->privacy;
    record.beacon_int = params->beacon_int;
    record.dtim_period = params->dtim_period;
    record.reenable = params->reenable;
    // The frequency is optional in the parameters; 0 in the record means none was given.
    record.freq = params->freq ? params->freq->freq : 0;
    record.short_slot_time = params->short_slot_time;
    record.cts_protect = params->cts_protect;
    r->configured.push_back(record);
    return r->set_ap_result;
}

int ap_acl_set(void* priv, MacAclParams* params) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_acl_set");
    r->acl_policy = params->acl_policy;
    // The list is replaced on each call, so acl shows the latest policy and not a history.
    r->acl.clear();
    for (unsigned int i = 0; i < params->num_mac_acl; ++i)
        r->acl.push_back(addr_of(params->mac_acl[i].addr));
    return 0;
}

int ap_bss_params_set(void* priv, BssSecurityParams* params) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_bss_params_set");
    BssSecurityParams kept = *params;
    // The structure copy is shallow, so the name pointer is cleared rather than kept beyond the
    // caller's lifetime for it.
    kept.ifname = nullptr;
    r->security.push_back(kept);
    return 0;
}

// Counted in closed and not entered in calls, so count() cannot find it.
void ap_iface_close(void* priv) {
    of(priv)->closed++;
}

int ap_privacy_set(void* priv, int enabled) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_privacy_set");
    r->privacy = enabled;
    return 0;
}

int install_key(const char*, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx, int,
                const uint8_t*, size_t, const uint8_t* key, size_t key_len) {
    Recorder* r = of(priv);
    r->calls.push_back("install_key");
    // Removals are folded into the same list as negative numbers: clearing key 0 gives -1 and
    // clearing key 1 gives -2. The offset of one keeps the removal of key 0 distinct from its
    // installation.
    r->keys_set.push_back(alg == KeyAlg::None ? -1 - key_idx : key_idx);
    static const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // A null address and the broadcast address both mean a group key and are stored as an empty
    // address, so tests need to check one form only.
    bool group = !addr || memcmp(addr, broadcast, 6) == 0;
    r->keys.push_back({alg, group ? Bytes() : Bytes(addr, addr + 6), key_idx,
                       key ? Bytes(key, key + key_len) : Bytes()});
    return 0;
}

int ap_eapol_send(void* priv, const uint8_t* addr, const uint8_t* data, size_t length, int encrypt,
                  const uint8_t*, uint32_t) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_eapol_send");
    r->eapol.push_back({Bytes(addr, addr + 6), Bytes(data, data + length), encrypt});
    return 0;
}

int ap_stations_flush(void* priv) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_stations_flush");
    return r->flush_result;
}

// The statistics are filled in even when the preset result reports an error, and the read leaves
// no entry in calls.
int sta_stats_read(void* priv, StaStats* stats, const uint8_t*) {
    Recorder* r = of(priv);
    *stats = r->stats;
    return r->stats_result;
}

int sta_deauth_send(void* priv, const uint8_t*, const uint8_t* addr, uint16_t reason) {
    Recorder* r = of(priv);
    r->calls.push_back("sta_deauth_send");
    r->deauths.push_back({addr_of(addr), reason});
    return 0;
}

int sta_disassoc_send(void* priv, const uint8_t*, const uint8_t* addr, uint16_t reason) {
    Recorder* r = of(priv);
    r->calls.push_back("sta_disassoc_send");
    r->disassocs.push_back({addr_of(addr), reason});
    return 0;
}

int sta_delete(void* priv, const uint8_t* addr) {
    Recorder* r = of(priv);
    r->calls.push_back("sta_delete");
    r->removed.push_back(addr_of(addr));
    return 0;
}

// Returns the number of bytes copied, cut to the buffer length, and adds no terminator: "printsrv"
// into 32 bytes gives 8.
int ap_ssid_get(void* priv, uint8_t* buffer, int length) {
    Recorder* r = of(priv);
    int n = int(r->ssid.size()) < length ? int(r->ssid.size()) : length;
    memcpy(buffer, r->ssid.data(), size_t(n));
    return n;
}

int ap_ssid_set(void* priv, const uint8_t* ssid, int length) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_ssid_set");
    // Overwrites the field ap_ssid_get reads, so a later get returns this name. The explicit
    // length keeps zero bytes inside an SSID.
    r->ssid.assign(reinterpret_cast<const char*>(ssid), size_t(length));
    return 0;
}

int ap_countermeasures_set(void* priv, int enabled) {
    of(priv)->countermeasures = enabled;
    return 0;
}

// Records additions and updates in one list; params->set is kept with each so that a test can tell
// them apart.
int sta_add_or_update(void* priv, StaAddParams* params) {
    Recorder* r = of(priv);
    r->calls.push_back("sta_add_or_update");
    r->added.push_back({addr_of(params->addr), params->aid, params->capability,
                        params->listen_interval, bytes(params->supp_rates, params->supp_rates_len),
                        params->flags, params->set});
    return r->sta_add_result;
}

// Looks the station up by address, so a test can age one station while the others report
// default_inactive.
int sta_inactivity_get(void* priv, const uint8_t* addr) {
    Recorder* r = of(priv);
    auto found = r->inactive.find(addr_of(addr));
    return found != r->inactive.end() ? found->second : r->default_inactive;
}

int ap_channel_set(void* priv, FreqParams* freq) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_channel_set");
    r->channels_set.push_back(*freq);
    return r->channel_set_result;
}

int rts_threshold_set(void* priv, int) {
    Recorder* r = of(priv);
    r->calls.push_back("rts_threshold_set");
    return r->rts_result;
}

int frag_threshold_set(void* priv, int) {
    of(priv)->calls.push_back("frag_threshold_set");
    return 0;
}

// The masks are kept as passed and not applied to any station state; a test checks the request,
// not its effect.
int sta_flags_set(void* priv, const uint8_t* addr, unsigned int total, unsigned int flags_or,
                  unsigned int flags_and) {
    Recorder* r = of(priv);
    r->calls.push_back("sta_flags_set");
    r->flags.push_back({addr_of(addr), total, flags_or, flags_and});
    return 0;
}

int tx_queue_params_set(void* priv, int, int, int, int, int) {
    of(priv)->calls.push_back("tx_queue_params_set");
    return 0;
}

int ap_commit(void* priv) {
    Recorder* r = of(priv);
    r->calls.push_back("ap_commit");
    return r->commit_result;
}

int ap_wps_ies_set(void* priv, const ByteBuffer*, const ByteBuffer*, const ByteBuffer*) {
    of(priv)->calls.push_back("ap_wps_ies_set");
    return 0;
}

int action_frame_send(void* priv, unsigned int freq, unsigned int, const uint8_t* dst,
                      const uint8_t*, const uint8_t* bssid, const uint8_t* data, size_t length,
                      int) {
    Recorder* r = of(priv);
    r->calls.push_back("action_frame_send");
    r->actions.push_back({freq, addr_of(dst), addr_of(bssid), bytes(data, length)});
    return 0;
}

int link_operstate_set(void* priv, int) {
    of(priv)->calls.push_back("link_operstate_set");
    return 0;
}

// Kept apart from frames, so frames_of does not find these. The second field of the record holds
// encrypt here, where mgmt_frame_send puts noack.
int raw_frame_send(void* priv, const uint8_t* data, size_t length, int encrypt) {
    Recorder* r = of(priv);
    r->calls.push_back("raw_frame_send");
    r->raw_frames.push_back({bytes(data, length), encrypt, {}});
    return 0;
}

const char* radio_name_get(void*) {
    return "phy0";
}

int auth_mode_set(void* priv, int) {
    of(priv)->calls.push_back("auth_mode_set");
    return 0;
}

// Of the two addresses only the second is recorded.
void client_poll(void* priv, const uint8_t*, const uint8_t* addr, int) {
    Recorder* r = of(priv);
    r->calls.push_back("client_poll");
    r->polls.push_back(addr_of(addr));
}

int channel_switch_start(void* priv, CsaSettings* settings) {
    Recorder* r = of(priv);
    r->calls.push_back("channel_switch_start");
    // Zeroed first, then filled with copies, since the settings belong to the caller. Of the
    // beacon data used during the switch only the tail is kept.
    CsaRecorded record{};
    record.cs_count = settings->cs_count;
    record.block_tx = settings->block_tx;
    record.freq = settings->freq_params.freq;
    memcpy(record.offset_beacon, settings->counter_offset_beacon, sizeof record.offset_beacon);
    memcpy(record.offset_presp, settings->counter_offset_presp, sizeof record.offset_presp);
    record.csa_tail = bytes(settings->beacon_csa.tail, settings->beacon_csa.tail_len);
    r->switches.push_back(record);
    return r->switch_result;
}

// Nothing here reports that the check has finished; the call just records the channel and returns
// the preset result.
int radar_cac_start(void* priv, FreqParams* freq) {
    Recorder* r = of(priv);
    r->calls.push_back("radar_cac_start");
    r->cac_started.push_back(*freq);
    return r->cac_result;
}

int ap_stop_beaconing(void* priv) {
    of(priv)->calls.push_back("ap_stop_beaconing");
    return 0;
}

int survey_get(void* priv, unsigned int freq) {
    Recorder* r = of(priv);
    r->calls.push_back("survey_get");
    r->surveys.push_back(freq);
    return r->survey_result;
}

// Channels lie 5 MHz apart from 2407, so channel 6 is 2437 MHz; channel 14 is off that grid at
// 2484.
ChannelSpec chan24(int chan) {
    return {chan, chan == 14 ? 2484 : 2407 + 5 * chan, 0, 20, 0};
}

// Channels 52 to 64 and 100 to 140 require radar detection and get a 60000 ms availability check.
// Channel 36 becomes 5180 MHz with no flags and no check, channel 100 becomes 5500 MHz with both.
ChannelSpec chan5(int chan) {
    bool radar = (chan >= 52 && chan <= 64) || (chan >= 100 && chan <= 140);
    return {chan, 5000 + 5 * chan, radar ? (HW_CHANNEL_RADAR | HW_CHANNEL_DFS_USABLE) : 0u, 23,
            radar ? 60000u : 0u};
}

} // namespace

// Rates are in units of 100 kbit/s, so 55 is 5.5 Mbit/s. This is the one mode here that includes
// channel 14.
ModeSpec mode_11b() {
    ModeSpec spec{HwModeType::Ieee80211b, {}, {10, 20, 55, 110}};
    for (int chan = 1; chan <= 14; ++chan)
        spec.channels.push_back(chan24(chan));
    return spec;
}

// The four 802.11b rates come first, followed by the eight OFDM rates from 6 to 54 Mbit/s; the
// list is therefore not in ascending order.
ModeSpec mode_11g() {
    ModeSpec spec{HwModeType::Ieee80211g, {}, {10, 20, 55, 110, 60, 90, 120, 180, 240, 360, 480, 540}};
    for (int chan = 1; chan <= 13; ++chan)
        spec.channels.push_back(chan24(chan));
    return spec;
}

// Three loops are needed because the upper block starts at 149, which steps of 4 from 36 would
// miss: they reach 148 and then 152. Together they give 24 channels.
ModeSpec mode_11a() {
    ModeSpec spec{HwModeType::Ieee80211a, {}, {60, 90, 120, 180, 240, 360, 480, 540}};
    for (int chan = 36; chan <= 64; chan += 4)
        spec.channels.push_back(chan5(chan));
    for (int chan = 100; chan <= 140; chan += 4)
        spec.channels.push_back(chan5(chan));
    for (int chan = 149; chan <= 165; chan += 4)
        spec.channels.push_back(chan5(chan));
    return spec;
}

// Decodes the first frame control byte: bits 2 and 3 are the type, 0 for management, and bits 4 to
// 7 the subtype. A first byte of 0x80 matches subtype 8, while 0x88 is a data frame and is
// skipped. The copies keep sending order, which ApHarness::ack_last relies on when it takes the
// last one as the newest.
std::vector<SentFrame> Recorder::frames_of(int subtype) const {
    std::vector<SentFrame> found;
    for (const SentFrame& frame : frames)
        if (frame.data.size() >= 2 && ((frame.data[0] >> 2) & 3) == 0 &&
            ((frame.data[0] >> 4) & 0xF) == subtype)
            found.push_back(frame);
    return found;
}

// Matches the whole name. Operations that do not log themselves, such as ap_ssid_get,
// sta_stats_read and ap_countermeasures_set, always count as 0.
int Recorder::count(const std::string& call) const {
    int n = 0;
    for (const std::string& name : calls)
        if (name == call) ++n;
    return n;
}

// Forgets recorded traffic between test phases. Preset results, the modes, the SSID and last-value
// fields such as privacy, acl, closed and countermeasures stay as they are.
void Recorder::clear_calls() {
    calls.clear();
    frames.clear();
    raw_frames.clear();
    actions.clear();
    deauths.clear();
    disassocs.clear();
    removed.clear();
    added.clear();
    flags.clear();
    polls.clear();
    configured.clear();
    channels_set.clear();
    cac_started.clear();
    surveys.clear();
    switches.clear();
    countries_set.clear();
    keys_set.clear();
    keys.clear();
    eapol.clear();
}

DriverOps test_driver_ops() {
    // Value-initialised, so an operation not assigned below stays null. The table is returned by
    // value; ApHarness keeps its own copy and points conf->driver at it, so a test can replace
    // single entries there without affecting other harnesses.
    DriverOps ops{};
    ops.name = "aptest";
    ops.description = "access-point test recorder";
    ops.install_key = install_key;
    ops.ap_eapol_send = ap_eapol_send;
    ops.query_hw_modes = query_hw_modes;
    ops.mgmt_frame_send = mgmt_frame_send;
    ops.country_set = country_set;
    ops.country_get = country_get;
    ops.ap_configure = ap_configure;
    ops.ap_acl_set = ap_acl_set;
    ops.ap_bss_params_set = ap_bss_params_set;
    ops.ap_iface_close = ap_iface_close;
    ops.ap_privacy_set = ap_privacy_set;
    ops.ap_stations_flush = ap_stations_flush;
    ops.sta_stats_read = sta_stats_read;
    ops.sta_deauth_send = sta_deauth_send;
    ops.sta_disassoc_send = sta_disassoc_send;
    ops.sta_delete = sta_delete;
    ops.ap_ssid_get = ap_ssid_get;
    ops.ap_ssid_set = ap_ssid_set;
    ops.ap_countermeasures_set = ap_countermeasures_set;
    ops.sta_add_or_update = sta_add_or_update;
    ops.sta_inactivity_get = sta_inactivity_get;
    ops.ap_channel_set = ap_channel_set;
    ops.rts_threshold_set = rts_threshold_set;
    ops.frag_threshold_set = frag_threshold_set;
    ops.sta_flags_set = sta_flags_set;
    ops.tx_queue_params_set = tx_queue_params_set;
    ops.ap_commit = ap_commit;
    ops.ap_wps_ies_set = ap_wps_ies_set;
    ops.action_frame_send = action_frame_send;
    ops.link_operstate_set = link_operstate_set;
    ops.raw_frame_send = raw_frame_send;
    ops.radio_name_get = radio_name_get;
    ops.auth_mode_set = auth_mode_set;
    ops.client_poll = client_poll;
    ops.channel_switch_start = channel_switch_start;
    ops.radar_cac_start = radar_cac_start;
    ops.ap_stop_beaconing = ap_stop_beaconing;
    ops.survey_get = survey_get;
    return ops;
}

} // namespace ap_test
