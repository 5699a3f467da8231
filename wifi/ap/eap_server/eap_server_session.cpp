// The EAP server's session: its creation from the authenticator's configuration, its
// release, and what the authenticator reads and sets of it.
#include "wifi/ap/eap_server/eap_server.h"

#include "wifi/ap/eap_server/eap_server_internal.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"

#include <cstring>
#include <new>

namespace {

// Builds a session from the configuration, releases it, and gives the authenticator small
// accessors that accept a null session. The session has its own clones of the two association IEs
// and a copy of the peer address. The other settings are assigned as they stand and not released
// here, so whatever they point to must outlive the session. The accessors only read or set fields;
// none of them runs the state machine.
constexpr int MAX_RETRANS = 5;

// Takes the addresses of both fields so that pointer and length are cleared together. The length
// must still be right on entry, as it tells how many bytes to wipe.
void wipe_key(uint8_t** key, size_t* length) {
    os_free_wiped(*key, *length);
    *key = nullptr;
    *length = 0;
}

} // namespace

EapServerSession* eapsrv_session_new(void* auth_ctx, const EapServerCallbacks* cb,
                                     const EapServerConfig* conf) {
    auto* session = new (std::nothrow) EapServerSession{};
    if (!session) return nullptr;
    // Only the starting limit: a method may replace it, as wsc_get_timeout does with 2.
    session->MaxRetrans = MAX_RETRANS;
    session->auth_ctx = auth_ctx;
    session->cb = cb;
    if (conf) {
        session->msg_ctx = conf->msg_ctx;
        session->eap_server = conf->eap_server != 0;
        session->backend_auth = conf->backend_auth != 0;
        session->wps = conf->wps;
        session->ssl_ctx = conf->ssl_ctx;
        session->eap_sim_db_priv = conf->eap_sim_db_priv;
        session->fragment_size = conf->fragment_size;
        session->pbc_in_m1 = conf->pbc_in_m1;
        session->server_id = conf->server_id;
        session->server_id_len = conf->server_id_len;
        session->tnc = conf->tnc;
        session->erp = conf->erp;
        session->tls_session_lifetime = conf->tls_session_lifetime;
        if (conf->peer_addr) memcpy(session->peer_addr, conf->peer_addr, 6);
        // A failed clone is noted here and handled once below. The session was value-initialised,
        // so eapsrv_session_free finds null in what was not yet set and can release a half-built
        // session.
        bool failed = false;
        if (conf->assoc_wps_ie) {
            session->assoc_wps_ie = bytebuf_clone(conf->assoc_wps_ie);
            failed |= !session->assoc_wps_ie;
        }
        if (conf->assoc_p2p_ie) {
            session->assoc_p2p_ie = bytebuf_clone(conf->assoc_p2p_ie);
            failed |= !session->assoc_p2p_ie;
        }
        if (failed) {
            eapsrv_session_free(session);
            return nullptr;
        }
    }
    return session;
}

void eapsrv_session_free(EapServerSession* session) {
    if (!session) return;
    // The method goes first, while the session is still whole: method data may point back at the
    // session, as WscServerData does.
    eapsrv_reset_method(session);
    EapServerInterface& eap_if = session->eap_if;
    bytebuf_free(eap_if.eapReqData);
    wipe_key(&eap_if.eapKeyData, &eap_if.eapKeyDataLen);
    wipe_key(&eap_if.eapSessionId, &eap_if.eapSessionIdLen);
    bytebuf_free(eap_if.eapRespData);
    bytebuf_free(eap_if.aaaEapReqData);
    wipe_key(&eap_if.aaaEapKeyData, &eap_if.aaaEapKeyDataLen);
    bytebuf_free(eap_if.aaaEapRespData);
    bytebuf_free(session->lastReqData);
    os_free_wiped(session->identity, session->identity_len);
    eapsrv_user_free(session->user);
    bytebuf_free(session->assoc_wps_ie);
    bytebuf_free(session->assoc_p2p_ie);
    delete session;
}

void eapsrv_notify_cached(EapServerSession* session) {
    // Sets the state alone and leaves eap_if as it was.
    if (session) session->EAP_state = EAPSRV_SUCCESS;
}

void eapsrv_pending_continue(EapServerSession* session) {
    // Only a waiting method is moved on, so a repeated call, or one when nothing is pending,
    // changes nothing.
    if (session && session->method_pending == METHOD_PENDING_WAIT)
        session->method_pending = METHOD_PENDING_CONT;
}

// The bytes still belong to the session and are gone after eapsrv_clear_identity or
// eapsrv_session_free. With a null session the length is left unset.
const uint8_t* eapsrv_get_identity(EapServerSession* session, size_t* length) {
    if (!session) return nullptr;
    if (length) *length = session->identity_len;
    return session->identity;
}

EapServerInterface* eapsrv_get_interface(EapServerSession* session) {
    return session ? &session->eap_if : nullptr;
}

void eapsrv_clear_identity(EapServerSession* session) {
    if (!session) return;
    os_free_wiped(session->identity, session->identity_len);
    // eapsrv_session_free releases the identity again, so a pointer left here would be freed
    // twice.
    session->identity = nullptr;
    session->identity_len = 0;
}

const char* eapsrv_state_name(EapServerState state) {
    // The enumerator's value is the index, so the order must follow EapServerState. There are 31
    // names: 13 gives "SUCCESS", while 31 or a negative value gives "?".
    static const char* const NAMES[] = {
        "DISABLED",         "INITIALIZE",      "IDLE",          "RECEIVED",
        "INTEGRITY_CHECK",  "METHOD_RESPONSE", "METHOD_REQUEST", "PROPOSE_METHOD",
        "SELECT_ACTION",    "SEND_REQUEST",    "DISCARD",       "NAK",
        "RETRANSMIT",       "SUCCESS",         "FAILURE",       "TIMEOUT_FAILURE",
        "PICK_UP_METHOD",   "INITIALIZE_PASSTHROUGH", "IDLE2",   "RETRANSMIT2",
        "RECEIVED2",        "DISCARD2",        "SEND_REQUEST2", "AAA_REQUEST",
        "AAA_RESPONSE",     "AAA_IDLE",        "TIMEOUT_FAILURE2", "FAILURE2",
        "SUCCESS2",         "SEND_REAUTH_START", "INITIATE_SEEN"};
    const int index = int(state);
    return index >= 0 && index < int(sizeof(NAMES) / sizeof(NAMES[0])) ? NAMES[index] : "?";
}
