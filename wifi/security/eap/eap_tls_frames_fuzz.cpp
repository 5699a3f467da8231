// Fuzz target: the TLS-based methods' requests and their reassembly. The first byte picks the
// method type and the fragment size of the output; the rest is a list of requests (a length
// byte, then the payload after the type byte), each checked by eaptls_process_init and its
// TLS data reassembled; a complete message is sent back out in fragments.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_tls_common.h"
#include "wifi/security/eap/testing/fuzz_pieces.h"
#include "wifi/security/eapol/testing/fuzz_owner.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint8_t TYPES[] = {EAP_TYPE_TLS, EAP_TYPE_TTLS, EAP_TYPE_PEAP, EAP_TYPE_FAST};
    const uint8_t type = TYPES[data[0] & 3];
    // One owner for every input: its EAP peer's TLS contexts are costly to make.
    static fuzz_owner::Owner* owner = new fuzz_owner::Owner;
    EapPeerMachine* sm = eapolsupp_eap_peer(owner->sm);
    eappeer_set_workaround(sm, data[0] >> 7);
    EapTlsData tls;
    tls.eapType = type;
    tls.tlsOutLimit = 1 + (data[0] >> 2 & 0x1F) * 40;
    uint8_t identifier = 0;
    fuzz_pieces::each(data, size, [&](const uint8_t* piece, size_t length) {
        ByteBuffer* request =
            eap_packet_new(EAP_VENDOR_IETF, type, length, EAP_CODE_REQUEST, identifier++);
        bytebuf_put(request, piece, length);
        EapMethodResult result;
        size_t left = 0;
        uint8_t flags = 0;
        const uint8_t* at = eaptls_process_init(sm, &tls, type, &result, request, &left, &flags);
        if (at && eaptls_reassemble(&tls, at, left) == 0 && tls.tlsIn) {
            // The complete message goes out again in fragments.
            bytebuf_free(tls.tlsOut);
            tls.tlsOut = bytebuf_clone(tls.tlsIn);
            tls.tlsOutPos = 0;
            eaptls_clear_input(&tls);
            ByteBuffer* fragment = nullptr;
            while (tls.tlsOut && eaptls_process_output(&tls, type, flags & 7, 1, &fragment) == 0)
                bytebuf_free(fragment);
        }
        bytebuf_free(request);
    });
    eaptls_deinit(sm, &tls);
    return 0;
}
