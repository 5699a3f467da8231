// The IEEE 802.1X authenticator of an access point's BSS (EapolAuthenticator) and its session
// with one station (EapolAuthSession): the six state machines of IEEE 802.1X-2004 that run per
// station (authenticator PAE, backend authentication, re-authentication timer, key transmit,
// key receive, controlled directions) around the station's EAP server session, the EAP
// request and canned Success/Failure packets, the 1-second port timer, the dynamic WEP key
// frames and the MIB text.
//
// The authenticator reaches its BSS only through its callback record. The machines run only
// from eapolauth_step's zero timeout (or the port timer), never inside a callback that changed
// their inputs, so callbacks may release the station; a session released while its machines
// run is freed when the run ends. Supplicant thread only.
#pragma once

#include "wifi/ap/ap_step_loop.h"
#include "wifi/helpers/os_services.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct EapServerInterface;
struct EapServerSession;
struct EapUser;
struct WscContext;

// What the authenticator copies of its BSS's configuration.
struct EapolAuthConfig {
    int eap_reauth_period = 0;
    int wpa = 0;
    int individual_wep_key_len = 0;
    int eap_server = 1;
    void* ssl_ctx = nullptr;
    void* msg_ctx = nullptr; // whose monitors the EAP events go to
    void* eap_sim_db_priv = nullptr;
    char* eap_req_id_text = nullptr; // owned copy
    size_t eap_req_id_text_len = 0;
    uint8_t* pac_opaque_encr_key = nullptr; // EAP-FAST settings: copied, not used here
    uint8_t* eap_fast_a_id = nullptr;
    size_t eap_fast_a_id_len = 0;
    char* eap_fast_a_id_info = nullptr;
    int eap_fast_prov = 0;
    int pac_key_lifetime = 0;
    int pac_key_refresh_time = 0;
    int eap_sim_aka_result_ind = 0;
    int tnc = 0;
    WscContext* wps = nullptr;
    int fragment_size = 0;
    int pwd_group = 0;
    int pbc_in_m1 = 0;
    uint8_t* server_id = nullptr; // owned copy; "eapserver" when none is configured
    size_t server_id_len = 0;
};

enum EapolLogLevel : int { EAPOL_LOGGER_DEBUG = 0, EAPOL_LOGGER_INFO = 1, EAPOL_LOGGER_WARNING = 2 };
enum EapolEventType : int { EAPOL_AUTH_SM_CHANGE = 0, EAPOL_AUTH_REAUTHENTICATE = 1 };

// The authenticator's view of its BSS: ten operations in this order, then two empty slots.
// sta is the station the session belongs to, as the BSS gave it.
struct EapolAuthCallbacks {
    void (*eapol_send)(void* ctx, void* sta, uint8_t type, const uint8_t* data,
                       size_t length) = nullptr;
    void (*aaa_send)(void* ctx, void* sta, const uint8_t* data, size_t length) = nullptr;
    void (*finished)(void* ctx, void* sta, int success, int preauth, int remediation) = nullptr;
    int (*get_eap_user)(void* ctx, const uint8_t* identity, size_t identity_len, int phase2,
                        EapUser* user) = nullptr;
    // 1 when the station exists and has a session.
    int (*sta_entry_alive)(void* ctx, const uint8_t* addr) = nullptr;
    void (*logger)(void* ctx, const uint8_t* addr, EapolLogLevel level, const char* text) = nullptr;
    void (*set_port_authorized)(void* ctx, void* sta, int authorized) = nullptr;
    void (*abort_auth)(void* ctx, void* sta) = nullptr;
    void (*tx_key)(void* ctx, void* sta) = nullptr;
    void (*eapol_event)(void* ctx, void* sta, EapolEventType type) = nullptr;
    void* erp_get_key = nullptr; // no EAP re-authentication keys in this system
    void* erp_add_key = nullptr;
};

struct EapolAuthenticator {
    EapolAuthConfig conf;
    uint8_t* default_wep_key;
    size_t default_wep_key_len;
    uint8_t default_wep_key_idx;
    void* ctx; // the BSS
    EapolAuthCallbacks cb;
};

// Port values of IEEE 802.1X-2004.
enum PortStatus : int { PORT_AUTHORIZED = 1, PORT_UNAUTHORIZED = 2 };
enum PortControl : int { PORT_FORCE_UNAUTHORIZED = 1, PORT_AUTO = 2, PORT_FORCE_AUTHORIZED = 3 };
enum ControlledDirection : int { DIRECTION_BOTH = 0, DIRECTION_IN = 1 };

enum AuthPaeState : int {
    AUTH_PAE_INITIALIZE = 0,
    AUTH_PAE_DISCONNECTED,
    AUTH_PAE_CONNECTING,
    AUTH_PAE_AUTHENTICATING,
    AUTH_PAE_AUTHENTICATED,
    AUTH_PAE_ABORTING,
    AUTH_PAE_HELD,
    AUTH_PAE_FORCE_AUTH,
    AUTH_PAE_FORCE_UNAUTH,
    AUTH_PAE_RESTART,
};
enum BackendState : int {
    BE_AUTH_REQUEST = 0,
    BE_AUTH_RESPONSE,
    BE_AUTH_SUCCESS,
    BE_AUTH_FAIL,
    BE_AUTH_TIMEOUT,
    BE_AUTH_IDLE,
    BE_AUTH_INITIALIZE,
    BE_AUTH_IGNORE,
};
enum ReauthTimerState : int { REAUTH_TIMER_INITIALIZE = 0, REAUTH_TIMER_REAUTHENTICATE };
enum KeyTxState : int { AUTH_KEY_TX_NO_KEY_TRANSMIT = 0, AUTH_KEY_TX_KEY_TRANSMIT };
enum KeyRxState : int { KEY_RX_NO_KEY_RECEIVE = 0, KEY_RX_KEY_RECEIVE };
enum CtrlDirState : int { CTRL_DIR_FORCE_BOTH = 0, CTRL_DIR_IN_OR_BOTH };

// EapolAuthSession::flags.
constexpr unsigned EAPOL_SM_PREAUTH = 0x1;
constexpr unsigned EAPOL_SM_WAIT_START = 0x2;
constexpr unsigned EAPOL_SM_USES_WPA = 0x4;
constexpr unsigned EAPOL_SM_FROM_PMKSA_CACHE = 0x8;

struct EapolAuthSession {
    // Timers, in seconds.
    int aWhile;
    int quietWhile;
    int reAuthWhen;

    bool authAbort;
    bool authFail;
    bool authStart;
    bool authTimeout;
    bool authSuccess;
    bool eapolEap;
    bool initialize;
    bool keyDone;
    bool keyRun;
    bool keyTxEnabled;
    bool portValid;
    bool reAuthenticate;
    bool eapolLogoff;
    bool eapolStart;
    bool rxKey;
    bool operEdge;
    bool reAuthEnabled;

    PortStatus authPortStatus;
    PortControl portControl;
    PortControl portMode;
    unsigned int reAuthCount;
    unsigned int quietPeriod;
    unsigned int reAuthMax;
    unsigned int serverTimeout;
    unsigned int reAuthPeriod;
    ControlledDirection adminControlledDirections;
    ControlledDirection operControlledDirections;

    AuthPaeState auth_pae_state;
    BackendState be_auth_state;
    ReauthTimerState reauth_timer_state;
    KeyTxState auth_key_tx_state;
    KeyRxState key_rx_state;
    CtrlDirState ctrl_dir_state;

    // Authenticator PAE counters.
    unsigned int authEntersConnecting;
    unsigned int authEapLogoffsWhileConnecting;
    unsigned int authEntersAuthenticating;
    unsigned int authAuthSuccessesWhileAuthenticating;
    unsigned int authAuthTimeoutsWhileAuthenticating;
    unsigned int authAuthFailWhileAuthenticating;
    unsigned int authAuthEapStartsWhileAuthenticating;
    unsigned int authAuthEapLogoffWhileAuthenticating;
    unsigned int authAuthReauthsWhileAuthenticated;
    unsigned int authAuthEapStartsWhileAuthenticated;
    unsigned int authAuthEapLogoffWhileAuthenticated;
    // Backend counters.
    unsigned int backendResponses;
    unsigned int backendAccessChallenges;
    unsigned int backendOtherRequestsToSupplicant;
    unsigned int backendAuthSuccesses;
    unsigned int backendAuthFails;
    // EAPOL statistics.
    unsigned int dot1xAuthEapolFramesRx;
    unsigned int dot1xAuthEapolFramesTx;
    unsigned int dot1xAuthEapolStartFramesRx;
    unsigned int dot1xAuthEapolLogoffFramesRx;
    unsigned int dot1xAuthEapolRespIdFramesRx;
    unsigned int dot1xAuthEapolRespFramesRx;
    unsigned int dot1xAuthEapolReqIdFramesTx;
    unsigned int dot1xAuthEapolReqFramesTx;
    unsigned int dot1xAuthInvalidEapolFramesRx;
    unsigned int dot1xAuthEapLengthErrorFramesRx;
    unsigned int dot1xAuthLastEapolFrameVersion;

    uint8_t addr[6];
    unsigned int flags; // EAPOL_SM_*
    EapServerInterface* eap_if;
    int currentId; // the identifier of the last EAP packet sent, -1 before any
    uint8_t* identity;
    size_t identity_len;
    uint8_t eap_type_authsrv; // EAP type the server used last
    uint8_t eap_type_supp;    // EAP type the station answered with last
    ByteBuffer* radius_cui;
    EapServerSession* eap;
    bool initializing;
    bool changed;
    EapolAuthenticator* eapol;
    void* sta;
    bool remediation;
    uint64_t acct_multi_session_id;

    StepLoop step;
    int run_passes; // passes of the current run of the machines
    OsTime session_start; // when the session began (dot1xAuthSessionTime)
};

// The authenticator with deep copies of the configuration texts (server identity "eapserver"
// when none is given; default WEP key index 1 with an individual key length); nullptr when
// out of memory.
EapolAuthenticator* eapolauth_create(const EapolAuthConfig* conf, const EapolAuthCallbacks* cb,
                                     void* ctx);
void eapolauth_free(EapolAuthenticator* eapol);

// What a new session takes of its station.
struct EapolAuthSessionParams {
    const uint8_t* addr = nullptr;
    unsigned int flags = 0;                   // EAPOL_SM_PREAUTH, USES_WPA, FROM_PMKSA_CACHE
    const ByteBuffer* assoc_wps_ie = nullptr; // copied into the EAP server
    const ByteBuffer* assoc_p2p_ie = nullptr;
    void* sta = nullptr;
    const char* identity = nullptr; // copied
    const char* radius_cui = nullptr;
};

// A session: its EAP server session, the machines run twice while initialising (with and
// without initialize), the port timer started. nullptr when out of memory.
EapolAuthSession* eapolauth_session_new(EapolAuthenticator* eapol,
                                        const EapolAuthSessionParams* params);
// Cancels the session's timeouts and frees it (at the end of a running step). nullptr is fine.
void eapolauth_session_free(EapolAuthSession* sm);

// Schedules a run of the machines through a zero timeout.
void eapolauth_step(EapolAuthSession* sm);

// The body of a received EAPOL frame of the session's station (the BSS has checked the
// header and counted the frame): an EAP Response becomes eapRespData, EAPOL-Start and
// EAPOL-Logoff set their signals, unknown types are counted as invalid. Schedules no run.
void eapolauth_receive(EapolAuthSession* sm, uint8_t type, const uint8_t* body, size_t length);

// The session's port flags, through its notification: they schedule a run.
void eapolauth_set_port_enabled(EapolAuthSession* sm, bool enabled);
void eapolauth_set_port_valid(EapolAuthSession* sm, bool valid);

// The session's EAP key (nullptr without one) and its length.
const uint8_t* eapolauth_get_key(EapolAuthSession* sm, size_t* length);

// A log line of the session at the level, through the logger callback.
void eapolauth_log(EapolAuthSession* sm, EapolLogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The session's MIB text with the station's AID and the WPA authenticator's AKM bits (-1
// without WPA): its length (a block that does not fit ends the text at the one before).
int eapolauth_mib_text(EapolAuthSession* sm, int aid, int wpa_key_mgmt, char* buffer, size_t size);

// Dynamic WEP. The next default key index after idx (1, 2, 3 and back to 1 with an individual
// key length, else 0).
uint8_t eapolauth_next_wep_index(uint8_t idx, int individual_key_len);
// An EAPOL-Key frame (descriptor type 1) carrying a WEP key to the station, keyed with the
// session's key data (at least 64 bytes): the EAPOL version, the key index (unicast adds
// 0x80), the key; nullptr when the key data is short or memory runs out.
ByteBuffer* eapolauth_wep_key_frame(int eapol_version, const uint8_t* key_data,
                                    size_t key_data_len, int index, bool unicast,
                                    const uint8_t* key, size_t key_len);
