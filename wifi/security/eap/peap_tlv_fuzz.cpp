// Fuzz target: PEAP's phase 2 on decrypted data: the header rules of version 0, the
// extensions (Result, NAK and Crypto-Binding TLVs, whose keys come from a fixed TLS key), the
// tunnelled success and failure, and the inner methods. The first byte sets the version, the
// crypto-binding setting, the outer-success option and whether an inner method succeeded;
// the rest is a list of decrypted packets (a length byte, then the packet).
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_peap_internal.h"
#include "wifi/security/eap/testing/fuzz_pieces.h"
#include "wifi/security/eapol/testing/fuzz_owner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // One owner for every input: its EAP peer's TLS contexts are costly to make.
    static fuzz_owner::Owner* owner = new fuzz_owner::Owner;
    EapPeerMachine* sm = eapolsupp_eap_peer(owner->sm);
    PeapState state;
    state.peapVersion = data[0] & 1;
    state.cryptoBinding = data[0] >> 1 & 3;
    state.outerSuccess = data[0] >> 3 & 3;
    state.innerEapStarted = state.innerEapSuccess = data[0] >> 5 & 1;
    uint8_t tk[PEAP_TK_LENGTH];
    for (size_t i = 0; i < sizeof(tk); ++i)
        tk[i] = uint8_t(i);
    state.keys.key = eaptls_copy_bytes(tk, sizeof(tk));
    state.keys.keyLength = sizeof(tk);
    eaptls_select_phase2_methods(eappeer_config(sm), "auth=", &state.innerTypes,
                                 &state.innerTypeCount);
    fuzz_pieces::each(data, size, [&](const uint8_t* piece, size_t length) {
        EapMethodResult result{0, METHOD_MAY_CONT, DECISION_FAIL, 1};
        ByteBuffer* inner = nullptr;
        peap_phase2_packet(sm, &state, &result, 7, bytebuf_from_bytes(piece, length),
                           data[0] >> 6 & 1, &inner);
        bytebuf_free(inner);
    });
    eaptls_phase2_drop(sm, &state.inner);
    delete[] state.innerTypes;
    eaptls_keys_free(&state.keys);
    bytebuf_free(state.pendingInnerRequest);
    return 0;
}
