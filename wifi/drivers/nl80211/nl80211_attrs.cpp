// The attribute policy of the nl80211 back-end: every attribute it reads from the kernel is
// checked for its length before use, so that a short attribute is refused, never read past.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include <initializer_list>

namespace {

// Holds the table that says which type and length each kernel attribute must have, and the parsing
// functions that apply it. nl80211_parse checks the message header and splits the top-level
// attributes against the table, nl80211_parse_nested does the same for a nest with the caller's
// own policy, and nl80211_attr_bytes guards raw byte attributes. The table is built once, on the
// first parse, and is only read after that.
struct PolicyTable {
    // Indexed by attribute number, hence the extra slot. An entry left at zero has no type or
    // length rule, so code reading such an attribute has to check its length itself.
    nla_policy entries[NL80211_ATTR_MAX + 1] = {};

    // An attribute read with a fixed-width getter has to be listed here under the same width, or a
    // short one would be read past its end.
    PolicyTable() {
        for (int attr : {NL80211_ATTR_IFINDEX, NL80211_ATTR_WIPHY, NL80211_ATTR_IFTYPE,
                         NL80211_ATTR_WIPHY_FREQ, NL80211_ATTR_MAX_NUM_SCHED_SCAN_PLANS,
                         NL80211_ATTR_MAX_SCAN_PLAN_INTERVAL, NL80211_ATTR_MAX_SCAN_PLAN_ITERATIONS,
                         NL80211_ATTR_MAC_ACL_MAX, NL80211_ATTR_FEATURE_FLAGS,
                         NL80211_ATTR_PROBE_RESP_OFFLOAD,
                         NL80211_ATTR_MAX_REMAIN_ON_CHANNEL_DURATION, NL80211_ATTR_MAX_AP_ASSOC_STA,
                         NL80211_ATTR_PROTOCOL_FEATURES, NL80211_ATTR_KEY_TYPE,
                         NL80211_ATTR_CONN_FAILED_REASON, NL80211_ATTR_RADAR_EVENT,
                         NL80211_ATTR_WIPHY_CHANNEL_TYPE, NL80211_ATTR_CHANNEL_WIDTH,
                         NL80211_ATTR_CENTER_FREQ1, NL80211_ATTR_CENTER_FREQ2,
                         NL80211_ATTR_RX_SIGNAL_DBM, NL80211_ATTR_DURATION, NL80211_ATTR_VENDOR_ID,
                         NL80211_ATTR_VENDOR_SUBCMD})
            entries[attr].type = NLA_U32;
        for (int attr : {NL80211_ATTR_MAX_NUM_SCAN_SSIDS, NL80211_ATTR_MAX_NUM_SCHED_SCAN_SSIDS,
                         NL80211_ATTR_MAX_MATCH_SETS, NL80211_ATTR_MAX_CSA_COUNTERS,
                         NL80211_ATTR_REG_INITIATOR, NL80211_ATTR_REG_TYPE,
                         NL80211_ATTR_TDLS_OPERATION})
            entries[attr].type = NLA_U8;
        for (int attr : {NL80211_ATTR_STATUS_CODE, NL80211_ATTR_REASON_CODE})
            entries[attr].type = NLA_U16;
        for (int attr : {NL80211_ATTR_WDEV, NL80211_ATTR_COOKIE})
            entries[attr].type = NLA_U64;
        for (int attr : {NL80211_ATTR_SUPPORTED_IFTYPES, NL80211_ATTR_INTERFACE_COMBINATIONS,
                         NL80211_ATTR_SUPPORTED_COMMANDS, NL80211_ATTR_WIPHY_BANDS,
                         NL80211_ATTR_REG_RULES, NL80211_ATTR_BSS, NL80211_ATTR_SCAN_SSIDS,
                         NL80211_ATTR_SCAN_FREQUENCIES, NL80211_ATTR_CQM, NL80211_ATTR_STA_INFO,
                         NL80211_ATTR_SURVEY_INFO, NL80211_ATTR_REKEY_DATA,
                         NL80211_ATTR_PMKSA_CANDIDATE, NL80211_ATTR_WOWLAN_TRIGGERS_SUPPORTED,
                         NL80211_ATTR_IFTYPE_EXT_CAPA, NL80211_ATTR_STA_WME,
                         NL80211_ATTR_VENDOR_DATA, NL80211_ATTR_KEY})
            entries[attr].type = NLA_NESTED;
        // For a string libnl also insists on a closing zero byte, which lets the name be printed
        // with %s later.
        for (int attr : {NL80211_ATTR_WIPHY_NAME, NL80211_ATTR_REG_ALPHA2, NL80211_ATTR_IFNAME})
            entries[attr].type = NLA_STRING;
        // Only a lower limit: six bytes can be read from an accepted address.
        entries[NL80211_ATTR_MAC].minlen = 6;
        // Only an upper limit: a shorter sequence passes, so readers must go by its actual length.
        entries[NL80211_ATTR_KEY_SEQ].maxlen = 16;
    }
};

} // namespace

// Returns false for a bad header or a refused attribute. cmd may be null, and it is filled in
// before the attributes are checked, so it can be set even when the result is false.
bool nl80211_parse(nl_msg* msg, nlattr** tb, uint8_t* cmd) {
    static const PolicyTable policy;
    nlmsghdr* header = nlmsg_hdr(msg);
    if (!genlmsg_valid_hdr(header, 0)) return false;
    auto* genl = static_cast<genlmsghdr*>(nlmsg_data(header));
    if (cmd) *cmd = genl->cmd;
    return nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(genl, 0), genlmsg_attrlen(genl, 0),
                     policy.entries) == 0;
}

// A null policy turns the type and length checks off, which suits nests where only the presence of
// an entry matters. The casts only fit libnl's parameter types.
bool nl80211_parse_nested(nlattr** tb, int max, const nlattr* nested, const nla_policy* policy) {
    return nla_parse_nested(tb, max, const_cast<nlattr*>(nested),
                            const_cast<nla_policy*>(policy)) == 0;
}

// Returns null when the attribute is absent or shorter than n, so one test by the caller covers
// both. Beyond n bytes nothing is promised.
const uint8_t* nl80211_attr_bytes(const nlattr* attr, size_t n) {
    if (!attr || size_t(nla_len(attr)) < n) return nullptr;
    return static_cast<const uint8_t*>(nla_data(attr));
}
