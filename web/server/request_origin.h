// Where a request was sent from, for the actions that change the device: the web server
// answers 403 to a request that a page of another site made the browser send (a restart,
// a factory reset or a changed setting that the user never asked for).
#pragma once

class WebRequest;

// 1 when the request's Origin header (else its Referer) names another host than the one
// the request was sent to: the host of its Host header, else the connection's local
// address. An Origin "null" and a header without a host count as another host. 0 when the
// hosts are the same (letter case and ports aside), and for a request with neither header.
int cross_site_request(const WebRequest& request);
