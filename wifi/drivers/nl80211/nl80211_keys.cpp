// Keys and the PMKSA cache of the kernel: installing and deleting keys (the messages are
// cleared once sent), reading a key's sequence counter, and the PMKIDs.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/nl80211/nl80211_suites.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cerrno>
#include <cstring>

namespace {


bool is_broadcast(const uint8_t* addr) {
    return memcmp(addr, BROADCAST, 6) == 0;
}

// Besides telling these algorithms apart, this decides which flag install_key puts in its SET_KEY
// message: the default for management frames or the ordinary default key.
bool is_mgmt_alg(KeyAlg alg) {
    return alg == KeyAlg::Bip || alg == KeyAlg::BipGmac128 || alg == KeyAlg::BipGmac256 ||
           alg == KeyAlg::BipCmac256;
}

// NL80211_ATTR_KEY_DEFAULT_TYPES holding one type.
bool put_default_types(nl_msg* msg, int type) {
    // The flag's attribute number is the type itself, so a nest holding one flag limits the
    // default to that kind of traffic.
    nlattr* types = nla_nest_start(msg, NL80211_ATTR_KEY_DEFAULT_TYPES);
    if (!types || nla_put_flag(msg, type) < 0) return false;
    nla_nest_end(msg, types);
    return true;
}

// Returns a message the caller owns, or null on any failure; an algorithm and length without a
// suite looks the same as a full message. KeyAlg::None turns the request into a deletion, which
// carries no key data or cipher.
nl_msg* new_key_msg(Nl80211Driver* drv, int ifindex, KeyAlg alg, const uint8_t* addr, int key_idx,
                    int set_tx, const uint8_t* seq, size_t seq_len, const uint8_t* key,
                    size_t key_len) {
    const bool remove = alg == KeyAlg::None;
    nl_msg* msg = nl80211_ifindex_msg(drv, ifindex, 0, remove ? NL80211_CMD_DEL_KEY : NL80211_CMD_NEW_KEY);
    if (!msg) return nullptr;
    bool ok = true;
    if (!remove) {
        // The suite depends on the length as well as the algorithm. A suite of 0 ends the chain
        // before any key byte is copied into the message.
        uint32_t suite = nl80211_key_alg_suite(alg, key_len);
        ok = suite != 0 && nla_put(msg, NL80211_ATTR_KEY_DATA, int(key_len), key) == 0 &&
             nla_put_u32(msg, NL80211_ATTR_KEY_CIPHER, suite) == 0;
    }
    ok = ok && (!seq || seq_len == 0 || nla_put(msg, NL80211_ATTR_KEY_SEQ, int(seq_len), seq) == 0);
    if (ok && addr) {
        if (is_broadcast(addr)) {
            ok = put_default_types(msg, NL80211_KEY_DEFAULT_TYPE_MULTICAST);
        } else {
            // A key for one peer. With index 1, a cipher other than WEP and set_tx 0, it is that
            // peer's group key and has to be marked so, because the kernel takes a key with an
            // address as pairwise when no type is given. Index 0 or a set_tx key keeps that
            // default.
            ok = nla_put(msg, NL80211_ATTR_MAC, 6, addr) == 0;
            if (ok && key_idx && alg != KeyAlg::Wep && !set_tx)
                ok = nla_put_u32(msg, NL80211_ATTR_KEY_TYPE, NL80211_KEYTYPE_GROUP) == 0;
        }
    }
    ok = ok && nla_put_u8(msg, NL80211_ATTR_KEY_IDX, uint8_t(key_idx)) == 0;
    if (!ok) {
        // The key may already be in the message when a later attribute fails, and freeing alone
        // would leave its bytes in memory.
        os_wipe(nlmsg_data(nlmsg_hdr(msg)), size_t(nlmsg_datalen(nlmsg_hdr(msg))));
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

int seq_handler(nl_msg* msg, void* arg) {
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb) || !tb[NL80211_ATTR_KEY_SEQ]) return NL_SKIP;
    size_t length = size_t(nla_len(tb[NL80211_ATTR_KEY_SEQ]));
    // The destination holds 6 bytes: a counter of 8 is cut to its first 6, and one of 4 leaves the
    // last two as key_seqnum_get cleared them.
    memcpy(arg, nla_data(tb[NL80211_ATTR_KEY_SEQ]), length > 6 ? 6 : length);
    return NL_SKIP;
}

// A null bssid or pmkid is left out of the message. A failed allocation and a failed attribute
// both end as -ENOBUFS.
int pmksa_cmd(Nl80211Bss* bss, uint8_t cmd, const uint8_t* bssid, const uint8_t* pmkid) {
    nl_msg* msg = nl80211_bss_msg(bss, 0, cmd);
    if (msg && ((pmkid && nla_put(msg, NL80211_ATTR_PMKID, 16, pmkid) < 0) ||
                (bssid && nla_put(msg, NL80211_ATTR_MAC, 6, bssid) < 0))) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(bss->drv, msg);
}

// The interface a key goes to: the BSS's own by the index it keeps, another one (a VLAN's)
// by its name. A join installs and removes several keys; a lookup by name would cost a
// socket and an ioctl each time.
int key_ifindex(const Nl80211Bss* bss, const char* ifname) {
    if (bss->ifindex > 0 && strcmp(ifname, bss->ifname) == 0) return bss->ifindex;
    return int(if_nametoindex(ifname));
}

} // namespace

namespace nl80211_ops {

// Works in up to two requests: the first installs or deletes the key, the second makes an
// installed key the default for sending. Returns 0 or a negative error.
int install_key(const char* ifname, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx,
                int set_tx, const uint8_t* seq, size_t seq_len, const uint8_t* key,
                size_t key_len) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    // A P2P device has no network interface that could hold a key, so the call counts as done.
    if (drv->nlmode == NL80211_IFTYPE_P2P_DEVICE) return 0;
    const int ifindex = key_ifindex(bss, ifname);
    const bool remove = alg == KeyAlg::None;
    nl_msg* msg = new_key_msg(drv, ifindex, alg, addr, key_idx, set_tx, seq, seq_len, key, key_len);
    if (!msg) return remove ? -ENOBUFS : -EINVAL;
    int result = nl80211_send_cmd(drv, msg, nullptr, nullptr, key ? KeyBytes::Yes : KeyBytes::No);
    // Deleting a key that is not there gives the wanted state, so it is a success.
    if (remove && (result == -ENOLINK || result == -ENOENT)) result = 0;
    if (!set_tx || result != 0 || remove) return result;
    // The kernel finds a station's pairwise key by the station, so an access point selects no
    // default for it.
    if (nl80211_is_ap(drv->nlmode) && addr && !is_broadcast(addr)) return result;

    // A group key of index 1 with set_tx and the broadcast address goes out as NEW_KEY, then as
    // SET_KEY with index 1 and the multicast type. Without an address no type is named.
    msg = nl80211_ifindex_msg(drv, ifindex, 0, NL80211_CMD_SET_KEY);
    bool ok = msg && nla_put_u8(msg, NL80211_ATTR_KEY_IDX, uint8_t(key_idx)) == 0 &&
              nla_put_flag(msg, is_mgmt_alg(alg) ? NL80211_ATTR_KEY_DEFAULT_MGMT
                                                 : NL80211_ATTR_KEY_DEFAULT) == 0;
    ok = ok && (!addr || put_default_types(msg, is_broadcast(addr) ? NL80211_KEY_DEFAULT_TYPE_MULTICAST
                                                                   : NL80211_KEY_DEFAULT_TYPE_UNICAST));
    if (!ok) {
        if (msg) nlmsg_free(msg);
        return -ENOBUFS;
    }
    result = nl80211_send_cmd(drv, msg);
    return result == -ENOENT ? 0 : result;
}

int key_seqnum_get(const char* ifname, void* priv, const uint8_t* addr, int idx, uint8_t* seq) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    // Cleared before anything can fail, so a reply without a counter reads as zero; only the
    // return value tells that from an error.
    memset(seq, 0, 6);
    nl_msg* msg = nl80211_ifindex_msg(drv, key_ifindex(bss, ifname), 0, NL80211_CMD_GET_KEY);
    if (msg && ((addr && nla_put(msg, NL80211_ATTR_MAC, 6, addr) < 0) ||
                nla_put_u8(msg, NL80211_ATTR_KEY_IDX, uint8_t(idx)) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(drv, msg, seq_handler, seq);
}

int pmkid_add(void* priv, const uint8_t* bssid, const uint8_t* pmkid) {
    return pmksa_cmd(static_cast<Nl80211Bss*>(priv), NL80211_CMD_SET_PMKSA, bssid, pmkid);
}

int pmkid_remove(void* priv, const uint8_t* bssid, const uint8_t* pmkid) {
    return pmksa_cmd(static_cast<Nl80211Bss*>(priv), NL80211_CMD_DEL_PMKSA, bssid, pmkid);
}

// The message names no BSSID or PMKID, since the command empties the interface's whole cache.
int pmkid_flush(void* priv) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    return nl80211_send_cmd(bss->drv, nl80211_bss_msg(bss, 0, NL80211_CMD_FLUSH_PMKSA));
}

} // namespace nl80211_ops
