// What the web server asks of the IPP server: the requests for "ipp/lp1" to "ipp/lp8" on
// its HTTP and HTTPS ports.
#pragma once

class HttpRequest;

// Serves one IPP request that the web server has read up to the end of its headers; the
// answer goes out on the web request's connection, which stays the web server's.
void ipp_over_http(HttpRequest* web_request);
