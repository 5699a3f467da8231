// The WPS registrar: the side that knows the network and hands out credentials. It keeps the
// PINs and push-button sessions users arm, the authorised MACs it announces, its
// selected-registrar state with the 120-second timers, the WPS elements of Beacons and Probe
// Responses (handed over through a hook), the push-button sessions seen in Probe Requests
// with the overlap rule, and the list of devices that registered. The access point runs one
// per BSS; the station one for configuring an access point with its PIN. The registrar side
// of the M1..M8 exchange (exchange/) uses all of it.
#pragma once

#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/attr/wsc_build.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteBuffer;
struct WscContext;

// The registrar's hooks (all optional, with one context) and settings.
struct WscRegistrarConfig {
    // A new per-enrollee PSK (32 bytes) was handed out.
    int (*new_psk_cb)(void* ctx, const uint8_t mac_addr[6], const uint8_t* p2p_dev_addr,
                      const uint8_t* psk, size_t psk_len);
    // New Beacon and Probe Response WPS elements; the hook takes both buffers.
    int (*set_ie_cb)(void* ctx, ByteBuffer* beacon_ie, ByteBuffer* probe_resp_ie);
    // An enrollee asked for a PIN the registrar does not have.
    void (*pin_needed_cb)(void* ctx, const uint8_t uuid_e[16], const WscDeviceData* dev);
    void (*reg_success_cb)(void* ctx, const uint8_t mac_addr[6], const uint8_t uuid_e[16],
                           const uint8_t* dev_pw, size_t dev_pw_len);
    void (*set_sel_reg_cb)(void* ctx, int sel_reg, uint16_t dev_passwd_id,
                           uint16_t sel_reg_config_methods);
    // A Probe Request with WPS came; dev_name is nullptr without a Device Name.
    void (*enrollee_seen_cb)(void* ctx, const uint8_t addr[6], const uint8_t uuid_e[16],
                             const uint8_t pri_dev_type[8], uint16_t config_methods,
                             uint16_t dev_password_id, uint8_t request_type, const char* dev_name);
    void* cb_ctx;
    int skip_cred_build;       // send only the extra credential
    const uint8_t* extra_cred; // copied; appended to M8's credentials
    size_t extra_cred_len;
    int disable_auto_conf; // an unconfigured AP does not configure itself
    int static_wep_only;
    int dual_band;
    int force_per_enrollee_psk;
};

constexpr unsigned WSC_PIN_LOCKED = 1;
constexpr unsigned WSC_PIN_EXPIRES = 2;

struct WscPin {
    WscPin* next;
    WscPin* prev;
    uint8_t uuid[16];
    int wildcard_uuid; // 0 bound to uuid; 1 wildcard never used; 2 used once; 3 used up
    uint8_t* pin;
    size_t pin_len;
    unsigned flags;
    OsTime expiration;
    uint8_t enrollee_addr[6]; // zero: none
};

struct WscPbcSession {
    WscPbcSession* next;
    uint8_t addr[6];
    uint8_t uuid_e[16];
    OsTime timestamp;
};

struct WscRegistrarDevice {
    WscRegistrarDevice* next;
    uint8_t mac_addr[6];
    WscDeviceData dev; // copies of the five texts and the primary device type
    uint8_t uuid[16];
};

struct WscRegistrar {
    WscContext* wps;
    int pbc;
    int selected_registrar;
    WscRegistrarConfig config;   // the hooks and settings; extra_cred points at the copy below
    DlList<WscPin> pins;         // newest first
    WscPbcSession* pbc_sessions; // newest first
    uint8_t* extra_cred;
    size_t extra_cred_len;
    int sel_reg_union;
    int sel_reg_dev_password_id_override; // -1: none
    int sel_reg_config_methods_override;  // -1: none
    WscRegistrarDevice* devices;          // newest first
    int force_pbc_overlap;
    uint8_t authorized_macs[WSC_MAX_AUTHORIZED_MACS][6];
    uint8_t authorized_macs_union[WSC_MAX_AUTHORIZED_MACS][6];
    uint8_t p2p_dev_addr[6]; // the push-button P2P filter, zero: none
    uint8_t pbc_ignore_uuid[16];
    OsTime pbc_ignore_start; // seconds 0: not set
};

// A registrar for the context: copies the extra credential, publishes the elements once.
// nullptr (nothing left allocated) when memory runs out. The caller stores it in the context.
WscRegistrar* wsc_registrar_init(WscContext* wps, const WscRegistrarConfig* config);

// Cancels its timers, flushes, frees. nullptr is fine.
void wsc_registrar_deinit(WscRegistrar* reg);

// Frees every PIN (the authorised MACs stay), push-button session and device, and clears
// the push-button ignore time.
void wsc_registrar_flush(WscRegistrar* reg);

// Arms a PIN for an enrollee address and UUID (either may be nullptr; without a UUID any
// enrollee may use it once), expiring after timeout seconds (0: never). The registrar
// becomes selected for 120 seconds. 0, or -1 (nothing changed) when memory runs out.
int wsc_registrar_add_pin(WscRegistrar* reg, const uint8_t* addr, const uint8_t* uuid,
                          const uint8_t* pin, size_t pin_len, int timeout);

// Starts push-button mode for 120 seconds (for one P2P device when its address is given):
// 0, or -2 with the overlap event when two push-button enrollees were seen in the last 120
// seconds.
int wsc_registrar_button_pushed(WscRegistrar* reg, const uint8_t* p2p_dev_addr);

// Ends push-button mode, or a PIN selection (and one wildcard PIN): 1, or 0 when neither
// was active.
int wsc_registrar_cancel(WscRegistrar* reg);

// A registration of this enrollee finished elsewhere (another BSS): push-button mode ends
// (its sessions removed, the enrollee ignored for 5 seconds), or the PIN selection ends;
// the wildcard PIN with that password is dropped.
void wsc_registrar_complete(WscRegistrar* reg, const uint8_t uuid_e[16], const uint8_t* dev_pw,
                            size_t dev_pw_len);

// Removes the first PIN of that UUID: 0, or -1 when none.
int wsc_registrar_invalidate_pin(WscRegistrar* reg, const uint8_t uuid[16]);
// The first PIN of that UUID: a used-up wildcard is removed, another is unlocked. 0 or -1.
int wsc_registrar_unlock_pin(WscRegistrar* reg, const uint8_t uuid[16]);
// Removes the first wildcard PIN with that password (any wildcard PIN for nullptr): 0 or -1.
int wsc_registrar_invalidate_wildcard_pin(WscRegistrar* reg, const uint8_t* dev_pw,
                                          size_t dev_pw_len);

// A Probe Request's WPS payload from addr: the enrollee-seen hook, and for push-button
// requests a session and the overlap check.
void wsc_registrar_probe_req_rx(WscRegistrar* reg, const uint8_t addr[6],
                                const ByteBuffer* wps_data, int p2p_wildcard);

// 1 when the push-button sessions of the last 120 seconds hold more than one enrollee
// besides the one with this UUID (nullptr: more than one at all), else 0.
int wsc_registrar_pbc_overlap(WscRegistrar* reg, const uint8_t* addr, const uint8_t* uuid_e);

// Rebuilds the Beacon and Probe Response elements and hands them to the hook: 0, or -1 when
// they cannot be built (nothing handed over). Nothing without a hook.
int wsc_registrar_update_ie(WscRegistrar* reg);

// "wpsUuid=...\nwpsPrimaryDeviceType=...\nwpsDeviceName=...\nwpsManufacturer=...\n
// wpsModelName=...\nwpsModelNumber=...\nwpsSerialNumber=...\n" for a registered device
// (control bytes of its texts as "_"): the length written, 0 when unknown or when it does
// not fit.
int wsc_registrar_get_info(WscRegistrar* reg, const uint8_t addr[6], char* buf, size_t size);

// For the registrar exchange.
// The PIN for an enrollee (expired PINs removed first; a wildcard is bound to it), locked
// for this run; nullptr when none or it is locked by another run.
const uint8_t* wsc_registrar_get_pin(WscRegistrar* reg, const uint8_t uuid_e[16], size_t* pin_len);
// Notes a push-button enrollee (drops sessions older than 120 seconds).
void wsc_registrar_add_pbc_session(WscRegistrar* reg, const uint8_t addr[6],
                                   const uint8_t uuid_e[16]);
// Push button ended with this enrollee: its sessions go, push-button mode ends, and its
// Probe Requests are not counted for 5 seconds.
void wsc_registrar_pbc_done(WscRegistrar* reg, const uint8_t uuid_e[16]);
// A PIN registration ended: the selection ends.
void wsc_registrar_pin_completed(WscRegistrar* reg);
// Stores or updates a registered device: 0, or -1 when memory runs out.
int wsc_registrar_device_store(WscRegistrar* reg, const uint8_t mac_addr[6],
                               const WscDeviceData* dev, const uint8_t uuid[16]);
