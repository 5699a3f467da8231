// The registry of EAP peer methods: one record of operations per method (EapMethodOps), kept
// in one list in order of registration, which is also the order of the types a Nak offers and
// of the names listed. The peer finds its methods here by vendor and type; the supplicant core
// by name. The list lives in the supplicant thread only.
#pragma once

#include "wifi/security/eap/eap_defs.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct EapPeerMachine;

enum EapMethodState : int {
    METHOD_NONE = 0,
    METHOD_INIT = 1,
    METHOD_CONT = 2,
    METHOD_MAY_CONT = 3,
    METHOD_DONE = 4,
};

enum EapDecision : int {
    DECISION_FAIL = 0,
    DECISION_COND_SUCC = 1,
    DECISION_UNCOND_SUCC = 2,
};

// What handle_request reads and writes besides the request: the peer fills it from its own
// variables before the call and copies it back after.
struct EapMethodResult {
    int ignore = 0; // drop the request
    EapMethodState methodState = METHOD_NONE;
    EapDecision decision = DECISION_FAIL;
    int allowNotifications = 0;
};

// The method is done and has failed.
inline void eap_method_fail(EapMethodResult* result) {
    result->methodState = METHOD_DONE;
    result->decision = DECISION_FAIL;
}

constexpr int EAP_METHOD_INTERFACE_VERSION = 1;

// One method. Every operation takes the peer first and may be empty; returned key material
// and Session-Ids are heap blocks the caller wipes and frees (os_free_wiped).
struct EapMethodOps {
    int vendor = EAP_VENDOR_IETF;
    uint32_t method = EAP_TYPE_NONE;
    const char* name = nullptr; // a constant text, also the configuration's name
    // The private state of a new authentication; nullptr on failure.
    void* (*create_state)(EapPeerMachine* sm) = nullptr;
    void (*destroy_state)(EapPeerMachine* sm, void* state) = nullptr;
    // One request: the response to send (the caller frees it), or nullptr.
    ByteBuffer* (*handle_request)(EapPeerMachine* sm, void* state, EapMethodResult* result,
                                  const ByteBuffer* request) = nullptr;
    int (*key_ready)(EapPeerMachine* sm, void* state) = nullptr;
    uint8_t* (*get_msk)(EapPeerMachine* sm, void* state, size_t* length) = nullptr;
    // Appends status lines; the characters written.
    int (*status_text)(EapPeerMachine* sm, void* state, char* buffer, size_t size,
                       int verbose) = nullptr;
    int (*can_fast_reauth)(EapPeerMachine* sm, void* state) = nullptr;
    void (*suspend_for_reauth)(EapPeerMachine* sm, void* state) = nullptr;
    void* (*resume_for_reauth)(EapPeerMachine* sm, void* state) = nullptr;
    const uint8_t* (*reauth_identity)(EapPeerMachine* sm, void* state, size_t* length) = nullptr;
    void (*free_record)(EapMethodOps* record) = nullptr;
    int version = 0;
    EapMethodOps* next = nullptr;
    uint8_t* (*get_emsk)(EapPeerMachine* sm, void* state, size_t* length) = nullptr;
    uint8_t* (*get_session_id)(EapPeerMachine* sm, void* state, size_t* length) = nullptr;
};

// A zeroed record with those fields; nullptr when out of memory. The name is not copied.
EapMethodOps* eapmeth_alloc(int version, int vendor, uint32_t method, const char* name);

// Appends the record: 0; -1 (record freed) for nullptr, no name or a version other than 1; -2
// (record freed) when a registered record has the same vendor and method, or the same name.
int eapmeth_register(EapMethodOps* record);

// The registered record of that vendor and method, or nullptr.
const EapMethodOps* eapmeth_find(int vendor, uint32_t method);

// The EAP type of the registered peer method with exactly that name (case matters), and its
// vendor; 0 (no type) and vendor 0 when no method has the name.
uint32_t eapmeth_type_by_name(const char* name, int* vendor);

// The name of a registered peer method: "expanded" for vendor 0 and type 254; nullptr when
// no method has that vendor and type.
const char* eapmeth_name_of(int vendor, uint32_t type);

// The first registered record (walk on with next) and the number of records.
const EapMethodOps* eapmeth_list(size_t* count);

// The names of the registered peer methods, one blank between them; the characters written.
// A name that does not fit ends the list before it. The buffer is always terminated (size >
// 0); size 0 writes nothing.
size_t eapmeth_list_names(char* buffer, size_t size);

// Frees every registered record (through its free_record when it has one).
void eapmeth_unregister_all();

// Registers the peer methods in the order MD5, TLS, MSCHAPV2, PEAP, TTLS, GTC, OTP, LEAP,
// FAST, WSC: 0, or the first failure. (The supplicant's start registers the EAP server's
// methods after them, wifi/ap/eap_server_methods.h.)
int eap_peer_methods_register();

// The methods' add functions: each allocates its record, fills it and registers it; -1 when
// out of memory, else eapmeth_register's result.
int eapmeth_add_md5();
int eapmeth_add_tls();
int eapmeth_add_mschapv2();
int eapmeth_add_peap();
int eapmeth_add_ttls();
int eapmeth_add_gtc();
int eapmeth_add_otp();
int eapmeth_add_leap();
int eapmeth_add_fast();
int eapmeth_add_wsc();
