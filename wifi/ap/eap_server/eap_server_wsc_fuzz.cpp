// Fuzz target: the EAP server's WSC method over sequences of fragments. The first input byte
// picks the station's identity (bit 0: registrar, else enrollee) and the fragment size (the
// other bits); then each fragment is a length byte and that many bytes of EAP-WSC type data,
// sent as the response to the server's current request.
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eap/eap_defs.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_wsc.h"
#include "wifi/security/wps/testing/wsc_party.h"

#include <cstring>

namespace {

const uint8_t STA[6] = {2, 0, 0, 0, 0, 2};

int wsc_user(void*, const uint8_t*, size_t, int, EapUser* user) {
    user->methods[0] = {EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC};
    user->methods[1] = {EAP_VENDOR_IETF, EAP_TYPE_NONE};
    return 0;
}

void respond(EapServerSession* session, ByteBuffer* packet) {
    bytebuf_free(session->eap_if.eapRespData);
    session->eap_if.eapRespData = packet;
    session->eap_if.eapResp = true;
    eapsrv_step(session);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = eapsrv_identity_register() == 0 && eapsrv_wsc_register() == 0;
    if (!registered || size < 1) return 0;
    eloop_setup();
    {
        wsc_test::Party ap(1, true);
        ap.set_key("fuzzing passphrase");
        ap.arm_pin("12345670");
        EapServerCallbacks cb;
        cb.get_eap_user = wsc_user;
        EapServerConfig conf;
        conf.wps = ap.wps;
        conf.peer_addr = STA;
        conf.fragment_size = 16 + (data[0] >> 1) * 8;
        EapServerSession* session = eapsrv_session_new(nullptr, &cb, &conf);
        if (session) {
            session->eap_if.portEnabled = true;
            eapsrv_step(session);
            const char* identity = (data[0] & 1) ? EAPWSC_ID_REGISTRAR : EAPWSC_ID_ENROLLEE;
            const size_t identity_len = strlen(identity);
            ByteBuffer* reply = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, identity_len,
                                               EAP_CODE_RESPONSE, uint8_t(session->currentId));
            if (reply) bytebuf_put(reply, identity, identity_len);
            respond(session, reply);
            size_t pos = 1;
            while (pos < size && !session->eap_if.eapFail) {
                size_t length = data[pos++];
                if (length > size - pos) length = size - pos;
                ByteBuffer* packet = eap_packet_new(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, length,
                                                    EAP_CODE_RESPONSE, uint8_t(session->currentId));
                if (packet) bytebuf_put(packet, data + pos, length);
                pos += length;
                respond(session, packet);
            }
        }
        eapsrv_session_free(session);
    }
    eloop_teardown();
    return 0;
}
