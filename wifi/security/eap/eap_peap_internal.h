// PEAP's private state and the steps its files share (eap_peap*.cpp), also reached by its
// tests and fuzz target: the phase-2 processing of a decrypted packet works without a TLS
// connection.
#pragma once

#include "wifi/security/eap/eap_tls_common.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t EAP_TYPE_TLV = 33; // the tunnelled extensions (Result, Crypto-Binding)

constexpr size_t PEAP_TK_LENGTH = 64;

struct PeapState {
    EapTlsData ssl;
    int peapVersion = 1;
    int forcedVersion = -1;
    int newLabel = 0;
    EapPhase2Method inner;               // the inner method and its state
    int innerSuccess = 0;                // phase 2 ended in success
    int innerEapSuccess = 0;             // the inner method itself succeeded
    int innerEapStarted = 0;             // an inner method processed a request
    EapMethodType* innerTypes = nullptr; // delete[]
    size_t innerTypeCount = 0;
    int outerSuccess = 2; // what a tunnelled EAP-Success gets: 0 nothing, 1 a success, 2 an ack
    int resuming = 0;
    int reauth = 0;
    EapTlsKeys keys; // the TLS key (TK, PEAP_TK_LENGTH bytes) and the Session-Id
    ByteBuffer* pendingInnerRequest = nullptr; // kept while the user is asked
    ByteBuffer* heldResponse = nullptr;        // kept while the user checks the server
    int cryptoBinding = 1;                     // 0 off, 1 optional, 2 required
    int cryptoBindingUsed = 0;
    uint8_t bindingNonce[32] = {};
    uint8_t ipmk[40] = {};
    uint8_t cmk[20] = {};
};

// What a decrypted packet asks to send.
enum class PeapReply : int {
    None = 0,    // nothing
    Ack = 1,     // the outer acknowledgement
    Encrypt = 2, // the inner response, through the tunnel
};

// Phase 2 for one decrypted packet (owned, freed here): full says it already has its header
// (a kept request); otherwise a PEAPv0 packet gets the outer request's header unless it is an
// Identity or extensions request with its own. The inner response (with its header) goes to
// *inner.
PeapReply peap_phase2_packet(EapPeerMachine* sm, PeapState* state, EapMethodResult* result,
                             uint8_t outer_identifier, ByteBuffer* plain, bool full,
                             ByteBuffer** inner);

// The extensions request (a full inner packet of type 33): the Result and NAK TLVs and the
// crypto binding. Encrypt with *inner, or None (the method failed, or no Result TLV came).
PeapReply peap_tlv_exchange(EapPeerMachine* sm, PeapState* state, EapMethodResult* result,
                            const ByteBuffer* request, ByteBuffer** inner);

// A tunnelled success may end PEAP only after an inner method succeeded, or when the TLS
// session was resumed (fast re-authentication proves the server by its session).
bool peap_inner_proven(const PeapState* state);
