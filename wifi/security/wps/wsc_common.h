// What both WPS roles share: the long-lived WscContext of an interface or access-point BSS,
// one registration exchange (WscRun) with its creation parameters, the op codes and results
// between a run and its EAP transport, and the WPS events a context reports.
//
// A run is fed the peer's messages with wsc_run_process_msg and asked for its own with
// wsc_run_next_msg; an enrollee run starts by sending M1, a registrar run by waiting for it.
// Everything runs in the supplicant thread.
#pragma once

#include "wifi/security/wps/attr/wsc_build.h"
#include "wifi/security/wps/wsc_credential.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct CryptDhContext;
struct WscRegistrar;

// Op codes between a run and its transport.
enum WscOpCode : int {
    WSC_OP_NONE = 0, // a message without op code: its Message Type decides
    WSC_OP_START = 1,
    WSC_OP_ACK = 2,
    WSC_OP_NACK = 3,
    WSC_OP_MSG = 4,
    WSC_OP_DONE = 5,
    WSC_OP_FRAG_ACK = 6,
};

// Results of processing a message.
enum WscProcessResult : int {
    WSC_RESULT_DONE = 0,
    WSC_RESULT_CONTINUE = 1,
    WSC_RESULT_FAILURE = 2,
    WSC_RESULT_PENDING = 3, // never produced here
};

// States of a run: the enrollee's 0-12, the registrar's 12-23 (BUILD_NACK is shared).
enum class WscState : int {
    BUILD_M1 = 0,
    EXPECT_M2 = 1,
    BUILD_M3 = 2,
    EXPECT_M4 = 3,
    BUILD_M5 = 4,
    EXPECT_M6 = 5,
    BUILD_M7 = 6,
    EXPECT_M8 = 7,
    M2D_SEEN = 8,
    BUILD_DONE = 9,
    EXPECT_ACK = 10,
    COMPLETE = 11,
    BUILD_NACK = 12,
    EXPECT_M1 = 13,
    BUILD_M2 = 14,
    EXPECT_M3 = 15,
    BUILD_M4 = 16,
    EXPECT_M5 = 17,
    BUILD_M6 = 18,
    EXPECT_M7 = 19,
    BUILD_M8 = 20,
    EXPECT_DONE = 21,
    BUILD_M2D = 22,
    M2D_SENT = 23,
};

// Events a context reports through its event callback.
enum WscEvent : int {
    WSC_EV_M2D = 0,
    WSC_EV_FAIL = 1,
    WSC_EV_SUCCESS = 2,
    WSC_EV_PWD_AUTH_FAIL = 3,
    WSC_EV_PBC_OVERLAP = 4,
    WSC_EV_PBC_TIMEOUT = 5,
    WSC_EV_PBC_ACTIVE = 6,
    WSC_EV_PBC_DISABLE = 7,
    WSC_EV_AP_PIN_SUCCESS = 14,
};

// The data of an event: the member its code names (zero-filled otherwise).
union WscEventData {
    struct {
        uint16_t config_methods;
        const uint8_t* manufacturer;
        size_t manufacturer_len;
        const uint8_t* model_name;
        size_t model_name_len;
        const uint8_t* model_number;
        size_t model_number_len;
        const uint8_t* serial_number;
        size_t serial_number_len;
        const uint8_t* dev_name;
        size_t dev_name_len;
        const uint8_t* primary_dev_type; // 8 bytes
        uint16_t config_error;
        uint16_t dev_password_id;
    } m2d;
    struct {
        int msg;
        uint16_t config_error;
        uint16_t error_indication;
        uint8_t peer_macaddr[6];
    } fail;
    struct {
        uint8_t peer_macaddr[6];
    } success;
    struct {
        int enrollee; // 1 when the enrollee side found the wrong password half
        int part;     // 1 or 2
        uint8_t peer_macaddr[6];
    } pwd_auth_fail;
};

// A credential delivered by a run: 0 takes it, -2 skips it (enrollee), anything else refuses.
using WscCredCallback = int (*)(void* ctx, const WscCredential* cred);
using WscEventCallback = void (*)(void* ctx, WscEvent event, const WscEventData* data);
// The RF band of the current connection (WSC_RF_* bit), 0 when unknown.
using WscRfBandCallback = int (*)(void* ctx);

// One per station interface or access-point BSS, made zeroed by wsc_context_new and filled
// by its owner.
struct WscContext {
    uint32_t ap;              // 1 for an access point
    WscRegistrar* registrar;  // owned
    uint32_t wps_state;       // WSC_STATE_NOT_CONFIGURED or WSC_STATE_CONFIGURED
    uint32_t ap_setup_locked; // 0 open, 1 locked, 2 locked except for learning the settings
    uint8_t uuid[16];
    uint8_t ssid[WSC_SSID_MAX];
    uint32_t ssid_len;
    WscDeviceData dev; // owned: texts and vendor extensions are freed with the context
    uint16_t config_methods;
    uint16_t encr_types;     // the WSC_ENCR_* and WSC_AUTH_* bit sets
    uint16_t encr_types_rsn; // allowed with WPA2
    uint16_t encr_types_wpa; // allowed with WPA
    uint16_t auth_types;
    uint16_t ap_encr_type;
    uint16_t ap_auth_type;
    uint8_t* network_key; // owned (wiped when freed), or nullptr
    size_t network_key_len;
    uint8_t psk[32];
    int psk_set;
    const uint8_t* ap_settings; // pre-built AP settings, borrowed, or nullptr
    size_t ap_settings_len;
    WscCredCallback cred_cb;
    WscEventCallback event_cb;
    WscRfBandCallback rf_band_cb;
    void* cb_ctx;
};

// A zeroed context, or nullptr when memory runs out.
WscContext* wsc_context_new();

// Frees the registrar (wsc_registrar_deinit), the device texts and vendor extensions, the
// network key (wiped) and the context; nullptr is fine.
void wsc_context_free(WscContext* wps);

// How a run is made.
struct WscRunConfig {
    WscContext* wps;
    int registrar;
    const uint8_t* pin; // the device password, or nullptr
    size_t pin_len;
    int pbc;
    const ByteBuffer* assoc_wps_ie;       // the peer's (Re)Association Request WPS payload
    const WscCredential* new_ap_settings; // a registrar's new settings for an AP enrollee
    const uint8_t* peer_addr;             // 6 bytes, or nullptr
    int use_psk_key;
    uint16_t dev_pw_id;
    const uint8_t* p2p_dev_addr; // 6 bytes, or nullptr
    int pbc_in_m1;
    const uint8_t* peer_pubkey_hash; // 20 bytes, or nullptr
};

// One registration exchange.
struct WscRun {
    WscContext* wps;
    int registrar;
    WscState state;
    uint8_t uuid_e[16];
    uint8_t uuid_r[16];
    uint8_t mac_addr_e[6];
    uint8_t nonce_e[WSC_NONCE_LEN];
    uint8_t nonce_r[WSC_NONCE_LEN];
    uint8_t psk1[16];
    uint8_t psk2[16];
    uint8_t snonce[32]; // the own side's two secret nonces
    uint8_t peer_hash1[32];
    uint8_t peer_hash2[32];
    ByteBuffer* dh_privkey;
    ByteBuffer* dh_pubkey_e; // the public values as sent in the Public Key attributes
    ByteBuffer* dh_pubkey_r;
    uint8_t authkey[32];
    uint8_t keywrapkey[16];
    uint8_t emsk[32];
    ByteBuffer* last_msg; // the last message sent or accepted, for the next Authenticator
    uint8_t* dev_password;
    size_t dev_password_len;
    uint16_t dev_pw_id;
    int pbc;
    uint8_t* alt_dev_password;
    size_t alt_dev_password_len;
    uint16_t alt_dev_pw_id;
    uint8_t peer_pubkey_hash[20];
    int peer_pubkey_hash_set;
    int request_type;
    uint16_t auth_type; // negotiated sets
    uint16_t encr_type;
    uint8_t* new_psk;
    size_t new_psk_len;
    int pin_revealed;
    WscCredential cred;
    WscDeviceData peer_dev;
    uint16_t config_error;
    uint16_t error_indication;
    int int_reg; // this side built M2
    WscCredential* new_ap_settings;
    CryptDhContext* dh_ctx;
    int use_psk_key;
    uint8_t p2p_dev_addr[6];
    int pbc_in_m1;
};

// A new run: nullptr when memory runs out.
WscRun* wsc_run_create(const WscRunConfig* config);

// Frees the run and its secrets (wiped). A registrar run first invalidates the PIN of its
// enrollee once the PIN has been revealed (M6 sent), and otherwise unlocks it.
void wsc_run_free(WscRun* run);

// Processes the peer's message: WSC_RESULT_DONE, _CONTINUE or _FAILURE.
int wsc_run_process_msg(WscRun* run, int op_code, const ByteBuffer* msg);

// The run's next message (a new buffer, the caller's) and its op code, or nullptr when it
// has nothing to send.
ByteBuffer* wsc_run_next_msg(WscRun* run, int* op_code);

// The events, each a no-op when the context has no event callback.
void wsc_event_fail(WscContext* wps, int msg, uint16_t config_error, uint16_t error_indication,
                    const uint8_t* peer_mac);
void wsc_event_success(WscContext* wps, const uint8_t* peer_mac);
void wsc_event_pwd_auth_fail(WscContext* wps, int enrollee, int part, const uint8_t* peer_mac);
void wsc_event_pbc_overlap(WscContext* wps);
void wsc_event_pbc_timeout(WscContext* wps);
void wsc_event_pbc_active(WscContext* wps);
void wsc_event_pbc_disable(WscContext* wps);
void wsc_event_ap_pin_success(WscContext* wps);
void wsc_event_m2d(WscContext* wps, const WscAttrs* attrs);

// The WSC_ACK and WSC_NACK messages of the run (a 1000-byte buffer), or nullptr.
ByteBuffer* wsc_build_ack(const WscRun* run);
ByteBuffer* wsc_build_nack(const WscRun* run);
