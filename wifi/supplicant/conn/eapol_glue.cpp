// The security machines' hooks into their interface. The receive path of EAPOL frames comes
// with association; until then a received frame is dropped.
#include "wifi/supplicant/conn/eapol_glue.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm_hooks.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/l2_packet.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int DEAUTH_RESCAN_SECONDS = 5;
constexpr size_t EAPOL_HEADER_LEN = 4;
constexpr size_t TKIP_KEY_LEN = 32;

SuppIface* of(void* ctx) {
    return static_cast<SuppIface*>(ctx);
}

void set_state(void* ctx, WpaState state) {
    supp_state_set(of(ctx), state);
}

WpaState get_state(void* ctx) {
    return of(ctx)->wpa_state;
}

void deauthenticate(void* ctx, uint16_t reason_code) {
    supp_deauthenticate(of(ctx), reason_code);
    scan_request(of(ctx), DEAUTH_RESCAN_SECONDS, 0);
}

int install_key(void* ctx, KeyAlg alg, const uint8_t* address, int key_index, int set_tx,
                const uint8_t* seq, size_t seq_length, const uint8_t* key, size_t key_length) {
    SuppIface* iface = of(ctx);
    if (!iface->driver->install_key) return -1;
    if (alg == KeyAlg::Tkip && key_index == 0 && key_length == TKIP_KEY_LEN)
        iface->michael_mic_failures = 0;
    return iface->driver->install_key(iface->ifname, iface->drv_priv, alg, address, key_index,
                                      set_tx, seq, seq_length, key, key_length);
}

void* get_network(void* ctx) {
    return of(ctx)->current_ssid;
}

int get_bssid(void* ctx, uint8_t* bssid) {
    SuppIface* iface = of(ctx);
    if (!iface->driver->query_bssid) return -1;
    return iface->driver->query_bssid(iface->drv_priv, bssid) < 0 ? -1 : 0;
}

int ether_send(void* ctx, const uint8_t* destination, uint16_t ethertype, const uint8_t* frame,
               size_t length) {
    return l2sock_send(of(ctx)->l2, destination, ethertype, frame, length);
}

// The AP's elements come from the BSS table, which has none yet.
int get_beacon_ie(void*) {
    return -1;
}

void cancel_auth_timeout(void* ctx) {
    supp_auth_timeout_cancel(of(ctx));
}

uint8_t* alloc_eapol(void* ctx, uint8_t type, const void* body, uint16_t body_length,
                     size_t* frame_length, void** body_position) {
    auto* frame = static_cast<uint8_t*>(calloc(1, EAPOL_HEADER_LEN + body_length));
    if (!frame) return nullptr;
    frame[0] = uint8_t(of(ctx)->conf->eapol_version);
    frame[1] = type;
    frame[2] = uint8_t(body_length >> 8);
    frame[3] = uint8_t(body_length);
    if (body) memcpy(frame + EAPOL_HEADER_LEN, body, body_length);
    *frame_length = EAPOL_HEADER_LEN + body_length;
    if (body_position) *body_position = frame + EAPOL_HEADER_LEN;
    return frame;
}

int add_pmkid(void* ctx, const uint8_t* bssid, const uint8_t* pmkid) {
    SuppIface* iface = of(ctx);
    if (!iface->driver->pmkid_add) return -1;
    return iface->driver->pmkid_add(iface->drv_priv, bssid, pmkid);
}

int remove_pmkid(void* ctx, const uint8_t* bssid, const uint8_t* pmkid) {
    SuppIface* iface = of(ctx);
    if (!iface->driver->pmkid_remove) return -1;
    return iface->driver->pmkid_remove(iface->drv_priv, bssid, pmkid);
}

void set_config_blob(void* ctx, ConfigBlob* blob) {
    blob_add(of(ctx)->conf, blob);
}

const ConfigBlob* get_config_blob(void* ctx, const char* name) {
    return blob_by_name(of(ctx)->conf, name);
}

int mlme_setprotection(void* ctx, const uint8_t* address, int protection, int key_type) {
    SuppIface* iface = of(ctx);
    if (!iface->driver->mlme_protection_set) return -1;
    return iface->driver->mlme_protection_set(iface->drv_priv, address, protection, key_type);
}

void set_rekey_offload(void* ctx, const uint8_t* kek, size_t kek_length, const uint8_t* kck,
                       size_t kck_length, const uint8_t* replay_counter) {
    SuppIface* iface = of(ctx);
    if (iface->driver->rekey_offload_set)
        iface->driver->rekey_offload_set(iface->drv_priv, kek, kek_length, kck, kck_length,
                                         replay_counter);
}

int key_mgmt_set_pmk(void* ctx, const uint8_t* pmk, size_t pmk_length) {
    SuppIface* iface = of(ctx);
    if (!iface->drv_flags.has(DriverFlag::FourWayHandshake)) return 0;
    return install_key(ctx, KeyAlg::Pmk, nullptr, 0, 0, nullptr, 0, pmk, pmk_length);
}

} // namespace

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
    hooks->set_config_blob = set_config_blob;
    hooks->get_config_blob = get_config_blob;
    hooks->mlme_setprotection = mlme_setprotection;
    hooks->set_rekey_offload = set_rekey_offload;
    hooks->key_mgmt_set_pmk = key_mgmt_set_pmk;
    return hooks;
}

int supp_eapol_init(SuppIface* iface) {
    auto* hooks = new (std::nothrow) EapolSuppHooks();
    if (!hooks) return -1;
    hooks->ctx = iface;
    hooks->msg_ctx = iface;
    hooks->eapol_send_ctx = iface;
    hooks->set_config_blob = set_config_blob;
    hooks->get_config_blob = get_config_blob;
    const SuppConfig* conf = iface->conf;
    hooks->opensc_engine_path = conf->opensc_engine_path;
    hooks->pkcs11_engine_path = conf->pkcs11_engine_path;
    hooks->pkcs11_module_path = conf->pkcs11_module_path;
    hooks->openssl_ciphers = conf->openssl_ciphers;
    iface->eapol = eapolsupp_create(hooks);
    return iface->eapol ? 0 : -1;
}

void supp_rx_eapol(void*, const uint8_t*, const uint8_t*, size_t) {}

void supp_rx_eapol_bridge(void*, const uint8_t*, const uint8_t*, size_t) {}
