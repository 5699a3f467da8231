// The EAPOL supplicant's record and what its files share.
#pragma once

#include "wifi/security/eapol_supp.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

enum SuppPaeState : int {
    SUPP_PAE_UNKNOWN = 0,
    SUPP_PAE_DISCONNECTED = 1,
    SUPP_PAE_LOGOFF = 2,
    SUPP_PAE_CONNECTING = 3,
    SUPP_PAE_AUTHENTICATING = 4,
    SUPP_PAE_AUTHENTICATED = 5,
    SUPP_PAE_HELD = 7,
    SUPP_PAE_RESTART = 8,
    SUPP_PAE_S_FORCE_AUTH = 9,
    SUPP_PAE_S_FORCE_UNAUTH = 10,
};

enum KeyRxState : int {
    KEY_RX_UNKNOWN = 0,
    KEY_RX_NO_KEY_RECEIVE = 1,
    KEY_RX_KEY_RECEIVE = 2,
};

enum SuppBeState : int {
    SUPP_BE_UNKNOWN = 0,
    SUPP_BE_INITIALIZE = 1,
    SUPP_BE_IDLE = 2,
    SUPP_BE_REQUEST = 3,
    SUPP_BE_RECEIVE = 4,
    SUPP_BE_RESPONSE = 5,
    SUPP_BE_FAIL = 6,
    SUPP_BE_TIMEOUT = 7,
    SUPP_BE_SUCCESS = 8,
};

enum PortStatus : int { PORT_UNAUTHORIZED = 0, PORT_AUTHORIZED = 1 };

enum EapolCbStatus : int { EAPOL_CB_IN_PROGRESS = 0, EAPOL_CB_SUCCESS = 1, EAPOL_CB_FAILURE = 2 };

// EAPOL packet types.
enum EapolType : uint8_t {
    EAPOL_TYPE_EAP_PACKET = 0,
    EAPOL_TYPE_START = 1,
    EAPOL_TYPE_LOGOFF = 2,
    EAPOL_TYPE_KEY = 3,
};

constexpr size_t EAPOL_HEADER_LENGTH = 4;
constexpr size_t EAPOL_RC4_KEY_LENGTH = 44; // the descriptor before its key data
constexpr uint8_t EAPOL_KEY_TYPE_RC4 = 1;
constexpr uint8_t EAPOL_KEY_TYPE_RSN = 2;
constexpr uint8_t EAPOL_KEY_TYPE_WPA = 254;
constexpr size_t REPLAY_COUNTER_LENGTH = 8;

struct EapolSuppMachine {
    // Timers, in seconds.
    unsigned authWhile = 0, heldWhile = 0, startWhen = 0, idleWhile = 0;
    int timer_tick_enabled = 0;

    // Global variables.
    int eapFail = 0, eapolEap = 0, eapSuccess = 0, initialize = 0, keyDone = 0, keyRun = 0;
    int portControl = EAPOL_PORT_AUTO;
    int portEnabled = 0;
    PortStatus suppPortStatus = PORT_UNAUTHORIZED;
    int portValid = 0, suppAbort = 0, suppFail = 0, suppStart = 0, suppSuccess = 0, suppTimeout = 0;

    // Supplicant PAE.
    SuppPaeState SUPP_PAE_state = SUPP_PAE_UNKNOWN;
    int userLogoff = 0, logoffSent = 0;
    unsigned startCount = 0;
    int eapRestart = 0;
    int sPortMode = EAPOL_PORT_AUTO;
    unsigned heldPeriod = 60, startPeriod = 30, maxStart = 3;

    // Key Receive.
    KeyRxState KEY_RX_state = KEY_RX_UNKNOWN;
    int rxKey = 0;

    // Supplicant Backend.
    SuppBeState SUPP_BE_state = SUPP_BE_UNKNOWN;
    int eapNoResp = 0, eapReq = 0, eapResp = 0;
    unsigned authPeriod = 30;

    // Counters.
    unsigned dot1xSuppEapolFramesRx = 0, dot1xSuppEapolFramesTx = 0,
             dot1xSuppEapolStartFramesTx = 0, dot1xSuppEapolLogoffFramesTx = 0,
             dot1xSuppEapolRespFramesTx = 0, dot1xSuppEapolReqIdFramesRx = 0,
             dot1xSuppEapolReqFramesRx = 0, dot1xSuppInvalidEapolFramesRx = 0,
             dot1xSuppEapLengthErrorFramesRx = 0, dot1xSuppLastEapolFrameVersion = 0;
    uint8_t dot1xSuppLastEapolFrameSource[6] = {};

    int changed = 0;
    EapPeerMachine* eap = nullptr;
    EapPeerSettings* config = nullptr;
    int initial_req = 0;
    uint8_t* last_rx_key = nullptr;
    size_t last_rx_key_len = 0;
    ByteBuffer* eapReqData = nullptr;
    int altAccept = 0, altReject = 0, eapTriggerStart = 0;
    int replay_counter_valid = 0;
    uint8_t last_replay_counter[16] = {};
    EapolSuppNetFlags conf;
    EapolSuppHooks* hooks = nullptr;
    EapolCbStatus cb_status = EAPOL_CB_IN_PROGRESS;
    int cached_pmk = 0;
    int unicast_key_received = 0, broadcast_key_received = 0;
    int force_authorized_update = 0;
};

// Runs the machines until nothing changes (a stuck sequence continues from a zero-delay
// timeout after 100 rounds), then reports a finished authentication to the owner.
void eapolsupp_step(EapolSuppMachine* sm);

// One round of the three machines (eapol_supp_states.cpp).
void eapolsupp_step_pae(EapolSuppMachine* sm);
void eapolsupp_step_key_rx(EapolSuppMachine* sm);
void eapolsupp_step_backend(EapolSuppMachine* sm);

// Arms the one-second tick when it is off.
void eapolsupp_enable_timer_tick(EapolSuppMachine* sm);

// The port: the owner's port hook is told when the state changes or an update is due.
void eapolsupp_set_port_authorized(EapolSuppMachine* sm);
void eapolsupp_set_port_unauthorized(EapolSuppMachine* sm);

// Sends an EAPOL frame with an empty body (Start, Logoff) and counts it.
void eapolsupp_send_start(EapolSuppMachine* sm);
void eapolsupp_send_logoff(EapolSuppMachine* sm);

// The Key Receive machine's work on the stored RC4 EAPOL-Key frame (eapol_supp_rx.cpp).
void eapolsupp_process_key(EapolSuppMachine* sm);

// The backend's abort: the stored key frame and request are freed and the EAP peer aborted.
void eapolsupp_abort_supp(EapolSuppMachine* sm);
