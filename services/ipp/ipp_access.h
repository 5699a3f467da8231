// Who may change what the IPP server keeps for its clients: a job or a subscription whose
// owner is a real user name belongs to that name at the address it came from; one without
// (a raw or LPD job without a user, "anonymous") to the address it came from alone; a request
// that carries the device password (HTTP Basic) may act on any. The requesting user name is
// the client's own word, so it never suffices by itself.
#pragma once

class IppRequest;

enum class IppAccess {
    Allowed,
    Forbidden,       // 0x0401: not the owner, and no password could change that
    Unauthenticated, // not the owner: the device password would allow it (HTTP 401)
};

// The requester's address as text ("" without a connection).
const char* ipp_requester_address(IppRequest* request);

// Whether the request may act on what the user at the origin address owns. The password is
// checked (through the password guard) only when the requester is not the owner.
IppAccess ipp_access(IppRequest* request, const char* owner_user, const char* owner_origin);

// 1 when the request may create subscriptions: always, unless the device is under access
// control with a password, and then only with the password.
int ipp_may_subscribe(IppRequest* request);

// Answers the request as refused by the access rule: 0x0401, or HTTP 401 with a Basic
// challenge so that the client can send the password.
void ipp_access_refuse(IppRequest* request, IppAccess access);
