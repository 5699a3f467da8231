// The error answers of the web server (400, 401, 403, 404, 405) and the plain-text header.
// Each writes the whole answer into the request's page area and returns its length.
#pragma once

class WebRequest;

int http_400(WebRequest& request);
// The message is shown as the heading (escaped); nullptr for none.
int http_403(WebRequest& request, const char* message);
// Names the requested page (escaped) as not found on this server.
int http_404(WebRequest& request);
int http_405(WebRequest& request);

// The 401 answer, asking for Basic credentials with the device name as realm.
int http_unauthorized(WebRequest& request);

// "HTTP/1.0 200 OK" with the text/plain content type and the empty line.
int text_plain_header(WebRequest& request);
