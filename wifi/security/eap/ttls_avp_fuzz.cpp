// Fuzz target: EAP-TTLS's AVP walk and its phase 2 on decrypted data: the EAP kind (inner
// methods in EAP-Message AVPs) or the MS-CHAPv2 kind (the server's MS-CHAP2-Success against
// a kept authenticator response), chosen by the first byte; the rest is a list of decrypted
// messages (a length byte, then the AVPs).
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_ttls_internal.h"
#include "wifi/security/eap/testing/fuzz_pieces.h"
#include "wifi/security/eapol/testing/fuzz_owner.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // One owner for every input: its EAP peer's TLS contexts are costly to make.
    static fuzz_owner::Owner* owner = new fuzz_owner::Owner;
    EapPeerMachine* sm = eapolsupp_eap_peer(owner->sm);
    TtlsState state;
    state.phase2Kind = data[0] & 1 ? TtlsPhase2::Mschapv2 : TtlsPhase2::Eap;
    state.ident = data[0];
    memset(state.authResponse, 0x11, sizeof(state.authResponse));
    state.authResponseValid = 1;
    eaptls_select_phase2_methods(eappeer_config(sm), "autheap=", &state.innerTypes,
                                 &state.innerTypeCount);
    fuzz_pieces::each(data, size, [&](const uint8_t* piece, size_t length) {
        TtlsAvps avps;
        if (ttls_parse_avps(piece, length, &avps) == 0) bytebuf_free(avps.eapMessage);
        ByteBuffer* plain = bytebuf_from_bytes(piece, length);
        EapMethodResult result{0, METHOD_MAY_CONT, DECISION_FAIL, 1};
        ByteBuffer* reply = nullptr;
        ttls_phase2_plain(sm, &state, &result, plain, &reply);
        bytebuf_free(reply);
        bytebuf_free(plain);
    });
    eaptls_phase2_drop(sm, &state.inner);
    delete[] state.innerTypes;
    bytebuf_free(state.pendingInnerRequest);
    return 0;
}
