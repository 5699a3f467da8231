// EapPeerMachine: the EAP peer (RFC 3748) of one EAPOL supplicant, run as the peer state
// machine of RFC 4137. It parses the authenticator's requests, answers Identity and
// Notification itself, chooses and negotiates the method (a Nak lists the methods it would
// take), runs the method through its record in the registry, decides success and failure,
// keeps the key material, asks the user for missing credentials and reports its progress as
// control-interface events.
//
// The owner (the EAPOL supplicant) steps it and exchanges the lower-layer signals of RFC 4137
// with it through EapToEapolCallbacks. Supplicant thread only.
#pragma once

#include "wifi/security/eap/eap_peer_settings.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/eapol_supp_hooks.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct ConfigBlob;
struct SuppIface;
struct TlsContext;
struct WscContext;
struct TlsEventData;
enum class TlsEvent : int;

enum EapPeerState : int {
    EAP_INITIALIZE = 0,
    EAP_DISABLED = 1,
    EAP_IDLE = 2,
    EAP_RECEIVED = 3,
    EAP_GET_METHOD = 4,
    EAP_METHOD = 5,
    EAP_SEND_RESPONSE = 6,
    EAP_DISCARD = 7,
    EAP_IDENTITY = 8,
    EAP_NOTIFICATION = 9,
    EAP_RETRANSMIT = 10,
    EAP_SUCCESS = 11,
    EAP_FAILURE = 12,
};

// The owner's Boolean signals, by their numbers in the callback table.
enum EapolBoolVar : int {
    EAPOL_eapSuccess = 0,
    EAPOL_eapRestart = 1,
    EAPOL_eapFail = 2,
    EAPOL_eapResp = 3,
    EAPOL_eapNoResp = 4,
    EAPOL_eapReq = 5,
    EAPOL_portEnabled = 6,
    EAPOL_altAccept = 7,
    EAPOL_altReject = 8,
    EAPOL_eapTriggerStart = 9, // asks the owner for a new EAPOL-Start
};

// The owner's integer signals.
enum EapolIntVar : int {
    EAPOL_idleWhile = 0,
};

// What the peer asks of its owner; every slot is filled. ctx is the owner.
struct EapToEapolCallbacks {
    EapPeerSettings* (*get_config)(void* ctx);                         // 0: nullptr without one
    int (*get_bool)(void* ctx, EapolBoolVar variable);                 // 1
    void (*set_bool)(void* ctx, EapolBoolVar variable, int value);     // 2
    unsigned (*get_int)(void* ctx, EapolIntVar variable);              // 3
    void (*set_int)(void* ctx, EapolIntVar variable, unsigned value);  // 4
    const ByteBuffer* (*get_eap_req_data)(void* ctx);                  // 5: the current request
    void (*set_config_blob)(void* ctx, ConfigBlob* blob);              // 6
    const ConfigBlob* (*get_config_blob)(void* ctx, const char* name); // 7
    void (*notify_pending)(void* ctx);                                 // 8
    void (*eap_param_needed)(void* ctx, EapCredentialField field, const char* text); // 9
    void (*notify_cert)(void* ctx, int depth, const char* subject, const char* const* altsubject,
                        int num_altsubject, const char* cert_hash,
                        const ByteBuffer* cert);                                 // 10
    void (*notify_status)(void* ctx, const char* status, const char* parameter); // 11
    void (*set_anon_id)(void* ctx, const uint8_t* id, size_t length);            // 12
};

// What the peer is made with, from the owner's hooks.
struct EapPeerCreateSettings {
    const char* opensc_engine_path = nullptr;
    const char* pkcs11_engine_path = nullptr;
    const char* pkcs11_module_path = nullptr;
    const char* openssl_ciphers = nullptr;
    WscContext* wps = nullptr;
    int cert_in_cb = 0; // peer-certificate events carry the certificate
};

// EapPeerMachine::flags bits.
constexpr unsigned EAP_FLAG_EXPECTED_FAILURE = 0x1;
constexpr unsigned EAP_FLAG_EXT_CERT_CHECK = 0x2;
constexpr unsigned EAP_FLAG_WAITING_EXT_CERT_CHECK = 0x4;

constexpr int EAP_MAX_AUTH_ROUNDS = 50;
constexpr int EAP_CLIENT_TIMEOUT = 60;
constexpr size_t EAP_SHA1_LENGTH = 20;
constexpr size_t MSCHAPV2_CHAL_LENGTH = 16;

struct EapPeerMachine {
    EapPeerState state = EAP_INITIALIZE;
    uint32_t selectedMethod = EAP_TYPE_NONE;
    EapMethodState methodState = METHOD_NONE;
    int lastId = -1;
    ByteBuffer* lastRespData = nullptr;
    EapDecision decision = DECISION_FAIL;
    int rxReq = 0, rxSuccess = 0, rxFailure = 0;
    int reqId = 0;
    uint32_t reqMethod = EAP_TYPE_NONE;
    int reqVendor = 0;
    uint32_t reqVendorMethod = 0;
    int ignore = 0;
    int ClientTimeout = EAP_CLIENT_TIMEOUT;
    int allowNotifications = 0;
    ByteBuffer* eapRespData = nullptr;
    int eapKeyAvailable = 0;
    uint8_t* eapKeyData = nullptr;
    size_t eapKeyDataLength = 0;
    uint8_t* eapSessionId = nullptr;
    size_t eapSessionIdLength = 0;
    const EapMethodOps* method = nullptr;
    int changed = 0;
    void* eapolContext = nullptr;
    const EapToEapolCallbacks* eapolCallbacks = nullptr;
    void* methodPrivate = nullptr;
    int initPhase2 = 0;
    int fastReauth = 0;
    int rxResp = 0;
    int leapDone = 0;
    int peapDone = 0;
    uint8_t reqSha1[EAP_SHA1_LENGTH] = {};
    uint8_t lastSha1[EAP_SHA1_LENGTH] = {};
    SuppIface* messageContext = nullptr;
    void* smartcardContext = nullptr;
    TlsContext* tlsContext = nullptr;
    TlsContext* tlsContextPhase2 = nullptr;
    int workaround = 0;
    // 16-byte MS-CHAPv2 challenges an outer method provides, or nullptr.
    const uint8_t* peerChallenge = nullptr;
    const uint8_t* authChallenge = nullptr;
    int numRounds = 0;
    int forceDisabled = 0;
    WscContext* wps = nullptr;
    int prevFailure = 0;
    const EapPeerSettings* lastConfig = nullptr;
    void* extPasswordSource = nullptr;
    ByteBuffer* extPassword = nullptr;
    int externalSim = 0;
    unsigned flags = 0; // EAP_FLAG_*
};

// Creation and destruction.
EapPeerMachine* eappeer_create(void* eapol_ctx, const EapToEapolCallbacks* callbacks,
                               SuppIface* msg_ctx, const EapPeerCreateSettings* settings);
void eappeer_destroy(EapPeerMachine* sm);
// Frees the responses, the key (wiped) and the Session-Id; eapSuccess false.
void eappeer_abort(EapPeerMachine* sm);

// Runs passes until one enters no state: 1 when any state was entered, else 0.
int eappeer_step(EapPeerMachine* sm);

// The response for the lower layer, handed over (the caller frees it); nullptr for none.
ByteBuffer* eappeer_take_response(EapPeerMachine* sm);
int eappeer_key_available(const EapPeerMachine* sm);
// The MSK and its length, or nullptr with length 0.
const uint8_t* eappeer_get_key(const EapPeerMachine* sm, size_t* length);
const uint8_t* eappeer_get_session_id(const EapPeerMachine* sm, size_t* length);
int eappeer_failure_expected(const EapPeerMachine* sm);
// Success accepted by other means: decision COND_SUCC, state SUCCESS, no SUCCESS actions.
void eappeer_notify_success(EapPeerMachine* sm);
// The lower layer succeeded: success when the method may end here.
void eappeer_notify_lower_layer_success(EapPeerMachine* sm);
// Ends the method's private state (when both exist) and forgets the external password.
void eappeer_drop_method(EapPeerMachine* sm);

// Settings from the owner.
void eappeer_set_fast_reauth(EapPeerMachine* sm, int enabled);
void eappeer_set_workaround(EapPeerMachine* sm, int workaround);
void eappeer_set_force_disabled(EapPeerMachine* sm, int disabled);
void eappeer_set_external_sim(EapPeerMachine* sm, int external_sim);
void eappeer_set_smartcard(EapPeerMachine* sm, void* context);
void eappeer_set_ext_pw(EapPeerMachine* sm, void* source);

// "EAP state=...", the selected method and, verbose, the method state and decision; the
// characters written (a part that does not fit ends the text).
int eappeer_status_text(EapPeerMachine* sm, char* buffer, size_t size, int verbose);

// The network's EAP settings for the methods, or nullptr.
EapPeerSettings* eappeer_config(EapPeerMachine* sm);
const uint8_t* eappeer_get_identity(EapPeerMachine* sm, size_t* length);
const uint8_t* eappeer_get_new_password(EapPeerMachine* sm, size_t* length);
const uint8_t* eappeer_get_otp(EapPeerMachine* sm, size_t* length);
const char* eappeer_get_phase1(EapPeerMachine* sm);
// The password (nullptr when held in an external store); is_hash: it is an NT hash.
const uint8_t* eappeer_get_password(EapPeerMachine* sm, size_t* length);
const uint8_t* eappeer_get_password_hash(EapPeerMachine* sm, size_t* length, int* is_hash);
void eappeer_clear_otp(EapPeerMachine* sm);
int eappeer_get_fragment_size(EapPeerMachine* sm);
void eappeer_store_blob(EapPeerMachine* sm, ConfigBlob* blob);
const ConfigBlob* eappeer_find_blob(EapPeerMachine* sm, const char* name);
// 1 when the settings list no methods or list this one.
int eappeer_method_allowed(EapPeerMachine* sm, int vendor, uint32_t type);
// Inner methods of a tunnel: the type of a registered name (not vendor-specific, not TTLS,
// PEAP or FAST), and a new array (free with delete[]) of every registered IETF method that
// may run inside a tunnel.
uint32_t eappeer_phase2_type_by_name(const char* name, int* vendor);
EapMethodType* eappeer_phase2_types(const EapPeerSettings* settings, size_t* count);
int eappeer_conf_is_wps_pbc(const EapPeerSettings* settings);
int eappeer_conf_is_wps_pin(const EapPeerSettings* settings);

// Credential requests: counted in the settings, then asked of the user.
void eappeer_request(EapPeerMachine* sm, EapCredentialField field, const char* text, size_t length);
void eappeer_request_identity(EapPeerMachine* sm);
void eappeer_request_password(EapPeerMachine* sm);
void eappeer_request_new_password(EapPeerMachine* sm);
void eappeer_request_pin(EapPeerMachine* sm);
void eappeer_request_otp(EapPeerMachine* sm, const char* challenge, size_t length);
void eappeer_request_passphrase(EapPeerMachine* sm);
// A monitor attached: every request still pending is asked again.
void eappeer_monitor_attached(EapPeerMachine* sm);

// The TLS contexts' event callback.
void eappeer_tls_event(void* ctx, TlsEvent event, const TlsEventData* data);

// "INITIALIZE" ... "FAILURE", and the names of method states and decisions; "UNKNOWN" out of
// range.
const char* eappeer_state_name(int state);
const char* eappeer_method_state_name(int state);
const char* eappeer_decision_name(int decision);
