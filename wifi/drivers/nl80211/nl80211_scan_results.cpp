// Reading the kernel's scan results: the GET_SCAN dump into ScanResults with its duplicates
// and SSID filters, the survey's noise, the local deauthentication of an association the
// kernel still keeps, and the frequency of the current association.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns netlink dumps of BSS entries and channel surveys into ScanResults, and answers smaller
// questions from the same dumps: the association's frequency and a channel's noise.
// nl80211_scan_dump first collects the BSS entries through nl80211_bss_info_handler, which filters
// each one and hands it to add_result, and then runs a survey to fill in noise. The result set
// owns its entries, and a losing duplicate is freed on the spot. Fetching results in station or
// P2P client mode also compares the kernel's association with the driver's and ends those that
// disagree.
struct BssPolicy {
    nla_policy entries[NL80211_BSS_MAX + 1] = {};
    BssPolicy() {
        // The handler copies 6 bytes from this attribute without checking its length again, so the
        // minimum here must stay.
        entries[NL80211_BSS_BSSID].minlen = 6;
        entries[NL80211_BSS_FREQUENCY].type = NLA_U32;
        entries[NL80211_BSS_TSF].type = NLA_U64;
        entries[NL80211_BSS_BEACON_INTERVAL].type = NLA_U16;
        entries[NL80211_BSS_CAPABILITY].type = NLA_U16;
        entries[NL80211_BSS_SIGNAL_MBM].type = NLA_U32;
        entries[NL80211_BSS_SIGNAL_UNSPEC].type = NLA_U8;
        entries[NL80211_BSS_STATUS].type = NLA_U32;
        entries[NL80211_BSS_SEEN_MS_AGO].type = NLA_U32;
        entries[NL80211_BSS_BEACON_TSF].type = NLA_U64;
    }
};

struct SurveyPolicy {
    nla_policy entries[NL80211_SURVEY_INFO_MAX + 1] = {};
    SurveyPolicy() {
        entries[NL80211_SURVEY_INFO_FREQUENCY].type = NLA_U32;
        entries[NL80211_SURVEY_INFO_NOISE].type = NLA_U8;
    }
};

struct Bytes {
    const uint8_t* data = nullptr;
    size_t length = 0;
};

Bytes attr_bytes(const nlattr* attr) {
    if (!attr) return {};
    return {static_cast<const uint8_t*>(nla_data(attr)), size_t(nla_len(attr))};
}

// The SSID element of an element list: the element (id, length, SSID), or none.
Bytes ssid_element(const uint8_t* ies, size_t length) {
    const uint8_t* ssid = ies ? ieee80211_find_element(ies, length, EID_SSID) : nullptr;
    if (!ssid) return {};
    // The length byte does not count the two header bytes, so a 5-byte SSID gives an element of 7
    // bytes.
    return {ssid, size_t(ssid[1]) + 2};
}

Bytes result_ssid(const ScanResult* result) {
    // Elements from the information-element attribute take precedence, and the beacon's serve only
    // when there are none. Duplicate detection therefore compares the SSID from whichever list the
    // entry has.
    if (result->ie_len) return ssid_element(scan_result_ies(result), result->ie_len);
    return ssid_element(scan_result_beacon_ies(result), result->beacon_ie_len);
}

bool same_bytes(const Bytes& a, const Bytes& b) {
    return a.length == b.length && (a.length == 0 || memcmp(a.data, b.data, a.length) == 0);
}

// An entry without an SSID element never matches. Subtracting 2 cannot wrap, since ssid_element
// returns data only together with its header. The check against sizeof keeps the comparison inside
// the filter's own array.
bool matches_filter(const Nl80211Driver* drv, const Bytes& ssid) {
    if (!ssid.data) return false;
    for (size_t i = 0; i < drv->num_filter_ssids; ++i) {
        const ScanFilterSsid& filter = drv->filter_ssids[i];
        if (filter.ssid_len == ssid.length - 2 && filter.ssid_len <= sizeof(filter.ssid) &&
            memcmp(filter.ssid, ssid.data + 2, filter.ssid_len) == 0)
            return true;
    }
    return false;
}

// Puts a new result into the set: replaces a duplicate it beats, is dropped for one that
// beats it, else appended.
void add_result(ScanResults* results, ScanResult* result) {
    const Bytes ssid = result_ssid(result);
    for (size_t i = 0; i < results->num; ++i) {
        ScanResult* old = results->res[i];
        // One BSSID can appear with several SSIDs, and these count as separate results; both must
        // agree for a duplicate.
        if (memcmp(old->bssid, result->bssid, 6) != 0 || !same_bytes(result_ssid(old), ssid)) continue;
        const bool new_associated = result->flags & SCAN_ASSOCIATED;
        const bool old_associated = old->flags & SCAN_ASSOCIATED;
        // Association outranks age; between equals the smaller age wins, so a new entry seen 120
        // ms ago replaces one seen 300 ms ago. On equal age the older entry in the set stays.
        if ((new_associated && !old_associated) || (new_associated == old_associated && result->age < old->age)) {
            free(old);
            results->res[i] = result;
        } else {
            free(result);
        }
        return;
    }
    // The grown array goes into a separate pointer, because a failed realloc leaves the old block
    // valid and the set must keep it. Only the new result is lost then.
    auto* grown = static_cast<ScanResult**>(realloc(results->res, (results->num + 1) * sizeof(ScanResult*)));
    if (!grown) {
        free(result);
        return;
    }
    results->res = grown;
    results->res[results->num++] = result;
}

// The frequency and noise of a survey reply: false when it has neither.
bool survey_entry(nl_msg* msg, int* freq, int8_t* noise) {
    static const SurveyPolicy policy;
    nlattr* tb[NL80211_ATTR_MAX + 1];
    nlattr* survey[NL80211_SURVEY_INFO_MAX + 1];
    // Both attributes are required, and the outputs stay unset otherwise, so callers may read them
    // only after true. Noise is a signed value carried in an unsigned byte: 161 becomes -95.
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_SURVEY_INFO] ||
        !nl80211_parse_nested(survey, NL80211_SURVEY_INFO_MAX, tb[NL80211_ATTR_SURVEY_INFO],
                              policy.entries) ||
        !survey[NL80211_SURVEY_INFO_FREQUENCY] || !survey[NL80211_SURVEY_INFO_NOISE])
        return false;
    *freq = int(nla_get_u32(survey[NL80211_SURVEY_INFO_FREQUENCY]));
    *noise = int8_t(nla_get_u8(survey[NL80211_SURVEY_INFO_NOISE]));
    return true;
}

int survey_noise_handler(nl_msg* msg, void* arg) {
    auto* results = static_cast<ScanResults*>(arg);
    int freq;
    int8_t noise;
    if (!survey_entry(msg, &freq, &noise)) return NL_SKIP;
    for (size_t i = 0; i < results->num; ++i) {
        ScanResult* result = results->res[i];
        // Clearing the flag makes the first survey entry for a frequency count; later ones no
        // longer match. All results on that channel get the same noise.
        if ((result->flags & SCAN_NOISE_INVALID) && result->freq == freq) {
            result->noise = noise;
            result->flags &= ~SCAN_NOISE_INVALID;
        }
    }
    return NL_SKIP;
}

struct SignalNoise {
    unsigned freq;
    SignalInfo* sig;
};

int signal_noise_handler(nl_msg* msg, void* arg) {
    auto* wanted = static_cast<SignalNoise*>(arg);
    int freq;
    int8_t noise;
    // No flag guards this one, so with several entries for the frequency the last decides.
    if (survey_entry(msg, &freq, &noise) && unsigned(freq) == wanted->freq)
        wanted->sig->current_noise = noise;
    return NL_SKIP;
}

} // namespace

int nl80211_bss_info_handler(nl_msg* msg, void* arg) {
    auto* dump = static_cast<ScanDumpContext*>(arg);
    static const BssPolicy policy;
    nlattr* tb[NL80211_ATTR_MAX + 1];
    nlattr* bss[NL80211_BSS_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_BSS] ||
        !nl80211_parse_nested(bss, NL80211_BSS_MAX, tb[NL80211_ATTR_BSS], policy.entries))
        return NL_SKIP;
    const uint32_t freq = bss[NL80211_BSS_FREQUENCY] ? nla_get_u32(bss[NL80211_BSS_FREQUENCY]) : 0;
    // Status 0 is a real value in nl80211, so a missing attribute is given one that equals none of
    // them.
    uint32_t status = bss[NL80211_BSS_STATUS] ? nla_get_u32(bss[NL80211_BSS_STATUS]) : uint32_t(-1);
    if (status == NL80211_BSS_STATUS_ASSOCIATED && freq) {
        dump->assoc_freq = freq;
        if (bss[NL80211_BSS_BSSID]) memcpy(dump->assoc_bssid, nla_data(bss[NL80211_BSS_BSSID]), 6);
    }
    if (status == NL80211_BSS_STATUS_IBSS_JOINED && freq) dump->ibss_freq = freq;
    // The association has been noted by now, so a caller that wants only the frequency can pass no
    // result set. It also means that SSID filters do not affect the association data.
    if (!dump->results || !bss[NL80211_BSS_BSSID]) return NL_SKIP;

    const Bytes probe_ies = attr_bytes(bss[NL80211_BSS_INFORMATION_ELEMENTS]);
    const Bytes beacon_ies = attr_bytes(bss[NL80211_BSS_BEACON_IES]);
    const Bytes filter_ies = probe_ies.data ? probe_ies : beacon_ies;
    if (dump->drv->filter_ssids &&
        !matches_filter(dump->drv, ssid_element(filter_ies.data, filter_ies.length)))
        return NL_SKIP;

    // One block holds the result and behind it both element lists, so a single free() releases
    // everything. Zeroing gives absent attributes the value 0, which for age means that the entry
    // counts as the newest.
    auto* result = static_cast<ScanResult*>(
        calloc(1, sizeof(ScanResult) + probe_ies.length + beacon_ies.length));
    if (!result) return NL_SKIP;
    memcpy(result->bssid, nla_data(bss[NL80211_BSS_BSSID]), 6);
    result->freq = int32_t(freq);
    if (bss[NL80211_BSS_BEACON_INTERVAL])
        result->beacon_int = nla_get_u16(bss[NL80211_BSS_BEACON_INTERVAL]);
    if (bss[NL80211_BSS_CAPABILITY]) result->caps = nla_get_u16(bss[NL80211_BSS_CAPABILITY]);
    result->flags = SCAN_NOISE_INVALID;
    if (bss[NL80211_BSS_SIGNAL_MBM]) {
        // The kernel reports hundredths of a dBm, and the division cuts toward zero: -6550 becomes
        // -65. The other branch has no known unit, so it does not set SCAN_LEVEL_DBM.
        result->level = int32_t(nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM])) / 100;
        result->flags |= SCAN_QUAL_INVALID | SCAN_LEVEL_DBM;
    } else if (bss[NL80211_BSS_SIGNAL_UNSPEC]) {
        result->level = nla_get_u8(bss[NL80211_BSS_SIGNAL_UNSPEC]);
        result->flags |= SCAN_QUAL_INVALID;
    } else {
        result->flags |= SCAN_QUAL_INVALID | SCAN_LEVEL_INVALID;
    }
    if (bss[NL80211_BSS_TSF]) result->tsf = nla_get_u64(bss[NL80211_BSS_TSF]);
    if (bss[NL80211_BSS_BEACON_TSF]) {
        uint64_t beacon_tsf = nla_get_u64(bss[NL80211_BSS_BEACON_TSF]);
        // The later of the two timestamps is kept.
        if (beacon_tsf > result->tsf) result->tsf = beacon_tsf;
    }
    if (bss[NL80211_BSS_SEEN_MS_AGO]) result->age = nla_get_u32(bss[NL80211_BSS_SEEN_MS_AGO]);
    result->ie_len = probe_ies.length;
    result->beacon_ie_len = beacon_ies.length;
    // The order is fixed: the information elements first, then the beacon's, starting ie_len bytes
    // in. The lengths stored above must match these copies.
    auto* tail = reinterpret_cast<uint8_t*>(result + 1);
    if (probe_ies.length) memcpy(tail, probe_ies.data, probe_ies.length);
    if (beacon_ies.length) memcpy(tail + probe_ies.length, beacon_ies.data, beacon_ies.length);
    if (status == NL80211_BSS_STATUS_ASSOCIATED) result->flags |= SCAN_ASSOCIATED;
    // From here the result belongs to add_result, which may already have freed it on return.
    add_result(dump->results, result);
    return NL_SKIP;
}

ScanResults* nl80211_scan_dump(Nl80211Driver* drv) {
    auto* results = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
    if (!results) return nullptr;
    ScanDumpContext dump;
    dump.drv = drv;
    dump.results = results;
    if (nl80211_send_cmd(drv, nl80211_drv_msg(drv, NLM_F_DUMP, NL80211_CMD_GET_SCAN),
                         nl80211_bss_info_handler, &dump) != 0) {
        // An error part way through the dump discards what was gathered, so callers never get a
        // partial set from a failed dump.
        scan_results_free(results);
        return nullptr;
    }
    // The survey's outcome is ignored on purpose of use: results without a survey match simply
    // keep SCAN_NOISE_INVALID.
    nl80211_send_cmd(drv, nl80211_drv_msg(drv, NLM_F_DUMP, NL80211_CMD_GET_SURVEY),
                     survey_noise_handler, results);
    return results;
}

unsigned nl80211_get_assoc_freq(Nl80211Driver* drv) {
    ScanDumpContext dump;
    dump.drv = drv;
    if (nl80211_send_cmd(drv, nl80211_drv_msg(drv, NLM_F_DUMP, NL80211_CMD_GET_SCAN),
                         nl80211_bss_info_handler, &dump) == 0) {
        // An IBSS reports its own status, hence the separate field. A failed dump or a frequency
        // of 0 leaves the stored value, which is then what the caller gets.
        unsigned freq = drv->nlmode == NL80211_IFTYPE_ADHOC ? dump.ibss_freq : dump.assoc_freq;
        if (freq) drv->assoc_freq = freq;
    }
    return drv->assoc_freq;
}

int nl80211_survey_noise(Nl80211Driver* drv, unsigned freq, SignalInfo* sig) {
    // This value remains when no survey entry fits the frequency, even if the command itself
    // returns 0.
    sig->current_noise = 9999;
    SignalNoise wanted{freq, sig};
    return nl80211_send_cmd(drv, nl80211_drv_msg(drv, NLM_F_DUMP, NL80211_CMD_GET_SURVEY),
                            signal_noise_handler, &wanted);
}

namespace nl80211_ops {

ScanResults* scan_results_fetch(void* priv) {
    Nl80211Driver* drv = static_cast<Nl80211Bss*>(priv)->drv;
    ScanResults* results = nl80211_scan_dump(drv);
    if (!results) return nullptr;
    // The association check below applies to client modes only; in other modes the results go back
    // untouched.
    if (drv->nlmode != NL80211_IFTYPE_STATION && drv->nlmode != NL80211_IFTYPE_P2P_CLIENT)
        return results;
    for (size_t i = 0; i < results->num; ++i) {
        const ScanResult* result = results->res[i];
        if (!(result->flags & SCAN_ASSOCIATED)) continue;
        // The kernel still keeps an association the driver has left: end it there too.
        if (!drv->associated) {
            nl80211_mlme_deauth_local(drv, result->bssid);
        } else if (memcmp(result->bssid, drv->bssid, 6) != 0) {
            // Driver and kernel name different access points, so neither side can be relied on and
            // both associations are ended locally.
            nl80211_mlme_deauth_local(drv, result->bssid);
            nl80211_mlme_deauth_local(drv, drv->bssid);
        }
    }
    return results;
}

} // namespace nl80211_ops
