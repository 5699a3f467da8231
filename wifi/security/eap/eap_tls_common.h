// What the TLS-based EAP methods (EAP-TLS, PEAP, TTLS, FAST) share: the RFC 5216 framing of
// TLS records in EAP packets (a flags octet, an optional 4-byte message length,
// fragmentation of outgoing messages to the network's fragment size with an acknowledgement
// per fragment, reassembly of incoming ones up to 64 KiB), the set-up of the TLS connection
// from the network's EAP settings (the outer ones, or the "...2" ones inside a tunnel), the
// keys and Session-Id, the status text, and the inner-method list of the tunnelled methods.
//
// Certificate, key and DH file paths resolve through the board root; "blob://NAME" names a
// blob of the configuration. Supplicant thread only.
#pragma once

#include "wifi/security/eap/eap_peer_settings.h"
#include "wifi/security/eap/eap_registry.h"

#include <cstddef>
#include <cstdint>

// The length of the MSK that the TLS-based methods derive.
constexpr size_t MSK_LENGTH = 64;

struct ByteBuffer;
struct EapPeerMachine;
struct TlsConn;
struct TlsContext;

// Flags octet of a TLS-based method's payload.
constexpr uint8_t EAP_TLS_FLAGS_LENGTH_INCLUDED = 0x80;
constexpr uint8_t EAP_TLS_FLAGS_MORE_FRAGMENTS = 0x40;
constexpr uint8_t EAP_TLS_FLAGS_START = 0x20;
constexpr uint8_t EAP_TLS_VERSION_MASK = 0x07;

// The tunnelled TLVs PEAP and EAP-FAST share: a 2-byte type (the top bit the mandatory flag,
// the low 14 bits the type), a 2-byte length, the value.
constexpr uint16_t EAP_TLV_MANDATORY = 0x8000;
constexpr uint16_t EAP_TLV_TYPE_MASK = 0x3FFF;
constexpr uint16_t EAP_TLV_RESULT = 3;
constexpr uint16_t EAP_TLV_NAK = 4;
constexpr uint16_t EAP_TLV_CRYPTO_BINDING = 12;
constexpr uint16_t EAP_TLV_STATUS_SUCCESS = 1;
constexpr uint16_t EAP_TLV_STATUS_FAILURE = 2;
constexpr size_t EAP_TLV_CRYPTO_BINDING_LENGTH = 56; // the value; 60 with the header

// The largest TLS message reassembled from fragments.
constexpr size_t EAP_TLS_MAX_MESSAGE = 65536;
// What a tunnelled connection's fragments leave for the outer framing.
constexpr int EAP_TLS_PHASE2_ROOM = 100;

struct EapTlsData {
    TlsConn* conn = nullptr;
    ByteBuffer* tlsOut = nullptr; // records still to send
    size_t tlsOutPos = 0;         // bytes of tlsOut already sent
    size_t tlsOutLimit = 0;       // TLS bytes per EAP packet
    ByteBuffer* tlsIn = nullptr;  // an incoming message being reassembled
    size_t tlsInLeft = 0;         // bytes still expected of it
    size_t tlsInTotal = 0;        // its announced length
    int phase2 = 0;               // the connection runs inside a tunnel
    int includeTlsLength = 0;     // every first fragment carries the length
    EapPeerMachine* eap = nullptr;
    TlsContext* tlsContext = nullptr;
    uint8_t eapType = 0; // 13 TLS, 21 TTLS, 25 PEAP, 43 FAST
};

// Sets up the connection from the settings for the method type: 0, or -1 (nothing left made;
// the peer's ignore flag set when a certificate or key would need an engine).
int eaptls_init(EapPeerMachine* sm, EapTlsData* data, const EapPeerSettings* settings,
                uint8_t type);

// "blob://NAME": *path cleared and *blob, *blob_length set to the blob's bytes; -1 when no
// blob has the name. Any other path stays. 0.
int eaptls_blob_resolve(EapPeerMachine* sm, const char** path, const uint8_t** blob,
                        size_t* blob_length);

// Frees the connection and both buffers.
void eaptls_deinit(EapPeerMachine* sm, EapTlsData* data);

// Empties both buffers and resets the connection for a new handshake (fast
// re-authentication): 0 or -1.
int eaptls_reauth_init(EapPeerMachine* sm, EapTlsData* data);

// An EAP packet of the method type with room for the payload (the header written); nullptr
// when out of memory.
ByteBuffer* eaptls_msg_new(uint8_t type, size_t payload_length, uint8_t code, uint8_t identifier);

// The acknowledgement: a Response whose payload is the flags octet holding the version.
ByteBuffer* eaptls_build_ack(uint8_t identifier, uint8_t type, uint8_t version);

// Checks a request of the method: its TLS data (after the flags and the length) and their
// length, and the flags; the result set to MAY_CONT, FAIL, notifications allowed. nullptr
// (result->ignore set) for a request to drop: another method, an empty payload (unless the
// workaround takes it as an acknowledgement), a short length field, data beyond the announced
// length, or an OpenSSL error left pending on the thread (which is drained).
const uint8_t* eaptls_process_init(EapPeerMachine* sm, EapTlsData* data, uint8_t type,
                                   EapMethodResult* result, const ByteBuffer* request,
                                   size_t* length, uint8_t* flags);

// The handshake driver with the request's TLS data: -1 an error (*response may hold alert
// records to send), 0 *response built, 1 nothing to send (more fragments needed: the caller
// acknowledges; or the handshake finished), 2 the handshake finished and the records carried
// application data, which *response then holds (plaintext, not a packet).
int eaptls_process(EapPeerMachine* sm, EapTlsData* data, uint8_t type, int version,
                   uint8_t identifier, const uint8_t* in, size_t in_length, ByteBuffer** response);

// Encrypts the plaintext (nullptr: none, the next fragment of what is pending goes) and
// builds the packet carrying the first (next) fragment: 0 or -1.
int eaptls_encrypt(EapPeerMachine* sm, EapTlsData* data, uint8_t type, int version,
                   uint8_t identifier, const ByteBuffer* plain, ByteBuffer** response);

// Reassembles the fragment and decrypts a complete message into *plain: 0, 1 (more
// fragments needed), or -1.
int eaptls_decrypt(EapPeerMachine* sm, EapTlsData* data, const uint8_t* in, size_t in_length,
                   ByteBuffer** plain);

// length bytes from the TLS key exporter with the label (a heap block to wipe and free), or
// nullptr.
uint8_t* eaptls_derive_key(EapPeerMachine* sm, EapTlsData* data, const char* label, size_t length);

// The RFC 5216 Session-Id: the type, the client random, the server random (65 bytes); a heap
// block, or nullptr.
uint8_t* eaptls_session_id(EapPeerMachine* sm, EapTlsData* data, uint8_t type, size_t* length);

// "eap_tls_version=...\nEAP TLS cipher=...\ntls_session_reused=N\n": the length, 0 when it
// does not fit.
int eaptls_status_text(EapPeerMachine* sm, EapTlsData* data, char* buffer, size_t size);

// The inner methods named by the prefix ("auth=", "autheap=") in the settings' phase2, each
// at the start or after a blank, or else every method allowed inside a tunnel: a new array
// (free with delete[]) in *types and its count; -1 for an unknown or refused name, or an
// empty default.
int eaptls_select_phase2_methods(const EapPeerSettings* settings, const char* prefix,
                                 EapMethodType** types, size_t* count);

// An inner Nak answering the inner request (its identifier) with the IETF types of the list:
// 0, or -1 when out of memory.
int eaptls_phase2_nak(const EapMethodType* types, size_t count, const uint8_t* request_header,
                      ByteBuffer** response);

// A heap copy of the bytes (key material, Session-Ids), or nullptr.
uint8_t* eaptls_copy_bytes(const uint8_t* bytes, size_t length);

// The inner method of a tunnel (PEAP, TTLS, FAST): chosen by the first request of an allowed
// type, created once with the peer's initPhase2 set.
struct EapPhase2Method {
    const EapMethodOps* method = nullptr;
    void* state = nullptr;
    int vendor = EAP_VENDOR_IETF;
    uint32_t type = EAP_TYPE_NONE; // none until chosen
};

enum class Phase2Choice : int {
    Run = 0,  // the method of the request's type is ready
    Nak = 1,  // the type is not the chosen (or an allowed) one: an inner Nak answers
    Fail = 2, // the chosen method is not registered or cannot start
};

// Chooses (once) the first allowed IETF method of the request's type, and creates it.
Phase2Choice eaptls_phase2_choose(EapPeerMachine* sm, EapPhase2Method* inner,
                                  const EapMethodType* allowed, size_t count, uint32_t type);

// Ends the inner method's state and forgets the method (the choice too).
void eaptls_phase2_drop(EapPeerMachine* sm, EapPhase2Method* inner);

// The inner Identity response with the real identity (never the anonymous one); nullptr
// (the identity asked of the user) when there is none.
ByteBuffer* eaptls_identity_response(EapPeerMachine* sm, uint8_t identifier);

// An identity, password, one-time password or new password is being asked of the user.
bool eaptls_credentials_pending(EapPeerMachine* sm);

// The key material of a TLS-based method: the exported key (the MSK first) and the EAP
// Session-Id, heap blocks the method owns.
struct EapTlsKeys {
    uint8_t* key = nullptr;
    size_t keyLength = 0;
    uint8_t* sessionId = nullptr;
    size_t sessionIdLength = 0;
};

// Exports length bytes with the label, then the Session-Id of the type: 0, or -1 (the key
// missing; the keys freed before in any case).
int eaptls_keys_derive(EapPeerMachine* sm, EapTlsData* data, EapTlsKeys* keys, const char* label,
                       size_t length, uint8_t type);
// Wipes and frees both.
void eaptls_keys_free(EapTlsKeys* keys);
// A copy of length bytes of the key from offset, or nullptr (no key, or a shorter one).
uint8_t* eaptls_keys_copy(const EapTlsKeys* keys, size_t offset, size_t length, size_t* out_length);
// A copy of the Session-Id, or nullptr.
uint8_t* eaptls_keys_session_id(const EapTlsKeys* keys, size_t* out_length);

// Prepares a kept method for fast re-authentication: the keys go, the connection is reset and
// the inner method (when given) resumes, forgotten when it cannot. 0, or -1 when the
// connection cannot be reset.
int eaptls_reauth_resume(EapPeerMachine* sm, EapTlsData* data, EapTlsKeys* keys,
                         EapPhase2Method* inner);

// One handshake step (eaptls_process with the method's type); on an error the method ends in
// failure and *response holds the alert records, or else an acknowledgement. The result of
// eaptls_process.
int eaptls_handshake_step(EapPeerMachine* sm, EapTlsData* data, int version, uint8_t identifier,
                          const uint8_t* in, size_t in_length, EapMethodResult* result,
                          ByteBuffer** response);

// An empty request inside the tunnel: the next fragment of what is being sent (0, *response
// set), or 1 when nothing is (the caller acknowledges).
int eaptls_next_fragment(EapPeerMachine* sm, EapTlsData* data, int version, uint8_t identifier,
                         ByteBuffer** response);

// The inner method's session key for crypto binding (32 bytes): zeros when the method gives
// no keys, else its MSK (at most 32 bytes; with swap_mschapv2 an MS-CHAPv2 MSK has its
// halves swapped). -1 when the method gives keys but has none yet.
int eaptls_phase2_isk(EapPeerMachine* sm, const EapPhase2Method* inner, uint8_t* isk,
                      bool swap_mschapv2);

// Appends one status line made with the format at used: the new length; a line that does not
// fit leaves the text as it was.
int eaptls_status_line(char* buffer, size_t size, int used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Big-endian fields of the tunnelled TLVs and attributes.
inline uint16_t eaptls_be16(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}
inline void eaptls_put_be16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// Frees an incoming message being reassembled.
void eaptls_clear_input(EapTlsData* data);

// The TLS data of a request is reassembled into tlsIn: 0 complete, 1 more fragments needed,
// -1 an error (the input state cleared).
int eaptls_reassemble(EapTlsData* data, const uint8_t* in, size_t in_length);

// The packet carrying the next fragment of tlsOut: 0, or -1 (nothing pending, no memory).
int eaptls_process_output(EapTlsData* data, uint8_t type, int version, uint8_t identifier,
                          ByteBuffer** response);

// The "phase1" words that set TlsConnParams flags (and "include_tls_length=1"), applied to
// flags; for the outer settings only, *include_length is set.
void eaptls_apply_phase1(const char* text, unsigned* flags, int* include_length);

// The user's check of the server certificate ("tls_ext_cert_check=1"): while the peer waits
// for the answer and a response is held, every request is answered from it: good (2) sends
// the held response (*response) and ends the wait, bad (3) ends the method in failure and
// the wait, no answer sends nothing. true when the request was taken so.
bool eaptls_answer_held(EapPeerMachine* sm, ByteBuffer** held, EapMethodResult* result,
                        ByteBuffer** response);

// After a handshake step: while the peer waits for the check, the step's response is held
// (replacing an older one) and nothing is sent. true when it was held.
bool eaptls_hold_for_check(EapPeerMachine* sm, ByteBuffer** held, ByteBuffer** response);
