// EAPOL frames into the interface: the frame that comes before the association is held for
// it, the authentication timeout of the first frame, countermeasures, and the hand-over to the
// EAPOL supplicant and the WPA key machine. With it the settings each machine gets for the
// network of an association.
#include "wifi/supplicant/conn/eapol_glue.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

namespace {

// Two 6-byte addresses and the 2-byte EtherType.
constexpr size_t ETH_HEADER_LEN = 14;
// Seconds allowed from the first EAPOL frame: the short one for key handshakes, the long one where
// an EAP exchange comes first.
constexpr int FIRST_EAPOL_TIMEOUT = 10;
constexpr int FIRST_EAPOL_TIMEOUT_EAP = 70;
// The group capability bit of a P2P Capability attribute: the group owner hands out IP
// addresses in the 4-way handshake.
constexpr uint8_t P2P_GROUP_CAPAB_IP_ADDR_ALLOCATION = 0x80;

// The authentication timeout of the association's first EAPOL frame.
void arm_first_frame_timeout(SuppIface* iface) {
    NetworkBlock* network = iface->current_ssid;
    // In this state the driver has already finished the PSK handshake, so a timeout would end a
    // connection that works. IBSS networks get none either.
    bool offloaded = iface->drv_flags.has(DriverFlag::FourWayHandshake) &&
                     iface->key_mgmt.any(WPA_AKM_PSK_FAMILY) &&
                     iface->wpa_state == WpaState::Completed;
    if (offloaded || (network && network->mode == NETWORK_MODE_IBSS)) return;
    int timeout = FIRST_EAPOL_TIMEOUT;
    if (iface->key_mgmt.any(WPA_AKM_8021X_FAMILY) ||
        iface->key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa) || iface->key_mgmt.has(WpaKeyMgmt::Wps))
        timeout = FIRST_EAPOL_TIMEOUT_EAP;
    // A WPS PIN enrollee the AP does not list among its authorised addresses waits less.
    if (network && eappeer_conf_is_wps_pin(&network->eap) && iface->current_bss) {
        ByteBufferPtr wps(wpa_bss_collect_vendor_ie(iface->current_bss, OUI_TYPE_WPS));
        // Shortens the wait from 70 back to 10 seconds. A BSS without a WPS element says nothing
        // about authorised addresses and keeps the long wait.
        if (wps && wsc_check_authorized_mac(wps.get(), iface->own_addr, 1) != 2)
            timeout = FIRST_EAPOL_TIMEOUT;
    }
    supp_auth_timeout_set(iface, timeout, 0);
}

} // namespace

void supp_rx_eapol(void* context, const uint8_t* source, const uint8_t* frame, size_t length) {
    auto* iface = static_cast<SuppIface*>(context);
    // Two cases are held: the association is not there yet, or the previous frame came from the
    // BSSID and this one does not, which may belong to an association still to be reported. In
    // access point mode frames come from many stations, so the second case does not apply.
    if (iface->wpa_state < WpaState::Associated ||
        (iface->last_eapol_matches_bssid && !iface->ap_iface &&
         memcmp(source, iface->bssid, 6) != 0)) {
        // The association event delivers it later; a newer frame replaces an older one.
        bytebuf_free_wiped(iface->pending_eapol_rx);
        // If the copy fails, nothing is held: the older frame is already gone and the time and
        // source stay unset.
        iface->pending_eapol_rx = bytebuf_from_bytes(frame, length);
        if (iface->pending_eapol_rx) {
            // Time and source are kept because the association event replays only a fresh frame
            // that came from the BSSID.
            os_clock_now(&iface->pending_eapol_rx_time);
            memcpy(iface->pending_eapol_rx_src, source, 6);
        }
        return;
    }
    // Describes this frame for the check on the next one.
    iface->last_eapol_matches_bssid = memcmp(source, iface->bssid, 6) == 0;
    if (iface->ap_iface) {
        apmode_rx_eapol(iface, source, frame, length);
        return;
    }
    // Compares the whole set, so a set that holds None among others goes on.
    if (iface->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::None)) return;
    // Tested before the count goes up, so only the first frame arms the timeout. Both steps come
    // before the countermeasures check: a dropped frame still counts.
    if (iface->eapol_received == 0) arm_first_frame_timeout(iface);
    iface->eapol_received++;
    if (iface->countermeasures) {
        event_msg(iface, MSG_INFO, "WPA: Countermeasures - dropped EAPOL packet");
        return;
    }
    // Recorded only for frames that pass the checks above; eapol_send falls back on it when no
    // BSSID is known.
    memcpy(iface->last_eapol_src, source, 6);
    // The EAPOL supplicant sees the frame first, and a positive result means it took it. PSK has
    // no EAP, so its frames skip this step.
    if (!iface->key_mgmt.any(WPA_AKM_PSK_FAMILY) &&
        eapolsupp_rx_frame(iface->eapol, source, frame, length) > 0)
        return;
    if (iface->driver->poll_driver) iface->driver->poll_driver(iface->drv_priv);
    // When the driver runs the 4-way handshake, the key machine must not answer the same key
    // frames. For 802.1X the port is then marked valid here, as no handshake on this side will do
    // it.
    if (!iface->drv_flags.has(DriverFlag::FourWayHandshake))
        wpa_keysm_rx_eapol_key(iface->wpa, source, frame, length);
    else if (iface->key_mgmt.any(WPA_AKM_8021X_FAMILY))
        eapolsupp_set_port_valid(iface->eapol, true);
}

void supp_rx_eapol_bridge(void* context, const uint8_t* source, const uint8_t* frame,
                          size_t length) {
    auto* iface = static_cast<SuppIface*>(context);
    // 13 bytes are dropped; exactly 14 pass and give an empty EAPOL frame.
    if (length < ETH_HEADER_LEN) return;
    // The bridge can show frames meant for other stations. Only those to the own address or to a
    // group address pass; the low bit of the first byte marks a group, as in 01:80:c2:00:00:03.
    if (memcmp(frame, iface->own_addr, 6) != 0 && !(frame[0] & 0x01)) return;
    supp_rx_eapol(iface, source, frame + ETH_HEADER_LEN, length - ETH_HEADER_LEN);
}

void supp_eapol_start_config(SuppIface* iface, NetworkBlock* network) {
    if (!network) return;
    // Clears the outcome of an earlier association, so it cannot count for this one.
    eapolsupp_set_eap_success(iface->eapol, false);
    eapolsupp_set_eap_failure(iface->eapol, false);
    WpaKeyMgmtSet key_mgmt = iface->key_mgmt;
    // Open and WPA-None networks run no authentication that could open the port, so its state is
    // forced instead of following EAP.
    bool forced = key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::None) ||
                  key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::WpaNone);
    eapolsupp_set_port_control(iface->eapol, forced ? 2 : 0);
    EapolSuppNetFlags flags;
    if (key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021xNoWpa)) {
        flags.accept_802_1x_keys = 1;
        // A wired link has no WEP keys to wait for, so it keeps the default and the network's
        // flags are not consulted.
        if (!iface->drv_flags.has(DriverFlag::Wired))
            flags.required_keys = network->eapol_flags & EAPOL_FLAGS_DEFAULT;
    }
    flags.fast_reauth = iface->conf->fast_reauth;
    flags.workaround = network->eap_workaround;
    // PSK, for example, matches none of the three and has EAP turned off.
    flags.eap_disabled = !(key_mgmt.any(WPA_AKM_8021X_FAMILY) ||
                           key_mgmt.has(WpaKeyMgmt::Ieee8021xNoWpa) ||
                           key_mgmt.has(WpaKeyMgmt::Wps));
    flags.external_sim = iface->conf->external_sim;
    if (key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Wps)) {
        flags.wps |= EAPOL_LOCAL_WPS_IN_USE;
        // Without a known BSS or a WPS element in it, only the local WPS flag is set and the AP is
        // not treated as version 2.
        if (iface->current_bss) {
            ByteBufferPtr wps(wpa_bss_collect_vendor_ie(iface->current_bss, OUI_TYPE_WPS));
            if (wps && wsc_msg_is_v2(wps.get())) flags.wps |= EAPOL_PEER_IS_WPS20_AP;
        }
    }
    eapolsupp_apply_net_config(iface->eapol, &network->eap, &flags);
}

void supp_wpa_net_config(SuppIface* iface, NetworkBlock* network) {
    if (!network) {
        wpa_keysm_set_net_config(iface->wpa, nullptr);
        return;
    }
    WpaKeyNetConfig config;
    config.network = network;
    config.peerkey_enabled = network->peerkey;
    config.allowed_pairwise_cipher = network->pairwise_cipher;
    // A negative value means the network has no setting of its own: -1 with okc at 1 gives 1,
    // while 0 stays 0 whatever okc says.
    config.proactive_key_caching = network->proactive_key_caching < 0
                                       ? iface->conf->okc
                                       : network->proactive_key_caching;
    config.eap_workaround = network->eap_workaround;
    // Points into the network block rather than copying it, as does config.network.
    config.eap_settings = &network->eap;
    if (network->ssid_len) memcpy(config.ssid, network->ssid, network->ssid_len); // wired: none
    config.ssid_length = network->ssid_len;
    config.ptk_rekey_seconds = network->wpa_ptk_rekey;
    // Asked only for a P2P group whose BSS is known and when address requests are not disabled. A
    // capability of 0x81 has the 0x80 bit and gives true, 0x21 gives false, and a missing P2P
    // element gives false before it is read.
    if (network->p2p_group && !iface->p2p_disable_ip_addr_req && iface->current_bss) {
        ByteBufferPtr p2p(wpa_bss_collect_vendor_ie(iface->current_bss, OUI_TYPE_P2P));
        config.p2p =
            p2p && (supp_p2p().ie_group_capab(p2p.get()) & P2P_GROUP_CAPAB_IP_ADDR_ALLOCATION);
    }
    config.rsc_relaxation = iface->conf->wpa_rsc_relaxation;
    wpa_keysm_set_net_config(iface->wpa, &config);
}
