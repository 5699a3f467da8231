// The IPP server: IPP/1.0 and IPP/1.1 for the eight printers "ipp/lp1" to "ipp/lp8", on
// TCP port 631 (service "ippd", one request per connection) and through the web server
// (ipp_over_http.h). It prints, validates and cancels jobs, reports jobs and printers, and
// keeps event subscriptions whose notifications go out by mail.
#pragma once

#include <cstdint>

class IppRequest;

// Start-up, once the IPv4 address is set (right after the web server's): the keyword
// table, the supported operations, the notifier, the printer URIs.
void ipp_init();

// Body of an "ippd" connection task (argument: the accepted socket object, which the task
// owns and frees). Serves one request and ends its task.
void ipp_connection_task(intptr_t socket, intptr_t);

// Reads the request and carries out its operation; the answer is left to ipp_answer_send
// (a Print-Job sends it itself once the document is read).
void ipp_dispatch(IppRequest* request);

// Sends the answer once: the IPP body for HTTP status 200, the home-page pointer for any
// method but POST and OPTIONS, else "404 Not Found"; then the answer counts as sent.
void ipp_answer_send(IppRequest* request);
