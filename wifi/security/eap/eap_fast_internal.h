// EAP-FAST's private state, its TLVs and the steps its files share (eap_fast*.cpp), also
// reached by its tests and fuzz targets: the TLV parsers and the processing of decrypted TLVs
// work without a TLS connection.
#pragma once

#include "wifi/security/eap/eap_fast_pac.h"
#include "wifi/security/eap/eap_tls_common.h"

#include <cstddef>
#include <cstdint>

// EAP-FAST's own TLV types (Result, NAK and Crypto-Binding are in eap_tls_common.h).
constexpr uint16_t FAST_TLV_EAP_PAYLOAD = 9;
constexpr uint16_t FAST_TLV_INTERMEDIATE_RESULT = 10;
constexpr uint16_t FAST_TLV_PAC = 11;
constexpr uint16_t FAST_TLV_REQUEST_ACTION = 19;
constexpr size_t FAST_SIMCK_LENGTH = 40;
constexpr size_t FAST_KEY_BLOCK_ANONYMOUS = 72; // session key seed, server and client challenge

struct FastState {
    EapTlsData ssl;
    int fastVersion = 1;
    EapPhase2Method inner;
    int innerSuccess = 0;
    EapMethodType* innerTypes = nullptr; // delete[]
    size_t innerTypeCount = 0;
    uint8_t* keyBlockP = nullptr; // anonymous provisioning's key block, or none
    int provisioningAllowed = 0;  // bit 0 unauthenticated, bit 1 authenticated
    int provisioning = 0;
    int anonProvisioning = 0;
    uint8_t msk[64] = {};
    uint8_t emsk[64] = {};
    uint8_t* sessionId = nullptr;
    size_t sessionIdLength = 0;
    int keysReady = 0;
    FastPacEntry* pacs = nullptr;
    FastPacEntry* currentPac = nullptr;
    size_t maxPacListLength = 10;
    int binaryPacFormat = 0;
    uint8_t simck[FAST_SIMCK_LENGTH] = {};
    int simckIndex = 0;
    ByteBuffer* pendingInnerRequest = nullptr; // decrypted TLVs kept while the user is asked
    ByteBuffer* heldResponse = nullptr;
};

// The TLVs of one decrypted message. The pointers go into the message; a value's length is
// beside it.
struct FastTlvs {
    uint16_t result = 0;             // 0 none, else FAST_STATUS_*
    uint16_t intermediateResult = 0; // the same
    const uint8_t* eapPayload = nullptr;
    size_t eapPayloadLength = 0;
    const uint8_t* pac = nullptr;
    size_t pacLength = 0;
    const uint8_t* cryptoBinding = nullptr; // the whole TLV (60 bytes)
    size_t cryptoBindingLength = 0;         // its value's length
    const uint8_t* requestAction = nullptr;
    size_t requestActionLength = 0;
    uint16_t nakType = 0; // an unknown mandatory TLV to refuse
    bool nak = false;
};

// Parses the TLVs: 0, or -1 for a TLV longer than the rest (nothing is to be sent).
int eap_fast_parse_tlvs(const uint8_t* data, size_t length, FastTlvs* out);

// A PAC TLV's attributes into a new entry (the caller frees it), or nullptr when one
// overruns or the PAC-Key (32 bytes), PAC-Opaque, PAC-Info, its A-ID or A-ID-Info is missing,
// or its PAC-Type is bad.
FastPacEntry* eap_fast_parse_pac_tlv(const uint8_t* data, size_t length);

// Processes the decrypted TLVs of one request: the plaintext to send back in *reply, or none
// (then the outer acknowledgement goes). -1 when the method failed and nothing is to be sent.
int eap_fast_process_tlvs(EapPeerMachine* sm, FastState* state, EapMethodResult* result,
                          const ByteBuffer* plain, ByteBuffer** reply);

// The keys of the end of phase 2 from S-IMCK: 0 or -1.
int eap_fast_derive_msk(FastState* state);
