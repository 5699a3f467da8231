// The security machines' hooks into their interface: the WPA key machine's record and the
// EAPOL supplicant's, with every callback.
#include "wifi/supplicant/conn/eapol_glue.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/keysm/wpa_keysm_hooks.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/l2_packet.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_assoc.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Delays in seconds: the first counts from a deauthentication asked for by the key machine to the
// next scan, the second from an EAP failure to the end of the connection attempt.
constexpr int DEAUTH_RESCAN_SECONDS = 5;
constexpr int EAP_FAILURE_TIMEOUT_SECONDS = 2;
constexpr size_t TKIP_KEY_LEN = 32;
// Key sizes tried in turn when eapol_result fetches a key: 32 bytes, then the 16 that LEAP yields.
constexpr size_t MSK_PMK_LEN = 32;
constexpr size_t LEAP_KEY_LEN = 16;

// Hooks of the WPA key machine.

void set_state(void* ctx, WpaState state) {
    supp_state_set(supp_iface_of(ctx), state);
}

WpaState get_state(void* ctx) {
    return supp_iface_of(ctx)->wpa_state;
}

// The scan request follows the deauthentication, so the interface looks for a network again after
// 5 seconds instead of staying idle.
void deauthenticate(void* ctx, uint16_t reason_code) {
    supp_deauthenticate(supp_iface_of(ctx), reason_code);
    scan_request(supp_iface_of(ctx), DEAUTH_RESCAN_SECONDS, 0);
}

int install_key(void* ctx, KeyAlg alg, const uint8_t* address, int key_index, int set_tx,
                const uint8_t* seq, size_t seq_length, const uint8_t* key, size_t key_length) {
    SuppIface* iface = supp_iface_of(ctx);
    // A new pairwise TKIP key starts the count of Michael MIC failures anew.
    if (alg == KeyAlg::Tkip && key_index == 0 && key_length == TKIP_KEY_LEN)
        iface->michael_mic_failures = 0;
    return supp_drv_set_key(iface, alg, address, key_index, set_tx, seq, seq_length, key,
                            key_length);
}

void* get_network(void* ctx) {
    return supp_network_of_driver_assoc(supp_iface_of(ctx));
}

int get_bssid(void* ctx, uint8_t* bssid) {
    SuppIface* iface = supp_iface_of(ctx);
    // A driver without the query counts as a failed query, and any negative driver result becomes
    // -1, so the key machine sees just 0 or -1.
    if (!iface->driver->query_bssid) return -1;
    return iface->driver->query_bssid(iface->drv_priv, bssid) < 0 ? -1 : 0;
}

int ether_send(void* ctx, const uint8_t* destination, uint16_t ethertype, const uint8_t* frame,
               size_t length) {
    return l2sock_send(supp_iface_of(ctx)->l2, destination, ethertype, frame, length);
}

// Looks in the BSS table as it stands first, then refreshes the scan results once and looks again.
// A refused element also returns -1 from the first look, so it leads to the refresh too.
int get_beacon_ie(void* ctx) {
    SuppIface* iface = supp_iface_of(ctx);
    if (supp_ap_ies_from_bss(iface) == 0) return 0;
    if (scan_results_update(iface) < 0) return -1;
    return supp_ap_ies_from_bss(iface);
}

void cancel_auth_timeout(void* ctx) {
    supp_auth_timeout_cancel(supp_iface_of(ctx));
}

// Shares eapol_frame_build with eapol_send, so frames from both machines carry the same configured
// version. A null body gives a zeroed one, to be filled in through body_position.
uint8_t* alloc_eapol(void* ctx, uint8_t type, const void* body, uint16_t body_length,
                     size_t* frame_length, void** body_position) {
    return eapol_frame_build(supp_iface_of(ctx), type, body, body_length, frame_length, body_position);
}

int add_pmkid(void* ctx, const uint8_t* bssid, const uint8_t* pmkid) {
    SuppIface* iface = supp_iface_of(ctx);
    // A driver that keeps no PMKSA cache gives -1 here and in remove_pmkid.
    if (!iface->driver->pmkid_add) return -1;
    return iface->driver->pmkid_add(iface->drv_priv, bssid, pmkid);
}

int remove_pmkid(void* ctx, const uint8_t* bssid, const uint8_t* pmkid) {
    SuppIface* iface = supp_iface_of(ctx);
    if (!iface->driver->pmkid_remove) return -1;
    return iface->driver->pmkid_remove(iface->drv_priv, bssid, pmkid);
}

// Serves both machines, so blobs land in the one configuration that find_blob reads. The
// configuration is saved only when update_config allows it; otherwise the blob lives in memory
// alone.
void store_blob(void* ctx, ConfigBlob* blob) {
    SuppConfig* conf = supp_iface_of(ctx)->conf;
    blob_add(conf, blob);
    if (conf->update_config) supp_config_save(conf);
}

const ConfigBlob* find_blob(void* ctx, const char* name) {
    return blob_by_name(supp_iface_of(ctx)->conf, name);
}

int mlme_protection(void* ctx, const uint8_t* address, int protection, int key_type) {
    SuppIface* iface = supp_iface_of(ctx);
    // Unlike the PMKID hooks, a missing driver operation counts as success here, so a driver
    // without it does not fail the caller.
    if (!iface->driver->mlme_protection_set) return 0;
    return iface->driver->mlme_protection_set(iface->drv_priv, address, protection, key_type);
}

void rekey_offload(void* ctx, const uint8_t* kek, size_t kek_length, const uint8_t* kck,
                   size_t kck_length, const uint8_t* replay_counter) {
    SuppIface* iface = supp_iface_of(ctx);
    // Optional for the driver, and with no result: the key machine is not told when the keys and
    // the replay counter went nowhere.
    if (iface->driver->rekey_offload_set)
        iface->driver->rekey_offload_set(iface->drv_priv, kek, kek_length, kck, kck_length,
                                         replay_counter);
}

int set_pmk(void* ctx, const uint8_t* pmk, size_t pmk_length) {
    SuppIface* iface = supp_iface_of(ctx);
    // Both the configuration and the driver must agree to the offload. Returning 0 otherwise makes
    // "not offloaded" a normal outcome rather than an error.
    if (!iface->conf->key_mgmt_offload || !iface->drv_flags.has(DriverFlag::KeyMgmtOffload))
        return 0;
    // A PMK belongs to no address, key index or sequence counter, hence the nulls and zeros.
    return supp_drv_set_key(iface, KeyAlg::Pmk, nullptr, 0, 0, nullptr, 0, pmk, pmk_length);
}

// Hooks of the EAPOL supplicant.

void eapol_result(EapolSuppMachine* machine, EapolResult result, void* ctx) {
    SuppIface* iface = supp_iface_of(ctx);
    // A positive value means the result belonged to a WPS exchange and has been dealt with; the
    // steps below must then not run, as they would treat it as an ordinary authentication.
    if (wsc_sta_eapol_done(iface) > 0) return;
    // An expected failure is only marked here. It still enters the branch below and gets the
    // 2-second timeout like any other failure.
    if (result == EapolResult::ExpectedFailure) iface->eap_expected_failure = 1;
    if (result != EapolResult::Success) {
        // An EAP failure never stalls the connection: the timeout ends it and rescans.
        supp_auth_timeout_set(iface, EAP_FAILURE_TIMEOUT_SECONDS, 0);
        return;
    }
    // The rest is for a driver that runs the 4-way handshake itself on an 802.1X network without
    // FT. It needs the PMK from this side, and the key machine plays no part in finishing the
    // connection.
    if (!iface->drv_flags.has(DriverFlag::FourWayHandshake) ||
        !iface->key_mgmt.any(WPA_AKM_8021X_FAMILY) || iface->key_mgmt.any(WPA_AKM_FT_FAMILY))
        return;
    uint8_t pmk[MSK_PMK_LEN];
    size_t length = MSK_PMK_LEN;
    // Asks for 32 bytes first and falls back to 16 when that is refused. The length that worked
    // goes to the driver with the key. If both are refused, the state and the timeout stay
    // untouched.
    if (eapolsupp_get_eap_key(machine, pmk, length) != 0) {
        length = LEAP_KEY_LEN;
        if (eapolsupp_get_eap_key(machine, pmk, length) != 0) return;
    }
    supp_drv_set_key(iface, KeyAlg::Pmk, nullptr, 0, 0, nullptr, 0, pmk, length);
    // The driver has been given the key by now, so the stack copy is cleared before the function
    // goes on.
    os_wipe(pmk, sizeof pmk);
    // No later step on this side completes the connection, so it is done here. A scan or
    // authentication timeout left pending could disturb or end a connection that works.
    scan_request_cancel(iface);
    supp_auth_timeout_cancel(iface);
    supp_state_set(iface, WpaState::Completed);
}

void eapol_done(void* ctx) {
    SuppIface* iface = supp_iface_of(ctx);
    event_msg(iface, MSG_DEBUG, "WPA: EAPOL processing complete");
    // With WPA over 802.1X the key handshake still has to follow, so the authentication timeout
    // keeps running to catch one that stalls. With other key management nothing follows, so the
    // timeout goes and the connection is complete.
    if (iface->key_mgmt.any(WPA_AKM_8021X_FAMILY)) {
        supp_state_set(iface, WpaState::FourWayHandshake);
    } else {
        supp_auth_timeout_cancel(iface);
        supp_state_set(iface, WpaState::Completed);
    }
}

int eapol_send(void* ctx, int type, const uint8_t* body, size_t length) {
    SuppIface* iface = supp_iface_of(ctx);
    // PSK and open networks have no EAP exchange, so whatever the EAPOL supplicant wants to send
    // there is refused.
    if (iface->key_mgmt.any(WPA_AKM_PSK_FAMILY) || iface->key_mgmt.has(WpaKeyMgmt::None))
        return -1;
    // A cached PMKSA entry is tried: no EAPOL-Start unless the network wants workarounds.
    if (wpa_keysm_current_pmk_entry(iface->wpa) && type == EAPOL_TYPE_START &&
        iface->current_ssid && !iface->current_ssid->eap_workaround)
        return -1;
    uint8_t destination[6];
    // Picks the destination in three steps: the known BSSID, then the driver's answer, then the
    // source of the last EAPOL frame that supp_rx_eapol accepted. The order inside the condition
    // matters, as the query fills destination before it is tested for zero.
    if (!mac_is_zero(iface->bssid)) {
        memcpy(destination, iface->bssid, 6);
    } else if (!iface->driver->query_bssid ||
               iface->driver->query_bssid(iface->drv_priv, destination) < 0 ||
               mac_is_zero(destination)) {
        memcpy(destination, iface->last_eapol_src, 6);
    }
    // The length field of the header has 16 bits. Without this check the cast below would turn a
    // length of 65536 into 0.
    if (!iface->l2 || length > UINT16_MAX) return -1;
    size_t frame_length = 0;
    uint8_t* frame = eapol_frame_build(iface, uint8_t(type), body, uint16_t(length),
                                       &frame_length, nullptr);
    if (!frame) return -1;
    int sent = l2sock_send(iface->l2, destination, ETH_P_EAPOL_TYPE, frame, frame_length);
    // Runs whether or not the send worked, and wipes header and body, since the body can carry
    // authentication data.
    os_free_wiped(frame, frame_length);
    return sent;
}

int set_wep_key(void* ctx, int unicast, int key_index, const uint8_t* key, size_t length) {
    SuppIface* iface = supp_iface_of(ctx);
    // Only when 802.1X without WPA is the sole key management is the cipher taken from the key: 5
    // bytes record WEP40, any other length WEP104, for the pairwise or the group side.
    if (iface->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021xNoWpa)) {
        WpaCipherSet cipher = length == WEP40_KEY_LEN ? WpaCipher::Wep40 : WpaCipher::Wep104;
        (unicast ? iface->pairwise_cipher : iface->group_cipher) = cipher;
    }
    // A unicast key is bound to the BSSID and set as the transmit key; a group key has no address
    // and is not used to transmit.
    return supp_drv_set_key(iface, KeyAlg::Wep, unicast ? iface->bssid : nullptr, key_index,
                            unicast, nullptr, 0, key, length);
}

void aborted_cached(void* ctx) {
    wpa_keysm_cancel_cached_pmk_try(supp_iface_of(ctx)->wpa);
}

void port_changed(void* ctx, int authorized) {
    SuppIface* iface = supp_iface_of(ctx);
    // An interface in access point mode has no single port of its own to report, and a driver
    // without the operation is not told.
    if (iface->ap_iface || !iface->driver->port_authorized_set) return;
    iface->driver->port_authorized_set(iface->drv_priv, authorized);
}

void peer_certificate(void* ctx, int depth, const char* subject, const char* const* altsubject,
                      int num_altsubject, const char* cert_hash, const uint8_t* cert,
                      size_t cert_length) {
    notify_certification(supp_iface_of(ctx), depth, subject, altsubject, num_altsubject, cert_hash, cert,
                         cert_length);
}

void eap_status(void* ctx, const char* status, const char* parameter) {
    notify_eap_status(supp_iface_of(ctx), status, parameter);
}

void param_needed(void* ctx, EapCredentialField field, const char* text) {
    SuppIface* iface = supp_iface_of(ctx);
    NetworkBlock* network = iface->current_ssid;
    // Without a current network there is nothing an answer could be stored in, so nothing is
    // asked.
    if (!network) return;
    // Set before the notification goes out, so whoever handles it already finds the check pending.
    if (field == EapCredentialField::ExtCertCheck) network->eap.pending_ext_cert_check = 1;
    notify_network_request(iface, network);
    const char* prompt = nullptr;
    const char* name = ctrl_req_field_name(field, text, &prompt);
    // A field without a name or prompt text still caused the network request above, but no status
    // and no control request follow.
    if (!name) return;
    notify_eap_status(iface, "eap parameter needed", name);
    ctrl_req_send(iface, network, name, prompt);
}

void set_anonymous_identity(void* ctx, const uint8_t* identity, size_t length) {
    SuppIface* iface = supp_iface_of(ctx);
    NetworkBlock* network = iface->current_ssid;
    if (!network) return;
    // Hex takes two characters a byte and a terminator: 3 bytes need 7. The word NULL with its
    // terminator needs 5.
    char* value = static_cast<char*>(malloc(identity ? 2 * length + 1 : 5));
    if (!value) return;
    // Hex keeps an identity with quotes or binary bytes intact on its way through the text
    // setting. A null identity is written as the bare word NULL.
    if (identity)
        hex_to_text(value, 2 * length + 1, identity, length);
    else
        memcpy(value, "NULL", 5);
    supp_config_network_set(network, "anonymous_identity", value, 0);
    free(value);
    if (iface->conf->update_config) supp_config_save(iface->conf);
}

} // namespace

// The same interface pointer serves as ctx for the callbacks and msg_ctx for messages. Each
// callback turns it back with supp_iface_of, so the interface must outlive the machine that holds
// this record.
WpaKeyMachineHooks* supp_wpa_hooks_new(SuppIface* iface) {
    auto* hooks = new (std::nothrow) WpaKeyMachineHooks();
    if (!hooks) return nullptr;
    hooks->ctx = iface;
    hooks->msg_ctx = iface;
    hooks->set_state = set_state;
    hooks->get_state = get_state;
    hooks->deauthenticate = deauthenticate;
    hooks->install_key = install_key;
    hooks->get_network = get_network;
    hooks->get_bssid = get_bssid;
    hooks->ether_send = ether_send;
    hooks->get_beacon_ie = get_beacon_ie;
    hooks->cancel_auth_timeout = cancel_auth_timeout;
    hooks->alloc_eapol = alloc_eapol;
    hooks->add_pmkid = add_pmkid;
    hooks->remove_pmkid = remove_pmkid;
    hooks->set_config_blob = store_blob;
    hooks->get_config_blob = find_blob;
    hooks->mlme_setprotection = mlme_protection;
    hooks->set_rekey_offload = rekey_offload;
    hooks->key_mgmt_set_pmk = set_pmk;
    return hooks;
}

int supp_eapol_init(SuppIface* iface) {
    auto* hooks = new (std::nothrow) EapolSuppHooks();
    if (!hooks) return -1;
    // The configuration and the WPS context are read once here, so both must be in place on the
    // interface before this call.
    const SuppConfig* conf = iface->conf;
    hooks->ctx = iface;
    hooks->preauth = 0;
    hooks->result = eapol_result;
    hooks->result_ctx = iface;
    hooks->msg_ctx = iface;
    hooks->eapol_send_ctx = iface;
    hooks->eapol_done = eapol_done;
    hooks->eapol_send = eapol_send;
    hooks->set_wep_key = set_wep_key;
    hooks->set_config_blob = store_blob;
    hooks->get_config_blob = find_blob;
    hooks->aborted_cached = aborted_cached;
    hooks->opensc_engine_path = conf->opensc_engine_path;
    hooks->pkcs11_engine_path = conf->pkcs11_engine_path;
    hooks->pkcs11_module_path = conf->pkcs11_module_path;
    hooks->openssl_ciphers = conf->openssl_ciphers;
    hooks->wps = iface->wps;
    hooks->eap_param_needed = param_needed;
    hooks->port_cb = port_changed;
    hooks->cert_cb = peer_certificate;
    hooks->cert_in_cb = 1;
    hooks->status_cb = eap_status;
    hooks->set_anon_id = set_anonymous_identity;
    // On success the machine has the record; on failure iface->eapol is left null and the record
    // is deleted below.
    iface->eapol = eapolsupp_create(hooks);
    if (iface->eapol) return 0;
    // A machine that could not be made (no EAP peer: no TLS context for the configured
    // ciphers) leaves its hooks with us.
    delete hooks;
    return -1;
}

uint8_t* eapol_frame_build(SuppIface* iface, uint8_t type, const void* body, uint16_t body_length,
                           size_t* frame_length, void** body_position) {
    // Zeroed memory is what makes a missing body come out as zeros.
    auto* frame = static_cast<uint8_t*>(calloc(1, EAPOL_HEADER_LEN + body_length));
    if (!frame) return nullptr;
    frame[0] = uint8_t(iface->conf->eapol_version);
    frame[1] = type;
    // The length is big-endian and counts the body alone: 300 bytes give 0x01 0x2c, while the
    // whole frame is 304.
    frame[2] = uint8_t(body_length >> 8);
    frame[3] = uint8_t(body_length);
    if (body) memcpy(frame + EAPOL_HEADER_LEN, body, body_length);
    *frame_length = EAPOL_HEADER_LEN + body_length;
    // Points into the frame itself, so it is valid only until the frame is freed.
    if (body_position) *body_position = frame + EAPOL_HEADER_LEN;
    return frame;
}

int supp_ap_ies_from_bss(SuppIface* iface) {
    const NetworkBlock* network = iface->current_ssid;
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next) {
        if (memcmp(bss->bssid, iface->bssid, 6) != 0) continue;
        // One BSSID can appear in several entries with different SSIDs, so the SSID decides
        // between them. Without a current network, or with an empty SSID, the first entry with the
        // BSSID is taken.
        if (network && network->ssid_len &&
            (bss->ssid_len != network->ssid_len ||
             memcmp(bss->ssid, network->ssid, bss->ssid_len) != 0))
            continue;
        const uint8_t* wpa = wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA);
        const uint8_t* rsn = wpa_bss_find_ie(bss, EID_RSN);
        // An element is 2 bytes of header plus the length in its second byte: a length of 20
        // passes 22 bytes. An absent element is passed as null and 0, so the one of an earlier AP
        // does not linger.
        int refused = wpa_keysm_set_ap_wpa_ie(iface->wpa, wpa, wpa ? size_t(2) + wpa[1] : 0) < 0;
        // The RSN element is handed over even when the WPA one was refused; either refusal gives
        // -1.
        refused |= wpa_keysm_set_ap_rsn_ie(iface->wpa, rsn, rsn ? size_t(2) + rsn[1] : 0) < 0;
        return refused ? -1 : 0;
    }
    // No entry matched; get_beacon_ie takes this as the cue to refresh the scan results.
    return -1;
}
