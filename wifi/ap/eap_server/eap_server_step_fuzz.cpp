// Fuzz target: the EAP server's step over received responses, through an 802.1X session of
// the authenticator. The input is a list of packets, each a length byte and that many bytes,
// given to the session as EAPOL frames (the first byte of each packet picks the EAPOL type
// when it is above 0xF0: Start, Logoff or an EAP packet) and followed by a run of the machines.
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"
#include "wifi/ap/eapol_auth/eapol_auth.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eap/eap_defs.h"

#include <cstring>

namespace {

const uint8_t STA[6] = {2, 0, 0, 0, 0, 2};

void stop(void*, void*) {
    eloop_request_stop();
}

void run_due() {
    eloop_add_timeout(0, 0, stop, nullptr, nullptr);
    eloop_main();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = eapsrv_identity_register() == 0;
    (void)registered;
    eloop_setup();
    EapolAuthConfig conf;
    EapolAuthCallbacks cb;
    cb.get_eap_user = [](void*, const uint8_t* identity, size_t length, int, EapUser* user) {
        // "id" is a user of the Identity method alone; everything else is unknown.
        if (length != 2 || memcmp(identity, "id", 2) != 0) return -1;
        user->methods[0] = {EAP_VENDOR_IETF, EAP_TYPE_IDENTITY};
        user->methods[1] = {EAP_VENDOR_IETF, EAP_TYPE_NONE};
        return 0;
    };
    cb.sta_entry_alive = [](void*, const uint8_t*) { return 1; };
    EapolAuthenticator* eapol = eapolauth_create(&conf, &cb, nullptr);
    EapolAuthSessionParams params;
    params.addr = STA;
    EapolAuthSession* session = eapol ? eapolauth_session_new(eapol, &params) : nullptr;
    if (session) {
        eapolauth_set_port_enabled(session, true);
        run_due();
        size_t pos = 0;
        while (pos < size) {
            size_t length = data[pos++];
            if (length > size - pos) length = size - pos;
            const uint8_t* packet = data + pos;
            pos += length;
            uint8_t type = 0;
            if (length && packet[0] > 0xF0) {
                type = uint8_t(packet[0] & 0x03);
                ++packet;
                --length;
            }
            eapolauth_receive(session, type, packet, length);
            eapolauth_step(session);
            run_due();
        }
    }
    eapolauth_session_free(session);
    eapolauth_free(eapol);
    eloop_teardown();
    return 0;
}
