// Fuzz target: EAP-FAST's TLV parsers and its processing of decrypted TLVs: Result and
// Intermediate-Result, the inner methods in EAP-Payload TLVs, the crypto binding along the
// S-IMCK chain, PAC TLVs and the PAC request. The first byte sets provisioning, anonymous
// provisioning and a successful inner method; the rest is a list of decrypted messages (a
// length byte, then the TLVs), each also given whole to the PAC TLV parser.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_fast_internal.h"
#include "wifi/security/eap/testing/fuzz_pieces.h"
#include "wifi/security/eapol/testing/fuzz_owner.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // One owner for every input: its EAP peer's TLS contexts are costly to make.
    static fuzz_owner::Owner* owner = new fuzz_owner::Owner;
    EapPeerMachine* sm = eapolsupp_eap_peer(owner->sm);
    FastState state;
    state.provisioning = data[0] & 1;
    state.anonProvisioning = data[0] >> 1 & 1;
    state.innerSuccess = data[0] >> 2 & 1;
    state.maxPacListLength = 1 + (data[0] >> 3 & 3);
    eaptls_select_phase2_methods(eappeer_config(sm), "auth=", &state.innerTypes,
                                 &state.innerTypeCount);
    fuzz_pieces::each(data, size, [&](const uint8_t* piece, size_t length) {
        fastpac_free_entry(eap_fast_parse_pac_tlv(piece, length));
        ByteBuffer* plain = bytebuf_from_bytes(piece, length);
        EapMethodResult result{0, METHOD_MAY_CONT, DECISION_FAIL, 1};
        ByteBuffer* reply = nullptr;
        eap_fast_process_tlvs(sm, &state, &result, plain, &reply);
        bytebuf_free(reply);
        bytebuf_free(plain);
    });
    eaptls_phase2_drop(sm, &state.inner);
    delete[] state.innerTypes;
    free(state.sessionId);
    fastpac_free_list(state.pacs);
    bytebuf_free(state.pendingInnerRequest);
    return 0;
}
