// The EAP server's files share these: the decision and method-proposal policy, the user
// record's release and the current method's reset.
#pragma once

#include "wifi/ap/eap_server/eap_server.h"

// SELECT_ACTION's decision.
EapServerDecision eapsrv_policy_decision(EapServerSession* session);
// The next method to propose: its type, with its vendor; EAP_TYPE_NONE when none is left.
uint32_t eapsrv_policy_next_method(EapServerSession* session, int* vendor);
// Drops the user's remaining methods that a Nak's list does not name.
void eapsrv_policy_nak(EapServerSession* session, const uint8_t* nak_list, size_t length);
// Frees the user record (its password wiped).
void eapsrv_user_free(EapUser* user);
// The message to the log callback, when one is given.
void eapsrv_log(EapServerSession* session, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Resets the current method (its private data released by the method) and forgets it.
void eapsrv_reset_method(EapServerSession* session);
