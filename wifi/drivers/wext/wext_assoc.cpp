// Association and keys through wireless extensions: the authentication parameters, the mode,
// the SSID and BSSID, the WPA/RSN element and the keys, each a request of its own; leaving a
// network by clearing the BSSID and the SSID.
#include "wifi/drivers/wext/wext_internal.h"

#include "board/wext_io.h"
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t SEQ_MAX = 8;
constexpr size_t WEXT_PMK_LEN = 32;

int request(WextDriver* drv, unsigned long number, iwreq* record) {
    return board::wext_ioctl(drv->ioctl_sock, number, record);
}

// A null bssid writes the all-zero address, which takes back an earlier choice of access point;
// wext_disconnect and an association without a BSSID rely on that.
int set_bssid(WextDriver* drv, const uint8_t* bssid) {
    iwreq record;
    wext_request_init(drv, &record);
    record.u.ap_addr.sa_family = 1; // ARPHRD_ETHER
    memcpy(record.u.ap_addr.sa_data, bssid ? bssid : ZERO_ADDR, 6);
    return request(drv, SIOCSIWAP, &record) == 0 ? 0 : -1;
}

int set_ssid(WextDriver* drv, const uint8_t* ssid, size_t length) {
    if (length > WEXT_SSID_MAX) return -1;
    // One byte beyond the longest SSID keeps a zero after it: a 32-byte SSID on version 20 is sent
    // with length 33, and the terminator counted there still lies within the buffer.
    uint8_t buffer[WEXT_SSID_MAX + 1] = {};
    if (length) memcpy(buffer, ssid, length);
    iwreq record;
    wext_request_init(drv, &record);
    record.u.essid.flags = length ? 1 : 0;
    record.u.essid.pointer = buffer;
    // Kernels of version 20 or less count a terminator in a non-empty SSID.
    record.u.essid.length = uint16_t(length && drv->we_version <= 20 ? length + 1 : length);
    return request(drv, SIOCSIWESSID, &record) == 0 ? 0 : -1;
}

int get_mode(WextDriver* drv, uint32_t* mode) {
    iwreq record;
    wext_request_init(drv, &record);
    if (request(drv, SIOCGIWMODE, &record) != 0) return -1;
    *mode = record.u.mode;
    return 0;
}

// SIOCSIWMODE; a busy interface already in the mode is fine, else it is taken down for it.
int set_mode(WextDriver* drv, uint32_t mode) {
    iwreq record;
    wext_request_init(drv, &record);
    record.u.mode = mode;
    int result = request(drv, SIOCSIWMODE, &record);
    if (result == 0) return 0;
    if (result != -EBUSY) return -1;
    uint32_t current = 0;
    if (get_mode(drv, &current) == 0 && current == mode) return 0;
    if (iface_set_up(drv->ioctl_sock, drv->ifname, false) != 0) return -1;
    // The record is built anew for the second try, as it has been through an ioctl already. The
    // interface is brought up again whether or not this try works, and the result is that of the
    // mode request alone.
    wext_request_init(drv, &record);
    record.u.mode = mode;
    result = request(drv, SIOCSIWMODE, &record) == 0 ? 0 : -1;
    iface_set_up(drv->ioctl_sock, drv->ifname, true);
    return result;
}

// A cipher without a case here gives 0, which is no cipher bit at all; None differs from that, as
// it has a bit of its own.
uint32_t cipher_of(WpaCipher cipher) {
    switch (cipher) {
    case WpaCipher::None:
        return IW_AUTH_CIPHER_NONE;
    case WpaCipher::Wep40:
        return IW_AUTH_CIPHER_WEP40;
    case WpaCipher::Wep104:
        return IW_AUTH_CIPHER_WEP104;
    case WpaCipher::Tkip:
        return IW_AUTH_CIPHER_TKIP;
    case WpaCipher::Ccmp:
        return IW_AUTH_CIPHER_CCMP;
    default:
        return 0;
    }
}

uint32_t key_mgmt_of(WpaKeyMgmt key_mgmt) {
    switch (key_mgmt) {
    case WpaKeyMgmt::Ieee8021x:
    case WpaKeyMgmt::Ieee8021xNoWpa:
        return IW_AUTH_KEY_MGMT_802_1X;
    case WpaKeyMgmt::Psk:
        return IW_AUTH_KEY_MGMT_PSK;
    default:
        return 0;
    }
}

// SIOCSIWENCODEEXT with a key of an algorithm code: the request's result.
int encode_ext(WextDriver* drv, int alg, const uint8_t* addr, int key_idx, int set_tx,
               const uint8_t* seq, size_t seq_len, const uint8_t* key, size_t key_len) {
    // The kernel expects the key bytes directly behind the fixed header, so both share one buffer:
    // a 16-byte CCMP key after the 40-byte header makes 56 bytes, and that sum is the length sent.
    // The vector starts zeroed, so flags and sequence bytes not set below stay 0.
    std::vector<uint8_t> buffer(sizeof(iw_encode_ext) + key_len);
    auto* ext = reinterpret_cast<iw_encode_ext*>(buffer.data());
    if (key_len) memcpy(buffer.data() + sizeof(iw_encode_ext), key, key_len);
    ext->key_len = uint16_t(key_len);
    ext->alg = uint16_t(alg);
    ext->addr.sa_family = 1;
    memcpy(ext->addr.sa_data, addr ? addr : BROADCAST, 6);
    // A missing address counts as broadcast, which marks the key as a group key; the PMK sent by
    // wext_associate takes this path too.
    if (!addr || memcmp(addr, BROADCAST, 6) == 0) ext->ext_flags |= IW_ENCODE_EXT_GROUP_KEY;
    if (set_tx) ext->ext_flags |= IW_ENCODE_EXT_SET_TX_KEY;
    // The copy relies on seq_len being within the 8 bytes of rx_seq: wext_install_key refuses
    // longer counters and the PMK passes none. A shorter counter leaves the remaining bytes zero.
    if (seq && seq_len) {
        ext->ext_flags |= IW_ENCODE_EXT_RX_SEQ_VALID;
        memcpy(ext->rx_seq, seq, seq_len);
    }
    iwreq record;
    wext_request_init(drv, &record);
    // Callers count key indices from 0 and the request counts from 1, where 0 would name no
    // particular key: key_idx 0 is sent as 1.
    record.u.encoding.flags = uint16_t(key_idx + 1) | IW_ENCODE_TEMP;
    if (alg == IW_ENCODE_ALG_NONE) record.u.encoding.flags |= IW_ENCODE_DISABLED;
    record.u.encoding.pointer = buffer.data();
    record.u.encoding.length = uint16_t(buffer.size());
    const int result = request(drv, SIOCSIWENCODEEXT, &record);
    // The buffer holds a copy of the key, so it is wiped before the vector gives the memory back,
    // after a refused request as well.
    os_wipe(buffer.data(), buffer.size());
    return result;
}

// The older SIOCSIWENCODE: the key (or none) at an index.
int encode(WextDriver* drv, int key_idx, const uint8_t* key, size_t key_len, uint16_t flags) {
    std::vector<uint8_t> copy(key, key + key_len);
    iwreq record;
    wext_request_init(drv, &record);
    record.u.encoding.flags = uint16_t(key_idx + 1) | flags;
    // Without key bytes the request carries just the index and the flags: with IW_ENCODE_DISABLED
    // it removes the key, with no flags it makes that index the default for transmission.
    record.u.encoding.pointer = key_len ? copy.data() : nullptr;
    record.u.encoding.length = uint16_t(key_len);
    const int result = request(drv, SIOCSIWENCODE, &record);
    if (!copy.empty()) os_wipe(copy.data(), copy.size());
    return result;
}

} // namespace

int wext_set_auth_param(WextDriver* drv, int index, uint32_t value) {
    iwreq record;
    wext_request_init(drv, &record);
    record.u.param.flags = uint16_t(index & IW_AUTH_INDEX);
    record.u.param.value = int32_t(value);
    return request(drv, SIOCSIWAUTH, &record);
}

int wext_disconnect(WextDriver* drv) {
    uint32_t mode = IW_MODE_INFRA;
    if (get_mode(drv, &mode) != 0) mode = IW_MODE_INFRA; // a failure counts as managed
    if (mode != IW_MODE_INFRA) return 0;
    int result = set_bssid(drv, nullptr);
    // The SSID request follows even if clearing the BSSID failed, and a failure of either one
    // gives -1.
    if (drv->cfg80211) return set_ssid(drv, nullptr, 0) == 0 ? result : -1;
    uint8_t ssid[WEXT_SSID_MAX];
    for (uint8_t& byte : ssid)
        byte = uint8_t(rand());
    return set_ssid(drv, ssid, sizeof ssid) == 0 ? result : -1;
}

int wext_associate(WextDriver* drv, const AssocParams* params) {
    bool failed = false;
    auto step = [&failed](int result) {
        if (result != 0) failed = true;
    };
    // cfg80211 may start connecting as soon as it holds an SSID, so the old one is cleared before
    // the parameters change and the new one is set last, after the BSSID. Without cfg80211 the
    // SSID goes before the BSSID.
    if (drv->cfg80211) step(set_ssid(drv, nullptr, 0));
    drv->use_crypt = params->drop_unencrypted;
    step(wext_set_auth_param(drv, IW_AUTH_DROP_UNENCRYPTED, params->drop_unencrypted ? 1 : 0));
    uint32_t algs = 0;
    if (params->auth_alg & AUTH_ALG_OPEN) algs |= IW_AUTH_ALG_OPEN_SYSTEM;
    if (params->auth_alg & AUTH_ALG_SHARED) algs |= IW_AUTH_ALG_SHARED_KEY;
    if (params->auth_alg & AUTH_ALG_LEAP) algs |= IW_AUTH_ALG_LEAP;
    if (!algs) algs = IW_AUTH_ALG_OPEN_SYSTEM;
    int result = wext_set_auth_param(drv, IW_AUTH_80211_AUTH_ALG, algs);
    // This error alone switches to the fallback further down, where the authentication kind
    // travels as flags of SIOCSIWENCODE. There use_crypt, stored above, decides between those
    // flags and IW_ENCODE_DISABLED.
    if (result == -EOPNOTSUPP) drv->auth_alg_fallback = true;
    step(result);
    step(set_mode(drv, params->mode == ASSOC_MODE_INFRA ? IW_MODE_INFRA : IW_MODE_ADHOC));
    if (drv->auth_alg_fallback) {
        uint16_t flags = 0;
        if (drv->use_crypt) {
            if (params->auth_alg & AUTH_ALG_OPEN) flags |= IW_ENCODE_OPEN;
            if (params->auth_alg & AUTH_ALG_SHARED) flags |= IW_ENCODE_RESTRICTED;
        } else {
            flags = IW_ENCODE_DISABLED;
        }
        iwreq record;
        wext_request_init(drv, &record);
        record.u.encoding.flags = flags;
        step(request(drv, SIOCSIWENCODE, &record) == 0 ? 0 : -1);
    }
    if (!params->bssid) step(set_bssid(drv, nullptr));
    {
        // An absent element is sent as a null pointer with length 0, so that the one of an earlier
        // association does not remain in force.
        std::vector<uint8_t> ie(params->wpa_ie,
                                params->wpa_ie + (params->wpa_ie ? params->wpa_ie_len : 0));
        iwreq record;
        wext_request_init(drv, &record);
        record.u.data.pointer = ie.empty() ? nullptr : ie.data();
        record.u.data.length = uint16_t(ie.size());
        step(request(drv, SIOCSIWGENIE, &record) == 0 ? 0 : -1);
    }
    uint32_t version = IW_AUTH_WPA_VERSION_DISABLED;
    if (params->wpa_proto.has(WpaProto::Rsn))
        version = IW_AUTH_WPA_VERSION_WPA2;
    else if (params->wpa_proto.has(WpaProto::Wpa))
        version = IW_AUTH_WPA_VERSION_WPA;
    step(wext_set_auth_param(drv, IW_AUTH_WPA_VERSION, version));
    step(wext_set_auth_param(drv, IW_AUTH_CIPHER_PAIRWISE, cipher_of(params->pairwise_suite)));
    step(wext_set_auth_param(drv, IW_AUTH_CIPHER_GROUP, cipher_of(params->group_suite)));
    step(wext_set_auth_param(drv, IW_AUTH_KEY_MGMT, key_mgmt_of(params->key_mgmt_suite)));
    // Privacy is off only when key management, both ciphers and both protocols are absent. Static
    // WEP may come without key management or a pairwise cipher, but its group cipher still turns
    // privacy on.
    uint32_t privacy = 1;
    if (params->key_mgmt_suite == WpaKeyMgmt::None && params->pairwise_suite == WpaCipher::None)
        privacy = params->group_suite != WpaCipher::None ||
                          params->wpa_proto.any(WpaProto::Wpa | WpaProto::Rsn)
                      ? 1
                      : 0;
    step(wext_set_auth_param(drv, IW_AUTH_PRIVACY_INVOKED, privacy));
    if (drv->capa.flags.has(DriverFlag::FourWayHandshake) && params->psk)
        step(encode_ext(drv, IW_ENCODE_ALG_PMK, nullptr, 0, 0, nullptr, 0, params->psk, WEXT_PMK_LEN) ==
                     0
                 ? 0
                 : -1);
    // 802.1X without WPA is left out here, although key_mgmt_of gives it the same value as the WPA
    // kind: no pairwise WPA key protects its EAPOL frames, so unencrypted ones are accepted.
    const bool eapol_keyed = params->key_mgmt_suite == WpaKeyMgmt::Ieee8021x ||
                             params->key_mgmt_suite == WpaKeyMgmt::Psk;
    step(wext_set_auth_param(drv, IW_AUTH_RX_UNENCRYPTED_EAPOL, eapol_keyed ? 0 : 1));
    if (params->freq.freq) {
        iwreq record;
        wext_request_init(drv, &record);
        // The kernel reads the frequency as m times ten to the power e, in hertz: 2412 MHz becomes
        // 241200000 with exponent 1, which fits the signed 32-bit m where 2412000000 would not.
        record.u.freq.m = params->freq.freq * 100000;
        record.u.freq.e = 1;
        step(request(drv, SIOCSIWFREQ, &record) == 0 ? 0 : -1);
    }
    if (!drv->cfg80211) step(set_ssid(drv, params->ssid, params->ssid_len));
    if (params->bssid) step(set_bssid(drv, params->bssid));
    if (drv->cfg80211) step(set_ssid(drv, params->ssid, params->ssid_len));
    return failed ? -1 : 0;
}

int wext_install_key(WextDriver* drv, KeyAlg alg, const uint8_t* addr, int key_idx, int set_tx,
                     const uint8_t* seq, size_t seq_len, const uint8_t* key, size_t key_len) {
    if (seq_len > SEQ_MAX) return -1;
    int code;
    switch (alg) {
    case KeyAlg::None:
        code = IW_ENCODE_ALG_NONE;
        break;
    case KeyAlg::Wep:
        code = IW_ENCODE_ALG_WEP;
        break;
    case KeyAlg::Tkip:
        code = IW_ENCODE_ALG_TKIP;
        break;
    case KeyAlg::Ccmp:
        code = IW_ENCODE_ALG_CCMP;
        break;
    case KeyAlg::Pmk:
        code = IW_ENCODE_ALG_PMK;
        break;
    default:
        return -1;
    }
    int result = encode_ext(drv, code, addr, key_idx, set_tx, seq, seq_len, key, key_len);
    if (result == 0) return 0;
    // -2 stands for a request the kernel or the interface does not support, and only then may none
    // and WEP go on to the older request; a refused key is final. TKIP, CCMP and PMK have no older
    // form here, so their -2 goes straight to the caller.
    result = result == -EOPNOTSUPP || result == -ENODEV ? -2 : -1;
    if (result != -2 || (alg != KeyAlg::None && alg != KeyAlg::Wep)) return result;
    // The older request: the key itself, then for a transmit key the default index.
    if (encode(drv, key_idx, key, alg == KeyAlg::None ? 0 : key_len,
               alg == KeyAlg::None ? IW_ENCODE_DISABLED : 0) != 0)
        return -1;
    if (alg == KeyAlg::Wep && set_tx && encode(drv, key_idx, nullptr, 0, 0) != 0) return -1;
    return 0;
}
