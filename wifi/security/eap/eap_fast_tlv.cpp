// EAP-FAST's tunnelled TLVs (RFC 4851, RFC 5422): Result and Intermediate-Result, the inner
// EAP method in EAP-Payload TLVs, the crypto binding along the S-IMCK chain, and the PACs a
// server provisions.
#include "wifi/crypto/crypto.h"
#include "wifi/crypto/eap_prf.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eap/eap_fast_internal.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Two bytes of type with its flag bits, then two bytes of length, both big-endian. The length does
// not count these four bytes.
constexpr size_t TLV_HEADER = 4;
constexpr size_t BINDING_TLV = TLV_HEADER + EAP_TLV_CRYPTO_BINDING_LENGTH; // 60
// The MAC follows 4 fixed bytes and the 32-byte nonce, so it sits at 36 in the value and at 40 in
// the whole TLV.
constexpr size_t BINDING_MAC_OFFSET = TLV_HEADER + 36;
constexpr size_t ISK_LENGTH = 32;

// The reply under construction: TLVs back to back.
struct Reply {
    std::vector<uint8_t> bytes;

    // The type is written as given, so the caller adds the mandatory flag where it is wanted. The
    // length field has 16 bits, so a value must not exceed 65535 bytes.
    void tlv(uint16_t type, const uint8_t* value, size_t length) {
        bytes.push_back(uint8_t(type >> 8));
        bytes.push_back(uint8_t(type));
        bytes.push_back(uint8_t(length >> 8));
        bytes.push_back(uint8_t(length));
        bytes.insert(bytes.end(), value, value + length);
    }
    void status(uint16_t type, uint16_t status) {
        const uint8_t value[2] = {uint8_t(status >> 8), uint8_t(status)};
        tlv(EAP_TLV_MANDATORY | type, value, sizeof(value));
    }
};

// A Result or Intermediate-Result value: its status, failure for a short or unknown one.
uint16_t status_of(const uint8_t* value, size_t length) {
    // A short value is treated like a reported failure instead of a parse error, so the server
    // still gets an answer.
    if (length < 2) return EAP_TLV_STATUS_FAILURE;
    const uint16_t status = eaptls_be16(value);
    return status == EAP_TLV_STATUS_SUCCESS || status == EAP_TLV_STATUS_FAILURE
               ? status
               : EAP_TLV_STATUS_FAILURE;
}

// The server's Crypto-Binding TLV: the next step of the S-IMCK chain, the MAC checked, the
// keys when phase 2 succeeded, and the answer TLV into reply. false on any failure.
bool crypto_binding(EapPeerMachine* sm, FastState* state, EapMethodResult* result,
                    const uint8_t* tlv, Reply* reply) {
    const uint8_t* value = tlv + TLV_HEADER;
    // The bytes are the version, the received version and the subtype, where 0 is a request. This
    // test comes before the chain is touched, so a mismatch leaves simck and simckIndex as they
    // were.
    if (value[1] != 1 || value[2] != 1 || value[3] != 0) return false;
    uint8_t isk[ISK_LENGTH];
    uint8_t imck[FAST_SIMCK_LENGTH + 20];
    // Mixes the inner method's key into the running S-IMCK. The 60 bytes produced split into the
    // next S-IMCK (40) and the CMK (20).
    if (eaptls_phase2_isk(sm, &state->inner, isk, true) < 0 ||
        tprf_sha1(state->simck, sizeof(state->simck), "Inner Methods Compound Keys", isk,
                  sizeof(isk), imck, sizeof(imck)) < 0) {
        os_wipe(isk, sizeof(isk));
        return false;
    }
    os_wipe(isk, sizeof(isk));
    // The chain advances before the MAC is checked, since the CMK for that check comes from this
    // very step. A wrong MAC therefore still leaves the index one higher.
    state->simckIndex++;
    memcpy(state->simck, imck, FAST_SIMCK_LENGTH);
    uint8_t cmk[20];
    memcpy(cmk, imck + FAST_SIMCK_LENGTH, sizeof(cmk));
    os_wipe(imck, sizeof(imck));

    uint8_t buffer[BINDING_TLV];
    // Works on a copy because the MAC is defined over the TLV with its MAC field zeroed, while the
    // received MAC is still needed for the comparison.
    memcpy(buffer, tlv, BINDING_TLV);
    memset(buffer + BINDING_MAC_OFFSET, 0, 20);
    uint8_t mac[20];
    // The comparison takes the same time wherever the first difference lies, so timing does not
    // tell how much of a forged MAC was right.
    bool good = crypt_hmac_sha1(cmk, sizeof(cmk), buffer, sizeof(buffer), mac) == 0 &&
                os_compare_consttime(mac, value + 36, sizeof(mac)) == 0;
    // Session keys need an authenticated tunnel and a finished inner method. A binding without
    // these is still checked and answered, but keysReady stays as it was.
    if (good && !state->anonProvisioning && state->innerSuccess) {
        if (eap_fast_derive_msk(state) < 0) {
            eap_method_fail(result);
            state->innerSuccess = 0;
            good = false;
        } else {
            state->keysReady = 1;
        }
    }
    if (good && !state->anonProvisioning && state->innerSuccess) {
        // A later binding can come here again, so the earlier Session-Id is released before its
        // pointer is overwritten.
        free(state->sessionId);
        state->sessionId =
            eaptls_session_id(sm, &state->ssl, EAP_TYPE_FAST, &state->sessionIdLength);
        good = state->sessionId != nullptr;
    }
    if (good) {
        // The answer: subtype response, the nonce plus one, the MAC under the same CMK.
        buffer[0] = uint8_t((EAP_TLV_MANDATORY | EAP_TLV_CRYPTO_BINDING) >> 8);
        buffer[1] = uint8_t(EAP_TLV_CRYPTO_BINDING);
        buffer[4] = 0;
        buffer[5] = 1;
        buffer[6] = value[1];
        buffer[7] = 1;
        // The nonce counts as one 32-byte big-endian number, so a last byte of 0xFE becomes 0xFF,
        // and 0xFF would carry into the byte before it.
        bytes_increment_be(buffer + 8, 32);
        // The field must be zero again before the second MAC, as it was for the first; the earlier
        // result went into a separate array.
        memset(buffer + BINDING_MAC_OFFSET, 0, 20);
        good = crypt_hmac_sha1(cmk, sizeof(cmk), buffer, sizeof(buffer),
                               buffer + BINDING_MAC_OFFSET) == 0;
        // The answer is appended once it is complete, so a failure leaves no half-built TLV in the
        // reply.
        if (good) reply->bytes.insert(reply->bytes.end(), buffer, buffer + sizeof(buffer));
    }
    os_wipe(cmk, sizeof(cmk));
    return good;
}

// The inner EAP request of an EAP-Payload TLV; the answer goes into reply. false when the
// method failed.
bool eap_payload(EapPeerMachine* sm, FastState* state, EapMethodResult* result,
                 const FastTlvs& tlvs, const ByteBuffer* plain, Reply* reply) {
    const uint8_t* packet = tlvs.eapPayload;
    const size_t length = tlvs.eapPayloadLength;
    // A packet with no type byte, with a length beyond the TLV or that is not a request is passed
    // over: true without an answer, so the tunnel does not fail for it.
    if (length < 4 || eaptls_be16(packet + 2) > length || eaptls_be16(packet + 2) <= 4 ||
        packet[0] != EAP_CODE_REQUEST)
        return true;
    // Copies as many bytes as the EAP header states, so anything behind the packet in the TLV does
    // not reach the method.
    ByteBuffer* request = bytebuf_from_bytes(packet, eaptls_be16(packet + 2));
    if (!request) return false;
    ByteBuffer* inner = nullptr;
    bool good = true;
    const uint8_t type = packet[4];
    if (type == EAP_TYPE_IDENTITY) {
        inner = eaptls_identity_response(sm, packet[1]);
    } else {
        // A request of another type means the server moved on to a new method, so the old one's
        // state is released before a new one is chosen.
        if (state->inner.method && state->inner.type != type) eaptls_phase2_drop(sm, &state->inner);
        // Over an anonymous tunnel only MS-CHAPv2, which proves both sides, may run.
        const EapMethodType mschapv2 = {EAP_VENDOR_IETF, EAP_TYPE_MSCHAPV2};
        const EapMethodType* allowed = state->anonProvisioning ? &mschapv2 : state->innerTypes;
        const size_t count = state->anonProvisioning ? 1 : state->innerTypeCount;
        if (state->keyBlockP) {
            // Behind the 40 bytes for the S-IMCK, the key block holds two 16-byte challenges, at
            // 40 and at 56. They are lent to the peer while the method is chosen and cleared right
            // after, so no pointer into this state lingers.
            sm->authChallenge = state->keyBlockP + FAST_SIMCK_LENGTH;
            sm->peerChallenge = state->keyBlockP + FAST_SIMCK_LENGTH + 16;
        }
        Phase2Choice choice = eaptls_phase2_choose(sm, &state->inner, allowed, count, type);
        sm->authChallenge = nullptr;
        sm->peerChallenge = nullptr;
        if (choice == Phase2Choice::Nak) {
            // The Nak names the permitted types and leaves good true: the server may try again
            // with one of them.
            eaptls_phase2_nak(allowed, count, packet, &inner);
        } else if (choice == Phase2Choice::Fail) {
            good = false;
        } else {
            EapMethodResult inner_result{};
            inner =
                state->inner.method->handle_request(sm, state->inner.state, &inner_result, request);
            const bool success = inner_result.decision == DECISION_COND_SUCC ||
                                 inner_result.decision == DECISION_UNCOND_SUCC;
            // Success also counts while the method may still continue, since some methods decide
            // before their last message. Finishing without success is what fails the run.
            if ((inner_result.methodState == METHOD_DONE ||
                 inner_result.methodState == METHOD_MAY_CONT) &&
                success)
                state->innerSuccess = 1;
            if (inner_result.methodState == METHOD_DONE && !success) good = false;
        }
    }
    if (!inner && good) {
        // Asked the user for a credential: the request runs again once it is answered.
        if (eaptls_credentials_pending(sm)) {
            bytebuf_free_wiped(state->pendingInnerRequest);
            // The whole TLV message is kept, not just the inner packet, because its other TLVs
            // have to be processed again too. An earlier pending message is wiped and replaced.
            state->pendingInnerRequest = bytebuf_clone(plain);
        } else {
            good = false;
        }
    }
    if (inner) reply->tlv(EAP_TLV_MANDATORY | FAST_TLV_EAP_PAYLOAD, inner->data, inner->used);
    // The response may carry a password, so it is wiped; the request came from the server and is
    // simply freed.
    bytebuf_free_wiped(inner);
    bytebuf_free(request);
    if (!good) eap_method_fail(result);
    return good;
}

// A provisioned PAC: stored, and the method ends (a provisioning run in the failure the
// server will send). false when the PAC is refused.
bool pac_received(EapPeerMachine* sm, FastState* state, EapMethodResult* result,
                  const FastTlvs& tlvs, Reply* reply) {
    FastPacEntry* entry = eap_fast_parse_pac_tlv(tlvs.pac, tlvs.pacLength);
    if (!entry) return false;
    const EapPeerSettings* settings = eappeer_config(sm);
    bool stored = fastpac_add(&state->pacs, &state->currentPac, entry) == 0;
    // The parsed entry is freed whether or not adding worked, so the list must hold its own copy
    // and nothing here may use entry afterwards.
    fastpac_free_entry(entry);
    if (!stored) return false;
    // The list is cut to its limit before saving, so the file does not hold more PACs than memory
    // does.
    fastpac_truncate(&state->pacs, state->maxPacListLength);
    if (settings && settings->pac_file) {
        if (state->binaryPacFormat)
            fastpac_save_binary(sm, state->pacs, settings->pac_file);
        else
            fastpac_save_text(sm, state->pacs, settings->pac_file);
    }
    if (state->provisioning) {
        if (state->anonProvisioning) {
            result->decision = DECISION_FAIL;
            // Keys from an anonymous tunnel must not be handed out, even though the PAC itself is
            // kept.
            state->keysReady = 0;
        } else {
            result->decision = DECISION_COND_SUCC;
        }
        // The server ends a provisioning with EAP-Failure; the PAC serves the next run.
        sm->flags |= EAP_FLAG_EXPECTED_FAILURE;
    } else {
        result->decision = DECISION_COND_SUCC;
    }
    result->methodState = METHOD_DONE;
    // One attribute: its type, a length of 2 and the status 1 for success.
    const uint8_t acknowledgement[] = {
        0, FAST_PAC_ATTR_PAC_ACKNOWLEDGEMENT, 0, 2, 0, EAP_TLV_STATUS_SUCCESS};
    reply->tlv(EAP_TLV_MANDATORY | FAST_TLV_PAC, acknowledgement, sizeof(acknowledgement));
    return true;
}

} // namespace

// Derives both keys from the current S-IMCK, so it has to run after the chain has advanced. If
// either derivation fails, both outputs are wiped and no half of the pair remains.
int eap_fast_derive_msk(FastState* state) {
    if (tprf_sha1(state->simck, sizeof(state->simck), "Session Key Generating Function", nullptr, 0,
                  state->msk, sizeof(state->msk)) < 0 ||
        tprf_sha1(state->simck, sizeof(state->simck), "Extended Session Key Generating Function",
                  nullptr, 0, state->emsk, sizeof(state->emsk)) < 0) {
        os_wipe(state->msk, sizeof(state->msk));
        os_wipe(state->emsk, sizeof(state->emsk));
        return -1;
    }
    return 0;
}

// The pointers in out lead into data, so the caller must keep data alive while using them. -1
// means a TLV runs past the end; rule violations return 0 and are marked in the fields, because
// they deserve an answer.
int eap_fast_parse_tlvs(const uint8_t* data, size_t length, FastTlvs* out) {
    *out = FastTlvs{};
    const uint8_t* at = data;
    size_t left = length;
    while (left > TLV_HEADER) {
        const uint16_t type = eaptls_be16(at) & EAP_TLV_TYPE_MASK;
        const bool mandatory = (eaptls_be16(at) & EAP_TLV_MANDATORY) != 0;
        const size_t value_length = eaptls_be16(at + 2);
        // The subtraction cannot wrap, as the loop requires more than 4 bytes left. For 0, 3, 0,
        // 5, 0, 1 the stated length is 5 with 2 bytes left, so parsing fails.
        if (value_length > left - TLV_HEADER) return -1;
        const uint8_t* value = at + TLV_HEADER;
        switch (type) {
        case EAP_TLV_RESULT:
            // 0 means not seen yet, which works because status_of returns 1 or 2. A second Result
            // overrides even two successes with failure, and the rest stays unread.
            if (out->result) {
                out->result = EAP_TLV_STATUS_FAILURE;
                return 0;
            }
            out->result = status_of(value, value_length);
            break;
        case FAST_TLV_INTERMEDIATE_RESULT:
            if (out->intermediateResult) {
                out->intermediateResult = EAP_TLV_STATUS_FAILURE;
                return 0;
            }
            out->intermediateResult = status_of(value, value_length);
            break;
        case FAST_TLV_EAP_PAYLOAD:
        case FAST_TLV_PAC:
        case FAST_TLV_REQUEST_ACTION:
        case EAP_TLV_CRYPTO_BINDING: {
            // Picks the pointer and length pair for the type. A Crypto-Binding is stored from its
            // header on, since its MAC covers the header, yet the stored length still counts the
            // value alone.
            const uint8_t** field = type == FAST_TLV_EAP_PAYLOAD      ? &out->eapPayload
                                    : type == FAST_TLV_PAC            ? &out->pac
                                    : type == FAST_TLV_REQUEST_ACTION ? &out->requestAction
                                                                      : &out->cryptoBinding;
            size_t* field_length = type == FAST_TLV_EAP_PAYLOAD      ? &out->eapPayloadLength
                                   : type == FAST_TLV_PAC            ? &out->pacLength
                                   : type == FAST_TLV_REQUEST_ACTION ? &out->requestActionLength
                                                                     : &out->cryptoBindingLength;
            // A repeated TLV is not overwritten: the first one stays and the intermediate result
            // turns to failure. A binding needs 56 bytes, so one of 55 fails the same way.
            if (*field ||
                (type == EAP_TLV_CRYPTO_BINDING && value_length < EAP_TLV_CRYPTO_BINDING_LENGTH)) {
                out->intermediateResult = EAP_TLV_STATUS_FAILURE;
                return 0;
            }
            *field = type == EAP_TLV_CRYPTO_BINDING ? at : value;
            *field_length = value_length;
            break;
        }
        default:
            // The mandatory bit decides: with it, an unknown type ends parsing and will be
            // answered with a NAK; without it, the TLV is stepped over.
            if (mandatory) {
                out->nak = true;
                out->nakType = type;
                return 0;
            }
            break;
        }
        at += TLV_HEADER + value_length;
        left -= TLV_HEADER + value_length;
    }
    return 0;
}

// Builds an entry from two levels of attributes, the outer ones and those nested in PAC-Info. The
// caller owns the entry and releases it with fastpac_free_entry; null means memory ran out or the
// PAC was refused.
FastPacEntry* eap_fast_parse_pac_tlv(const uint8_t* data, size_t length) {
    auto* entry = new (std::nothrow) FastPacEntry;
    if (!entry) return nullptr;
    bool have_key = false;
    bool good =
        fastpac_walk_attributes(data, length, [&](uint16_t type, const uint8_t* value, size_t n) {
            switch (type) {
            case FAST_PAC_ATTR_PAC_KEY:
                // A key of the wrong length clears the flag, so the PAC is refused below instead
                // of being stored with a partial key.
                have_key = n == FAST_PAC_KEY_LENGTH;
                if (have_key) memcpy(entry->pacKey, value, FAST_PAC_KEY_LENGTH);
                return true;
            case FAST_PAC_ATTR_PAC_OPAQUE:
                return fastpac_copy_field(&entry->pacOpaque, &entry->pacOpaqueLength, value, n);
            case FAST_PAC_ATTR_PAC_INFO:
                return fastpac_copy_field(&entry->pacInfo, &entry->pacInfoLength, value, n);
            default:
                return true;
            }
        });
    // The PAC-Info: PAC-Type (1 unless given), A-ID, I-ID, A-ID-Info.
    good = good &&
           fastpac_walk_attributes(
               entry->pacInfo, entry->pacInfoLength,
               [&](uint16_t type, const uint8_t* value, size_t n) {
                   switch (type) {
                   case FAST_PAC_ATTR_PAC_TYPE:
                       // Accepts the types 1 to 3 in exactly two bytes; 4, for example, refuses
                       // the whole PAC.
                       if (n != 2 || eaptls_be16(value) < FAST_PAC_TYPE_TUNNEL ||
                           eaptls_be16(value) > FAST_PAC_TYPE_USER_AUTHORIZATION)
                           return false;
                       entry->pacType = eaptls_be16(value);
                       return true;
                   case FAST_PAC_ATTR_A_ID:
                       return fastpac_copy_field(&entry->aId, &entry->aIdLength, value, n);
                   case FAST_PAC_ATTR_I_ID:
                       return fastpac_copy_field(&entry->iId, &entry->iIdLength, value, n);
                   case FAST_PAC_ATTR_A_ID_INFO:
                       return fastpac_copy_field(&entry->aIdInfo, &entry->aIdInfoLength, value, n);
                   default:
                       return true;
                   }
               });
    // I-ID is the one field that may be missing without the PAC being refused. Freeing the entry
    // also releases whatever fields were copied before the refusal.
    if (!good || !have_key || !entry->pacOpaque || !entry->pacInfo || !entry->aId ||
        !entry->aIdInfo) {
        fastpac_free_entry(entry);
        return nullptr;
    }
    return entry;
}

// Returns -1 when the TLVs cannot be parsed. Protocol failures return 0, with the failure in
// result and in the reply. *out stays null when there is nothing to send; otherwise the caller
// owns the buffer.
int eap_fast_process_tlvs(EapPeerMachine* sm, FastState* state, EapMethodResult* result,
                          const ByteBuffer* plain, ByteBuffer** out) {
    *out = nullptr;
    FastTlvs tlvs;
    if (eap_fast_parse_tlvs(plain->data, plain->used, &tlvs) < 0) return -1;
    Reply reply;
    // The order of these branches matters: a NAK, a failed Result or a failed Intermediate-Result
    // is answered alone, and the binding, payload and PAC of that message are not acted upon.
    if (tlvs.nak) {
        // Four zero bytes for the vendor, then the refused type: 30 gives 0, 0, 0, 0, 0, 30.
        const uint8_t value[6] = {0, 0, 0, 0, uint8_t(tlvs.nakType >> 8), uint8_t(tlvs.nakType)};
        reply.tlv(EAP_TLV_MANDATORY | EAP_TLV_NAK, value, sizeof(value));
    } else if (tlvs.result == EAP_TLV_STATUS_FAILURE) {
        eap_method_fail(result);
        reply.status(EAP_TLV_RESULT, EAP_TLV_STATUS_FAILURE);
    } else if (tlvs.intermediateResult == EAP_TLV_STATUS_FAILURE) {
        reply.status(FAST_TLV_INTERMEDIATE_RESULT, EAP_TLV_STATUS_FAILURE);
    } else {
        bool failed = false;
        // The Result must come first but depends on what the other TLVs bring, so their answers
        // gather here and are appended once the outcome is known.
        Reply body;
        // The binding is handled before a new inner packet, so its ISK comes from the method that
        // has just run and not from one the payload may start.
        if (tlvs.cryptoBinding && !crypto_binding(sm, state, result, tlvs.cryptoBinding, &body))
            failed = true;
        if (tlvs.intermediateResult == EAP_TLV_STATUS_SUCCESS)
            body.status(FAST_TLV_INTERMEDIATE_RESULT,
                        failed ? EAP_TLV_STATUS_FAILURE : EAP_TLV_STATUS_SUCCESS);
        if (tlvs.eapPayload && !eap_payload(sm, state, result, tlvs, plain, &body)) failed = true;
        if (tlvs.pac) {
            // A PAC counts only beside a success Result; without one the message fails and the PAC
            // is not even parsed.
            if (tlvs.result != EAP_TLV_STATUS_SUCCESS ||
                !pac_received(sm, state, result, tlvs, &body))
                failed = true;
        }
        // Asks when an authenticated provisioning run has no PAC yet, this message brings none and
        // the server reports some success.
        if (!state->currentPac && state->provisioning && !state->anonProvisioning && !tlvs.pac &&
            (tlvs.intermediateResult == EAP_TLV_STATUS_SUCCESS ||
             tlvs.result == EAP_TLV_STATUS_SUCCESS)) {
            // Ask for a Tunnel PAC.
            const uint8_t action[] = {0, 1};
            body.tlv(FAST_TLV_REQUEST_ACTION, action, sizeof(action));
            const uint8_t pac_type[] = {0, FAST_PAC_ATTR_PAC_TYPE, 0, 2, 0, FAST_PAC_TYPE_TUNNEL};
            body.tlv(FAST_TLV_PAC, pac_type, sizeof(pac_type));
        }
        // A failure is reported even if the server sent no Result; otherwise a Result answers the
        // server's own.
        if (tlvs.result == EAP_TLV_STATUS_SUCCESS || failed)
            reply.status(EAP_TLV_RESULT, failed ? EAP_TLV_STATUS_FAILURE : EAP_TLV_STATUS_SUCCESS);
        reply.bytes.insert(reply.bytes.end(), body.bytes.begin(), body.bytes.end());
        os_wipe(body.bytes.data(), body.bytes.size());
        if (failed) {
            eap_method_fail(result);
        } else if (!reply.bytes.empty() && tlvs.result == EAP_TLV_STATUS_SUCCESS &&
                   tlvs.cryptoBinding && state->innerSuccess) {
            if (state->anonProvisioning) {
                // An anonymous tunnel's keys are not trusted: the server ends in failure.
                eap_method_fail(result);
                sm->flags |= EAP_FLAG_EXPECTED_FAILURE;
            } else {
                result->decision = DECISION_UNCOND_SUCC;
                // During provisioning the method stays open after success, as the PAC may still
                // arrive in a later message.
                result->methodState = state->provisioning ? METHOD_MAY_CONT : METHOD_DONE;
            }
        }
    }
    // Happens, for instance, when a payload was passed over or while the user is being asked for a
    // credential.
    if (reply.bytes.empty()) return 0;
    *out = bytebuf_from_bytes(reply.bytes.data(), reply.bytes.size());
    // The bytes may include an inner password, and a vector does not clear its memory when
    // released.
    os_wipe(reply.bytes.data(), reply.bytes.size());
    return 0;
}
