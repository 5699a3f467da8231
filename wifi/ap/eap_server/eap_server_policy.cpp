// The EAP server's policy: which method comes next, what SELECT_ACTION decides, and how a
// Nak narrows the user's methods.
#include "wifi/ap/eap_server/eap_server_internal.h"

#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_defs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Chooses the session's next step from the current method's result, the stored identity and the
// user's method list. A decision may look the user up, which restarts the list at index 0; while
// it says continue, the next-method function hands out entries and advances that index. A Nak
// removes unsuitable entries from the index onwards, so the next decision sees only what is left.
// The update_user flag ties these together by forcing a fresh lookup.
bool method_at(const EapUser* user, int index) {
    return index < EAP_MAX_METHODS &&
           !(user->methods[index].vendor == EAP_VENDOR_IETF &&
             user->methods[index].method == EAP_TYPE_NONE);
}

bool first_method_is_identity(const EapUser* user) {
    return user && user->methods[0].vendor == EAP_VENDOR_IETF &&
           user->methods[0].method == EAP_TYPE_IDENTITY;
}

// Looks the identity up with the authenticator: 0, or -1 when it is unknown.
int look_up_user(EapServerSession* session) {
    // The old record goes first, so a failed lookup leaves no user behind rather than one
    // belonging to another identity.
    eapsrv_user_free(session->user);
    session->user = nullptr;
    session->user_eap_method_index = 0;
    if (!session->cb || !session->cb->get_eap_user) return -1;
    // Zeroed, so a callback that fails early leaves a null password for eapsrv_user_free, and one
    // that fills few methods leaves the list ended.
    auto* user = new (std::nothrow) EapUser{};
    if (!user) return -1;
    if (session->cb->get_eap_user(session->auth_ctx, session->identity, session->identity_len, 0,
                                  user) != 0) {
        eapsrv_user_free(user);
        return -1;
    }
    session->user = user;
    return 0;
}

} // namespace

void eapsrv_user_free(EapUser* user) {
    if (!user) return;
    os_free_wiped(user->password, user->password_len);
    delete user;
}

void eapsrv_log(EapServerSession* session, const char* format, ...) {
    if (!session->cb || !session->cb->log_msg) return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 255 characters and the terminator.
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    session->cb->log_msg(session->auth_ctx, text);
}

uint32_t eapsrv_policy_next_method(EapServerSession* session, int* vendor) {
    // Without an identity the conversation starts with one.
    if (!session->identity || session->currentId == -1) {
        *vendor = EAP_VENDOR_IETF;
        // The answer may name someone else, so the decision after it must look the user up again.
        session->update_user = true;
        return EAP_TYPE_IDENTITY;
    }
    if (session->user && method_at(session->user, session->user_eap_method_index)) {
        // The index moves past the entry as it is proposed, so a later Nak edits only entries not
        // yet tried.
        const int index = session->user_eap_method_index++;
        *vendor = session->user->methods[index].vendor;
        return session->user->methods[index].method;
    }
    *vendor = EAP_VENDOR_IETF;
    return EAP_TYPE_NONE;
}

EapServerDecision eapsrv_policy_decision(EapServerSession* session) {
    const EapServerMethod* m = session->m;
    void* priv = session->eap_method_priv;
    if (!session->eap_server && session->identity && !session->start_reauth)
        return DECISION_PASSTHROUGH;
    const bool success = m && m->isSuccess && m->isSuccess(session, priv);
    // Success of Identity proves nothing about the peer, so it is excluded here and falls through
    // to the user lookup below.
    if (m && session->currentMethod != int(EAP_TYPE_IDENTITY) && success) {
        session->update_user = true;
        return DECISION_SUCCESS;
    }
    // Done without success ends the conversation; the user's remaining methods are not tried.
    if (m && m->isDone && m->isDone(session, priv) && !success) {
        session->update_user = true;
        return DECISION_FAILURE;
    }
    if ((!session->user || session->update_user) && session->identity && !session->start_reauth) {
        // A user whose methods start with Identity again would be asked for it for ever.
        const bool identity_again = m && session->currentMethod == int(EAP_TYPE_IDENTITY) &&
                                    first_method_is_identity(session->user);
        if (look_up_user(session) != 0) return DECISION_FAILURE;
        // With Identity listed first, the first lookup finds no earlier user and lets it be asked
        // once more; after that answer both the old and the new record start with it, and the
        // decision is failure.
        if (identity_again && first_method_is_identity(session->user)) {
            session->update_user = true;
            return DECISION_FAILURE;
        }
        // Left set, it would repeat the lookup at each decision, putting the index back to 0 and
        // proposing the first method again.
        session->update_user = false;
    }
    session->start_reauth = false;
    if (session->user && method_at(session->user, session->user_eap_method_index))
        return DECISION_CONTINUE;
    if (!session->identity && session->cb && session->cb->get_erp_send_reauth_start &&
        session->cb->get_erp_send_reauth_start(session->auth_ctx) &&
        !session->initiate_reauth_start_sent)
        return DECISION_REAUTH_START;
    // With no identity, or no request identifier yet, eapsrv_policy_next_method proposes Identity,
    // so there is still something to send. Otherwise the list is used up.
    if (!session->identity || session->currentId == -1) return DECISION_CONTINUE;
    return DECISION_FAILURE;
}

// Works in place on the session's copy of the list. With methods A, B, C and A already proposed,
// the index is 1; a Nak naming only C removes B, and C moves to index 1 to be proposed next. A Nak
// that names none of them empties the rest, and the next decision finds no method.
void eapsrv_policy_nak(EapServerSession* session, const uint8_t* nak_list, size_t length) {
    EapUser* user = session->user;
    if (!user || session->init_phase2) return;
    for (int i = session->user_eap_method_index; i < EAP_MAX_METHODS; ++i) {
        if (!method_at(user, i)) break;
        bool named = false;
        // The list holds one-byte IETF types, so an entry of another vendor cannot be named and is
        // dropped.
        if (user->methods[i].vendor == EAP_VENDOR_IETF)
            for (size_t j = 0; j < length && !named; ++j)
                named = nak_list[j] == user->methods[i].method;
        if (named) continue;
        // Not what the peer can do: the later methods move up.
        memmove(&user->methods[i], &user->methods[i + 1],
                sizeof(user->methods[0]) * size_t(EAP_MAX_METHODS - i - 1));
        // The move leaves a duplicate in the last slot; clearing it keeps the list ended. For i =
        // 7 the move covers 0 bytes and this alone removes the entry.
        user->methods[EAP_MAX_METHODS - 1].vendor = EAP_VENDOR_IETF;
        user->methods[EAP_MAX_METHODS - 1].method = EAP_TYPE_NONE;
        // Another entry now sits at i, so the loop must look at the same index again.
        --i;
    }
}
