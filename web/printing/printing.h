// The two ways the web server hands a connection to a printer: printing a request's body
// (POST to printer/lp1 .. printer/lp8) and the pass-through of any path holding
// "peripheral" to the printer's own web server behind its port's web channel.
#pragma once

class WebRequest;

// printer/lp1 .. printer/lp8 (page index 140 + logical printer): a POST body printed as a
// job of that logical printer, answered "200 OK" before the data and followed by the
// printer's back channel. Refusals are a bare status line: 405 for another method, 403 for
// a sender outside the access list or a chunked body, 503 when the printer is busy or no
// job record is free. The answer has been sent: 0.
int http_print_job(WebRequest& request);

// Called by the page resolver with the method and the path: relays the request to the web
// channel of the printer port the path names ("peripheral1" .. "peripheral8", else the
// first port) and the printer's answer back, one relay at a time. With the device password
// and access control on, a request without the right Basic credentials gets the 401 answer
// alone. When it has answered (or relayed), the request's stream is marked ended; a port
// without a web channel, or a channel that does not open, leaves the request to the 404
// page.
void peripheral_passthrough(WebRequest* request, int method, const char* path);

// The connection manager's callback of both ends of a running relay (record: its relay
// record): moves what is readable on one end to the other, keeping what the other end
// did not take for its next turn; the end of either side ends the relay.
void passthrough_relay_cb(int fd, int readable, void* record);
