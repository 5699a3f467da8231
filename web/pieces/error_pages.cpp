/*
 * Builds HTTP answers as one run of text: status line, header fields, an empty line, then any
 * body. The functions don't depend on each other; a caller picks one, and it opens its own writer
 * on the request and returns the writer's length. The error pages close through the shared page
 * footer, except the 401 answer, which writes its own end.
 */
#include "web/pieces/error_pages.h"

#include "core/param_block.h"
#include "net/http/basic_auth.h"
#include "web/pieces/page_skeleton.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstddef>

namespace {

constexpr const char* BACKGROUND = "#F1F1F1";
// Ends with the empty line that closes the HTTP header, so it has to follow the status line
// directly, and whatever comes after it is body.
constexpr const char* HEAD = "Content-type: text/html\r\nPragma: no-cache\r\n\r\n";
constexpr size_t REALM_SIZE = 160;

} // namespace

int http_400(WebRequest& request) {
    PageWriter out(request);
    out.format("HTTP/1.0 400 Bad Request\r\n%s<HTML><HEAD><TITLE>400 Bad Request</TITLE></HEAD>"
               "<BODY BGCOLOR=\"%s\">\n<H1>400 Bad Request</H1>\n",
               HEAD, BACKGROUND);
    page_footer(out);
    return int(out.length());
}

int http_403(WebRequest& request, const char* message) {
    PageWriter out(request);
    out.format("HTTP/1.1 403 Forbidden\r\n%s<HTML> 403 Forbidden <HEAD>\r\n<TITLE> Forbidden "
               "</TITLE></HEAD> <BODY BGCOLOR=\"%s\">\r\n<H1>",
               HEAD, BACKGROUND);
    // A null message becomes an empty string, which leaves an empty heading.
    out.text(message ? message : "");
    out.raw("</H1>\r\n");
    page_footer(out);
    return int(out.length());
}

int http_404(WebRequest& request) {
    PageWriter out(request);
    const char* title = page_text(request, 372);
    out.format("HTTP/1.0 404 Not found\r\n%s<HTML><HEAD><TITLE>404 %s</TITLE></HEAD>"
               "<BODY BGCOLOR=\"%s\">\n<H1>404 %s</H1>\n",
               HEAD, title, BACKGROUND, title);
    // The slash is written here, in front of the page name, so the name appears as a path.
    out.raw("/");
    out.text(request.page_name);
    out.format(" %s\n", page_text(request, 373));
    page_footer(out);
    return int(out.length());
}

int http_405(WebRequest& request) {
    PageWriter out(request);
    out.format("HTTP/1.0 405 Method Not Allowed\r\n%s<HTML><HEAD><TITLE>405 Method Not Allowed"
               "</TITLE></HEAD><BODY BGCOLOR=\"%s\">\n<H1>405 Method Not Allowed</H1>\n",
               HEAD, BACKGROUND);
    page_footer(out);
    return int(out.length());
}

int http_unauthorized(WebRequest& request) {
    PageWriter out(request);
    char realm[REALM_SIZE];
    basic_realm(realm, sizeof realm);
    const char* title = page_text(request, 16);
    // HEAD can't be used here: its empty line would end the header before WWW-Authenticate, and
    // the browser would not ask for credentials.
    out.format("HTTP/1.0 401 Unauthorized\r\nContent-type: text/html\r\nPragma: no-cache\r\n"
               "WWW-Authenticate: Basic realm=\"%s\"\r\n\r\n<HTML><HEAD><TITLE>401 %s</TITLE>"
               "</HEAD><BODY BGCOLOR=\"%s\">\n<H1>401 %s</H1>\n</body></html>\r\n\r\n",
               realm, title, BACKGROUND, title);
    return int(out.length());
}

int text_plain_header(WebRequest& request) {
    PageWriter out(request);
    out.raw("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    return int(out.length());
}
