// The access point's EAP server: the server state machine of RFC 4137 for one station (with
// its pass-through half, which nothing here enters, since there is no RADIUS server), the
// decision and method-proposal policy, and the process-wide registry of server methods. The
// station's IEEE 802.1X session owns one EapServerSession, feeds it responses and signals
// through the interface record, steps it, and sends what it produces.
//
// Supplicant thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct EapServerMethod;
struct EapServerSession;
struct WscContext;

// The signals shared with the 802.1X authenticator (and, for the pass-through states, with an
// AAA server).
struct EapServerInterface {
    bool eapResp;
    ByteBuffer* eapRespData; // the received response (owned)
    bool portEnabled;
    int retransWhile; // seconds, counted down by the authenticator's port timer
    bool eapRestart;
    bool eapReq;
    bool eapNoReq;
    bool eapSuccess;
    bool eapFail;
    bool eapTimeout;
    ByteBuffer* eapReqData; // the packet to send (owned)
    uint8_t* eapKeyData;    // owned, wiped when freed
    size_t eapKeyDataLen;
    uint8_t* eapSessionId;
    size_t eapSessionIdLen;
    bool eapKeyAvailable;

    bool aaaEapReq;
    bool aaaEapNoReq;
    bool aaaSuccess;
    bool aaaFail;
    ByteBuffer* aaaEapReqData;
    uint8_t* aaaEapKeyData;
    size_t aaaEapKeyDataLen;
    bool aaaEapKeyAvailable;
    int aaaMethodTimeout;
    bool aaaEapResp;
    ByteBuffer* aaaEapRespData;
    bool aaaTimeout;
};

// The server's states, in their numbering.
enum EapServerState : int {
    EAPSRV_DISABLED = 0,
    EAPSRV_INITIALIZE = 1,
    EAPSRV_IDLE = 2,
    EAPSRV_RECEIVED = 3,
    EAPSRV_INTEGRITY_CHECK = 4,
    EAPSRV_METHOD_RESPONSE = 5,
    EAPSRV_METHOD_REQUEST = 6,
    EAPSRV_PROPOSE_METHOD = 7,
    EAPSRV_SELECT_ACTION = 8,
    EAPSRV_SEND_REQUEST = 9,
    EAPSRV_DISCARD = 10,
    EAPSRV_NAK = 11,
    EAPSRV_RETRANSMIT = 12,
    EAPSRV_SUCCESS = 13,
    EAPSRV_FAILURE = 14,
    EAPSRV_TIMEOUT_FAILURE = 15,
    EAPSRV_PICK_UP_METHOD = 16,
    EAPSRV_INITIALIZE_PASSTHROUGH = 17,
    EAPSRV_IDLE2 = 18,
    EAPSRV_RETRANSMIT2 = 19,
    EAPSRV_RECEIVED2 = 20,
    EAPSRV_DISCARD2 = 21,
    EAPSRV_SEND_REQUEST2 = 22,
    EAPSRV_AAA_REQUEST = 23,
    EAPSRV_AAA_RESPONSE = 24,
    EAPSRV_AAA_IDLE = 25,
    EAPSRV_TIMEOUT_FAILURE2 = 26,
    EAPSRV_FAILURE2 = 27,
    EAPSRV_SUCCESS2 = 28,
    EAPSRV_SEND_REAUTH_START = 29,
    EAPSRV_INITIATE_SEEN = 30,
};

enum EapMethodStateSrv : int { METHOD_PROPOSED = 0, METHOD_CONTINUE = 1, METHOD_END = 2 };
enum EapServerDecision : int {
    DECISION_SUCCESS = 0,
    DECISION_FAILURE = 1,
    DECISION_CONTINUE = 2,
    DECISION_PASSTHROUGH = 3,
    DECISION_REAUTH_START = 4,
};
enum EapMethodPending : int { METHOD_PENDING_NONE = 0, METHOD_PENDING_WAIT = 1, METHOD_PENDING_CONT = 2 };

constexpr int EAP_MAX_METHODS = 8;
constexpr int EAPSRV_MAX_AUTH_ROUNDS = 50;

// A user of the server: up to 8 (vendor, method) pairs ended by (0, 0), a password.
struct EapUser {
    struct {
        int vendor;
        uint32_t method;
    } methods[EAP_MAX_METHODS];
    uint8_t* password; // owned
    size_t password_len;
    int password_hash;
    int phase2;
    int force_version;
    bool remediation;
};

// The authenticator's operations the server calls, in this order; any may be empty.
struct EapServerCallbacks {
    // Fills the user record for the identity: 0, or -1 when there is no such user.
    int (*get_eap_user)(void* ctx, const uint8_t* identity, size_t identity_len, int phase2,
                        EapUser* user) = nullptr;
    // The text of Request/Identity (nullptr: empty).
    const char* (*get_eap_req_id_text)(void* ctx, size_t* length) = nullptr;
    void (*log_msg)(void* ctx, const char* text) = nullptr;
    int (*get_erp_send_reauth_start)(void* ctx) = nullptr;
    const char* (*get_erp_domain)(void* ctx) = nullptr;
    void* (*erp_get_key)(void* ctx, const char* keyname) = nullptr;
    int (*erp_add_key)(void* ctx, void* key) = nullptr;
};

// What a new session copies.
struct EapServerConfig {
    void* ssl_ctx = nullptr;
    void* msg_ctx = nullptr; // whose monitors the CTRL-EVENT-EAP-* events go to
    void* eap_sim_db_priv = nullptr;
    int backend_auth = 0;
    int eap_server = 1; // the methods run here
    const uint8_t* pac_opaque_encr_key = nullptr;
    const uint8_t* eap_fast_a_id = nullptr;
    size_t eap_fast_a_id_len = 0;
    const char* eap_fast_a_id_info = nullptr;
    int eap_fast_prov = 0;
    int pac_key_lifetime = 0;
    int pac_key_refresh_time = 0;
    int eap_sim_aka_result_ind = 0;
    int tnc = 0;
    WscContext* wps = nullptr;
    const ByteBuffer* assoc_wps_ie = nullptr; // copied
    const ByteBuffer* assoc_p2p_ie = nullptr; // copied
    const uint8_t* peer_addr = nullptr;
    int fragment_size = 0;
    int pwd_group = 0;
    int pbc_in_m1 = 0;
    const uint8_t* server_id = nullptr;
    size_t server_id_len = 0;
    int erp = 0;
    unsigned int tls_session_lifetime = 0;
};

struct EapServerSession {
    EapServerState EAP_state;
    bool changed;
    EapServerInterface eap_if;

    int currentMethod; // EAP type, 254 for an expanded method
    int currentId;     // -1 none
    EapMethodStateSrv methodState;
    int retransCount;
    int MaxRetrans;
    ByteBuffer* lastReqData;
    int methodTimeout; // seconds, 0 none

    bool rxResp;
    bool rxInitiate;
    int respId;
    uint32_t respMethod;
    int respVendor;
    uint32_t respVendorMethod;
    bool ignore;
    EapServerDecision decision;

    const EapServerMethod* m;
    void* eap_method_priv;
    EapMethodPending method_pending;

    uint8_t* identity;
    size_t identity_len;
    int lastId;
    EapUser* user;
    int user_eap_method_index;
    bool init_phase2;
    bool update_user;
    bool start_reauth; // after AAA success
    int num_rounds;
    bool try_initiate_reauth; // re-auth-start wait
    bool initiate_reauth_start_sent;

    // Copied settings.
    void* auth_ctx;
    const EapServerCallbacks* cb;
    void* msg_ctx;
    bool eap_server;
    bool backend_auth;
    WscContext* wps;
    ByteBuffer* assoc_wps_ie;
    ByteBuffer* assoc_p2p_ie;
    uint8_t peer_addr[6];
    int fragment_size;
    int pbc_in_m1;
    const uint8_t* server_id;
    size_t server_id_len;
    void* ssl_ctx;
    void* eap_sim_db_priv;
    int tnc;
    int erp;
    unsigned int tls_session_lifetime;
};

// A new session (MaxRetrans 5, the station's WPS and P2P elements copied) on the callbacks of
// the authenticator; nullptr when out of memory.
EapServerSession* eapsrv_session_new(void* auth_ctx, const EapServerCallbacks* cb,
                                     const EapServerConfig* conf);
// Resets the current method and frees everything the session owns. nullptr is fine.
void eapsrv_session_free(EapServerSession* session);

// Runs steps until one changes nothing: 1 when any state changed.
int eapsrv_step(EapServerSession* session);

// The station was authorised from the PMKSA cache: the state becomes SUCCESS.
void eapsrv_notify_cached(EapServerSession* session);
// A method's pending wait is over.
void eapsrv_pending_continue(EapServerSession* session);

// The identity the peer gave (nullptr when none) and its length; the interface signals;
// forgetting the identity.
const uint8_t* eapsrv_get_identity(EapServerSession* session, size_t* length);
EapServerInterface* eapsrv_get_interface(EapServerSession* session);
void eapsrv_clear_identity(EapServerSession* session);

// The state's name ("IDLE", ...), for logs and tests.
const char* eapsrv_state_name(EapServerState state);

// The registry of server methods, one process-wide list apart from the peer's.
struct EapServerMethod {
    int vendor;
    uint32_t method;
    const char* name;
    void* (*init)(EapServerSession* session);
    void* (*initPickUp)(EapServerSession* session);
    void (*reset)(EapServerSession* session, void* priv);
    ByteBuffer* (*buildReq)(EapServerSession* session, void* priv, uint8_t id);
    int (*getTimeout)(EapServerSession* session, void* priv);
    bool (*check)(EapServerSession* session, void* priv, const ByteBuffer* response);
    void (*process)(EapServerSession* session, void* priv, const ByteBuffer* response);
    bool (*isDone)(EapServerSession* session, void* priv);
    uint8_t* (*getKey)(EapServerSession* session, void* priv, size_t* length);
    bool (*isSuccess)(EapServerSession* session, void* priv);
    void (*free)(EapServerMethod* method);
    int version;
    EapServerMethod* next;
    uint8_t* (*get_emsk)(EapServerSession* session, void* priv, size_t* length);
    uint8_t* (*getSessionId)(EapServerSession* session, void* priv, size_t* length);
};

constexpr int EAP_SERVER_METHOD_INTERFACE_VERSION = 1;

// A zeroed record with those fields (the name is not copied); nullptr when out of memory.
EapServerMethod* eapsrv_method_alloc(int version, int vendor, uint32_t method, const char* name);
// Appends the record: 0; -1 (freed) for a bad record (version not 1, no name); -2 (freed) when
// a method of that vendor and type, or of that name, exists.
int eapsrv_method_register(EapServerMethod* method);
// The registered method, or nullptr.
const EapServerMethod* eapsrv_method_find(int vendor, uint32_t method);
