// The stations of an nl80211 access point: adding and updating them with their flags,
// removing, deauthenticating and disassociating them, their statistics and inactivity, polls,
// the EAPOL frames to them, and the radio's thresholds, transmit queues, access list and QoS
// map.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/driver_ap_records.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netlink/netlink.h>
#include <sys/socket.h>

namespace {

constexpr uint16_t ETH_P_PAE_PROTO = 0x888E;
// The smallest values that wiphy_threshold takes as "off" for each of the two thresholds.
constexpr int RTS_THRESHOLD_OFF = 2347;
constexpr int FRAG_THRESHOLD_OFF = 2346;
// The frame control fields hold the subtype in bits 4 to 7: 0xC0 is subtype 12 and 0xA0 is subtype
// 10, the same numbers sta_leave_send passes to a device that runs the access point itself.
constexpr uint16_t FC_DEAUTH = 0x00C0;
constexpr uint16_t FC_DISASSOC = 0x00A0;
constexpr uint16_t FC_NULL_DATA = 0x0248; // data, null function, from DS
constexpr uint16_t FC_QOS_NULL = 0x02C8;  // data, QoS null, from DS
constexpr uint32_t EAPOL_FLAG_WMM = 0x2;  // ap_eapol_send flags: a WMM station

// A command for one station of the BSS: the message with its address, or nullptr.
nl_msg* station_msg(Nl80211Bss* bss, uint8_t cmd, const uint8_t* addr) {
    // A null address leaves the attribute out, which ap_stations_flush uses to address all
    // stations at once. A message returned from here is the caller's to send or free.
    nl_msg* msg = nl80211_bss_msg(bss, 0, cmd);
    if (msg && addr && nla_put(msg, NL80211_ATTR_MAC, 6, addr) < 0) {
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

// A management frame header: frame control, duration 0, the three addresses, sequence 0.
void mgmt_header(uint8_t* frame, uint16_t fc, const uint8_t* da, const uint8_t* sa,
                 const uint8_t* bssid) {
    // Clearing the header first supplies the zero duration in bytes 2 and 3 and the zero sequence
    // field in bytes 22 and 23. The frame control goes low byte first, as 802.11 sends it. The
    // buffer must have room for MGMT_HEADER_LEN bytes.
    memset(frame, 0, MGMT_HEADER_LEN);
    frame[0] = uint8_t(fc);
    frame[1] = uint8_t(fc >> 8);
    memcpy(frame + 4, da, 6);
    memcpy(frame + 10, sa, 6);
    memcpy(frame + 16, bssid, 6);
}

// Tells a station to leave in one of two ways. A device that handles association itself gets a
// station removal that names the frame subtype and reason; otherwise the frame is built here and
// sent as a management frame. The second way only sends the frame, so the kernel's station entry
// needs sta_delete. Mesh mode is refused.
int sta_leave_send(void* priv, const uint8_t* own_addr, const uint8_t* addr, uint16_t reason,
                   bool deauth) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    if (drv->nlmode == NL80211_IFTYPE_MESH_POINT) return -1;
    if (drv->device_ap_sme) {
        nl_msg* msg = station_msg(bss, NL80211_CMD_DEL_STATION, addr);
        bool ok = msg != nullptr;
        if (ok)
            nl80211_put_or_fail(&ok, nla_put_u8(msg, NL80211_ATTR_MGMT_SUBTYPE, deauth ? 12 : 10));
        // Reason 0 is reserved in 802.11, so it is left out of the command.
        if (ok && reason)
            nl80211_put_or_fail(&ok, nla_put_u16(msg, NL80211_ATTR_REASON_CODE, reason));
        if (!ok) {
            if (msg) nlmsg_free(msg);
            return -ENOBUFS;
        }
        return nl80211_send_cmd(drv, msg);
    }
    uint8_t frame[MGMT_HEADER_LEN + 2];
    mgmt_header(frame, deauth ? FC_DEAUTH : FC_DISASSOC, addr, own_addr, own_addr);
    // The reason code follows the header low byte first: reason 3 becomes 03 00.
    frame[MGMT_HEADER_LEN] = uint8_t(reason);
    frame[MGMT_HEADER_LEN + 1] = uint8_t(reason >> 8);
    return nl80211_ops::mgmt_frame_send(bss, frame, sizeof frame, 0, 0, nullptr, 0);
}

// Passed to station_info_handler. stats is the caller's record, and has_inactive separates a
// reported inactivity of 0 ms from one that was not reported.
struct StationInfo {
    StaStats* stats;
    bool has_inactive;
};

// Copies the attributes that are present and leaves the other fields as station_info cleared them,
// so a missing counter reads as 0.
int station_info_handler(nl_msg* msg, void* arg) {
    auto* info = static_cast<StationInfo*>(arg);
    // Built once. The byte counters have a 32-bit and a 64-bit attribute, each needing its own
    // type for the length check made by the parse.
    static const struct Policy {
        nla_policy entries[NL80211_STA_INFO_MAX + 1] = {};
        Policy() {
            for (int attr : {NL80211_STA_INFO_INACTIVE_TIME, NL80211_STA_INFO_RX_BYTES,
                             NL80211_STA_INFO_TX_BYTES, NL80211_STA_INFO_RX_PACKETS,
                             NL80211_STA_INFO_TX_PACKETS, NL80211_STA_INFO_TX_FAILED})
                entries[attr].type = NLA_U32;
            entries[NL80211_STA_INFO_RX_BYTES64].type = NLA_U64;
            entries[NL80211_STA_INFO_TX_BYTES64].type = NLA_U64;
        }
    } policy;
    nlattr* tb[NL80211_ATTR_MAX + 1];
    nlattr* sta[NL80211_STA_INFO_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_STA_INFO] ||
        !nl80211_parse_nested(sta, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], policy.entries))
        return NL_SKIP;
    StaStats* stats = info->stats;
    if (sta[NL80211_STA_INFO_INACTIVE_TIME]) {
        stats->inactive_msec = nla_get_u32(sta[NL80211_STA_INFO_INACTIVE_TIME]);
        info->has_inactive = true;
    }
    // The 64-bit counters are used only when both directions have one, because bytes_64bit speaks
    // for the pair. Otherwise the 32-bit values are taken, which wrap at 4 GiB; bytes_64bit stays
    // 0 to tell the caller so.
    if (sta[NL80211_STA_INFO_RX_BYTES64] && sta[NL80211_STA_INFO_TX_BYTES64]) {
        stats->rx_bytes = nla_get_u64(sta[NL80211_STA_INFO_RX_BYTES64]);
        stats->tx_bytes = nla_get_u64(sta[NL80211_STA_INFO_TX_BYTES64]);
        stats->bytes_64bit = 1;
    } else {
        if (sta[NL80211_STA_INFO_RX_BYTES])
            stats->rx_bytes = nla_get_u32(sta[NL80211_STA_INFO_RX_BYTES]);
        if (sta[NL80211_STA_INFO_TX_BYTES])
            stats->tx_bytes = nla_get_u32(sta[NL80211_STA_INFO_TX_BYTES]);
    }
    if (sta[NL80211_STA_INFO_RX_PACKETS])
        stats->rx_packets = nla_get_u32(sta[NL80211_STA_INFO_RX_PACKETS]);
    if (sta[NL80211_STA_INFO_TX_PACKETS])
        stats->tx_packets = nla_get_u32(sta[NL80211_STA_INFO_TX_PACKETS]);
    if (sta[NL80211_STA_INFO_TX_FAILED])
        stats->tx_retry_failed = nla_get_u32(sta[NL80211_STA_INFO_TX_FAILED]);
    return NL_SKIP;
}

// The record is cleared before anything can fail, so the caller reads zeros and not leftovers
// after an error. When no message can be built, has_inactive is not written, so the caller has to
// initialise it, as sta_inactivity_get does.
int station_info(Nl80211Bss* bss, const uint8_t* addr, StaStats* stats, bool* has_inactive) {
    memset(stats, 0, sizeof *stats);
    StationInfo info{stats, false};
    nl_msg* msg = station_msg(bss, NL80211_CMD_GET_STATION, addr);
    if (!msg) return -ENOBUFS;
    int result = nl80211_send_cmd(bss->drv, msg, station_info_handler, &info);
    if (has_inactive) *has_inactive = info.has_inactive;
    return result;
}

int wiphy_threshold(Nl80211Bss* bss, int attr, int value, int off) {
    nl_msg* msg = nl80211_drv_msg(bss->drv, 0, NL80211_CMD_SET_WIPHY);
    // nl80211 takes the largest 32-bit value as "off". With the RTS limit of 2347, a value of 500
    // is sent as 500 and 2347 as 4294967295; -1 converts to that same number and so also means
    // off. The message addresses the radio, not one BSS, so the setting reaches every BSS on it.
    const uint32_t sent = value >= off ? uint32_t(-1) : uint32_t(value);
    if (msg && nla_put_u32(msg, attr, sent) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(bss->drv, msg);
}

} // namespace

// The nl80211 station-flag bits of the driver's station flags.
uint32_t nl80211_sta_flags(uint32_t flags) {
    // The nl80211 constants are bit numbers, not masks, hence the shift below. Authorized is bit 1
    // and WME bit 3, so both together give 2 + 8 = 10. A driver flag without a row is silently
    // dropped.
    static const struct {
        uint32_t flag;
        int bit;
    } MAP[] = {{DRV_STA_AUTHORIZED, NL80211_STA_FLAG_AUTHORIZED},
               {DRV_STA_WMM, NL80211_STA_FLAG_WME},
               {DRV_STA_SHORT_PREAMBLE, NL80211_STA_FLAG_SHORT_PREAMBLE},
               {DRV_STA_MFP, NL80211_STA_FLAG_MFP},
               {DRV_STA_TDLS_PEER, NL80211_STA_FLAG_TDLS_PEER},
               {DRV_STA_AUTHENTICATED, NL80211_STA_FLAG_AUTHENTICATED},
               {DRV_STA_ASSOCIATED, NL80211_STA_FLAG_ASSOCIATED}};
    uint32_t bits = 0;
    for (const auto& entry : MAP)
        if (flags & entry.flag) bits |= 1u << entry.bit;
    return bits;
}

// Netlink knows interfaces by number, so the name is resolved at the time of the call. The station
// must already exist, as this is an update and not an addition.
int nl80211_sta_vlan_set(Nl80211Bss* bss, const uint8_t* addr, const char* ifname) {
    nl_msg* msg = station_msg(bss, NL80211_CMD_SET_STATION, addr);
    if (msg && nla_put_u32(msg, NL80211_ATTR_STA_VLAN, if_nametoindex(ifname)) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(bss->drv, msg);
}

namespace nl80211_ops {

int sta_delete(void* priv, const uint8_t* addr) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    int result = nl80211_send_cmd(bss->drv, station_msg(bss, NL80211_CMD_DEL_STATION, addr));
    // A station the kernel no longer knows counts as deleted, so repeating a removal does no harm.
    return result == -ENOENT ? 0 : result;
}

int sta_deauth_send(void* priv, const uint8_t* own_addr, const uint8_t* addr, uint16_t reason) {
    return sta_leave_send(priv, own_addr, addr, reason, true);
}

int sta_disassoc_send(void* priv, const uint8_t* own_addr, const uint8_t* addr, uint16_t reason) {
    return sta_leave_send(priv, own_addr, addr, reason, false);
}

int ap_stations_flush(void* priv) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    // Without an address the removal covers all stations of the interface.
    return nl80211_send_cmd(bss->drv, station_msg(bss, NL80211_CMD_DEL_STATION, nullptr));
}

int sta_stats_read(void* priv, StaStats* stats, const uint8_t* addr) {
    return station_info(nl80211_bss_of(priv), addr, stats, nullptr);
}

// Gives whole seconds, rounded down: 1999 ms is 1. An unknown station keeps its own code, -ENOENT,
// so that the caller can tell a station that is gone from a failed query. An answer without the
// inactivity time is -1 and not 0, which would look like a station that was just active.
int sta_inactivity_get(void* priv, const uint8_t* addr) {
    StaStats stats;
    bool has_inactive = false;
    int result = station_info(nl80211_bss_of(priv), addr, &stats, &has_inactive);
    if (result == -ENOENT) return -ENOENT;
    if (result != 0 || !has_inactive) return -1;
    return int(stats.inactive_msec / 1000);
}

int sta_stats_clear(void*, const uint8_t*) {
    return 0;
}

// One function for adding a station and for updating it, as params->set chooses. The attributes
// depend on that choice, on whether the station is a TDLS peer, and on whether the driver tracks
// stations from before association (full_state). Failed puts gather in ok and are judged once,
// before sending.
int sta_add_or_update(void* priv, StaAddParams* params) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    const bool tdls = params->flags & DRV_STA_TDLS_PEER;
    const bool full_state = drv->capa.flags.has(DriverFlag::FullApClientState);
    const bool associated = params->flags & DRV_STA_ASSOCIATED;
    if (tdls && !drv->capa.flags.has(DriverFlag::TdlsSupport)) return -EOPNOTSUPP;
    nl_msg* msg = station_msg(bss, params->set ? NL80211_CMD_SET_STATION : NL80211_CMD_NEW_STATION,
                              params->addr);
    if (!msg) return -ENOBUFS;
    bool ok = true;
    // Rates and capabilities belong to a new station, to a TDLS peer, whose details arrive in an
    // update, and to the moment a tracked station becomes associated. A plain update leaves them
    // out and so does not touch them.
    if (!params->set || tdls || (associated && full_state)) {
        nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_STA_SUPPORTED_RATES,
                                         int(params->supp_rates_len), params->supp_rates));
        nl80211_put_or_fail(&ok, nla_put_u16(msg, NL80211_ATTR_STA_CAPABILITY, params->capability));
        if (params->ht_capabilities)
            nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_HT_CAPABILITY, HT_CAPABILITIES_LEN,
                                             params->ht_capabilities));
        if (params->vht_capabilities)
            nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_VHT_CAPABILITY, VHT_CAPABILITIES_LEN,
                                             params->vht_capabilities));
        if (params->ext_capab)
            nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_STA_EXT_CAPABILITY,
                                             int(params->ext_capab_len), params->ext_capab));
        if (nl80211_is_ap(drv->nlmode))
            nl80211_put_or_fail(&ok,
                                nla_put_u8(msg, NL80211_ATTR_STA_SUPPORT_P2P_PS,
                                           params->support_p2p_ps ? NL80211_P2P_PS_SUPPORTED
                                                                  : NL80211_P2P_PS_UNSUPPORTED));
    }
    // A new station may not have its AID yet. As 802.11 numbers AIDs from 1, a 0 is replaced by 1,
    // and with full_state the later update to associated sends the real number. A TDLS peer's AID
    // uses an attribute of its own, so that case is tested before the associated one.
    if (!params->set) {
        nl80211_put_or_fail(&ok,
                            nla_put_u16(msg, NL80211_ATTR_STA_AID, params->aid ? params->aid : 1));
        nl80211_put_or_fail(
            &ok, nla_put_u16(msg, NL80211_ATTR_STA_LISTEN_INTERVAL, params->listen_interval));
    } else if (tdls && params->aid) {
        nl80211_put_or_fail(&ok, nla_put_u16(msg, NL80211_ATTR_PEER_AID, params->aid));
    } else if (associated && full_state) {
        nl80211_put_or_fail(&ok, nla_put_u16(msg, NL80211_ATTR_STA_AID, params->aid));
        nl80211_put_or_fail(
            &ok, nla_put_u16(msg, NL80211_ATTR_STA_LISTEN_INTERVAL, params->listen_interval));
    }
    if (params->vht_opmode_enabled)
        nl80211_put_or_fail(&ok, nla_put_u8(msg, NL80211_ATTR_OPMODE_NOTIF, params->vht_opmode));
    if (params->supp_channels)
        nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_STA_SUPPORTED_CHANNELS,
                                         int(params->supp_channels_len), params->supp_channels));
    if (params->supp_oper_classes)
        nl80211_put_or_fail(&ok,
                            nla_put(msg, NL80211_ATTR_STA_SUPPORTED_OPER_CLASSES,
                                    int(params->supp_oper_classes_len), params->supp_oper_classes));
    nl80211_sta_flag_update update{};
    // mask names the flags to change and set gives their new values, so every flag in set must be
    // in mask too. With flags AUTHORIZED and flags_mask WMM, set is 2 and mask is 10: the station
    // becomes authorized and loses WMM.
    update.set = nl80211_sta_flags(params->flags);
    update.mask = update.set | nl80211_sta_flags(params->flags_mask);
    if (drv->nlmode != NL80211_IFTYPE_MESH_POINT) {
        const uint32_t auth_bit = 1u << NL80211_STA_FLAG_AUTHENTICATED;
        const uint32_t assoc_bit = 1u << NL80211_STA_FLAG_ASSOCIATED;
        // A driver without full_state cannot take the two association bits, so they leave the
        // mask. With it, the kernel assumes a new station is authenticated and associated unless
        // the mask mentions these bits, so a missing state is named explicitly. A station that is
        // only authenticated gets set 32 and mask 32 + 128 = 160. Mesh mode keeps the bits as
        // given.
        if (!full_state) {
            update.mask &= ~(auth_bit | assoc_bit);
        } else if (!params->set && !tdls) {
            if (!(params->flags & DRV_STA_AUTHENTICATED)) update.mask |= auth_bit;
            if (!associated) update.mask |= assoc_bit;
        }
    }
    nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_STA_FLAGS2, sizeof update, &update));
    // The QoS info byte holds the U-APSD queues in bits 0 to 3 and the service period length in
    // bits 5 and 6. From 0x2F the queues are 0x0F and the length is 1.
    if (params->flags & DRV_STA_WMM) {
        nlattr* wme = nla_nest_start(msg, NL80211_ATTR_STA_WME);
        if (!wme) {
            ok = false;
        } else {
            nl80211_put_or_fail(
                &ok, nla_put_u8(msg, NL80211_STA_WME_UAPSD_QUEUES, params->qosinfo & 0x0F));
            nl80211_put_or_fail(
                &ok, nla_put_u8(msg, NL80211_STA_WME_MAX_SP, (params->qosinfo >> 5) & 0x03));
            nla_nest_end(msg, wme);
        }
    }
    if (!ok) {
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    int result = nl80211_send_cmd(drv, msg);
    // A station the kernel already has counts as added, but it keeps its old entry: the parameters
    // of this call were not applied to it.
    return result == -EEXIST ? 0 : result;
}

// States the flags in two forms in one message: total_flags as the older list of flag attributes,
// and the change as a mask and set pair. A kernel that knows the pair uses it; an older one falls
// back on the list.
int sta_flags_set(void* priv, const uint8_t* addr, unsigned int total_flags, unsigned int flags_or,
                  unsigned int flags_and) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    nl_msg* msg = station_msg(bss, NL80211_CMD_SET_STATION, addr);
    if (!msg) return -ENOBUFS;
    bool ok = true;
    nlattr* flags = nla_nest_start(msg, NL80211_ATTR_STA_FLAGS);
    if (!flags) ok = false;
    // Shorter than the table in nl80211_sta_flags: the authenticated and associated flags have no
    // row here and travel only in the pair below.
    static const struct {
        uint32_t flag;
        int attr;
    } OLD_FLAGS[] = {{DRV_STA_AUTHORIZED, NL80211_STA_FLAG_AUTHORIZED},
                     {DRV_STA_WMM, NL80211_STA_FLAG_WME},
                     {DRV_STA_SHORT_PREAMBLE, NL80211_STA_FLAG_SHORT_PREAMBLE},
                     {DRV_STA_MFP, NL80211_STA_FLAG_MFP},
                     {DRV_STA_TDLS_PEER, NL80211_STA_FLAG_TDLS_PEER}};
    for (const auto& entry : OLD_FLAGS)
        if (ok && (total_flags & entry.flag))
            nl80211_put_or_fail(&ok, nla_put_flag(msg, entry.attr));
    if (flags) nla_nest_end(msg, flags);
    nl80211_sta_flag_update update{};
    // flags_and holds the flags to keep, so its clear bits are the ones to switch off. With
    // flags_or 0 and flags_and ~AUTHORIZED, mask is 2 and set is 0, which withdraws the
    // authorization; with AUTHORIZED and ~0 both are 2, which grants it. A flag named in both ways
    // ends up set, and bits without a row in the table fall away.
    update.mask = nl80211_sta_flags(flags_or | ~flags_and);
    update.set = nl80211_sta_flags(flags_or);
    nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_STA_FLAGS2, sizeof update, &update));
    if (!ok) {
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    return nl80211_send_cmd(bss->drv, msg);
}

int sta_vlan_set(void* priv, const uint8_t* addr, const char* ifname, int) {
    return nl80211_sta_vlan_set(nl80211_bss_of(priv), addr, ifname);
}

// Makes the station show that it is still there. The kernel's probe command is preferred; without
// it a data frame with no payload is sent, which the station has to acknowledge. Nothing is
// returned, so a failed send goes unnoticed by the caller.
void client_poll(void* priv, const uint8_t* own_addr, const uint8_t* addr, int qos) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    if (drv->poll_command_supported) {
        nl80211_send_cmd(drv, station_msg(bss, NL80211_CMD_PROBE_CLIENT, addr));
        return;
    }
    // Room for the longer form: the QoS frame has two bytes of QoS control after the header, the
    // plain one ends with the header. Both addresses of the access point are own_addr, so the
    // order in which mgmt_header places them does not matter.
    uint8_t frame[MGMT_HEADER_LEN + 2];
    mgmt_header(frame, qos ? FC_QOS_NULL : FC_NULL_DATA, addr, own_addr, own_addr);
    frame[MGMT_HEADER_LEN] = 0;
    frame[MGMT_HEADER_LEN + 1] = 0;
    mgmt_frame_send(bss, frame, qos ? MGMT_HEADER_LEN + 2 : MGMT_HEADER_LEN, 0, 0, nullptr, 0);
}

int ap_eapol_send(void* priv, const uint8_t* addr, const uint8_t* data, size_t data_len,
                  int encrypt, const uint8_t* own_addr, uint32_t flags) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    if (!drv->use_monitor || drv->device_ap_sme) {
        if (drv->eapol_tx_sock < 0) return -1;
        // The link-layer destination for the socket. The interface index chooses the BSS, and the
        // protocol has to be in network byte order.
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = bss->ifindex;
        to.sll_protocol = htons(ETH_P_PAE_PROTO);
        to.sll_halen = 6;
        memcpy(to.sll_addr, addr, 6);
        return int(sendto(drv->eapol_tx_sock, data, data_len, 0, reinterpret_cast<sockaddr*>(&to),
                          sizeof to));
    }
    // A data frame has no Ethernet type field, so this header goes before the payload and ends
    // with the same 0x888E as ETH_P_PAE_PROTO.
    static const uint8_t LLC_EAPOL[] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
    const bool wmm = flags & EAPOL_FLAG_WMM;
    const size_t header = MGMT_HEADER_LEN + (wmm ? 2 : 0);
    // For a WMM station and 99 bytes of data this is 24 + 2 + 8 + 99 = 133.
    const size_t length = header + sizeof LLC_EAPOL + data_len;
    auto* frame = static_cast<uint8_t*>(calloc(1, length));
    if (!frame) return -1;
    mgmt_header(frame, 0, addr, own_addr, own_addr);
    // Overwrites the frame control that mgmt_header left at 0. The first byte selects QoS data or
    // plain data; in the second, 0x02 is "from DS" and 0x40 marks a protected frame, which
    // together make 0x42.
    frame[0] = wmm ? 0x88 : 0x08;
    frame[1] = encrypt ? 0x42 : 0x02;
    // Traffic identifier 7, the highest priority, so that the key exchange does not wait behind
    // ordinary data.
    if (wmm) frame[MGMT_HEADER_LEN] = 7;
    memcpy(frame + header, LLC_EAPOL, sizeof LLC_EAPOL);
    // The test avoids calling memcpy with a null pointer when there is no data.
    if (data_len) memcpy(frame + header + sizeof LLC_EAPOL, data, data_len);
    int result = nl80211_monitor_send(drv, frame, length, encrypt, false);
    free(frame);
    return result;
}

// --- The radio's settings -------------------------------------------------------------

int rts_threshold_set(void* priv, int rts) {
    return wiphy_threshold(nl80211_bss_of(priv), NL80211_ATTR_WIPHY_RTS_THRESHOLD, rts,
                           RTS_THRESHOLD_OFF);
}

int frag_threshold_set(void* priv, int frag) {
    return wiphy_threshold(nl80211_bss_of(priv), NL80211_ATTR_WIPHY_FRAG_THRESHOLD, frag,
                           FRAG_THRESHOLD_OFF);
}

// Sets the channel access parameters of one queue. Adding 16 before dividing by 32 rounds the
// burst to the nearest unit: a burst_time of 15 is 1500 µs and gives 1516 / 32 = 47. The result is
// sent in 16 bits, which holds up to a burst_time of 20971.
int tx_queue_params_set(void* priv, int queue, int aifs, int cw_min, int cw_max, int burst_time) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_WIPHY);
    if (!msg) return -1;
    bool ok = true;
    nlattr* queues = nla_nest_start(msg, NL80211_ATTR_WIPHY_TXQ_PARAMS);
    // The attribute is a list of queues, so even a single queue needs an inner nest, here with the
    // list index 1.
    nlattr* entry = queues ? nla_nest_start(msg, 1) : nullptr;
    if (!entry) ok = false;
    // The queue numbers of the kernel and of the access-point code are the same 0-3.
    if (ok && queue >= 0 && queue <= 3)
        nl80211_put_or_fail(&ok, nla_put_u8(msg, NL80211_TXQ_ATTR_QUEUE, uint8_t(queue)));
    // Burst time in 100 µs units into the TXOP limit in 32 µs units.
    if (ok)
        nl80211_put_or_fail(
            &ok, nla_put_u16(msg, NL80211_TXQ_ATTR_TXOP, uint16_t((burst_time * 100 + 16) / 32)));
    if (ok) nl80211_put_or_fail(&ok, nla_put_u16(msg, NL80211_TXQ_ATTR_CWMIN, uint16_t(cw_min)));
    if (ok) nl80211_put_or_fail(&ok, nla_put_u16(msg, NL80211_TXQ_ATTR_CWMAX, uint16_t(cw_max)));
    if (ok) nl80211_put_or_fail(&ok, nla_put_u8(msg, NL80211_TXQ_ATTR_AIFS, uint8_t(aifs)));
    if (!ok) {
        nlmsg_free(msg);
        return -1;
    }
    // The inner nest is closed first, because closing a nest fixes its length from what has been
    // written so far.
    nla_nest_end(msg, entry);
    nla_nest_end(msg, queues);
    return nl80211_send_cmd(bss->drv, msg) == 0 ? 0 : -1;
}

// Hands the kernel the complete address list together with its policy. A driver limit of 0 means
// no access list in the driver, and a list longer than the limit is refused whole, not shortened.
// A nonzero acl_policy admits only listed stations; 0 admits all but the listed ones.
int ap_acl_set(void* priv, MacAclParams* params) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    if (!drv->capa.max_acl_mac_addrs || drv->capa.max_acl_mac_addrs < params->num_mac_acl)
        return -EOPNOTSUPP;
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_MAC_ACL);
    if (!msg) return -ENOMEM;
    bool ok = nla_put_u32(msg, NL80211_ATTR_ACL_POLICY,
                          params->acl_policy ? NL80211_ACL_POLICY_DENY_UNLESS_LISTED
                                             : NL80211_ACL_POLICY_ACCEPT_UNLESS_LISTED) == 0;
    nlattr* addrs = ok ? nla_nest_start(msg, NL80211_ATTR_MAC_ADDRS) : nullptr;
    ok = addrs != nullptr;
    // The attribute type is the position in the list, counted from 1. The loop stops at the first
    // address that does not fit, and the message is then freed, so a partial list is not sent.
    for (unsigned i = 0; ok && i < params->num_mac_acl; ++i)
        ok = nla_put(msg, int(i + 1), 6, params->mac_acl[i].addr) == 0;
    if (!ok) {
        nlmsg_free(msg);
        return -ENOMEM;
    }
    nla_nest_end(msg, addrs);
    return nl80211_send_cmd(drv, msg);
}

// Passes the map on as it was given, without checking its length or content.
int qos_map_set(void* priv, const uint8_t* qos_map, uint8_t qos_map_len) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_QOS_MAP);
    if (msg && nla_put(msg, NL80211_ATTR_QOS_MAP, qos_map_len, qos_map) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOMEM;
    return nl80211_send_cmd(bss->drv, msg);
}

} // namespace nl80211_ops
