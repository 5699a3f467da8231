// EAP-TTLS's private state, its AVPs (RFC 5281) and the steps its files share
// (eap_ttls*.cpp), also reached by its tests and fuzz target: the AVP walk and the phase-2
// processing of decrypted data work without a TLS connection.
#pragma once

#include "wifi/security/eap/eap_tls_common.h"

#include <cstddef>
#include <cstdint>

// AVP flags.
constexpr uint8_t TTLS_AVP_VENDOR = 0x80;
constexpr uint8_t TTLS_AVP_MANDATORY = 0x40;
constexpr size_t TTLS_AVP_HEADER = 8;

// AVP codes of vendor 0 (RADIUS) and of Microsoft (311).
constexpr uint32_t TTLS_VENDOR_MICROSOFT = 311;
constexpr uint32_t RADIUS_ATTR_USER_NAME = 1;
constexpr uint32_t RADIUS_ATTR_USER_PASSWORD = 2;
constexpr uint32_t RADIUS_ATTR_CHAP_PASSWORD = 3;
constexpr uint32_t RADIUS_ATTR_REPLY_MESSAGE = 18;
constexpr uint32_t RADIUS_ATTR_CHAP_CHALLENGE = 60;
constexpr uint32_t RADIUS_ATTR_EAP_MESSAGE = 79;
constexpr uint32_t MS_CHAP_RESPONSE = 1;
constexpr uint32_t MS_CHAP_ERROR = 2;
constexpr uint32_t MS_CHAP_CHALLENGE = 11;
constexpr uint32_t MS_CHAP2_RESPONSE = 25;
constexpr uint32_t MS_CHAP2_SUCCESS = 26;
constexpr size_t MS_CHAP2_SUCCESS_LENGTH = 43; // identifier and "S=" with 40 hex digits

// How phase 2 authenticates.
enum class TtlsPhase2 : int { Eap = 0, Mschapv2 = 1, Mschap = 2, Pap = 3, Chap = 4 };

struct TtlsState {
    EapTlsData ssl;
    int ttlsVersion = 0;
    EapPhase2Method inner;
    int innerSuccess = 0;
    int innerStart = 0;                       // the handshake has just ended, phase 2 not begun
    EapDecision decisionSucc = DECISION_FAIL; // the last successful decision
    TtlsPhase2 phase2Kind = TtlsPhase2::Eap;
    EapMethodType* innerTypes = nullptr; // delete[]
    size_t innerTypeCount = 0;
    uint8_t authResponse[20] = {};
    int authResponseValid = 0;
    uint8_t masterKey[16] = {};
    uint8_t ident = 0; // the MS-CHAP identifier: the implicit challenge's last byte
    int resuming = 0;
    int reauth = 0;
    EapTlsKeys keys;                           // 128 bytes (MSK, then EMSK) and the Session-Id
    ByteBuffer* pendingInnerRequest = nullptr; // empty: the implicit Identity request
    ByteBuffer* heldResponse = nullptr;
};

// What the server's AVPs said.
struct TtlsAvps {
    ByteBuffer* eapMessage = nullptr;        // the EAP-Message AVPs joined (the caller frees)
    const uint8_t* mschap2Success = nullptr; // MS_CHAP2_SUCCESS_LENGTH bytes, into the data
    bool mschapError = false;
};

// Walks the AVPs of decrypted data: 0, or -1 (an AVP past the end or shorter than its
// header, a short vendor AVP, an MS-CHAP2-Success of another size, a mandatory AVP this peer
// does not know, or no memory; out->eapMessage is then freed).
int ttls_parse_avps(const uint8_t* data, size_t length, TtlsAvps* out);

// Appends one mandatory AVP (vendor 0: none) with its padding to the buffer, which has room.
void ttls_put_avp(ByteBuffer* buffer, uint32_t code, uint32_t vendor, const uint8_t* data,
                  size_t length);
// The room an AVP takes with its header and padding.
size_t ttls_avp_room(size_t data_length, uint32_t vendor);

// Phase 2 for decrypted data (the server's AVPs): the AVPs to send back in *reply, or none.
// 1 asks for an acknowledgement, 0 otherwise; the result says how the method stands.
int ttls_phase2_plain(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                      const ByteBuffer* plain, ByteBuffer** reply);

// The made-up inner Identity request that starts phase 2 without a server request (the
// non-EAP kinds send their credentials with it): the AVPs to send in *reply, or none.
void ttls_implicit_identity(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                            ByteBuffer** reply);
