// What the EAP peer offers its methods: the network's EAP settings, the credential requests
// to the user, the status text and the TLS contexts' events.
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eap/eap_peer_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Answers what EAP methods ask about the network and passes their credential requests on to the
// user. The settings are fetched through the owner's get_config callback on each call, so nothing
// here caches them, and the getters return pointers into them rather than copies. A request for an
// identity, password, PIN, passphrase or one-time password leaves a pending mark in the settings
// before ask() takes it to the owner; eappeer_monitor_attached reads those marks to ask again. The
// status text and the TLS event handler report on the same machine, the latter raising an external
// certificate check as one more request.
constexpr const char* EAP_STATE_NAMES[] = {
    "INITIALIZE", "DISABLED", "IDLE",         "RECEIVED",   "GET_METHOD", "METHOD", "SEND_RESPONSE",
    "DISCARD",    "IDENTITY", "NOTIFICATION", "RETRANSMIT", "SUCCESS",    "FAILURE"};
// Indexed by number, like the state table above, which follows EapPeerState; a new enumerator
// needs its name at the same index.
constexpr const char* METHOD_STATE_NAMES[] = {"NONE", "INIT", "CONT", "MAY_CONT", "DONE"};
constexpr const char* DECISION_NAMES[] = {"FAIL", "COND_SUCC", "UNCOND_SUCC"};

// N is deduced from the table, so the bound follows it when names are added. With the 13 state
// names, index 12 gives "FAILURE", while 13 and -1 give "UNKNOWN".
template <size_t N> const char* name_in(const char* const (&names)[N], int index) {
    return index >= 0 && size_t(index) < N ? names[index] : "UNKNOWN";
}

// Compared by length and bytes, because the identity is a counted buffer: sizeof is 30 with the
// NUL, so an identity must have exactly 29 bytes to match.
constexpr char WPS_ENROLLEE_IDENTITY[] = "WFA-SimpleConfig-Enrollee-1-0";

// The methods that carry another EAP method inside them; the phase 2 functions use this to keep a
// tunnel from being nested in a tunnel.
bool is_tunnel_method(uint32_t type) {
    return type == EAP_TYPE_TTLS || type == EAP_TYPE_PEAP || type == EAP_TYPE_FAST;
}

// Passes the question on without touching the pending counts, so it serves both a new request and
// the repetition of an old one.
void ask(EapPeerMachine* sm, EapCredentialField field, const char* text) {
    if (sm->eapolCallbacks->eap_param_needed)
        sm->eapolCallbacks->eap_param_needed(sm->eapolContext, field, text);
}

} // namespace

const char* eappeer_state_name(int state) {
    return name_in(EAP_STATE_NAMES, state);
}
const char* eappeer_method_state_name(int state) {
    return name_in(METHOD_STATE_NAMES, state);
}
const char* eappeer_decision_name(int decision) {
    return name_in(DECISION_NAMES, decision);
}

// Returns nullptr while the owner has no network configured, which is why the callers here test
// the result before reading it.
EapPeerSettings* eappeer_config(EapPeerMachine* sm) {
    return sm->eapolCallbacks->get_config(sm->eapolContext);
}

// Writes the length only when an identity exists; on nullptr the caller's variable keeps its old
// value. The bytes still belong to the settings and must not be freed.
const uint8_t* eappeer_get_identity(EapPeerMachine* sm, size_t* length) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings || !settings->identity) return nullptr;
    *length = settings->identity_len;
    return settings->identity;
}

const uint8_t* eappeer_get_new_password(EapPeerMachine* sm, size_t* length) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings || !settings->new_password) return nullptr;
    *length = settings->new_password_len;
    return settings->new_password;
}

const uint8_t* eappeer_get_otp(EapPeerMachine* sm, size_t* length) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings || !settings->otp) return nullptr;
    *length = settings->otp_len;
    return settings->otp;
}

const char* eappeer_get_phase1(EapPeerMachine* sm) {
    const EapPeerSettings* settings = eappeer_config(sm);
    return settings ? settings->phase1 : nullptr;
}

// The external-store flag wins even if the password field is filled. When the result is an NT
// hash, the bytes and length are those of the hash, so a caller that needs the clear text has to
// look at is_hash, which is written only on success.
const uint8_t* eappeer_get_password_hash(EapPeerMachine* sm, size_t* length, int* is_hash) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings || (settings->flags & EAP_CONFIG_FLAGS_EXT_PASSWORD) || !settings->password)
        return nullptr;
    *length = settings->password_len;
    if (is_hash) *is_hash = (settings->flags & EAP_CONFIG_FLAGS_PASSWORD_NTHASH) ? 1 : 0;
    return settings->password;
}

// Gives no sign of whether the bytes are an NT hash; a method that accepts both forms has to call
// eappeer_get_password_hash.
const uint8_t* eappeer_get_password(EapPeerMachine* sm, size_t* length) {
    return eappeer_get_password_hash(sm, length, nullptr);
}

// A one-time password must not be used twice, so it is wiped and the field reset; eappeer_get_otp
// then returns nullptr until a new one is stored.
void eappeer_clear_otp(EapPeerMachine* sm) {
    EapPeerSettings* settings = eappeer_config(sm);
    if (!settings) return;
    os_free_wiped(settings->otp, settings->otp_len);
    settings->otp = nullptr;
    settings->otp_len = 0;
}

// The result is -1 without settings, so callers must be ready for a negative size.
int eappeer_get_fragment_size(EapPeerMachine* sm) {
    const EapPeerSettings* settings = eappeer_config(sm);
    return settings ? settings->fragment_size : -1;
}

void eappeer_store_blob(EapPeerMachine* sm, ConfigBlob* blob) {
    if (sm->eapolCallbacks->set_config_blob)
        sm->eapolCallbacks->set_config_blob(sm->eapolContext, blob);
}

const ConfigBlob* eappeer_find_blob(EapPeerMachine* sm, const char* name) {
    if (!sm->eapolCallbacks->get_config_blob) return nullptr;
    return sm->eapolCallbacks->get_config_blob(sm->eapolContext, name);
}

// No list allows everything, but a list holding just its end mark allows nothing. The end needs
// vendor and type both 0, so a vendor-specific entry with type 0 does not stop the search. With
// (0, 25), (0, 0) only IETF type 25 is allowed.
int eappeer_method_allowed(EapPeerMachine* sm, int vendor, uint32_t type) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings || !settings->eap_methods) return 1;
    for (const EapMethodType* m = settings->eap_methods;
         m->vendor != EAP_VENDOR_IETF || m->method != EAP_TYPE_NONE; ++m)
        if (m->vendor == vendor && m->method == type) return 1;
    return 0;
}

// A refused name also resets the vendor, so the caller gets the pair (IETF, NONE) and never a
// foreign vendor beside an empty type.
uint32_t eappeer_phase2_type_by_name(const char* name, int* vendor) {
    uint32_t type = eapmeth_type_by_name(name, vendor);
    if (*vendor != EAP_VENDOR_IETF || is_tunnel_method(type)) {
        *vendor = EAP_VENDOR_IETF;
        return EAP_TYPE_NONE;
    }
    return type;
}

// The registry count is an upper bound, since the filters below only drop entries. The extra
// element keeps the allocation non-empty for an empty registry; count, not an end mark, tells how
// many entries are valid.
EapMethodType* eappeer_phase2_types(const EapPeerSettings* settings, size_t* count) {
    size_t registered = 0;
    const EapMethodOps* first = eapmeth_list(&registered);
    auto* types = new (std::nothrow) EapMethodType[registered + 1];
    *count = 0;
    if (!types) return nullptr;
    for (const EapMethodOps* m = first; m; m = m->next) {
        if (m->vendor != EAP_VENDOR_IETF || is_tunnel_method(m->method)) continue;
        // Inner EAP-TLS needs a client key of its own, so it is offered only when private_key2 is
        // set; null settings leave it out as well.
        if (m->method == EAP_TYPE_TLS && !(settings && settings->private_key2)) continue;
        types[(*count)++] = EapMethodType{m->vendor, m->method};
    }
    return types;
}

// Both the enrollee identity and the phase1 parameter are required. strstr finds the parameter
// anywhere in phase1, so others may stand before or after it.
int eappeer_conf_is_wps_pbc(const EapPeerSettings* settings) {
    return settings && settings->identity &&
           settings->identity_len == sizeof(WPS_ENROLLEE_IDENTITY) - 1 &&
           memcmp(settings->identity, WPS_ENROLLEE_IDENTITY, settings->identity_len) == 0 &&
           settings->phase1 && strstr(settings->phase1, "pbc=1");
}

int eappeer_conf_is_wps_pin(const EapPeerSettings* settings) {
    return settings && settings->identity &&
           settings->identity_len == sizeof(WPS_ENROLLEE_IDENTITY) - 1 &&
           memcmp(settings->identity, WPS_ENROLLEE_IDENTITY, settings->identity_len) == 0 &&
           settings->phase1 && strstr(settings->phase1, "pin=");
}

// Marks the request in the settings first and asks afterwards, so a monitor that attaches later
// can be asked the same. Without settings the request is dropped, as there is nowhere to store the
// answer.
void eappeer_request(EapPeerMachine* sm, EapCredentialField field, const char* text,
                     size_t length) {
    EapPeerSettings* settings = eappeer_config(sm);
    if (!settings) return;
    const char* shown = nullptr;
    switch (field) {
    case EapCredentialField::Identity:
        settings->pending_req_identity++;
        break;
    case EapCredentialField::Password:
        settings->pending_req_password++;
        break;
    case EapCredentialField::NewPassword:
        settings->pending_req_new_password++;
        break;
    case EapCredentialField::Pin:
        settings->pending_req_pin++;
        break;
    case EapCredentialField::Otp:
        if (text) {
            // The challenge in brackets replaces the one shown before.
            char* bracketed = static_cast<char*>(os_alloc_zeroed(length + 3));
            if (!bracketed) return;
            bracketed[0] = '[';
            memcpy(bracketed + 1, text, length);
            bracketed[length + 1] = ']';
            free(settings->pending_req_otp);
            settings->pending_req_otp = bracketed;
            settings->pending_req_otp_len = length + 2;
        } else if (!settings->pending_req_otp) {
            // Without a new challenge the stored one is shown again; with neither there is nothing
            // to ask.
            return;
        }
        shown = settings->pending_req_otp;
        break;
    case EapCredentialField::Passphrase:
        settings->pending_req_passphrase++;
        break;
    // A SIM request carries its text straight to the user and leaves no mark, so
    // eappeer_monitor_attached does not repeat it. The same holds for the certificate check below.
    case EapCredentialField::Sim:
        shown = text;
        break;
    case EapCredentialField::PskPassphrase:
        return;
    case EapCredentialField::ExtCertCheck:
        break;
    }
    ask(sm, field, shown);
}

void eappeer_request_identity(EapPeerMachine* sm) {
    eappeer_request(sm, EapCredentialField::Identity, nullptr, 0);
}
void eappeer_request_password(EapPeerMachine* sm) {
    eappeer_request(sm, EapCredentialField::Password, nullptr, 0);
}
void eappeer_request_new_password(EapPeerMachine* sm) {
    eappeer_request(sm, EapCredentialField::NewPassword, nullptr, 0);
}
void eappeer_request_pin(EapPeerMachine* sm) {
    eappeer_request(sm, EapCredentialField::Pin, nullptr, 0);
}
void eappeer_request_otp(EapPeerMachine* sm, const char* challenge, size_t length) {
    eappeer_request(sm, EapCredentialField::Otp, challenge, length);
}
void eappeer_request_passphrase(EapPeerMachine* sm) {
    eappeer_request(sm, EapCredentialField::Passphrase, nullptr, 0);
}

// Goes through ask() instead of eappeer_request, since these requests are already counted and
// repeating them must not raise the counts. A null machine is accepted.
void eappeer_monitor_attached(EapPeerMachine* sm) {
    const EapPeerSettings* settings = sm ? eappeer_config(sm) : nullptr;
    if (!settings) return;
    if (settings->pending_req_identity) ask(sm, EapCredentialField::Identity, nullptr);
    if (settings->pending_req_password) ask(sm, EapCredentialField::Password, nullptr);
    if (settings->pending_req_new_password) ask(sm, EapCredentialField::NewPassword, nullptr);
    if (settings->pending_req_otp) ask(sm, EapCredentialField::Otp, settings->pending_req_otp);
    if (settings->pending_req_pin) ask(sm, EapCredentialField::Pin, nullptr);
    if (settings->pending_req_passphrase) ask(sm, EapCredentialField::Passphrase, nullptr);
}

int eappeer_status_text(EapPeerMachine* sm, char* buffer, size_t size, int verbose) {
    if (!sm || size == 0) return 0;
    size_t used = 0;
    // Appends one whole part or nothing. used stays below size, so there is room for the NUL that
    // cuts off a partial write. With size 20, "EAP state=IDLE\n" uses 15; the method line does not
    // fit in the remaining 5, so buffer[15] becomes NUL and 15 is returned.
    auto add = [&](const char* format, auto... values) {
        int n = snprintf(buffer + used, size - used, format, values...);
        if (n < 0 || size_t(n) >= size - used) {
            buffer[used] = '\0';
            return false;
        }
        used += size_t(n);
        return true;
    };
    if (!add("EAP state=%s\n", eappeer_state_name(sm->state))) return int(used);
    if (sm->selectedMethod != EAP_TYPE_NONE) {
        const char* name = "?";
        if (sm->method)
            name = sm->method->name;
        else if (const EapMethodOps* record = eapmeth_find(EAP_VENDOR_IETF, sm->selectedMethod))
            name = record->name;
        if (!add("selectedMethod=%d (EAP-%s)\n", int(sm->selectedMethod), name)) return int(used);
        if (sm->method && sm->method->status_text && sm->methodPrivate) {
            int n =
                sm->method->status_text(sm, sm->methodPrivate, buffer + used, size - used, verbose);
            // The method's own text counts only if it fits completely; otherwise used stays put
            // and the next part is written over it.
            if (n > 0 && size_t(n) < size - used) used += size_t(n);
        }
    }
    if (verbose)
        add("reqMethod=%d\nmethodState=%s\ndecision=%s\nClientTimeout=%d\n", int(sm->reqMethod),
            eappeer_method_state_name(sm->methodState), eappeer_decision_name(sm->decision),
            sm->ClientTimeout);
    return int(used);
}

void eappeer_tls_event(void* ctx, TlsEvent event, const TlsEventData* data) {
    auto* sm = static_cast<EapPeerMachine*>(ctx);
    switch (event) {
    case TlsEvent::CertChainSuccess:
        eappeer_status(sm, "remote certificate verification", "success");
        // The waiting flag is set before the question goes out, so the machine is already marked
        // as waiting when the owner's callback runs.
        if (sm->flags & EAP_FLAG_EXT_CERT_CHECK) {
            sm->flags |= EAP_FLAG_WAITING_EXT_CERT_CHECK;
            eappeer_request(sm, EapCredentialField::ExtCertCheck, nullptr, 0);
        }
        break;
    case TlsEvent::CertChainFailure:
        event_msg(sm->messageContext, MSG_INFO,
                  "CTRL-EVENT-EAP-TLS-CERT-ERROR reason=%d depth=%d subject='%s' err='%s'",
                  int(data->cert_fail.reason), data->cert_fail.depth,
                  data->cert_fail.subject ? data->cert_fail.subject : "",
                  data->cert_fail.reason_text ? data->cert_fail.reason_text : "");
        eappeer_status(sm, "remote certificate verification",
                       data->cert_fail.reason_text ? data->cert_fail.reason_text : "");
        break;
    case TlsEvent::PeerCertificate: {
        if (!sm->eapolCallbacks->notify_cert) break;
        // Room for a 64-byte hash as 128 hex digits and the NUL. A longer or absent hash is
        // reported as nullptr, and the text lives on this stack frame, so it is valid only during
        // the callback.
        char hash[2 * 64 + 1];
        const char* hash_text = nullptr;
        if (data->peer_cert.hash && data->peer_cert.hash_length <= 64) {
            hex_to_text(hash, sizeof(hash), data->peer_cert.hash, data->peer_cert.hash_length);
            hash_text = hash;
        }
        sm->eapolCallbacks->notify_cert(sm->eapolContext, data->peer_cert.depth,
                                        data->peer_cert.subject, data->peer_cert.altsubject,
                                        data->peer_cert.num_altsubject, hash_text,
                                        data->peer_cert.cert);
        break;
    }
    case TlsEvent::Alert:
        eappeer_status(sm, data->alert.is_local ? "local TLS alert" : "remote TLS alert",
                       data->alert.description ? data->alert.description : "");
        break;
    }
}
