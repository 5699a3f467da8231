// PEAP's extensions (an inner packet of type 33): the server's Result TLV ends PEAP, a
// Crypto-Binding TLV binds the inner method's keys to the tunnel (PRF+ and the compound MAC),
// and an unknown mandatory TLV is refused with a NAK TLV.
#include "wifi/crypto/crypto.h"
#include "wifi/crypto/eap_prf.h"
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peap_internal.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstring>

namespace {

constexpr size_t PEAP_TLV_HEADER = 4;
constexpr size_t PEAP_BINDING_TLV = PEAP_TLV_HEADER + EAP_TLV_CRYPTO_BINDING_LENGTH; // 60
constexpr size_t PEAP_BINDING_MAC_OFFSET = PEAP_TLV_HEADER + 36;
constexpr size_t PEAP_ISK_LENGTH = 32;
constexpr size_t TEMPORARY_KEY = 40; // of the TK

// HMAC-SHA1 keyed with the CMK over the 60-byte TLV (its MAC field zero) and the EAP type.
int compound_mac(const PeapState* state, const uint8_t* tlv, uint8_t* mac) {
    uint8_t buffer[PEAP_BINDING_TLV + 1];
    memcpy(buffer, tlv, PEAP_BINDING_TLV);
    memset(buffer + PEAP_BINDING_MAC_OFFSET, 0, 20);
    buffer[PEAP_BINDING_TLV] = uint8_t(EAP_TYPE_PEAP);
    return crypt_hmac_sha1(state->cmk, sizeof(state->cmk), buffer, sizeof(buffer), mac);
}

// Checks the server's Crypto-Binding TLV (60 bytes with its header) and keeps the keys and
// the nonce: 0 or -1.
int validate_binding(EapPeerMachine* sm, PeapState* state, const uint8_t* tlv,
                     size_t value_length) {
    const uint8_t* tk = state->keys.key;
    if (!tk) return -1;
    if (state->reauth && !state->innerEapStarted &&
        tlslib_conn_resumed(state->ssl.tlsContext, state->ssl.conn)) {
        memcpy(state->ipmk, tk, sizeof(state->ipmk));
        memcpy(state->cmk, tk + sizeof(state->ipmk), sizeof(state->cmk));
    } else {
        uint8_t isk[PEAP_ISK_LENGTH];
        uint8_t imck[sizeof(state->ipmk) + sizeof(state->cmk)];
        int result = eaptls_phase2_isk(sm, &state->inner, isk, false);
        if (result == 0)
            result =
                peap_prfplus(state->peapVersion, tk, TEMPORARY_KEY, "Inner Methods Compound Keys",
                             isk, sizeof(isk), imck, sizeof(imck));
        if (result == 0) {
            memcpy(state->ipmk, imck, sizeof(state->ipmk));
            memcpy(state->cmk, imck + sizeof(state->ipmk), sizeof(state->cmk));
        }
        os_wipe(isk, sizeof(isk));
        os_wipe(imck, sizeof(imck));
        if (result < 0) return -1;
    }
    const uint8_t* value = tlv + PEAP_TLV_HEADER;
    if (value_length != EAP_TLV_CRYPTO_BINDING_LENGTH || value[1] != state->peapVersion ||
        value[3] != 0)
        return -1;
    memcpy(state->bindingNonce, value + 4, sizeof(state->bindingNonce));
    uint8_t mac[20];
    if (compound_mac(state, tlv, mac) < 0) return -1;
    return os_compare_consttime(mac, value + 36, sizeof(mac)) == 0 ? 0 : -1;
}

ByteBuffer* tlv_response(uint8_t identifier, size_t payload_length) {
    return eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_TLV, payload_length, EAP_CODE_RESPONSE,
                          identifier);
}

// The answer to an unknown mandatory TLV.
ByteBuffer* nak_response(uint8_t identifier, uint16_t type) {
    ByteBuffer* response = tlv_response(identifier, PEAP_TLV_HEADER + 6);
    if (!response) return nullptr;
    uint8_t* at = bytebuf_put_space(response, PEAP_TLV_HEADER + 6);
    eaptls_put_be16(at, EAP_TLV_MANDATORY | EAP_TLV_NAK);
    eaptls_put_be16(at + 2, 6);
    memset(at + 4, 0, 4); // vendor 0
    eaptls_put_be16(at + 8, type);
    return response;
}

// The Result TLV, and the Crypto-Binding TLV when one was checked.
ByteBuffer* result_response(PeapState* state, uint8_t identifier, uint16_t status,
                            bool with_binding) {
    ByteBuffer* response = tlv_response(identifier, 6 + (with_binding ? PEAP_BINDING_TLV : 0));
    if (!response) return nullptr;
    uint8_t* at = bytebuf_put_space(response, 6);
    eaptls_put_be16(at, EAP_TLV_MANDATORY | EAP_TLV_RESULT);
    eaptls_put_be16(at + 2, 2);
    eaptls_put_be16(at + 4, status);
    if (!with_binding) return response;
    uint8_t* tlv = bytebuf_put_space(response, PEAP_BINDING_TLV);
    eaptls_put_be16(tlv, EAP_TLV_CRYPTO_BINDING);
    eaptls_put_be16(tlv + 2, EAP_TLV_CRYPTO_BINDING_LENGTH);
    tlv[4] = 0; // reserved
    tlv[5] = uint8_t(state->peapVersion);
    tlv[6] = uint8_t(state->peapVersion);
    tlv[7] = 1; // a response
    memcpy(tlv + 8, state->bindingNonce, sizeof(state->bindingNonce));
    memset(tlv + PEAP_BINDING_MAC_OFFSET, 0, 20);
    if (compound_mac(state, tlv, tlv + PEAP_BINDING_MAC_OFFSET) < 0) {
        bytebuf_free(response);
        return nullptr;
    }
    state->cryptoBindingUsed = 1;
    return response;
}

} // namespace

PeapReply peap_tlv_exchange(EapPeerMachine* sm, PeapState* state, EapMethodResult* result,
                            const ByteBuffer* request, ByteBuffer** inner) {
    *inner = nullptr;
    const uint8_t identifier = request->data[1];
    // A success before the inner method succeeded (or the session was resumed) is refused.
    bool force_failure = !peap_inner_proven(state);
    const uint8_t* at = request->data + 5;
    size_t left = eaptls_be16(request->data + 2) - 5;
    const uint8_t* result_value = nullptr;
    size_t result_length = 0;
    const uint8_t* binding = nullptr; // the whole TLV
    size_t binding_length = 0;
    while (left >= PEAP_TLV_HEADER) {
        const uint16_t type = eaptls_be16(at) & EAP_TLV_TYPE_MASK;
        const bool mandatory = (eaptls_be16(at) & EAP_TLV_MANDATORY) != 0;
        const size_t length = eaptls_be16(at + 2);
        if (length > left - PEAP_TLV_HEADER) {
            eap_method_fail(result);
            return PeapReply::None;
        }
        if (type == EAP_TLV_RESULT) {
            result_value = at + PEAP_TLV_HEADER;
            result_length = length;
        } else if (type == EAP_TLV_CRYPTO_BINDING) {
            binding = at;
            binding_length = length;
        } else if (mandatory) {
            *inner = nak_response(identifier, type);
            return *inner ? PeapReply::Encrypt : PeapReply::None;
        }
        at += PEAP_TLV_HEADER + length;
        left -= PEAP_TLV_HEADER + length;
    }
    if (left != 0) {
        eap_method_fail(result);
        return PeapReply::None;
    }

    if (binding && state->cryptoBinding != 0) {
        if (validate_binding(sm, state, binding, binding_length) < 0) {
            if (!result_value) {
                eap_method_fail(result);
                return PeapReply::None;
            }
            force_failure = true;
            binding = nullptr;
        }
    } else if (!binding && state->cryptoBinding == 2) {
        eap_method_fail(result);
        return PeapReply::None;
    }
    if (!result_value) return PeapReply::None;
    if (result_length < 2) {
        eap_method_fail(result);
        return PeapReply::None;
    }
    uint16_t answer = EAP_TLV_STATUS_FAILURE;
    result->decision = DECISION_FAIL;
    if (eaptls_be16(result_value) == EAP_TLV_STATUS_SUCCESS && !force_failure) {
        answer = EAP_TLV_STATUS_SUCCESS;
        result->decision = DECISION_UNCOND_SUCC;
    }
    result->methodState = METHOD_DONE;
    *inner = result_response(state, identifier, answer, binding && state->cryptoBinding != 0);
    // Only a success ends phase 2 in success: a refused one must not count later (an empty
    // request with the workaround on would otherwise end the method in success).
    if (result->decision != DECISION_FAIL) state->innerSuccess = 1;
    return *inner ? PeapReply::Encrypt : PeapReply::None;
}
