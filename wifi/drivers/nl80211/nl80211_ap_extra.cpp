// Further access-point and Wi-Fi Direct operations of the nl80211 back-end: channel switch
// with its counter checks, radar detection, the survey, the Wi-Fi Direct power-save and
// absence slots, the vendor command, the extended capabilities per interface type, and the
// interface and bridge settings written to procfs and sysfs.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/driver_ap_records.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <netlink/netlink.h>

namespace {

constexpr size_t SETTING_PATH_MAX = 128; // 127 characters and the terminator

// Put in front of the setting paths that setting_path builds. It is one value for the whole
// process, without a lock, so it should be set before the setting functions run.
char sysctl_prefix[64] = "";

// The Beacon data attributes of a channel switch's frames.
void put_beacon_data(nl_msg* msg, const BeaconData* data, bool* ok) {
    // Each part is optional, and a null pointer leaves its attribute out of the message.
    // channel_switch_start uses this twice on one message, at the top level and inside the nest,
    // and checks ok once after the last part.
    if (data->head)
        nl80211_put_or_fail(
            ok, nla_put(msg, NL80211_ATTR_BEACON_HEAD, int(data->head_len), data->head));
    if (data->tail)
        nl80211_put_or_fail(
            ok, nla_put(msg, NL80211_ATTR_BEACON_TAIL, int(data->tail_len), data->tail));
    if (data->beacon_ies)
        nl80211_put_or_fail(
            ok, nla_put(msg, NL80211_ATTR_IE, int(data->beacon_ies_len), data->beacon_ies));
    if (data->proberesp_ies)
        nl80211_put_or_fail(ok, nla_put(msg, NL80211_ATTR_IE_PROBE_RESP,
                                        int(data->proberesp_ies_len), data->proberesp_ies));
    if (data->assocresp_ies)
        nl80211_put_or_fail(ok, nla_put(msg, NL80211_ATTR_IE_ASSOC_RESP,
                                        int(data->assocresp_ies_len), data->assocresp_ies));
    if (data->probe_resp)
        nl80211_put_or_fail(
            ok, nla_put(msg, NL80211_ATTR_PROBE_RESP, int(data->probe_resp_len), data->probe_resp));
}

// Every counter offset lies inside the frame and points at the switch count.
bool counters_match(const uint8_t* frame, size_t length, const uint16_t* offsets, int count,
                    uint8_t cs_count) {
    // The range test comes first, so an offset beyond the frame is refused without reading there.
    // With a switch count of 5, a frame of 60 bytes and the offset 40, frame[40] must hold 5; the
    // offset 60 already fails.
    for (int i = 0; i < count; ++i)
        if (offsets[i] >= length || frame[offsets[i]] != cs_count) return false;
    return true;
}

// The state that survey_handler carries from one message of the dump to the next. A freq of 0
// means every channel is wanted. The list is linked both ways, and keeping its last entry makes
// appending cheap and preserves the order in which the kernel answered.
struct SurveyCollect {
    unsigned freq;
    SurveyEntry* first = nullptr;
    SurveyEntry* last = nullptr;
    bool failed = false;
};

// Runs for the messages of the survey dump and turns each usable one into a list entry. A message
// without survey data or without a frequency is passed over, and NL_SKIP lets the dump carry on
// with the next message.
int survey_handler(nl_msg* msg, void* arg) {
    auto* collect = static_cast<SurveyCollect*>(arg);
    // Built once, on the first call. The types let the parse reject a payload that is too short,
    // which the nla_get calls below do not check for themselves.
    static const struct Policy {
        nla_policy entries[NL80211_SURVEY_INFO_MAX + 1] = {};
        Policy() {
            entries[NL80211_SURVEY_INFO_FREQUENCY].type = NLA_U32;
            entries[NL80211_SURVEY_INFO_NOISE].type = NLA_U8;
            for (int attr : {NL80211_SURVEY_INFO_TIME, NL80211_SURVEY_INFO_TIME_BUSY,
                             NL80211_SURVEY_INFO_TIME_RX, NL80211_SURVEY_INFO_TIME_TX})
                entries[attr].type = NLA_U64;
        }
    } policy;
    nlattr* tb[NL80211_ATTR_MAX + 1];
    nlattr* info[NL80211_SURVEY_INFO_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_SURVEY_INFO] ||
        !nl80211_parse_nested(info, NL80211_SURVEY_INFO_MAX, tb[NL80211_ATTR_SURVEY_INFO],
                              policy.entries) ||
        !info[NL80211_SURVEY_INFO_FREQUENCY])
        return NL_SKIP;
    const unsigned freq = nla_get_u32(info[NL80211_SURVEY_INFO_FREQUENCY]);
    // With a filter of 2412 an entry for 2437 is dropped here, before anything is allocated; with
    // a filter of 0 both are kept.
    if (collect->freq && freq != collect->freq) return NL_SKIP;
    // Zeroed memory matters: filled starts with no bits, so a value the kernel did not report
    // stays 0 and unmarked. survey_free releases the entry with free, so the allocation has to
    // stay calloc or malloc.
    auto* entry = static_cast<SurveyEntry*>(calloc(1, sizeof(SurveyEntry)));
    if (!entry) {
        collect->failed = true;
        return NL_SKIP;
    }
    entry->ifidx = tb[NL80211_ATTR_IFINDEX] ? int(nla_get_u32(tb[NL80211_ATTR_IFINDEX])) : 0;
    entry->freq = freq;
    if (info[NL80211_SURVEY_INFO_NOISE]) {
        // The noise level is a signed dBm value carried in an unsigned byte: 161 becomes -95.
        entry->nf = int8_t(nla_get_u8(info[NL80211_SURVEY_INFO_NOISE]));
        entry->filled |= SURVEY_HAS_NF;
    }
    // Pairs each time attribute with the field it fills and the bit that marks it as present.
    // Through the bit a reader can tell a reported time of 0 from one the driver did not supply. A
    // new time needs a row here and its type in the policy above.
    static const struct {
        int attr;
        uint64_t SurveyEntry::*field;
        uint32_t bit;
    } TIMES[] = {
        {NL80211_SURVEY_INFO_TIME, &SurveyEntry::channel_time, SURVEY_HAS_CHAN_TIME},
        {NL80211_SURVEY_INFO_TIME_BUSY, &SurveyEntry::channel_time_busy, SURVEY_HAS_CHAN_TIME_BUSY},
        {NL80211_SURVEY_INFO_TIME_RX, &SurveyEntry::channel_time_rx, SURVEY_HAS_CHAN_TIME_RX},
        {NL80211_SURVEY_INFO_TIME_TX, &SurveyEntry::channel_time_tx, SURVEY_HAS_CHAN_TIME_TX}};
    for (const auto& time : TIMES)
        if (info[time.attr]) {
            entry->*time.field = nla_get_u64(info[time.attr]);
            entry->filled |= time.bit;
        }
    entry->prev = collect->last;
    if (collect->last)
        collect->last->next = entry;
    else
        collect->first = entry;
    collect->last = entry;
    return NL_SKIP;
}

// The next pointer is read before the entry is freed, since the entry cannot be touched
// afterwards. A null list is accepted and does nothing.
void survey_free(SurveyEntry* entry) {
    while (entry) {
        SurveyEntry* next = entry->next;
        free(entry);
        entry = next;
    }
}

// The vendor reply's data: the payloads of its nested attributes appended to the buffer when
// they fit its free space.
int vendor_reply_handler(nl_msg* msg, void* arg) {
    auto* reply = static_cast<ByteBuffer*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_VENDOR_DATA]) return NL_SKIP;
    nlattr* data = tb[NL80211_ATTR_VENDOR_DATA];
    // The length tested is that of the whole nest, headers and padding included, so it is never
    // less than the payloads copied below. One member of 5 bytes takes 12 in the nest, and 12 free
    // bytes are then asked for although 5 are appended. A reply that does not fit is dropped
    // whole, without changing the command's result. The subtraction relies on used not exceeding
    // capacity.
    if (size_t(nla_len(data)) > reply->capacity - reply->used) return NL_SKIP;
    nlattr* member;
    int remaining;
    nla_for_each_nested(member, data, remaining) {
        bytebuf_put(reply, nla_data(member), size_t(nla_len(member)));
    }
    return NL_SKIP;
}

// Writes "%u\n" into a file: 0, or -1 when it cannot be opened or written.
int write_setting(const char* path, unsigned value) {
    // The "e" opens the file close-on-exec, so a child process does not inherit the descriptor.
    FILE* file = fopen(path, "we");
    if (!file) return -1;
    const bool ok = fprintf(file, "%u\n", value) > 0;
    // The text is buffered, so a value the kernel refuses may show up only when fclose flushes it;
    // both results count. fclose stands first in the condition so that the file is closed even
    // after a failed fprintf.
    return fclose(file) == 0 && ok ? 0 : -1;
}

// The path of a setting behind the test prefix: false when it does not fit 127 characters.
bool setting_path(char* path, const char* format, const char* a, const char* b = nullptr,
                  const char* c = nullptr) {
    // The path is built in two steps, each checked through the length snprintf would have needed,
    // so a cut path is reported and not opened. A prefix of 30 characters with a tail of 100 makes
    // 130 and is refused, though each part fits alone. Formats with fewer than three %s ignore the
    // remaining arguments.
    char tail[SETTING_PATH_MAX];
    int length = snprintf(tail, sizeof tail, format, a, b, c);
    if (length < 0 || size_t(length) >= sizeof tail) return false;
    length = snprintf(path, SETTING_PATH_MAX, "%s%s", sysctl_prefix, tail);
    return length >= 0 && size_t(length) < SETTING_PATH_MAX;
}

// The kind's numeric value is the index, so the order of the table has to follow the enumeration.
// Indexes 4 and 5 both give the Wi-Fi Direct client type, and a value outside 0 to 7 gives -1.
int iftype_of_kind(IfaceKind kind) {
    static const int TYPES[] = {NL80211_IFTYPE_STATION,    NL80211_IFTYPE_AP_VLAN,
                                NL80211_IFTYPE_AP,         NL80211_IFTYPE_P2P_GO,
                                NL80211_IFTYPE_P2P_CLIENT, NL80211_IFTYPE_P2P_CLIENT,
                                NL80211_IFTYPE_P2P_DEVICE, NL80211_IFTYPE_MESH_POINT};
    const int index = int(kind);
    return index >= 0 && index < 8 ? TYPES[index] : -1;
}

} // namespace

// A null prefix clears it. The copy is bounded to the array, and the change affects paths built
// from then on.
void nl80211_sysctl_prefix_set(const char* prefix) {
    os_strcpy_bounded(sysctl_prefix, prefix ? prefix : "", sizeof sysctl_prefix);
}

namespace nl80211_ops {

// Checks everything that can be checked locally before a message is allocated, then describes two
// sets of frames: those for after the switch and those for the countdown. An unsupported driver or
// mode gives -EOPNOTSUPP, bad offsets or frames -EINVAL, and a message that cannot be built
// -ENOBUFS.
int channel_switch_start(void* priv, CsaSettings* settings) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    if (!drv->capa.flags.has(DriverFlag::ApCsa) || !nl80211_is_ap(drv->nlmode)) return -EOPNOTSUPP;
    // Local copies, because the offsets may be moved below and the caller's settings must stay as
    // they are.
    uint16_t beacon_offs[CSA_MAX_COUNTERS];
    uint16_t presp_offs[CSA_MAX_COUNTERS];
    memcpy(beacon_offs, settings->counter_offset_beacon, sizeof beacon_offs);
    memcpy(presp_offs, settings->counter_offset_presp, sizeof presp_offs);
    int counters;
    // An offset of 0 means that the counter is not used. Later steps look only at the first
    // entries, as many as counters says, so a lone second offset has to move to the front: {0, 37}
    // is used as 37 with one counter. The probe response offset moves with it, keeping the pair
    // together.
    if (!beacon_offs[0] && !beacon_offs[1]) return -EINVAL;
    if (beacon_offs[0] && beacon_offs[1]) {
        counters = 2;
    } else {
        counters = 1;
        if (!beacon_offs[0]) {
            beacon_offs[0] = beacon_offs[1];
            presp_offs[0] = presp_offs[1];
        }
    }
    // A limit of 0 skips this test. With a limit of 1, settings that use both counters are
    // refused.
    if (drv->capa.max_csa_counters && counters > drv->capa.max_csa_counters) return -EINVAL;
    const BeaconData& csa = settings->beacon_csa;
    if (!csa.tail) return -EINVAL;
    // Beacon offsets count from the start of the tail, not of the whole Beacon, which is why a
    // missing tail was refused above. Probe response offsets count from the start of that frame
    // and are checked only when there is one.
    if (!counters_match(csa.tail, csa.tail_len, beacon_offs, counters, settings->cs_count))
        return -EINVAL;
    if (csa.probe_resp && !counters_match(csa.probe_resp, csa.probe_resp_len, presp_offs, counters,
                                          settings->cs_count))
        return -EINVAL;
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_CHANNEL_SWITCH);
    if (!msg) return -ENOBUFS;
    bool ok = nla_put_u32(msg, NL80211_ATTR_CH_SWITCH_COUNT, settings->cs_count) == 0;
    int result = ok ? nl80211_put_freq_params(msg, &settings->freq_params) : -1;
    // An -EINVAL from the frequency parameters reaches the caller as it is, so a bad channel can
    // be told from a full message; every other failure becomes -ENOBUFS.
    if (result < 0) {
        nlmsg_free(msg);
        return result == -EINVAL ? result : -ENOBUFS;
    }
    if (settings->block_tx)
        nl80211_put_or_fail(&ok, nla_put_flag(msg, NL80211_ATTR_CH_SWITCH_BLOCK_TX));
    // The frames for after the switch go at the top level of the message, and those sent while the
    // count runs go inside the nest. The same attribute types appear in both places, so only the
    // nesting tells them apart.
    put_beacon_data(msg, &settings->beacon_after, &ok);
    nlattr* ies = nla_nest_start(msg, NL80211_ATTR_CSA_IES);
    if (!ies) ok = false;
    if (ok) {
        put_beacon_data(msg, &csa, &ok);
        nla_nest_end(msg, ies);
    }
    nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_CSA_C_OFF_BEACON,
                                     int(counters * sizeof(uint16_t)), beacon_offs));
    if (csa.probe_resp)
        nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_CSA_C_OFF_PRESP,
                                         int(counters * sizeof(uint16_t)), presp_offs));
    if (!ok) {
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    return nl80211_send_cmd(drv, msg);
}

// A result of 0 means that the command was accepted; the end of the check is not awaited here.
// Unlike channel_switch_start, every failure is reduced to -1.
int radar_cac_start(void* priv, FreqParams* freq) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    if (!bss->drv->capa.flags.has(DriverFlag::Radar)) return -1;
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_RADAR_DETECT);
    if (!msg) return -1;
    if (nl80211_put_freq_params(msg, freq) < 0) {
        nlmsg_free(msg);
        return -1;
    }
    return nl80211_send_cmd(bss->drv, msg) == 0 ? 0 : -1;
}

int survey_get(void* priv, unsigned int freq) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    SurveyCollect collect;
    collect.freq = freq;
    int result;
    // Each pass builds a new message, as a message is given up once it is sent.
    do {
        result = nl80211_send_cmd(drv, nl80211_drv_msg(drv, NLM_F_DUMP, NL80211_CMD_GET_SURVEY),
                                  survey_handler, &collect);
    } while (result > 0);
    // Entries gathered before an error are discarded without a report. On success the list is
    // freed right after the report, so a receiver has to copy whatever it wants to keep.
    if (result == 0) {
        DriverEventData event{};
        event.survey_results.freq_filter = freq;
        event.survey_results.survey_list = collect.first;
        nl80211_report(drv->ctx, DriverEvent::SURVEY, &event);
    }
    survey_free(collect.first);
    return result;
}

// Null data leaves the data attribute out. A null reply installs no handler, so the command still
// runs but an answer's data is dropped.
int vendor_command(void* priv, unsigned int vendor_id, unsigned int subcmd, const uint8_t* data,
                   size_t data_len, ByteBuffer* reply) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_VENDOR);
    bool ok = msg != nullptr;
    if (ok) nl80211_put_or_fail(&ok, nla_put_u32(msg, NL80211_ATTR_VENDOR_ID, vendor_id));
    if (ok) nl80211_put_or_fail(&ok, nla_put_u32(msg, NL80211_ATTR_VENDOR_SUBCMD, subcmd));
    if (ok && data)
        nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_VENDOR_DATA, int(data_len), data));
    if (!ok) {
        if (msg) nlmsg_free(msg);
        return -ENOBUFS;
    }
    return nl80211_send_cmd(bss->drv, msg, reply ? vendor_reply_handler : nullptr, reply);
}

int ext_capab_get(void* priv, IfaceKind kind, const uint8_t** ext_capa,
                  const uint8_t** ext_capa_mask, unsigned int* ext_capa_len) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    if (!ext_capa || !ext_capa_mask || !ext_capa_len) return -1;
    *ext_capa = drv->extended_capa;
    *ext_capa_mask = drv->extended_capa_mask;
    *ext_capa_len = drv->extended_capa_len;
    // The driver-wide values set above are the fallback, and the first entry of the same interface
    // type replaces all three together, so that mask and length always belong to the same bytes.
    // The pointers lead into the driver's own data, and the caller must not free them.
    const int iftype = iftype_of_kind(kind);
    for (unsigned i = 0; i < drv->num_iface_ext_capa; ++i)
        if (drv->iface_ext_capa[i].iftype == iftype) {
            *ext_capa = drv->iface_ext_capa[i].ext_capa;
            *ext_capa_mask = drv->iface_ext_capa[i].ext_capa_mask;
            *ext_capa_len = drv->iface_ext_capa[i].ext_capa_len;
            break;
        }
    return 0;
}

int noa_get(void*, uint8_t*, size_t) {
    return 0;
}

// An argument of -1 means that this setting is left alone. (-1, 1, 10) sends only the text
// "P2P_SET_PS -1 1 10" and returns 0; (1, -1, -1) sends only the nl80211 command. The text goes
// out before legacy_ps is checked, so a legacy_ps of 2 returns -1 after that part has been sent.
int p2p_powersave_set(void* priv, int legacy_ps, int opp_ps, int ctwindow) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    if (opp_ps != -1 || ctwindow != -1) {
        // Large enough for any values: 11 characters of name and space, three numbers of up to 11,
        // two spaces and the terminator make 47.
        char text[64];
        snprintf(text, sizeof text, "P2P_SET_PS %d %d %d", legacy_ps, opp_ps, ctwindow);
        nl80211_priv_cmd(bss, text, text,
                         strlen(text) + 1); // the kernel driver's answer is not needed
    }
    if (legacy_ps == -1) return 0;
    if (legacy_ps >= 2) return -1;
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_POWER_SAVE);
    if (msg && nla_put_u32(msg, NL80211_ATTR_PS_STATE,
                           legacy_ps ? NL80211_PS_ENABLED : NL80211_PS_DISABLED) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(bss->drv, msg);
}

int data_frame_filters_set(void* priv, uint32_t filter_flags) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    static const struct {
        const char* format;
        uint32_t bit;
    } FILES[] = {{"/proc/sys/net/ipv4/conf/%s/drop_unicast_in_l2_multicast", 0x4},
                 {"/proc/sys/net/ipv6/conf/%s/drop_unicast_in_l2_multicast", 0x4},
                 {"/proc/sys/net/ipv4/conf/%s/drop_gratuitous_arp", 0x1},
                 {"/proc/sys/net/ipv6/conf/%s/drop_unsolicited_na", 0x2}};
    // Every file is written on every call, with 0 for a clear bit, so a filter is switched off as
    // well as on. Flags of 0x5 write 1, 1, 1 and 0. The first failure ends the loop and leaves the
    // files before it changed; without IPv6 in the kernel the second file is missing, and the last
    // two are not reached.
    for (const auto& file : FILES) {
        char path[SETTING_PATH_MAX];
        if (!setting_path(path, file.format, bss->ifname)) return -1;
        if (write_setting(path, (filter_flags & file.bit) ? 1 : 0) < 0) return -1;
    }
    return 0;
}

int bridge_port_attr_set(void* priv, int attr, unsigned int value) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    const char* name;
    switch (attr) {
    case 0:
        name = "proxyarp_wifi";
        break;
    case 1:
        name = "hairpin_mode";
        break;
    default:
        return -EINVAL;
    }
    char path[SETTING_PATH_MAX];
    // The brport directory exists only while the interface is a port of a bridge; otherwise the
    // file cannot be opened and the result is -1. An unknown attribute gives -EINVAL instead.
    if (!setting_path(path, "/sys/class/net/%s/brport/%s", bss->ifname, name)) return -1;
    return write_setting(path, value);
}

// Works on the bridge itself, through brname, where bridge_port_attr_set works on the port. An
// unknown param is refused with -EINVAL before any path is built.
int bridge_net_param_set(void* priv, int param, int value) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    char path[SETTING_PATH_MAX];
    bool fits;
    switch (param) {
    case 1:
        fits = setting_path(path, "/sys/devices/virtual/net/%s/bridge/multicast_snooping",
                            bss->brname);
        break;
    case 0:
        fits = setting_path(path, "/proc/sys/net/ipv%s/conf/%s/%s", "4", bss->brname, "arp_accept");
        break;
    default:
        return -EINVAL;
    }
    if (!fits) return -1;
    return write_setting(path, unsigned(value));
}

int bridge_ip_neigh_add(void*, uint8_t, const uint8_t*, int, const uint8_t*) {
    return -1;
}

int bridge_ip_neigh_del(void*, uint8_t, const uint8_t*) {
    return -1;
}

} // namespace nl80211_ops
