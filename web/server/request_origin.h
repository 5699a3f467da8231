// Where a request was sent from, for the actions that change the device: the web server
// answers 403 to a request that a page of another site made the browser send (a restart,
// a factory reset or a changed setting that the user never asked for).
#pragma once

class WebRequest;

// 1 when a page of another site made the browser send the request: it carries
// "Sec-Fetch-Site: cross-site", or its Origin header (else its Referer) names a host that is
// none of the device's own names: its IPv4 address, the connection's local address, sys_name
// (alone and with dns_domain), and its mDNS host names under ".local". The Host header does
// not count (a rebound name sends the same foreign name in both). An Origin "null" and a
// header without a host count as another host. 0 for a request with none of these headers
// (scripts and command-line clients), or whose source is one of the device's names (letter
// case, ports and an IPv6 zone aside).
int cross_site_request(const WebRequest& request);
