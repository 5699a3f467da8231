/*
 * Decides whether an IPP request may act on an owned object, first by comparing addresses and user
 * names, then by the device password, and records a refusal in the request.
 */
#include "services/ipp/ipp_access.h"

#include "core/param_block.h"
#include "net/http/basic_auth.h"
#include "net/socket/sock_addr.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_request.h"

#include <cstring>

namespace {

// Null, empty and "anonymous" all count as no user; the comparison is case-sensitive.
bool real_user(const char* user) {
    return user && user[0] && strcmp(user, "anonymous") != 0;
}

bool password_given(IppRequest* request) {
    return password_set() && http_authenticated(request->io) != 0;
}

} // namespace

const char* ipp_requester_address(IppRequest* request) {
    const NetSocket* socket = request->stream.socket;
    return socket ? sock_ntop(&socket->remote.sa, WithPort::No) : "";
}

IppAccess ipp_access(IppRequest* request, const char* owner_user, const char* owner_origin) {
    // The test for an empty origin matters: a request without a connection has the address "",
    // which would otherwise equal an empty origin and pass as the owner.
    bool same_host = owner_origin && owner_origin[0] &&
                     strcmp(owner_origin, ipp_requester_address(request)) == 0;
    bool owner = same_host && (!real_user(owner_user) || strcmp(owner_user, request->user) == 0);
    if (owner || password_given(request)) return IppAccess::Allowed;
    return password_set() ? IppAccess::Unauthenticated : IppAccess::Forbidden;
}

int ipp_may_subscribe(IppRequest* request) {
    if (!password_set() || !param_block.access_control) return 1;
    return password_given(request) ? 1 : 0;
}

void ipp_access_refuse(IppRequest* request, IppAccess access) {
    request->ipp_status = access == IppAccess::Unauthenticated ? IPP_NOT_AUTHENTICATED
                                                               : IPP_FORBIDDEN;
    // Forbidden leaves the HTTP status alone, so that refusal is carried by ipp_status only.
    if (access == IppAccess::Unauthenticated) request->status = STATUS_UNAUTHORIZED;
}
