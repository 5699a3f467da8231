// The Probe Request callbacks of a BSS, the built-in EAP users of WPS and the
// authentication-server hooks.
#include "wifi/ap/ctrl/ap_ctrl.h"

#include "wifi/ap/eap_server_methods.h"
#include "wifi/helpers/os_services.h"

#include <cstring>

namespace {

// Serves three small needs of a BSS: it registers Probe Request callbacks, looks up EAP users and
// provides the authentication-server hooks. With WPS configured, the two fixed WSC identities are
// answered with a built-in record before the configured user list is searched. Lookups return
// pointers to two records shared by all BSSs, so a result holds only until the next lookup that
// fills the same record.
constexpr char WSC_ID_ENROLLEE[] = "WFA-SimpleConfig-Enrollee-1-0";
constexpr char WSC_ID_REGISTRAR[] = "WFA-SimpleConfig-Registrar-1-0";
constexpr size_t WSC_ID_ENROLLEE_LEN = sizeof WSC_ID_ENROLLEE - 1;
constexpr size_t WSC_ID_REGISTRAR_LEN = sizeof WSC_ID_REGISTRAR - 1;

ApEapUserRecord wsc_user;
ApEapUserRecord configured_user;

const ApEapUserRecord* wsc_record(const ApBss* bss, bool registrar) {
    // The reset matters because the record is shared: without it a registrar's PIN from an earlier
    // lookup would remain for an enrollee.
    wsc_user = ApEapUserRecord{};
    int vendor = 0;
    uint32_t type = eapsrv_method_type_by_name("WSC", &vendor);
    wsc_user.methods[0].vendor = vendor;
    wsc_user.methods[0].method = type;
    if (registrar && bss->conf->ap_pin) {
        // The password points into the configuration rather than at a copy, so the record must not
        // outlive the configured PIN.
        wsc_user.password = reinterpret_cast<const uint8_t*>(bss->conf->ap_pin);
        wsc_user.password_len = strlen(bss->conf->ap_pin);
    }
    return &wsc_user;
}

} // namespace

int apbss_add_probe_req_cb(ApBss* bss, ApProbeReqFn cb, void* ctx) {
    auto* grown = static_cast<ApProbeReqCb*>(
        os_realloc_n(bss->probereq_cb, bss->num_probereq_cb + 1, sizeof(ApProbeReqCb)));
    // On failure the count and the stored pointer are left as they were.
    if (!grown) return -1;
    bss->probereq_cb = grown;
    grown[bss->num_probereq_cb].cb = cb;
    grown[bss->num_probereq_cb].ctx = ctx;
    // The count rises only once the slot is filled. apevent_probe_req_rx walks the callbacks in
    // this order of registration.
    bss->num_probereq_cb++;
    return 0;
}

const ApEapUserRecord* apeap_user_get(ApBss* bss, const uint8_t* identity, size_t identity_len,
                                      int phase2) {
    const ApBssConfig* conf = bss->conf;
    if (conf->wps_state && identity) {
        if (identity_len == WSC_ID_ENROLLEE_LEN &&
            memcmp(identity, WSC_ID_ENROLLEE, WSC_ID_ENROLLEE_LEN) == 0)
            return wsc_record(bss, false);
        if (identity_len == WSC_ID_REGISTRAR_LEN &&
            memcmp(identity, WSC_ID_REGISTRAR, WSC_ID_REGISTRAR_LEN) == 0)
            return wsc_record(bss, true);
    }
    for (const ApEapUser* user = conf->eap_user; user; user = user->next) {
        if (!phase2 && !user->identity) break; // the default user ends a phase-1 search
        if (user->phase2 != phase2 || !user->identity) continue;
        // A wildcard user matches on its prefix: a stored "ab" accepts "abc". Otherwise the
        // lengths must be equal. Checking the length first keeps memcmp within the received
        // identity.
        bool match = user->wildcard_prefix
                         ? identity_len >= user->identity_len &&
                               memcmp(identity, user->identity, user->identity_len) == 0
                         : identity_len == user->identity_len &&
                               memcmp(identity, user->identity, identity_len) == 0;
        if (!match) continue;
        // The first matching user in list order wins. Its methods are copied, while the password
        // still points into the configuration.
        configured_user = ApEapUserRecord{};
        memcpy(configured_user.methods, user->methods, sizeof configured_user.methods);
        configured_user.password = user->password;
        configured_user.password_len = user->password_len;
        configured_user.phase2 = user->phase2;
        configured_user.force_version = user->force_version;
        return &configured_user;
    }
    return nullptr;
}

int apauthsrv_init(ApBss*) {
    return 0;
}

void apauthsrv_deinit(ApBss*) {}
