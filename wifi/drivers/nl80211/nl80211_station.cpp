// Joining and leaving as a station: authentication (with the retries around a kernel that
// is busy or has forgotten the BSS), association or connection, the IBSS join, the entry into
// access-point mode and the deauthentication whose echo the event handlers drop.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/nl80211/nl80211_suites.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cerrno>
#include <cstring>

namespace {

// Turns association and authentication requests into nl80211 commands and recovers from the kernel
// answers that a second try can cure. start_association picks the path by mode and by the Sme
// flag: access point, IBSS, ASSOCIATE after a separate auth_send, or a single CONNECT. Builders
// return a finished message together with a mark for key bytes, and the callers pass both to
// nl80211_send_cmd. The paths share state in the driver record: the SSID, the attempted BSSID, the
// saved retry parameters and the flags that mark coming events as echoes of local actions. When
// the kernel lacks the BSS, auth_send saves its parameters and starts a scan, and
// nl80211_auth_retry later replays them once.
constexpr uint16_t ETH_P_PAE_TYPE = 0x888E;

// Also used for the group cipher: both the zero value and None count as no cipher.
bool has_pairwise(WpaCipher cipher) {
    return cipher != WpaCipher{} && cipher != WpaCipher::None;
}

// The attributes ASSOCIATE and CONNECT share: 0, or -1 when one cannot be added or the
// request cannot be met.
int put_assoc_common(Nl80211Driver* drv, nl_msg* msg, const AssocParams* params) {
    if (params->bssid && nla_put(msg, NL80211_ATTR_MAC, 6, params->bssid) < 0) return -1;
    if (params->bssid_hint && nla_put(msg, NL80211_ATTR_MAC_HINT, 6, params->bssid_hint) < 0)
        return -1;
    // Stored before the attribute is added, and reset to 0 when the request names no frequency, so
    // that a value from an earlier association does not linger.
    drv->assoc_freq = params->freq.freq > 0 ? unsigned(params->freq.freq) : 0;
    if (params->freq.freq > 0 &&
        nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, uint32_t(params->freq.freq)) < 0)
        return -1;
    if (params->freq_hint > 0 &&
        nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ_HINT, uint32_t(params->freq_hint)) < 0)
        return -1;
    // Zero is a real value here and is sent; only a negative period leaves the attribute out.
    if (params->bg_scan_period >= 0 &&
        nla_put_u16(msg, NL80211_ATTR_BG_SCAN_PERIOD, uint16_t(params->bg_scan_period)) < 0)
        return -1;
    if (params->ssid) {
        // The length test must come before the memcpy below, which relies on it to stay within
        // drv->ssid. The stored copy is what query_ssid later returns.
        if (params->ssid_len > NL80211_SSID_MAX ||
            nla_put(msg, NL80211_ATTR_SSID, int(params->ssid_len), params->ssid) < 0)
            return -1;
        memcpy(drv->ssid, params->ssid, params->ssid_len);
        drv->ssid_len = params->ssid_len;
    }
    if (params->wpa_ie && nla_put(msg, NL80211_ATTR_IE, int(params->wpa_ie_len), params->wpa_ie) < 0)
        return -1;
    // The versions are bits, so a request that allows both WPA and RSN sends both in one
    // attribute.
    if (!params->wpa_proto.empty()) {
        uint32_t versions = 0;
        if (params->wpa_proto.has(WpaProto::Wpa)) versions |= NL80211_WPA_VERSION_1;
        if (params->wpa_proto.has(WpaProto::Rsn)) versions |= NL80211_WPA_VERSION_2;
        if (nla_put_u32(msg, NL80211_ATTR_WPA_VERSIONS, versions) < 0) return -1;
    }
    if (has_pairwise(params->pairwise_suite)) {
        uint32_t suite = nl80211_cipher_suite(params->pairwise_suite);
        if (nla_put_u32(msg, NL80211_ATTR_CIPHER_SUITES_PAIRWISE, suite) < 0) return -1;
    }
    // GtkNotUsed goes out only if the driver announces support for it. Otherwise the attribute is
    // left out and the request continues without an error.
    if (has_pairwise(params->group_suite) &&
        (params->group_suite != WpaCipher::GtkNotUsed ||
         drv->capa.enc.has(DriverEnc::GroupCipherNotUsed))) {
        uint32_t suite = nl80211_cipher_suite(params->group_suite);
        if (nla_put_u32(msg, NL80211_ATTR_CIPHER_SUITE_GROUP, suite) < 0) return -1;
    }
    // A zero suite means that there is no AKM to announce, so the attribute is skipped rather than
    // sent as 0.
    if (uint32_t akm = nl80211_akm_suite(params->key_mgmt_suite);
        akm && nla_put_u32(msg, NL80211_ATTR_AKM_SUITES, akm) < 0)
        return -1;
    if (nla_put_flag(msg, NL80211_ATTR_CONTROL_PORT) < 0) return -1;
    // For 802.1X without WPA, and with no cipher or WEP, the kernel is told the EAPOL Ethertype
    // 0x888E and that these frames go unencrypted, since the keys may only result from that
    // exchange.
    if (params->key_mgmt_suite == WpaKeyMgmt::Ieee8021xNoWpa &&
        (!has_pairwise(params->pairwise_suite) || params->pairwise_suite == WpaCipher::Wep40 ||
         params->pairwise_suite == WpaCipher::Wep104) &&
        (nla_put_u16(msg, NL80211_ATTR_CONTROL_PORT_ETHERTYPE, ETH_P_PAE_TYPE) < 0 ||
         nla_put_flag(msg, NL80211_ATTR_CONTROL_PORT_NO_ENCRYPT) < 0))
        return -1;
    // Only the value 2 is passed on as required protection; other values add no attribute.
    if (params->mgmt_frame_protection == 2 &&
        nla_put_u32(msg, NL80211_ATTR_USE_MFP, NL80211_MFP_REQUIRED) < 0)
        return -1;
    // RRM needs either both the DS parameter set and Quiet features or the general
    // RadioMeasurement one. A driver with Quiet alone fails the whole request instead of silently
    // joining without RRM.
    if (params->rrm_used) {
        const BitSet<RrmFlag> rrm = drv->capa.rrm_flags;
        const bool supported =
            (rrm.has(RrmFlag::DsParamSetInProbes) && rrm.has(RrmFlag::Quiet)) ||
            rrm.has(RrmFlag::RadioMeasurement);
        if (!supported || nla_put_flag(msg, NL80211_ATTR_USE_RRM) < 0) return -1;
    }
    if (params->disable_ht && nla_put_flag(msg, NL80211_ATTR_DISABLE_HT) < 0) return -1;
    // Capabilities and mask go in together or not at all, because the mask says which capability
    // bits the request overrides.
    if (params->htcaps && params->htcaps_mask &&
        (nla_put(msg, NL80211_ATTR_HT_CAPABILITY, ASSOC_HT_CAPABILITY_LENGTH, params->htcaps) < 0 ||
         nla_put(msg, NL80211_ATTR_HT_CAPABILITY_MASK, ASSOC_HT_CAPABILITY_LENGTH,
                 params->htcaps_mask) < 0))
        return -1;
    if (params->pbss && nla_put_flag(msg, NL80211_ATTR_PBSS) < 0) return -1;
    // Cleared first, so the flag reflects this message and not an earlier reassociation.
    drv->prev_bssid_sent = false;
    if (params->prev_bssid) {
        if (nla_put(msg, NL80211_ATTR_PREV_BSSID, 6, params->prev_bssid) < 0) return -1;
        drv->prev_bssid_sent = true;
    }
    return 0;
}

// The static WEP keys of CONNECT and JOIN_IBSS: 0 or -1. *keyed tells whether key bytes went
// into the message.
int put_wep_keys(nl_msg* msg, const AssocParams* params, bool* keyed) {
    *keyed = false;
    bool any_key = false;
    for (int i = 0; i < ASSOC_WEP_KEYS; ++i)
        if (params->wep_key[i] && params->wep_key_len[i]) any_key = true;
    // Privacy can be needed without a static key: a pairwise cipher such as CCMP, or wps equal to
    // 2, adds the flag and then returns below without a key list.
    const bool privacy = any_key || params->wps == 2 || has_pairwise(params->pairwise_suite);
    if (!privacy) return 0;
    if (nla_put_flag(msg, NL80211_ATTR_PRIVACY) < 0) return -1;
    if (!any_key) return 0;
    nlattr* keys = nla_nest_start(msg, NL80211_ATTR_KEYS);
    if (!keys) return -1;
    for (int i = 0; i < ASSOC_WEP_KEYS; ++i) {
        if (!params->wep_key[i] || !params->wep_key_len[i]) continue;
        // Each key is a nested entry numbered by its index. With keys 0 and 2 set and
        // wep_tx_keyidx 2, the list holds entries 0 and 2, and only entry 2 carries the default
        // flag.
        nlattr* entry = nla_nest_start(msg, i);
        if (!entry) return -1;
        uint32_t cipher = nl80211_wep_suite(params->wep_key_len[i]);
        if (nla_put(msg, NL80211_KEY_DATA, int(params->wep_key_len[i]), params->wep_key[i]) < 0 ||
            nla_put_u32(msg, NL80211_KEY_CIPHER, cipher) < 0 ||
            nla_put_u8(msg, NL80211_KEY_IDX, uint8_t(i)) < 0 ||
            (i == params->wep_tx_keyidx && nla_put_flag(msg, NL80211_KEY_DEFAULT) < 0))
            return -1;
        *keyed = true;
        nla_nest_end(msg, entry);
    }
    nla_nest_end(msg, keys);
    return 0;
}

// Skips the mode change when the interface already has the wanted type, so a repeated join does
// not switch it needlessly.
int ensure_mode(Nl80211Bss* bss, int p2p) {
    const int wanted = p2p ? NL80211_IFTYPE_P2P_CLIENT : NL80211_IFTYPE_STATION;
    if (bss->drv->nlmode == wanted) return 0;
    return nl80211_set_mode(bss, wanted);
}

// The message and whether it carries key bytes.
struct Built {
    // Null when building failed. Otherwise the holder passes it to nl80211_send_cmd and does not
    // touch or free it afterwards.
    nl_msg* msg;
    // Handed on to nl80211_send_cmd so that it knows when the message holds key material.
    KeyBytes key;
};

// Adds the shared attributes, then the authentication type, then the keys. For the automatic type
// no attribute is sent, which leaves the choice to the kernel.
Built connect_msg(Nl80211Driver* drv, const AssocParams* params) {
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_CONNECT);
    if (!msg) return {nullptr, KeyBytes::No};
    bool keyed = false;
    int auth_type = nl80211_connect_auth_type(params->auth_alg);
    if (put_assoc_common(drv, msg, params) < 0 || auth_type == NL80211_AUTH_TYPE_ERROR ||
        (auth_type != NL80211_AUTHTYPE_AUTOMATIC &&
         nla_put_u32(msg, NL80211_ATTR_AUTH_TYPE, uint32_t(auth_type)) < 0) ||
        put_wep_keys(msg, params, &keyed) < 0) {
        // Wiped whatever keyed says: a failure inside put_wep_keys can come after key bytes went
        // into the message but before the mark was set.
        os_wipe(nlmsg_data(nlmsg_hdr(msg)), size_t(nlmsg_datalen(nlmsg_hdr(msg))));
        nlmsg_free(msg);
        return {nullptr, KeyBytes::No};
    }
    return {msg, keyed ? KeyBytes::Yes : KeyBytes::No};
}

// Sends CONNECT, and if the kernel answers that a connection exists already, disconnects and sends
// it once more. The second answer is returned as it is, so there is no endless loop.
int connect(Nl80211Bss* bss, const AssocParams* params) {
    Nl80211Driver* drv = bss->drv;
    if (ensure_mode(bss, params->p2p) < 0) return -1;
    // Zeros stand for an attempt without a chosen BSSID, so that the address of an earlier attempt
    // does not remain.
    if (params->bssid)
        memcpy(drv->auth_attempt_bssid, params->bssid, 6);
    else
        memset(drv->auth_attempt_bssid, 0, 6);
    Built built = connect_msg(drv, params);
    if (!built.msg) return -1;
    int result = nl80211_send_cmd(drv, built.msg, nullptr, nullptr, built.key);
    if (result != -EALREADY) return result;
    // Connected already: disconnect, and take the echo of that for ours.
    nl80211_mark_disconnected(drv);
    nl_msg* disconnect = nl80211_drv_msg(drv, 0, NL80211_CMD_DISCONNECT);
    if (disconnect && nla_put_u16(disconnect, NL80211_ATTR_REASON_CODE, REASON_PREV_AUTH_NOT_VALID) < 0) {
        nlmsg_free(disconnect);
        disconnect = nullptr;
    }
    if (!disconnect || nl80211_send_cmd(drv, disconnect) != 0) return -1;
    // Set only after the kernel accepted the disconnect; set on a failed one, it would have no
    // echo to match and could swallow a later event.
    drv->ignore_next_local_disconnect = true;
    // The first message was given up to nl80211_send_cmd, so the second attempt needs a new one.
    built = connect_msg(drv, params);
    if (!built.msg) return -1;
    return nl80211_send_cmd(drv, built.msg, nullptr, nullptr, built.key);
}

// Marks the link as down before asking, which also moves the current BSSID to prev_bssid. The keys
// are not part of this message, as auth_send has installed them beforehand.
int associate(Nl80211Bss* bss, const AssocParams* params) {
    Nl80211Driver* drv = bss->drv;
    nl80211_mark_disconnected(drv);
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_ASSOCIATE);
    if (!msg) return -1;
    if (put_assoc_common(drv, msg, params) < 0) {
        nlmsg_free(msg);
        return -1;
    }
    return nl80211_send_cmd(drv, msg);
}

// Runs as a chain on ok: after the first failure the remaining steps are skipped and the single
// exit below wipes and frees the message.
Built join_ibss_msg(Nl80211Driver* drv, const AssocParams* params) {
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_JOIN_IBSS);
    if (!msg) return {nullptr, KeyBytes::No};
    bool keyed = false;
    const WpaKeyMgmt akm = params->key_mgmt_suite;
    const bool control_port = akm == WpaKeyMgmt::Ieee8021x || akm == WpaKeyMgmt::Psk ||
                              akm == WpaKeyMgmt::Ieee8021xSha256 || akm == WpaKeyMgmt::PskSha256;
    // Unlike in put_assoc_common the SSID is mandatory here, as an IBSS cannot be joined without a
    // name; a missing or too long one fails the build.
    bool ok = params->ssid && params->ssid_len <= NL80211_SSID_MAX &&
              nla_put(msg, NL80211_ATTR_SSID, int(params->ssid_len), params->ssid) == 0;
    if (ok) {
        memcpy(drv->ssid, params->ssid, params->ssid_len);
        drv->ssid_len = params->ssid_len;
    }
    ok = ok && nl80211_put_freq_params(msg, &params->freq) == 0;
    ok = ok && (params->beacon_int <= 0 ||
                nla_put_u32(msg, NL80211_ATTR_BEACON_INTERVAL, uint32_t(params->beacon_int)) == 0);
    ok = ok && put_wep_keys(msg, params, &keyed) == 0;
    // A BSSID that is given but not marked as fixed is not sent, which leaves the cell's address
    // to the kernel.
    ok = ok && (!params->fixed_bssid || !params->bssid ||
                nla_put(msg, NL80211_ATTR_MAC, 6, params->bssid) == 0);
    ok = ok && (!params->fixed_freq || nla_put_flag(msg, NL80211_ATTR_FREQ_FIXED) == 0);
    ok = ok && (!control_port || nla_put_flag(msg, NL80211_ATTR_CONTROL_PORT) == 0);
    ok = ok && (!params->wpa_ie ||
                nla_put(msg, NL80211_ATTR_IE, int(params->wpa_ie_len), params->wpa_ie) == 0);
    ok = ok && (!params->disable_ht || nla_put_flag(msg, NL80211_ATTR_DISABLE_HT) == 0);
    ok = ok && (!params->htcaps || !params->htcaps_mask ||
                (nla_put(msg, NL80211_ATTR_HT_CAPABILITY, ASSOC_HT_CAPABILITY_LENGTH, params->htcaps) == 0 &&
                 nla_put(msg, NL80211_ATTR_HT_CAPABILITY_MASK, ASSOC_HT_CAPABILITY_LENGTH,
                         params->htcaps_mask) == 0));
    if (!ok) {
        os_wipe(nlmsg_data(nlmsg_hdr(msg)), size_t(nlmsg_datalen(nlmsg_hdr(msg))));
        nlmsg_free(msg);
        return {nullptr, KeyBytes::No};
    }
    return {msg, keyed ? KeyBytes::Yes : KeyBytes::No};
}

// Switches to ad hoc mode, then tries to join at most twice. Only -EALREADY on the first try leads
// to LEAVE_IBSS and another round; other results, success included, return at once.
int join_ibss(Nl80211Bss* bss, const AssocParams* params) {
    Nl80211Driver* drv = bss->drv;
    if (nl80211_set_mode(bss, NL80211_IFTYPE_ADHOC, &params->freq) < 0) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Built built = join_ibss_msg(drv, params);
        if (!built.msg) return -1;
        int result = nl80211_send_cmd(drv, built.msg, nullptr, nullptr, built.key);
        if (result != -EALREADY || attempt > 0) return result;
        nl80211_send_cmd(drv, nl80211_drv_msg(drv, 0, NL80211_CMD_LEAVE_IBSS));
    }
    return -1;
}

// Enters the access-point or group-owner mode and sets the channel if one is given; a frequency of
// 0 skips that step and counts as success.
int start_ap_mode(Nl80211Bss* bss, const AssocParams* params) {
    Nl80211Driver* drv = bss->drv;
    const int old_mode = drv->nlmode;
    const int wanted = params->p2p ? NL80211_IFTYPE_P2P_GO : NL80211_IFTYPE_AP;
    if (nl80211_set_mode(bss, wanted) == 0) {
        if (params->freq.freq == 0 || nl80211_set_channel(bss, &params->freq) == 0) return 0;
        // The mode is put back only if this call changed it, so an interface that was already an
        // access point stays one after a channel failure.
        if (old_mode != wanted) nl80211_set_mode(bss, old_mode);
    }
    // Reached both when the mode was refused and when the channel was, so either failure removes
    // the monitor interface.
    nl80211_remove_monitor_interface(drv);
    return -1;
}

// The authentication type of AUTHENTICATE: the first requested algorithm, or -1.
int auth_type_of(uint32_t algorithms) {
    // The order of the tests is the order of preference: a request with both the open and the
    // shared bit set gives open system.
    if (algorithms & AUTH_ALG_OPEN) return NL80211_AUTHTYPE_OPEN_SYSTEM;
    if (algorithms & AUTH_ALG_SHARED) return NL80211_AUTHTYPE_SHARED_KEY;
    if (algorithms & AUTH_ALG_LEAP) return NL80211_AUTHTYPE_NETWORK_EAP;
    if (algorithms & AUTH_ALG_FT) return NL80211_AUTHTYPE_FT;
    if (algorithms & AUTH_ALG_SAE) return NL80211_AUTHTYPE_SAE;
    return -1;
}

Built authenticate_msg(Nl80211Driver* drv, const AuthParams* params) {
    const int auth_type = auth_type_of(params->auth_alg);
    // An unknown algorithm is rejected before a message is allocated, so nothing needs freeing on
    // that path.
    nl_msg* msg = auth_type < 0 ? nullptr : nl80211_drv_msg(drv, 0, NL80211_CMD_AUTHENTICATE);
    if (!msg) return {nullptr, KeyBytes::No};
    bool keyed = false;
    bool ok = true;
    const int tx = params->wep_tx_keyidx;
    // AUTHENTICATE carries only the transmit key. The range test comes first because tx indexes
    // the arrays, and a negative value means that no key was chosen.
    if (tx >= 0 && tx < ASSOC_WEP_KEYS && params->wep_key[tx] && params->wep_key_len[tx]) {
        nlattr* key = nla_nest_start(msg, NL80211_ATTR_KEY);
        ok = key && nla_put_flag(msg, NL80211_KEY_DEFAULT) == 0 &&
             nla_put_u8(msg, NL80211_KEY_IDX, uint8_t(tx)) == 0 &&
             nla_put_u32(msg, NL80211_KEY_CIPHER, nl80211_wep_suite(params->wep_key_len[tx])) == 0 &&
             nla_put(msg, NL80211_KEY_DATA, int(params->wep_key_len[tx]), params->wep_key[tx]) == 0;
        if (ok) nla_nest_end(msg, key);
        keyed = true;
    }
    ok = ok && (!params->bssid || nla_put(msg, NL80211_ATTR_MAC, 6, params->bssid) == 0);
    ok = ok && (params->freq <= 0 ||
                nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, uint32_t(params->freq)) == 0);
    ok = ok && (!params->ssid ||
                (params->ssid_len <= NL80211_SSID_MAX &&
                 nla_put(msg, NL80211_ATTR_SSID, int(params->ssid_len), params->ssid) == 0));
    ok = ok && (!params->ie || nla_put(msg, NL80211_ATTR_IE, int(params->ie_len), params->ie) == 0);
    ok = ok && (!params->sae_data || nla_put(msg, NL80211_ATTR_SAE_DATA, int(params->sae_data_len),
                                             params->sae_data) == 0);
    ok = ok && nla_put_u32(msg, NL80211_ATTR_AUTH_TYPE, uint32_t(auth_type)) == 0;
    // Asks the kernel to change its own state without sending an authentication frame.
    ok = ok && (!params->local_state_change ||
                nla_put_flag(msg, NL80211_ATTR_LOCAL_STATE_CHANGE) == 0);
    if (!ok) {
        // The key goes in early, so a failure at a later attribute would otherwise leave it
        // readable in the freed memory.
        os_wipe(nlmsg_data(nlmsg_hdr(msg)), size_t(nlmsg_datalen(nlmsg_hdr(msg))));
        nlmsg_free(msg);
        return {nullptr, KeyBytes::No};
    }
    return {msg, keyed ? KeyBytes::Yes : KeyBytes::No};
}

// Keeps what a retry after the scan for the BSS needs; the keys of an earlier attempt are
// wiped first. false when out of memory.
bool save_auth_params(Nl80211Driver* drv, const AuthParams* params) {
    // Must come before the new values are stored, as it drops the previous attempt's buffer and
    // keys.
    nl80211_auth_retry_clear(drv);
    AuthRetryParams& retry = drv->auth_retry;
    retry.freq = params->freq;
    if (params->bssid) memcpy(retry.bssid, params->bssid, 6);
    if (params->ssid && params->ssid_len <= NL80211_SSID_MAX) {
        memcpy(retry.ssid, params->ssid, params->ssid_len);
        retry.ssid_len = params->ssid_len;
    }
    retry.auth_alg = params->auth_alg;
    if (params->ie && params->ie_len) {
        // A copy of its own is needed, because the retry runs after a scan, when the caller's
        // buffer may be gone.
        retry.ie = static_cast<uint8_t*>(os_alloc_zeroed(params->ie_len));
        if (!retry.ie) return false;
        memcpy(retry.ie, params->ie, params->ie_len);
        retry.ie_len = params->ie_len;
    }
    for (int i = 0; i < ASSOC_WEP_KEYS; ++i) {
        // A key longer than the slot is skipped, which keeps the memcpy within retry.wep_key[i].
        if (!params->wep_key[i] || params->wep_key_len[i] > NL80211_WEP_KEY_MAX) continue;
        memcpy(retry.wep_key[i], params->wep_key[i], params->wep_key_len[i]);
        retry.wep_key_len[i] = params->wep_key_len[i];
    }
    retry.wep_tx_keyidx = params->wep_tx_keyidx;
    retry.local_state_change = params->local_state_change;
    retry.p2p = params->p2p;
    return true;
}

} // namespace

// Rebuilds the request with pointers into drv->auth_retry instead of copies, so that record must
// stay intact until auth_send returns.
void nl80211_auth_retry(Nl80211Driver* drv) {
    AuthRetryParams& retry = drv->auth_retry;
    AuthParams params{};
    params.freq = retry.freq;
    params.bssid = retry.bssid;
    params.ssid = retry.ssid;
    params.ssid_len = retry.ssid_len;
    params.auth_alg = retry.auth_alg;
    params.ie = retry.ie;
    params.ie_len = retry.ie_len;
    for (int i = 0; i < ASSOC_WEP_KEYS; ++i) {
        // Entries without a stored key stay null in params, which is how auth_send recognises a
        // slot to skip.
        if (retry.wep_key_len[i] == 0) continue;
        params.wep_key[i] = retry.wep_key[i];
        params.wep_key_len[i] = retry.wep_key_len[i];
    }
    params.wep_tx_keyidx = retry.wep_tx_keyidx;
    params.local_state_change = retry.local_state_change;
    params.p2p = retry.p2p;
    // Tells auth_send that this is the second chance: it then does not scan again on -ENOENT, and
    // it reports a failure as an event.
    drv->retry_auth = true;
    nl80211_ops::auth_send(drv->first_bss, &params);
    // Only now may the record be cleared, since auth_send reads the keys through params and takes
    // the BSSID for its timeout event from it.
    nl80211_auth_retry_clear(drv);
}

// Drops the kernel's authentication state for an address without a frame on the air. Without the
// Sme flag there is no separate state to drop and the result is 0; a message that cannot be built
// gives -ENOBUFS.
int nl80211_mlme_deauth_local(Nl80211Driver* drv, const uint8_t* addr) {
    if (!drv->capa.flags.has(DriverFlag::Sme)) return 0;
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_DEAUTHENTICATE);
    if (msg && (nla_put_u16(msg, NL80211_ATTR_REASON_CODE, REASON_PREV_AUTH_NOT_VALID) < 0 ||
                nla_put(msg, NL80211_ATTR_MAC, 6, addr) < 0 ||
                nla_put_flag(msg, NL80211_ATTR_LOCAL_STATE_CHANGE) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(drv, msg);
}

namespace nl80211_ops {

// The mode is looked at first, so the Sme flag matters only for joining as a station: with it the
// caller has authenticated through auth_send before, without it CONNECT does both steps.
int start_association(void* priv, AssocParams* params) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    if (params->mode == ASSOC_MODE_AP) return start_ap_mode(bss, params);
    if (params->mode == ASSOC_MODE_IBSS) return join_ibss(bss, params);
    if (drv->capa.flags.has(DriverFlag::Sme)) return associate(bss, params);
    return connect(bss, params);
}

// Returns 0 when the kernel took the request, or when a scan was started and the authentication
// will follow from nl80211_auth_retry. Either way the outcome arrives later as an event.
int auth_send(void* priv, AuthParams* params) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    // Judged by the mode before ensure_mode runs: an interface that was not in a P2P role gets its
    // 802.11b rates enabled again.
    if (!nl80211_is_p2p_go_or_client(drv->nlmode)) nl80211_disable_11b_rates(drv, drv->ifindex, false);
    // Read and cleared at once, so the mark covers this call only and an early return cannot leave
    // it set for the next request.
    const bool is_retry = drv->retry_auth;
    drv->retry_auth = false;
    drv->ignore_deauth_event = false;
    nl80211_mark_disconnected(drv);
    memset(drv->auth_bssid, 0, 6);
    if (params->bssid)
        memcpy(drv->auth_attempt_bssid, params->bssid, 6);
    else
        memset(drv->auth_attempt_bssid, 0, 6);
    if (ensure_mode(bss, params->p2p) < 0) return -1;
    for (int i = 0; i < ASSOC_WEP_KEYS; ++i) {
        if (!params->wep_key[i] || !params->wep_key_len[i]) continue;
        // The static WEP keys are installed before the request goes out, without a peer address,
        // and the one at wep_tx_keyidx is marked as the transmit key.
        install_key(bss->ifname, bss, KeyAlg::Wep, nullptr, i, i == params->wep_tx_keyidx, nullptr, 0,
                    params->wep_key[i], params->wep_key_len[i]);
    }
    int result = 0;
    // At most two requests are sent. The second follows only an -EALREADY for a known BSSID, and
    // not for a local state change, where no deauthentication is wanted.
    for (int attempt = 0;; ++attempt) {
        Built built = authenticate_msg(drv, params);
        if (!built.msg) return -1;
        result = nl80211_send_cmd(drv, built.msg, nullptr, nullptr, built.key);
        if (result != -EALREADY || attempt > 0 || !params->bssid || params->local_state_change)
            break;
        // Authenticated with the BSS already: end that, and take the echo of it for ours.
        drv->ignore_deauth_event = true;
        send_deauth(bss, params->bssid, REASON_PREV_AUTH_NOT_VALID);
    }
    if (result == 0) return 0;
    // The scan needs a frequency, and a retry must not start another one: without the is_retry
    // test, a BSS that stays unknown would cause scan after scan.
    if (result == -ENOENT && params->freq > 0 && !is_retry) {
        // The kernel no longer knows the BSS: scan its frequency, then authenticate again.
        if (!save_auth_params(drv, params)) {
            // The save may have stopped halfway with some values already stored, so the remains
            // are cleared before the error is returned.
            nl80211_auth_retry_clear(drv);
            return result;
        }
        // When the scan cannot start, no retry will come, so the saved keys are dropped at once.
        // When it does, its 0 replaces -ENOENT as the result.
        int scan = nl80211_scan_for_auth(bss);
        if (scan == 0)
            drv->scan_for_auth = true;
        else
            nl80211_auth_retry_clear(drv);
        return scan;
    }
    if (is_retry) {
        // The retry's result reaches the core no other way.
        DriverEventData event{};
        memcpy(event.timeout_event.addr, drv->auth_retry.bssid, 6);
        nl80211_report(drv->ctx, DriverEvent::AUTH_TIMED_OUT, &event);
    }
    return result;
}

// Ends the connection in the way that fits the mode: leaving the IBSS, DEAUTHENTICATE with the Sme
// flag, or DISCONNECT without it.
int send_deauth(void* priv, const uint8_t* addr, uint16_t reason_code) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    if (drv->nlmode == NL80211_IFTYPE_ADHOC) {
        nl80211_mark_disconnected(drv);
        // The result of leaving is kept, and the interface goes back to station mode even if
        // leaving failed.
        int result = nl80211_send_cmd(drv, nl80211_drv_msg(drv, 0, NL80211_CMD_LEAVE_IBSS));
        nl80211_set_mode(bss, NL80211_IFTYPE_STATION);
        return result;
    }
    // Done before the command is sent, so the records show no association even when the kernel
    // refuses it.
    nl80211_mark_disconnected(drv);
    const bool sme = drv->capa.flags.has(DriverFlag::Sme);
    nl_msg* msg = nl80211_drv_msg(drv, 0, sme ? NL80211_CMD_DEAUTHENTICATE : NL80211_CMD_DISCONNECT);
    // The address goes only into DEAUTHENTICATE; DISCONNECT ends the one current connection and
    // needs just the reason.
    if (msg && (nla_put_u16(msg, NL80211_ATTR_REASON_CODE, reason_code) < 0 ||
                (sme && addr && nla_put(msg, NL80211_ATTR_MAC, 6, addr) < 0))) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    int result = nl80211_send_cmd(drv, msg);
    // The flag follows the result: an accepted command will produce an echo to drop, while a
    // refused one clears the flag so that a later event from the access point is not lost.
    if (sme)
        drv->ignore_next_local_deauth = result == 0;
    else
        drv->ignore_next_local_disconnect = result == 0;
    return result;
}

} // namespace nl80211_ops
