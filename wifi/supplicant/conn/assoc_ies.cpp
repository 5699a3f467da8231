// The security choice and own elements of an association attempt, shared by the "connect"
// work and the SME: the WPA/RSN or WPS element, the P2P element, the radio-measurement
// element (SME only), the Extended Capabilities element and the configured vendor elements.
#include "wifi/supplicant/conn/assoc.h"

#include "wifi/drivers/assoc_params.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

constexpr size_t RRM_ELEMENT_LEN = 7;
constexpr size_t EXT_CAPAB_MAX = 18;
constexpr int VENDOR_ELEM_ASSOC_REQ = 13;
// Any kind of WPA key management, and SAE.
constexpr WpaKeyMgmtSet WPA_OR_SAE = WpaKeyMgmtSet::from_word(0x3CDE3 | 0xC10);

// Appends bytes when they fit in the room left.
bool append(uint8_t* buffer, size_t* length, size_t room, const uint8_t* bytes, size_t n) {
    if (!bytes || n > room - *length) return false;
    memcpy(buffer + *length, bytes, n);
    *length += n;
    return true;
}

// The WPA/RSN, WPS or no element, with the suites the network uses: 0 or -1.
int security_ies(SuppIface* iface, BssEntry* bss, NetworkBlock* network, int sme,
                 uint8_t* buffer, size_t* length, size_t room, int* wps_mode) {
    const char* who = sme ? "SME" : "WPA";
    WpaKeyMgmtSet key_mgmt = network->key_mgmt;
    bool bss_wpa = bss && (wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA) ||
                           wpa_bss_find_ie(bss, EID_RSN));
    if (bss_wpa && key_mgmt.any(WPA_AKM_8021X_FAMILY | WPA_AKM_PSK_FAMILY)) {
        // A negative value in the network means that it has no setting of its own, and the
        // interface's okc applies.
        int okc = network->proactive_key_caching < 0 ? iface->conf->okc
                                                     : network->proactive_key_caching;
        int try_okc = okc && network->proto.has(WpaProto::Rsn);
        if (wpa_keysm_pick_cached_pmk(iface->wpa, nullptr, bss->bssid, network, try_okc) == 0)
            eapolsupp_note_cached_pmk_try(iface->eapol);
        *length = room;
        // *length goes in as the capacity of the buffer and comes back as the size of the element,
        // which is why it was set to room first.
        if (supp_set_suites(iface, bss, network, buffer, length) < 0) {
            event_msg(iface, MSG_WARNING,
                      "%s: Failed to set WPA key management and encryption suites", who);
            return -1;
        }
    } else if ((bss || sme) && key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa)) {
        supp_set_non_wpa_policy(iface, network);
        *length = 0;
    } else if (key_mgmt.any(WPA_OR_SAE)) {
        *length = room;
        if (supp_set_suites(iface, nullptr, network, buffer, length) < 0) {
            event_msg(iface, MSG_WARNING,
                      "%s: Failed to set WPA key management and encryption suites (no scan "
                      "results)",
                      who);
            return -1;
        }
    } else if (key_mgmt.has(WpaKeyMgmt::Wps)) {
        *length = 0;
        ByteBufferPtr wps(wsc_build_assoc_request_ie(uint8_t(wsc_sta_request_type(network))));
        // When the element cannot be built or does not fit, the attempt goes on without it and the
        // WPS mode is still set.
        if (wps) append(buffer, length, room, wps->data, wps->used);
        supp_set_non_wpa_policy(iface, network);
        *wps_mode = !bss || (bss->caps & CAPAB_PRIVACY) ? WPS_MODE_PRIVACY : WPS_MODE_OPEN;
    } else {
        supp_set_non_wpa_policy(iface, network);
        *length = 0;
    }
    return 0;
}

// The radio-measurement capability element, when the BSS and the driver offer it.
void radio_measurement_ie(SuppIface* iface, BssEntry* bss, uint8_t* buffer, size_t* length,
                          size_t room) {
    BitSet<RrmFlag> rrm = iface->drv_rrm_flags;
    // Either both DsParamSetInProbes and Quiet are needed, or RadioMeasurement alone is enough.
    bool driver = (rrm.has(RrmFlag::DsParamSetInProbes) && rrm.has(RrmFlag::Quiet)) ||
                  rrm.has(RrmFlag::RadioMeasurement);
    if (!bss || !wpa_bss_find_ie(bss, EID_RRM_ENABLED_CAPABILITIES) ||
        !(bss->caps & CAPAB_RADIO_MEASUREMENT) || !driver || RRM_ELEMENT_LEN > room - *length)
        return;
    // ID, length 5 and five capability bytes make the 7 bytes of RRM_ELEMENT_LEN; the bytes not
    // set below stay zero.
    uint8_t element[RRM_ELEMENT_LEN] = {EID_RRM_ENABLED_CAPABILITIES, 5};
    if (rrm.has(RrmFlag::TxPowerInsertion)) element[2] |= 0x01; // link measurement
    if (iface->lci) element[3] |= 0x10;                          // LCI measurement
    append(buffer, length, room, element, sizeof element);
    iface->sme.rrm_used = 1;
}

// Inserts the Extended Capabilities element after a leading RSN element, or at the start.
void insert_ext_capab(SuppIface* iface, NetworkBlock* network, uint8_t* buffer, size_t* length,
                      size_t room) {
    // Asked before the element is built, because supp_build_ext_capab reads the three fields
    // filled here, and the answer may differ between a P2P client and a station.
    if (iface->driver->ext_capab_get)
        iface->driver->ext_capab_get(iface->drv_priv,
                                     network->p2p_group ? IfaceKind::P2pClient : IfaceKind::Station,
                                     &iface->extended_capa, &iface->extended_capa_mask,
                                     &iface->extended_capa_len);
    uint8_t element[EXT_CAPAB_MAX];
    size_t n = supp_build_ext_capab(iface, element, sizeof element);
    if (n == 0 || n > room - *length) return;
    // An RSN element with a length byte of 20 ends at 2 + 20 = 22, and the new element goes there.
    // With another element in front, such as WPA's vendor-specific one, it goes to the start.
    size_t at = *length >= 2 && buffer[0] == EID_RSN ? size_t(2) + buffer[1] : 0;
    if (at > *length) at = 0;
    // The ranges overlap, so memmove is needed. P2P and radio-measurement elements that were
    // already built move back by n bytes.
    memmove(buffer + at + n, buffer + at, *length - at);
    memcpy(buffer + at, element, n);
    *length += n;
}

} // namespace

int supp_assoc_auth_alg(const NetworkBlock* network) {
    if (!network->auth_alg.empty()) return int(network->auth_alg.word());
    int alg = AUTH_ALG_OPEN;
    if (network->key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa) && network->leap > 0)
        alg = network->non_leap > 0 ? AUTH_ALG_OPEN | AUTH_ALG_LEAP : AUTH_ALG_LEAP;
    return alg;
}

// On entry *length is the capacity of the buffer, on success the bytes used. The security element
// must be built first: it writes from the start of the buffer, and insert_ext_capab looks for a
// leading RSN element there. After -1 the buffer and length are not to be used.
int supp_assoc_ies_build(SuppIface* iface, BssEntry* bss, NetworkBlock* network, int sme,
                         uint8_t* buffer, size_t* length, int* wps_mode) {
    size_t room = *length;
    *length = 0;
    *wps_mode = WPS_MODE_NONE;
    if (security_ies(iface, bss, network, sme, buffer, length, room, wps_mode) < 0) return -1;

    if (iface->global->p2p) {
        // The hook gets the room that is left and returns the size it wrote in the same variable;
        // that size counts only when it returns 0.
        size_t p2p_length = room - *length;
        if (supp_p2p().build_assoc_p2p_ie(iface, bss, buffer + *length, &p2p_length,
                                          network && network->p2p_group) == 0)
            *length += p2p_length;
    }
    // Cleared on each attempt, so that the answer of an earlier access point does not stay when
    // this one has no P2P element or no BSS is given.
    iface->cross_connect_disallowed = 0;
    if (bss) {
        ByteBufferPtr p2p(wpa_bss_collect_vendor_ie(bss, OUI_TYPE_P2P));
        if (p2p)
            iface->cross_connect_disallowed = supp_p2p().ie_cross_connect_disallowed(p2p.get());
    }
    memset(iface->p2p_ip_addr_info, 0, sizeof iface->p2p_ip_addr_info);

    if (sme) {
        // Cleared here because radio_measurement_ie only ever sets it, and it returns early when
        // the element is not used.
        iface->sme.rrm_used = 0;
        radio_measurement_ie(iface, bss, buffer, length, room);
    }
    if (sme || !bss || wpa_bss_find_ie(bss, EID_EXT_CAPAB))
        insert_ext_capab(iface, network, buffer, length, room);
    const ByteBuffer* vendor = iface->vendor_elem[VENDOR_ELEM_ASSOC_REQ];
    if (vendor) append(buffer, length, room, vendor->data, vendor->used);
    return 0;
}
