// What the radio can do: the protocol features, the wiphy request (split dump or one
// message) and its description turned into the driver's capabilities and flags.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the kernel's description of a radio into DriverCapa and the driver's own flags.
// nl80211_capabilities_read first has the protocol features queried, then sends the wiphy request,
// and wiphy_info_handler runs for each reply message. A split dump spreads the description over
// many messages, so the handler only records what a message holds and leaves the rest as it was.
// Facts that depend on one another are gathered in WiphyInfo and combined after the last message.
constexpr uint32_t suite(uint32_t oui, uint8_t type) {
    return (oui << 8) | type;
}
constexpr uint32_t IEEE_OUI = 0x000FAC;
constexpr uint32_t VENDOR_TEST_OUI = 0x001374;

// What the description says beyond the capabilities themselves.
struct WiphyInfo {
    // Both pointers are borrowed, and capa points into the same driver as drv.
    Nl80211Driver* drv;
    DriverCapa* capa;
    // The highest channel count among the combinations that allow a station together with P2P; 0
    // means none was seen.
    unsigned num_multichan_concurrent = 0;
    bool has_authenticate = false;
    bool has_connect = false;
    bool p2p_go = false;
    bool p2p_client = false;
    bool p2p_concurrent = false;
    bool channel_switch = false;
    bool set_qos_map = false;
    bool device_ap_sme = false;
    bool poll_command = false;
    bool data_tx_status = false;
    bool p2p_go_ctwindow = false;
    bool have_low_prio_scan = false;
    bool wmm_ac = false;
    bool mac_addr_rand_scan = false;
    bool mac_addr_rand_sched_scan = false;
};

// When the attribute is absent the caller's value is not touched, so its starting value of 0
// stands.
int protocol_features_handler(nl_msg* msg, void* arg) {
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (nl80211_parse(msg, tb) && tb[NL80211_ATTR_PROTOCOL_FEATURES])
        *static_cast<uint32_t*>(arg) = nla_get_u32(tb[NL80211_ATTR_PROTOCOL_FEATURES]);
    return NL_SKIP;
}

// A failed request counts as no features, which makes nl80211_wiphy_request ask for a single
// message instead of a dump.
uint32_t protocol_features(Nl80211Driver* drv) {
    uint32_t features = 0;
    nl_msg* msg = nl80211_cmd_msg(drv->global, 0, NL80211_CMD_GET_PROTOCOL_FEATURES);
    if (nl80211_send_cmd(drv, msg, protocol_features_handler, &features) != 0) return 0;
    return features;
}

// The two P2P roles are only noted here, because P2pCapable needs both and they are judged
// together at the end.
void supported_iftypes(WiphyInfo* info, const nlattr* nested) {
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, const_cast<nlattr*>(nested), remaining) {
        // The interface type is the attribute number of the entry itself, not its payload.
        switch (nla_type(entry)) {
        case NL80211_IFTYPE_ADHOC: info->capa->flags |= DriverFlag::Ibss; break;
        case NL80211_IFTYPE_AP: info->capa->flags |= DriverFlag::Ap; break;
        case NL80211_IFTYPE_MESH_POINT: info->capa->flags |= DriverFlag::Mesh; break;
        case NL80211_IFTYPE_P2P_CLIENT: info->p2p_client = true; break;
        case NL80211_IFTYPE_P2P_GO: info->p2p_go = true; break;
        case NL80211_IFTYPE_P2P_DEVICE: info->capa->flags |= DriverFlag::DedicatedP2pDevice; break;
        default: break;
        }
    }
}

// Looks for a combination that allows a station beside a P2P role and keeps the highest channel
// count of those found. A combination lacking its limits, interface maximum or channel count is
// ignored whole.
void interface_combination(WiphyInfo* info, const nlattr* combination) {
    static const nla_policy policy[NUM_NL80211_IFACE_COMB] = {
        {},
        {NLA_NESTED, 0, 0}, // LIMITS
        {NLA_U32, 0, 0},    // MAXNUM
        {NLA_FLAG, 0, 0},   // STA_AP_BI_MATCH
        {NLA_U32, 0, 0},    // NUM_CHANNELS
        {NLA_U32, 0, 0},    // RADAR_DETECT_WIDTHS
        {NLA_U32, 0, 0},    // RADAR_DETECT_REGIONS
    };
    nlattr* tb[MAX_NL80211_IFACE_COMB + 1];
    if (!nl80211_parse_nested(tb, MAX_NL80211_IFACE_COMB, combination, policy) ||
        !tb[NL80211_IFACE_COMB_LIMITS] || !tb[NL80211_IFACE_COMB_MAXNUM] ||
        !tb[NL80211_IFACE_COMB_NUM_CHANNELS])
        return;
    // Noted before the station and P2P test, so radar detection counts in a combination without
    // them too.
    if (tb[NL80211_IFACE_COMB_RADAR_DETECT_WIDTHS]) info->capa->flags |= DriverFlag::Radar;
    // Declared outside the loop because the station and the P2P role may stand in different limits
    // of the same combination.
    bool station = false;
    bool p2p = false;
    nlattr* limit;
    int remaining;
    nla_for_each_nested(limit, tb[NL80211_IFACE_COMB_LIMITS], remaining) {
        static const nla_policy limit_policy[NUM_NL80211_IFACE_LIMIT] = {
            {}, {NLA_U32, 0, 0}, {NLA_NESTED, 0, 0}};
        nlattr* limit_tb[MAX_NL80211_IFACE_LIMIT + 1];
        // A malformed limit is passed over, and the other limits still count.
        if (!nl80211_parse_nested(limit_tb, MAX_NL80211_IFACE_LIMIT, limit, limit_policy) ||
            !limit_tb[NL80211_IFACE_LIMIT_TYPES])
            continue;
        nlattr* type;
        int left;
        nla_for_each_nested(type, limit_tb[NL80211_IFACE_LIMIT_TYPES], left) {
            int iftype = nla_type(type);
            if (iftype == NL80211_IFTYPE_STATION) station = true;
            if (iftype == NL80211_IFTYPE_P2P_GO || iftype == NL80211_IFTYPE_P2P_CLIENT) p2p = true;
        }
    }
    // With one combination offering 1 channel and another offering 2, the result is 2 in whichever
    // order they come.
    if (station && p2p) {
        info->p2p_concurrent = true;
        unsigned channels = nla_get_u32(tb[NL80211_IFACE_COMB_NUM_CHANNELS]);
        if (channels > info->num_multichan_concurrent) info->num_multichan_concurrent = channels;
    }
}

void supported_commands(WiphyInfo* info, const nlattr* nested) {
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, const_cast<nlattr*>(nested), remaining) {
        // These entries are not covered by a policy, so the length is checked before four bytes
        // are read.
        if (nla_len(entry) < 4) continue;
        switch (nla_get_u32(entry)) {
        case NL80211_CMD_AUTHENTICATE: info->has_authenticate = true; break;
        case NL80211_CMD_CONNECT: info->has_connect = true; break;
        case NL80211_CMD_START_SCHED_SCAN: info->capa->sched_scan_supported = 1; break;
        case NL80211_CMD_PROBE_CLIENT: info->poll_command = true; break;
        case NL80211_CMD_CHANNEL_SWITCH: info->channel_switch = true; break;
        case NL80211_CMD_SET_QOS_MAP: info->set_qos_map = true; break;
        default: break;
        }
    }
}

// Sets one bit in enc for each suite the table knows. Unknown suites are ignored, and a repeated
// one changes nothing.
void cipher_suites(WiphyInfo* info, const nlattr* attr) {
    static const struct {
        uint32_t suite;
        DriverEnc bit;
    } CIPHERS[] = {
        {suite(IEEE_OUI, 1), DriverEnc::Wep40},       {suite(IEEE_OUI, 5), DriverEnc::Wep104},
        {suite(IEEE_OUI, 2), DriverEnc::Tkip},        {suite(IEEE_OUI, 4), DriverEnc::Ccmp},
        {suite(IEEE_OUI, 8), DriverEnc::Gcmp},        {suite(IEEE_OUI, 9), DriverEnc::Gcmp256},
        {suite(IEEE_OUI, 10), DriverEnc::Ccmp256},    {suite(IEEE_OUI, 6), DriverEnc::Bip},
        {suite(IEEE_OUI, 11), DriverEnc::BipGmac128}, {suite(IEEE_OUI, 12), DriverEnc::BipGmac256},
        {suite(IEEE_OUI, 13), DriverEnc::BipCmac256}, {suite(IEEE_OUI, 7), DriverEnc::GroupCipherNotUsed},
    };
    // Whole suites only: an attribute of 10 bytes gives 2, and the last two bytes are ignored.
    size_t count = size_t(nla_len(attr)) / 4;
    const uint8_t* data = static_cast<const uint8_t*>(nla_data(attr));
    for (size_t i = 0; i < count; ++i) {
        uint32_t value;
        // The copied word is compared in host order, so CCMP is 0x000FAC shifted left by 8 with 4
        // added, or 0x000FAC04.
        memcpy(&value, data + i * 4, 4);
        for (const auto& cipher : CIPHERS)
            if (cipher.suite == value) info->capa->enc |= cipher.bit;
    }
}

// Most bits go straight into the capabilities. Those kept in info are applied at the end of
// nl80211_capabilities_read, where they become driver fields or capability bits.
void feature_flags(WiphyInfo* info, uint32_t flags) {
    DriverCapa* capa = info->capa;
    if (flags & NL80211_FEATURE_SK_TX_STATUS) info->data_tx_status = true;
    if (flags & NL80211_FEATURE_HT_IBSS) capa->flags |= DriverFlag::HtIbss;
    if (flags & NL80211_FEATURE_INACTIVITY_TIMER) capa->flags |= DriverFlag::InactivityTimer;
    if (flags & NL80211_FEATURE_SAE) capa->flags |= DriverFlag::Sae;
    if (flags & NL80211_FEATURE_LOW_PRIORITY_SCAN) info->have_low_prio_scan = true;
    if (flags & NL80211_FEATURE_NEED_OBSS_SCAN) capa->flags |= DriverFlag::ObssScan;
    if (flags & NL80211_FEATURE_P2P_GO_CTWIN) info->p2p_go_ctwindow = true;
    if (flags & NL80211_FEATURE_FULL_AP_CLIENT_STATE) capa->flags |= DriverFlag::FullApClientState;
    if (flags & NL80211_FEATURE_AP_MODE_CHAN_WIDTH_CHANGE) capa->flags |= DriverFlag::Ht2040Coex;
    if (flags & NL80211_FEATURE_DS_PARAM_SET_IE_IN_PROBES)
        capa->rrm_flags |= RrmFlag::DsParamSetInProbes;
    if (flags & NL80211_FEATURE_WFA_TPC_IE_IN_PROBES) capa->rrm_flags |= RrmFlag::WfaTpcInProbes;
    if (flags & NL80211_FEATURE_QUIET) capa->rrm_flags |= RrmFlag::Quiet;
    if (flags & NL80211_FEATURE_TX_POWER_INSERTION) capa->rrm_flags |= RrmFlag::TxPowerInsertion;
    if (flags & NL80211_FEATURE_STATIC_SMPS) capa->smps_modes |= SmpsMode::Static;
    if (flags & NL80211_FEATURE_DYNAMIC_SMPS) capa->smps_modes |= SmpsMode::Dynamic;
    if (flags & NL80211_FEATURE_SUPPORTS_WMM_ADMISSION) info->wmm_ac = true;
    if (flags & NL80211_FEATURE_TDLS_CHANNEL_SWITCH) capa->flags |= DriverFlag::TdlsChannelSwitch;
    if (flags & NL80211_FEATURE_SCAN_RANDOM_MAC_ADDR) info->mac_addr_rand_scan = true;
    if (flags & NL80211_FEATURE_SCHED_SCAN_RANDOM_MAC_ADDR) info->mac_addr_rand_sched_scan = true;
}

// A copy of n bytes of an attribute, zero-padded when it holds fewer; nullptr when out of
// memory.
uint8_t* copy_padded(const nlattr* attr, size_t n) {
    // At least one byte is requested, since calloc may return null for a size of 0 and that would
    // look like a lack of memory.
    auto* copy = static_cast<uint8_t*>(calloc(n ? n : 1, 1));
    // Copies the shorter of the two lengths. A 2-byte mask for 8 bytes of capabilities leaves the
    // last 6 mask bytes zero, and a longer mask is cut.
    if (copy) memcpy(copy, nla_data(attr), std::min(n, size_t(nla_len(attr))));
    return copy;
}

// Stores the capabilities and their mask as a pair owned by the driver, both as long as the
// capabilities.
void extended_capabilities(Nl80211Driver* drv, nlattr** tb) {
    // A set that is already stored is kept, so a later message neither replaces it nor leaks it.
    if (!tb[NL80211_ATTR_EXT_CAPA] || !tb[NL80211_ATTR_EXT_CAPA_MASK] || drv->extended_capa) return;
    size_t length = size_t(nla_len(tb[NL80211_ATTR_EXT_CAPA]));
    drv->extended_capa = copy_padded(tb[NL80211_ATTR_EXT_CAPA], length);
    if (!drv->extended_capa) return;
    drv->extended_capa_mask = copy_padded(tb[NL80211_ATTR_EXT_CAPA_MASK], length);
    // Without the mask the capabilities are given up as well, which keeps the rule that both
    // pointers are set or neither is.
    if (!drv->extended_capa_mask) {
        free(drv->extended_capa);
        drv->extended_capa = nullptr;
        return;
    }
    drv->extended_capa_len = unsigned(length);
}

// Frees the stored pairs and resets the table. The zeroed pointers and count mean that a second
// call finds nothing to free.
void drop_iftype_ext_capa(Nl80211Driver* drv) {
    for (unsigned i = 0; i < drv->num_iface_ext_capa; ++i) {
        free(drv->iface_ext_capa[i].ext_capa);
        free(drv->iface_ext_capa[i].ext_capa_mask);
    }
    memset(drv->iface_ext_capa, 0, sizeof(drv->iface_ext_capa));
    drv->num_iface_ext_capa = 0;
}

// Fills one table slot for each interface type that has both a capability set and a mask. Running
// out of memory discards the whole table, so a partial list is not left behind.
void iftype_extended_capabilities(Nl80211Driver* drv, const nlattr* nested) {
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, const_cast<nlattr*>(nested), remaining) {
        // The table has a fixed size, and entries beyond it are dropped.
        if (drv->num_iface_ext_capa >= NL80211_MAX_IFTYPE_EXT_CAPA) break;
        nlattr* tb[NL80211_ATTR_MAX + 1];
        // Only the interface type is read as a number, so it alone needs a rule. The two byte
        // strings are copied by their actual length.
        static const struct Policy {
            nla_policy entries[NL80211_ATTR_MAX + 1] = {};
            Policy() { entries[NL80211_ATTR_IFTYPE].type = NLA_U32; }
        } policy;
        if (!nl80211_parse_nested(tb, NL80211_ATTR_MAX, entry, policy.entries) || !tb[NL80211_ATTR_IFTYPE] ||
            !tb[NL80211_ATTR_EXT_CAPA] || !tb[NL80211_ATTR_EXT_CAPA_MASK])
            continue;
        // The slot is filled before it is counted, so the count covers complete entries only.
        IftypeExtCapa& capa = drv->iface_ext_capa[drv->num_iface_ext_capa];
        size_t length = size_t(nla_len(tb[NL80211_ATTR_EXT_CAPA]));
        capa.iftype = int(nla_get_u32(tb[NL80211_ATTR_IFTYPE]));
        capa.ext_capa = copy_padded(tb[NL80211_ATTR_EXT_CAPA], length);
        capa.ext_capa_mask = copy_padded(tb[NL80211_ATTR_EXT_CAPA_MASK], length);
        if (!capa.ext_capa || !capa.ext_capa_mask) {
            free(capa.ext_capa);
            free(capa.ext_capa_mask);
            // This slot is not counted yet, so drop_iftype_ext_capa would not free it. Its buffers
            // are freed above and the slot is cleared before the earlier ones are dropped.
            capa = IftypeExtCapa{};
            drop_iftype_ext_capa(drv);
            return;
        }
        capa.ext_capa_len = unsigned(length);
        ++drv->num_iface_ext_capa;
    }
}

void vendor_commands(Nl80211Driver* drv, const nlattr* nested) {
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, const_cast<nlattr*>(nested), remaining) {
        // An entry is a pair of 32-bit words, vendor and subcommand, so another length than 8
        // bytes cannot be one.
        if (nla_len(entry) != 8) continue;
        uint32_t vendor[2];
        memcpy(vendor, nla_data(entry), 8);
        if (vendor[0] == VENDOR_TEST_OUI && vendor[1] == 1) drv->vendor_test_cmd = true;
    }
}

// No policy is needed, because the triggers are judged by their presence and no payload is read.
// Bits are only set here, so what an earlier message reported stays.
void wowlan_triggers(DriverCapa* capa, const nlattr* nested) {
    nlattr* tb[NUM_NL80211_WOWLAN_TRIG];
    if (!nl80211_parse_nested(tb, MAX_NL80211_WOWLAN_TRIG, nested, nullptr)) return;
    WowlanTriggers& triggers = capa->wowlan_triggers;
    if (tb[NL80211_WOWLAN_TRIG_ANY]) triggers.any = 1;
    if (tb[NL80211_WOWLAN_TRIG_DISCONNECT]) triggers.disconnect = 1;
    if (tb[NL80211_WOWLAN_TRIG_MAGIC_PKT]) triggers.magic_pkt = 1;
    if (tb[NL80211_WOWLAN_TRIG_GTK_REKEY_FAILURE]) triggers.gtk_rekey_failure = 1;
    if (tb[NL80211_WOWLAN_TRIG_EAP_IDENT_REQUEST]) triggers.eap_identity_req = 1;
    if (tb[NL80211_WOWLAN_TRIG_4WAY_HANDSHAKE]) triggers.four_way_handshake = 1;
    if (tb[NL80211_WOWLAN_TRIG_RFKILL_RELEASE]) triggers.rfkill_release = 1;
}

// Runs once per message and may see only a part of the description. Each attribute is therefore
// tested for presence, and NL_SKIP is returned in every case so that reading goes on.
int wiphy_info_handler(nl_msg* msg, void* arg) {
    auto* info = static_cast<WiphyInfo*>(arg);
    Nl80211Driver* drv = info->drv;
    DriverCapa* capa = info->capa;
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb)) return NL_SKIP;

    if (tb[NL80211_ATTR_WIPHY]) drv->wiphy_idx = int(nla_get_u32(tb[NL80211_ATTR_WIPHY]));
    // A name longer than the buffer is cut and still ends in a zero byte.
    if (tb[NL80211_ATTR_WIPHY_NAME])
        snprintf(drv->phyname, sizeof(drv->phyname), "%s", nla_get_string(tb[NL80211_ATTR_WIPHY_NAME]));
    if (tb[NL80211_ATTR_MAX_NUM_SCAN_SSIDS])
        capa->max_scan_ssids = nla_get_u8(tb[NL80211_ATTR_MAX_NUM_SCAN_SSIDS]);
    if (tb[NL80211_ATTR_MAX_NUM_SCHED_SCAN_SSIDS])
        capa->max_sched_scan_ssids = nla_get_u8(tb[NL80211_ATTR_MAX_NUM_SCHED_SCAN_SSIDS]);
    // The three plan limits are taken together or not at all. If they never arrive,
    // max_sched_scan_plans can stay 0, and nl80211_capabilities_read then fills in a single plan.
    if (tb[NL80211_ATTR_MAX_NUM_SCHED_SCAN_PLANS] && tb[NL80211_ATTR_MAX_SCAN_PLAN_INTERVAL] &&
        tb[NL80211_ATTR_MAX_SCAN_PLAN_ITERATIONS]) {
        capa->max_sched_scan_plans = int32_t(nla_get_u32(tb[NL80211_ATTR_MAX_NUM_SCHED_SCAN_PLANS]));
        capa->max_sched_scan_plan_interval =
            int32_t(nla_get_u32(tb[NL80211_ATTR_MAX_SCAN_PLAN_INTERVAL]));
        capa->max_sched_scan_plan_iterations =
            int32_t(nla_get_u32(tb[NL80211_ATTR_MAX_SCAN_PLAN_ITERATIONS]));
    }
    if (tb[NL80211_ATTR_MAX_MATCH_SETS])
        capa->max_match_sets = nla_get_u8(tb[NL80211_ATTR_MAX_MATCH_SETS]);
    if (tb[NL80211_ATTR_MAC_ACL_MAX]) capa->max_acl_mac_addrs = nla_get_u32(tb[NL80211_ATTR_MAC_ACL_MAX]);
    if (tb[NL80211_ATTR_SUPPORTED_IFTYPES]) supported_iftypes(info, tb[NL80211_ATTR_SUPPORTED_IFTYPES]);
    if (tb[NL80211_ATTR_INTERFACE_COMBINATIONS]) {
        nlattr* combination;
        int remaining;
        nla_for_each_nested(combination, tb[NL80211_ATTR_INTERFACE_COMBINATIONS], remaining)
            interface_combination(info, combination);
    }
    if (tb[NL80211_ATTR_SUPPORTED_COMMANDS])
        supported_commands(info, tb[NL80211_ATTR_SUPPORTED_COMMANDS]);
    if (tb[NL80211_ATTR_CIPHER_SUITES]) cipher_suites(info, tb[NL80211_ATTR_CIPHER_SUITES]);
    if (tb[NL80211_ATTR_OFFCHANNEL_TX_OK]) capa->flags |= DriverFlag::OffchannelTx;
    if (tb[NL80211_ATTR_ROAM_SUPPORT]) capa->flags |= DriverFlag::BssSelection;
    if (tb[NL80211_ATTR_MAX_REMAIN_ON_CHANNEL_DURATION])
        capa->max_remain_on_chan = nla_get_u32(tb[NL80211_ATTR_MAX_REMAIN_ON_CHANNEL_DURATION]);
    if (tb[NL80211_ATTR_SUPPORT_AP_UAPSD]) capa->flags |= DriverFlag::ApUapsd;
    if (tb[NL80211_ATTR_TDLS_SUPPORT]) {
        capa->flags |= DriverFlag::TdlsSupport;
        // External set-up is looked at only beside TDLS support in the same message, since it
        // means nothing without it.
        if (tb[NL80211_ATTR_TDLS_EXTERNAL_SETUP]) capa->flags |= DriverFlag::TdlsExternalSetup;
    }
    if (tb[NL80211_ATTR_DEVICE_AP_SME]) info->device_ap_sme = true;
    if (tb[NL80211_ATTR_FEATURE_FLAGS]) feature_flags(info, nla_get_u32(tb[NL80211_ATTR_FEATURE_FLAGS]));
    // The feature bits are a byte string of varying length. Asking for one byte gives null for an
    // empty or absent string, and only ext[0] is read.
    if (const uint8_t* ext = nl80211_attr_bytes(tb[NL80211_ATTR_EXT_FEATURES], 1)) {
        if (ext[0] & 0x01) capa->flags |= DriverFlag::VhtIbss;
        if (ext[0] & 0x02) capa->rrm_flags |= RrmFlag::RadioMeasurement;
    }
    if (tb[NL80211_ATTR_PROBE_RESP_OFFLOAD]) {
        capa->flags |= DriverFlag::ProbeRespOffload;
        // Only the low four bits are kept, so other bits reported by the kernel do not enter the
        // set.
        capa->probe_resp_offloads = BitSet<ProbeRespOffload>::from_word(
            nla_get_u32(tb[NL80211_ATTR_PROBE_RESP_OFFLOAD]) & 0xF);
    }
    extended_capabilities(drv, tb);
    if (tb[NL80211_ATTR_IFTYPE_EXT_CAPA])
        iftype_extended_capabilities(drv, tb[NL80211_ATTR_IFTYPE_EXT_CAPA]);
    if (tb[NL80211_ATTR_VENDOR_DATA]) vendor_commands(drv, tb[NL80211_ATTR_VENDOR_DATA]);
    if (tb[NL80211_ATTR_WOWLAN_TRIGGERS_SUPPORTED])
        wowlan_triggers(capa, tb[NL80211_ATTR_WOWLAN_TRIGGERS_SUPPORTED]);
    if (tb[NL80211_ATTR_MAX_AP_ASSOC_STA])
        capa->max_stations = nla_get_u32(tb[NL80211_ATTR_MAX_AP_ASSOC_STA]);
    if (tb[NL80211_ATTR_MAX_CSA_COUNTERS])
        capa->max_csa_counters = nla_get_u8(tb[NL80211_ATTR_MAX_CSA_COUNTERS]);
    return NL_SKIP;
}

} // namespace

// Asks for the protocol features first, since they decide between a dump of many messages and a
// single reply. The handler must cope with both.
int nl80211_wiphy_request(Nl80211Driver* drv, Nl80211ReplyHandler handler, void* arg) {
    const bool split = protocol_features(drv) & NL80211_PROTOCOL_FEATURE_SPLIT_WIPHY_DUMP;
    nl_msg* msg = nl80211_drv_msg(drv, split ? NLM_F_DUMP : 0, NL80211_CMD_GET_WIPHY);
    if (msg && nla_put_flag(msg, NL80211_ATTR_SPLIT_WIPHY_DUMP) < 0) {
        // The message has not been handed to nl80211_send_cmd yet, so it has to be freed here.
        // Clearing the pointer lets one test below cover this case and a failed allocation.
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(drv, msg, handler, arg);
}

// Applies one message to the driver's capabilities. The temporary WiphyInfo is dropped afterwards,
// so facts noted only there, such as the P2P roles, have no effect on this path. The result is the
// handler's NL_SKIP, not an error code.
int nl80211_wiphy_info_parse(Nl80211Driver* drv, nl_msg* msg) {
    WiphyInfo info{drv, &drv->capa};
    return wiphy_info_handler(msg, &info);
}

// Fills the capabilities and then settles what depends on several attributes. It returns -1 when
// the request fails or the radio can neither authenticate nor connect; capabilities recorded up to
// then stay, but has_capability is not set.
int nl80211_capabilities_read(Nl80211Driver* drv) {
    DriverCapa* capa = &drv->capa;
    WiphyInfo info{drv, capa};
    if (nl80211_wiphy_request(drv, wiphy_info_handler, &info) != 0) return -1;

    if (info.has_authenticate) capa->flags |= DriverFlag::Sme;
    // A radio with only one of the two roles does not count as P2P capable.
    if (info.p2p_client && info.p2p_go) capa->flags |= DriverFlag::P2pCapable;
    if (info.p2p_concurrent) capa->flags |= DriverFlag::P2pConcurrent | DriverFlag::P2pMgmtAndNonP2p;
    // A count of 1 is no concurrency and is not written.
    if (info.num_multichan_concurrent > 1)
        capa->num_multichan_concurrent = info.num_multichan_concurrent;
    // Used when the kernel named no limit, because 0 would allow no waiting time at all.
    if (capa->max_remain_on_chan == 0) capa->max_remain_on_chan = 5000;
    if (info.wmm_ac) capa->capability_bits |= CAPA_WMM_AC;
    if (info.mac_addr_rand_scan) capa->capability_bits |= CAPA_MAC_ADDR_RAND_SCAN;
    if (info.mac_addr_rand_sched_scan) capa->capability_bits |= CAPA_MAC_ADDR_RAND_SCHED_SCAN;
    if (info.channel_switch) {
        capa->flags |= DriverFlag::ApCsa;
        // Switching needs at least one counter, so a kernel that has the command but names no
        // number gets 1.
        if (capa->max_csa_counters == 0) capa->max_csa_counters = 1;
    }
    // No plan limits were reported, so one plan is assumed. Its interval is stored as all ones,
    // which is -1 in the signed field.
    if (capa->max_sched_scan_plans == 0) {
        capa->max_sched_scan_plans = 1;
        capa->max_sched_scan_plan_interval = int32_t(0xFFFFFFFFu);
        capa->max_sched_scan_plan_iterations = 0;
    }
    // One of the two commands is enough, but with neither there is no way to join a network.
    if (!info.has_authenticate && !info.has_connect) return -1;

    drv->has_capability = true;
    capa->key_mgmt = BitSet<DriverKeyMgmt>::from_word(0x30F);
    capa->auth = DriverAuth::Open | DriverAuth::Shared | DriverAuth::Leap;
    capa->flags |= DriverFlag::SetKeysAfterAssocDone | DriverFlag::ApTeardownSupport |
                   DriverFlag::SaneErrorCodes | DriverFlag::EapolTxStatus;
    // These two flags are given only when the kernel does not run the access point's management
    // itself.
    if (!info.device_ap_sme) capa->flags |= DriverFlag::DeauthTxStatus | DriverFlag::ApMlme;

    drv->device_ap_sme = info.device_ap_sme;
    drv->poll_command_supported = info.poll_command;
    drv->data_tx_status = info.data_tx_status;
    drv->p2p_go_ctwindow_supported = info.p2p_go_ctwindow;
    if (info.set_qos_map) capa->flags |= DriverFlag::QosMapping;
    drv->have_low_prio_scan = info.have_low_prio_scan;

    // A monitor interface is needed when the kernel has no AP SME and lacks client polling or data
    // transmit status. With polling but no transmit status the result is true; with both it is
    // false.
    drv->use_monitor = !info.device_ap_sme && !(info.poll_command && info.data_tx_status);
    // This is reached only with the kernel's AP SME, as the other way to do without a monitor
    // includes transmit status. EapolTxStatus was added above with the common flags, so it has to
    // be removed after that step.
    if (!drv->use_monitor && !info.data_tx_status)
        capa->flags = capa->flags.without(DriverFlag::EapolTxStatus);
    return 0;
}
