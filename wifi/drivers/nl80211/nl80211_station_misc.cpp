// The station's smaller operations: operational state and port authorization, the signal
// query and threshold, the regulatory country, Fast-BSS-Transition elements, rekey offload,
// WMM traffic streams and Wake-on-WLAN.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/rtnl_listener.h"
#include "wifi/helpers/os_services.h"

#include <cerrno>
#include <cstring>

namespace {


// Reads a station reply into the SignalInfo that nl80211_station_signal passes as arg. An
// attribute missing from the reply leaves its field as the caller set it, which is how the -9999
// of signal_query survives when no signal is reported. Both policies are built once, on the first
// call, and have the parser reject attributes too short for the getters below.
int signal_station_info_handler(nl_msg* msg, void* arg) {
    static const struct StaPolicy {
        nla_policy entries[NL80211_STA_INFO_MAX + 1] = {};
        StaPolicy() {
            entries[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
            entries[NL80211_STA_INFO_SIGNAL_AVG].type = NLA_U8;
            entries[NL80211_STA_INFO_BEACON_SIGNAL_AVG].type = NLA_U8;
            entries[NL80211_STA_INFO_TX_BITRATE].type = NLA_NESTED;
        }
    } sta_policy;
    static const struct RatePolicy {
        nla_policy entries[NL80211_RATE_INFO_MAX + 1] = {};
        RatePolicy() {
            entries[NL80211_RATE_INFO_BITRATE].type = NLA_U16;
            entries[NL80211_RATE_INFO_BITRATE32].type = NLA_U32;
        }
    } rate_policy;
    auto* sig = static_cast<SignalInfo*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    nlattr* sta[NL80211_STA_INFO_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_STA_INFO] ||
        !nl80211_parse_nested(sta, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], sta_policy.entries))
        return NL_SKIP;
    // The kernel carries dBm in an unsigned byte, so the cast brings the sign back: 0xC4 reads as
    // 196 and becomes -60.
    if (sta[NL80211_STA_INFO_SIGNAL]) sig->current_signal = int8_t(nla_get_u8(sta[NL80211_STA_INFO_SIGNAL]));
    if (sta[NL80211_STA_INFO_SIGNAL_AVG])
        sig->avg_signal = int8_t(nla_get_u8(sta[NL80211_STA_INFO_SIGNAL_AVG]));
    if (sta[NL80211_STA_INFO_BEACON_SIGNAL_AVG])
        sig->avg_beacon_signal = int8_t(nla_get_u8(sta[NL80211_STA_INFO_BEACON_SIGNAL_AVG]));
    nlattr* rate[NL80211_RATE_INFO_MAX + 1];
    if (sta[NL80211_STA_INFO_TX_BITRATE] &&
        nl80211_parse_nested(rate, NL80211_RATE_INFO_MAX, sta[NL80211_STA_INFO_TX_BITRATE],
                             rate_policy.entries)) {
        uint32_t bitrate = 0;
        // The 32-bit rate wins when both are present, because the 16-bit one cannot express rates
        // above 65535 units of 100 kbit/s.
        if (rate[NL80211_RATE_INFO_BITRATE32])
            bitrate = nla_get_u32(rate[NL80211_RATE_INFO_BITRATE32]);
        else if (rate[NL80211_RATE_INFO_BITRATE])
            bitrate = nla_get_u16(rate[NL80211_RATE_INFO_BITRATE]);
        // From units of 100 kbit/s to kbit/s: 540 becomes 54000, that is 54 Mbit/s. A nested
        // attribute with neither rate gives 0.
        sig->current_txrate = int32_t(bitrate * 100);
    }
    return NL_SKIP;
}

// Takes the channel layout from an interface reply. Unlike the station handler it writes its three
// fields for any reply that parses, so missing attributes overwrite older values with the unknown
// markers.
int channel_info_handler(nl_msg* msg, void* arg) {
    auto* sig = static_cast<SignalInfo*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb)) return NL_SKIP;
    sig->chanwidth = CHAN_WIDTH_UNKNOWN;
    if (tb[NL80211_ATTR_CHANNEL_WIDTH]) {
        uint32_t width = nla_get_u32(tb[NL80211_ATTR_CHANNEL_WIDTH]);
        // A width numbered above the 160 MHz one stays CHAN_WIDTH_UNKNOWN; the rest keep their
        // nl80211 number unchanged.
        if (width <= NL80211_CHAN_WIDTH_160) sig->chanwidth = int32_t(width);
    }
    sig->center_frq1 = tb[NL80211_ATTR_CENTER_FREQ1] ? int32_t(nla_get_u32(tb[NL80211_ATTR_CENTER_FREQ1])) : -1;
    sig->center_frq2 = tb[NL80211_ATTR_CENTER_FREQ2] ? int32_t(nla_get_u32(tb[NL80211_ATTR_CENTER_FREQ2])) : -1;
    return NL_SKIP;
}

// The buffer behind arg must hold three bytes: two letters and the terminator, which strncpy does
// not add when it copies two full letters. A reply without a country leaves the buffer untouched,
// and country_get relies on that.
int reg_alpha2_handler(nl_msg* msg, void* arg) {
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_REG_ALPHA2]) return NL_SKIP;
    auto* alpha2 = static_cast<char*>(arg);
    strncpy(alpha2, nla_get_string(tb[NL80211_ATTR_REG_ALPHA2]), 2);
    alpha2[2] = '\0';
    return NL_SKIP;
}

} // namespace

// Fills sig for the peer with this address and returns 0 or a negative error. A message that
// cannot be completed is freed here and reported as -ENOBUFS; once handed to nl80211_send_cmd it
// is no longer touched.
int nl80211_station_signal(Nl80211Driver* drv, const uint8_t* bssid, SignalInfo* sig) {
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_GET_STATION);
    if (msg && nla_put(msg, NL80211_ATTR_MAC, 6, bssid) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(drv, msg, signal_station_info_handler, sig);
}

namespace nl80211_ops {

int link_operstate_set(void* priv, int state) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    drv->operstate = state;
    // Dormant means that the link is there but must not carry ordinary traffic yet, as before the
    // key handshake is done; up releases it.
    return rtnl_link_set_state(drv->global->rtnl, drv->ifindex, -1,
                               state ? OPER_UP : OPER_DORMANT);
}

int port_authorized_set(void* priv, int authorized) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    static const uint8_t ZERO[6] = {};
    // With no association and no BSSID there is no station entry whose flag could be cleared, so
    // withdrawing the authorization counts as done. Granting it is still sent, and the kernel's
    // answer is returned.
    if (!drv->associated && memcmp(drv->bssid, ZERO, 6) == 0 && !authorized) return 0;
    nl80211_sta_flag_update update{};
    // The mask names the flags to change and set gives their new values, so the station's other
    // flags keep their state. With the flag's number 1, authorizing sends mask 2 and set 2,
    // withdrawing sends mask 2 and set 0.
    update.mask = 1u << NL80211_STA_FLAG_AUTHORIZED;
    update.set = authorized ? update.mask : 0;
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_SET_STATION);
    if (msg && (nla_put(msg, NL80211_ATTR_MAC, 6, drv->bssid) < 0 ||
                nla_put(msg, NL80211_ATTR_STA_FLAGS2, sizeof(update), &update) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(drv, msg);
}

int signal_threshold_watch(void* priv, int threshold, int hysteresis) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_SET_CQM);
    nlattr* cqm = msg ? nla_nest_start(msg, NL80211_ATTR_CQM) : nullptr;
    // A negative dBm threshold passes through the unsigned attribute as its two's complement: -70
    // is sent as 0xFFFFFFBA and the kernel reads it back as signed.
    if (!cqm || nla_put_u32(msg, NL80211_ATTR_CQM_RSSI_THOLD, uint32_t(threshold)) < 0 ||
        nla_put_u32(msg, NL80211_ATTR_CQM_RSSI_HYST, uint32_t(hysteresis)) < 0) {
        if (msg) nlmsg_free(msg);
        return -1;
    }
    nla_nest_end(msg, cqm);
    return nl80211_send_cmd(drv, msg);
}

// Collects the link's state in three requests: the station for signal and rate, the interface for
// the channel layout, and the survey for noise. The structure is cleared first, since the handlers
// write just what the replies contain.
int signal_query(void* priv, SignalInfo* info) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    memset(info, 0, sizeof(*info));
    info->current_signal = -9999;
    int result = nl80211_station_signal(drv, drv->bssid, info);
    if (result != 0) {
        // In ad hoc and mesh mode there need not be a single peer behind drv->bssid, so a failed
        // station request is tolerated there and the signal is reported as 0; the channel and
        // noise are still fetched. In other modes the failure ends the query.
        if (drv->nlmode != NL80211_IFTYPE_ADHOC && drv->nlmode != NL80211_IFTYPE_MESH_POINT)
            return result;
        info->current_signal = 0;
    }
    info->chanwidth = CHAN_WIDTH_UNKNOWN;
    result = nl80211_send_cmd(drv, nl80211_drv_msg(drv, 0, NL80211_CMD_GET_INTERFACE),
                              channel_info_handler, info);
    if (result != 0) return result;
    info->frequency = drv->assoc_freq;
    return nl80211_survey_noise(drv, drv->assoc_freq, info);
}

int country_set(void* priv, const char* alpha2) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    nl_msg* msg = nl80211_cmd_msg(drv->global, 0, NL80211_CMD_REQ_SET_REG);
    if (!msg) return -ENOMEM;
    // Just two characters are read, so the caller's text needs no terminator; the attribute gets
    // its own terminated copy.
    const char text[3] = {alpha2[0], alpha2[1], '\0'};
    if (nla_put_string(msg, NL80211_ATTR_REG_ALPHA2, text) < 0) {
        nlmsg_free(msg);
        return -EINVAL;
    }
    // The kernel's own error code is not passed on: whatever the failure, the caller sees -EINVAL.
    return nl80211_send_cmd(drv, msg) == 0 ? 0 : -EINVAL;
}

int country_get(void* priv, char* alpha2) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    // Emptied before the request so that a reply without a country can be told from a real one:
    // the request may succeed and the result is still -1. The caller must provide three bytes.
    alpha2[0] = '\0';
    int result = nl80211_send_cmd(drv, nl80211_cmd_msg(drv->global, 0, NL80211_CMD_GET_REG),
                                  reg_alpha2_handler, alpha2);
    if (alpha2[0] == '\0') return -1;
    return result;
}

int ft_ies_update(void* priv, const uint8_t* md, const uint8_t* ies, size_t ies_len) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_UPDATE_FT_IES);
    // The mobility domain arrives as two bytes, low byte first, and is sent as a number: 0x34 0x12
    // becomes 0x1234.
    const uint16_t mdid = uint16_t(md[0] | (md[1] << 8));
    if (msg && (nla_put(msg, NL80211_ATTR_IE, int(ies_len), ies) < 0 ||
                nla_put_u16(msg, NL80211_ATTR_MDID, mdid) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(drv, msg);
}

// Hands the kernel the keys and the 8-byte replay counter it needs to answer group rekeys itself.
// Nothing is returned, so a caller cannot tell whether the offload took effect.
void rekey_offload_set(void* priv, const uint8_t* kek, size_t kek_len, const uint8_t* kck,
                       size_t kck_len, const uint8_t* replay_ctr) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    if (!drv->rekey_offload) return;
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_SET_REKEY_OFFLOAD);
    nlattr* data = msg ? nla_nest_start(msg, NL80211_ATTR_REKEY_DATA) : nullptr;
    if (!data || nla_put(msg, NL80211_REKEY_DATA_KEK, int(kek_len), kek) < 0 ||
        nla_put(msg, NL80211_REKEY_DATA_KCK, int(kck_len), kck) < 0 ||
        nla_put(msg, NL80211_REKEY_DATA_REPLAY_CTR, 8, replay_ctr) < 0) {
        if (msg) {
            // The half-built message may already contain the KEK or KCK, so its payload is
            // overwritten before the memory is released.
            os_wipe(nlmsg_data(nlmsg_hdr(msg)), size_t(nlmsg_datalen(nlmsg_hdr(msg))));
            nlmsg_free(msg);
        }
        return;
    }
    nla_nest_end(msg, data);
    // A driver that does not support the offload is remembered as such, and later calls return
    // before any key is copied. Other errors leave the flag set, so the next call tries again.
    if (nl80211_send_cmd(drv, msg, nullptr, nullptr, KeyBytes::Yes) == -EOPNOTSUPP)
        drv->rekey_offload = false;
}

int tx_ts_add(void* priv, uint8_t tsid, const uint8_t* addr, uint8_t user_prio,
              uint16_t admitted_time) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    int mode = bss->drv->nlmode;
    // Traffic streams are requested from an access point, so just the two client modes qualify;
    // the check comes before a message is allocated.
    if (mode != NL80211_IFTYPE_STATION && mode != NL80211_IFTYPE_P2P_CLIENT) return -EOPNOTSUPP;
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_ADD_TX_TS);
    if (msg && (nla_put_u8(msg, NL80211_ATTR_TSID, tsid) < 0 ||
                nla_put(msg, NL80211_ATTR_MAC, 6, addr) < 0 ||
                nla_put_u8(msg, NL80211_ATTR_USER_PRIO, user_prio) < 0 ||
                nla_put_u16(msg, NL80211_ATTR_ADMITTED_TIME, admitted_time) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(bss->drv, msg);
}

int tx_ts_del(void* priv, uint8_t tsid, const uint8_t* addr) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    int mode = bss->drv->nlmode;
    if (mode != NL80211_IFTYPE_STATION && mode != NL80211_IFTYPE_P2P_CLIENT) return -EOPNOTSUPP;
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_DEL_TX_TS);
    if (msg && (nla_put_u8(msg, NL80211_ATTR_TSID, tsid) < 0 ||
                nla_put(msg, NL80211_ATTR_MAC, 6, addr) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(bss->drv, msg);
}

int wowlan_set(void* priv, const WowlanTriggers* triggers) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    // Pairs the caller's switches with their flag attributes. It is built from triggers on every
    // call and so cannot be static.
    const struct {
        uint8_t set;
        int flag;
    } FLAGS[] = {
        {triggers->any, NL80211_WOWLAN_TRIG_ANY},
        {triggers->disconnect, NL80211_WOWLAN_TRIG_DISCONNECT},
        {triggers->magic_pkt, NL80211_WOWLAN_TRIG_MAGIC_PKT},
        {triggers->gtk_rekey_failure, NL80211_WOWLAN_TRIG_GTK_REKEY_FAILURE},
        {triggers->eap_identity_req, NL80211_WOWLAN_TRIG_EAP_IDENT_REQUEST},
        {triggers->four_way_handshake, NL80211_WOWLAN_TRIG_4WAY_HANDSHAKE},
        {triggers->rfkill_release, NL80211_WOWLAN_TRIG_RFKILL_RELEASE},
    };
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_SET_WOWLAN);
    nlattr* nested = msg ? nla_nest_start(msg, NL80211_ATTR_WOWLAN_TRIGGERS) : nullptr;
    bool ok = nested != nullptr;
    // After the first failed put, ok keeps the remaining ones from running. With no switch set,
    // the nest is still sent, but empty.
    for (const auto& trigger : FLAGS)
        if (ok && trigger.set) ok = nla_put_flag(msg, trigger.flag) == 0;
    if (!ok) {
        if (msg) nlmsg_free(msg);
        return -ENOBUFS;
    }
    nla_nest_end(msg, nested);
    return nl80211_send_cmd(drv, msg);
}

} // namespace nl80211_ops
