// The web server: the connection tasks of the services "httpd" (plain) and "httpsd" (TLS),
// each serving exactly one request and closing, the access check of each page against the
// device password, and the dispatch of a page index to its generator.
#pragma once

#include "net/socket/net_socket.h"

#include <cstdint>

class WebRequest;

// Ticks a connection may stay silent while its request is read before it is given up.
constexpr int32_t HTTP_REQUEST_TICKS = 3000;
// Ticks from a connection's start by which its whole request head must have come, however
// it trickles in (a TLS handshake counts, within its own limit); a connection that has not
// sent it by then is closed without an answer.
constexpr int32_t HTTP_HEAD_TICKS = 3000;

// Task bodies of the services: serve one connection on the accepted socket object (which
// they own, close and free), then run a certificate generation a page has left pending,
// then end the task.
void httpd(intptr_t socket, intptr_t);
void httpsd(intptr_t socket, intptr_t);

// Serves one connection (after the TLS handshake when asked), closes it, and then carries
// out the restart or factory reset a page asked for, 11 ticks after the answer has left.
enum class Tls { No, Yes };
void http_connection(NetSocket* socket, Tls tls);

// Serves one request: parse, access check, page, answer. Returns 0 (one request per
// connection); nothing is answered when the peer closes before a request or the stream
// ended while it was read.
int http_request_serve(WebRequest* request);

// 1 when the request may see a page of the level: level 2 needs the credentials whenever a
// password is set; level 1 only while access control is on as well.
int page_access_allowed(WebRequest& request, int level);

// Writes the answer of a page index into the request's page area: the bytes written, or 0
// when the page answered on the connection itself. Pages without a generator answer 404;
// HTTPS-only pages answer 403 over a plain connection.
int page_dispatch(WebRequest* request, int index);

// Web start-up, called once by the network start-up: the tables, and the CA store brought
// into its current layout (relink_root_certificate).
void http_init();
