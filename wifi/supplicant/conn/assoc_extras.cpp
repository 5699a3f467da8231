// The association's smaller helpers: the random own address, the Extended Capabilities
// element, the network of an association the driver made by itself, and management frame
// protection (never used here).
#include "wifi/supplicant/conn/assoc.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstring>

namespace {

constexpr int STYLE_RANDOM = 1;
constexpr int STYLE_KEEP_OUI = 2;
constexpr unsigned EXT_CAPAB_DEFAULT_LEN = 6;
// Six bytes reach only bits 0-47. The FTM bits sit in byte 8, so an element that carries them
// needs 9 bytes.
constexpr unsigned EXT_CAPAB_FTM_LEN = 9;
constexpr size_t EXT_CAPAB_FTM_BYTE = 8;

} // namespace

int supp_random_addr_update(SuppIface* iface, int style) {
    // The stored address is kept only for the same style. A change time of zero in both parts
    // means that none was set yet, so a matching style alone does not end the call here.
    if (iface->last_mac_addr_style == style &&
        (iface->last_mac_addr_change.sec || iface->last_mac_addr_change.usec)) {
        OsTime now;
        os_clock_now(&now);
        OsTime age = os_time_diff(now, iface->last_mac_addr_change);
        int64_t lifetime = iface->conf->rand_addr_lifetime;
        // With a lifetime of 60, an age of 60 s and 0 us still keeps the address and 60 s and 1 us
        // replaces it.
        bool expired = age.sec > lifetime || (age.sec == lifetime && age.usec > 0);
        if (!expired) {
            event_msg(iface, MSG_DEBUG,
                      "Previously selected random MAC address has not yet expired");
            return 0;
        }
    }
    uint8_t address[6];
    if (style == STYLE_RANDOM) {
        if (mac_addr_random(address) < 0) return -1;
    } else if (style == STYLE_KEEP_OUI) {
        // The OUI comes from the permanent address, not from the current own one, so repeated
        // changes start from the same three bytes.
        memcpy(address, iface->perm_addr, 6);
        if (mac_addr_random_keep_oui(address) < 0) return -1;
    } else {
        return -1;
    }
    if (!iface->driver->mac_addr_set || iface->driver->mac_addr_set(iface->drv_priv, address) < 0) {
        event_msg(iface, MSG_INFO, "Failed to set random MAC address");
        return -1;
    }
    // Recorded only once the driver has accepted the address: after a refusal the old time and
    // style stand, and the next call tries again.
    os_clock_now(&iface->last_mac_addr_change);
    iface->mac_addr_changed = 1;
    iface->last_mac_addr_style = style;
    if (supp_update_mac_addr(iface) < 0) {
        event_msg(iface, MSG_INFO, "Could not update MAC address information");
        return -1;
    }
    event_msg(iface, MSG_DEBUG, "Using random MAC address " MAC_FMT, MAC_ARGS(address));
    return 0;
}

// A preassoc_mac_addr of 0 turns this off; other values are passed on as the style. The comparison
// relies on the order of the WpaState values: from Authenticating onward the address stays as it
// is.
int supp_random_addr_before_assoc(SuppIface* iface) {
    if (!iface->conf->preassoc_mac_addr || iface->wpa_state >= WpaState::Authenticating) return 0;
    return supp_random_addr_update(iface, iface->conf->preassoc_mac_addr);
}

int supp_random_addr_update(SuppIface* iface) {
    return supp_random_addr_before_assoc(iface);
}

size_t supp_build_ext_capab(SuppIface* iface, uint8_t* buffer, size_t room) {
    const SuppConfig* conf = iface->conf;
    unsigned length = conf->ftm_responder || conf->ftm_initiator ? EXT_CAPAB_FTM_LEN
                                                                  : EXT_CAPAB_DEFAULT_LEN;
    if (iface->extended_capa_len > length) length = iface->extended_capa_len;
    // The room is checked against the length before trimming, as all these bytes are written
    // first: an FTM element needs 9 + 2 = 11 bytes of room.
    if (room < size_t(length) + 2) return 0;
    buffer[0] = EID_EXT_CAPAB;
    uint8_t* capab = buffer + 2;
    memset(capab, 0, length);
    if (conf->ftm_responder) capab[EXT_CAPAB_FTM_BYTE] |= 0x40;
    if (conf->ftm_initiator) capab[EXT_CAPAB_FTM_BYTE] |= 0x80;
    for (unsigned i = 0; i < iface->extended_capa_len && iface->extended_capa; ++i) {
        // The mask clears first and the driver's bits are added after it, so the driver has the
        // last word on masked bits. A responder bit 0x40 under a mask of 0x40 stays only if the
        // driver's own byte has it.
        if (iface->extended_capa_mask) capab[i] &= uint8_t(~iface->extended_capa_mask[i]);
        capab[i] |= iface->extended_capa[i];
    }
    // Trailing zero bytes are cut, so the 6 default bytes vanish when no bit is set, and a length
    // of 0 means no element at all.
    while (length > 0 && capab[length - 1] == 0)
        --length;
    if (length == 0) return 0;
    buffer[1] = uint8_t(length);
    return size_t(length) + 2;
}

NetworkBlock* supp_network_of_driver_assoc(SuppIface* iface) {
    const DriverOps* driver = iface->driver;
    uint8_t ssid[32];
    uint8_t bssid[6];
    if (!driver->query_ssid || !driver->query_bssid) return nullptr;
    int ssid_length = driver->query_ssid(iface->drv_priv, ssid);
    // The length is checked before it is used as a size_t in the comparisons below: a negative
    // value is a failure and 32 is all the buffer holds.
    if (ssid_length < 0 || ssid_length > 32 || driver->query_bssid(iface->drv_priv, bssid) < 0)
        return nullptr;
    bool wired = iface->drv_flags.has(DriverFlag::Wired);
    // The first match in configuration order wins. A network with a set BSSID must also match the
    // driver's, and on a wired interface a network without an SSID matches whatever was reported.
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (network->disabled != NETWORK_ENABLED) continue;
        // A network without an SSID has none to compare (a wired port's reports none).
        bool same_ssid =
            network->ssid_len == size_t(ssid_length) &&
            (ssid_length == 0 || memcmp(network->ssid, ssid, size_t(ssid_length)) == 0);
        if (!same_ssid && !(wired && network->ssid_len == 0)) continue;
        if (network->bssid_set && memcmp(network->bssid, bssid, 6) != 0) continue;
        return network;
    }
    return nullptr;
}

int supp_network_pmf(SuppIface*, NetworkBlock*) {
    return 0;
}
