// The web server's request: the HTTP request record with the page resolver, the response
// buffer (page text and query), the language of the answer and the addresses the pages
// show.
#pragma once

#include "net/http/http_request.h"

#include <cstddef>

// The response buffer: page text first, the query in its last part.
constexpr size_t WEB_PAGE_SIZE = 49152;
constexpr size_t WEB_QUERY_SIZE = 1536;
constexpr size_t WEB_RESPONSE_SIZE = WEB_PAGE_SIZE + WEB_QUERY_SIZE;

// A query text may be read this much beyond the query area, so that the field its limit
// cuts can be named.
constexpr size_t QUERY_LOOKAHEAD = 64;

constexpr int LANGUAGE_CODE_SIZE = 8;
constexpr int OWN_ADDRESS_SIZE = 32;
constexpr int LOCAL_ADDRESS_SIZE = 46;

class WebRequest final : public HttpRequest {
public:
    // web_request_init: the response buffer is allocated here; when that fails it stays
    // nullptr and the request is not served.
    WebRequest();
    // web_request_destroy: frees the buffer; the stream is destroyed with the record.
    ~WebRequest() override;

    // The page resolver (page_resolve, web/server/page_table.h).
    int resolve_target(int method, const char* path) override;
    // For page index 1, which no name resolves to: nothing.
    void serve_raw() {}

    char* response = nullptr;
    char* query = nullptr; // the text after '?' in the target, not URL-decoded
    char language[LANGUAGE_CODE_SIZE] = "en";
    int language_column = 0;                     // of the text table; follows language
    char own_address[OWN_ADDRESS_SIZE] = {};     // ip_addr as "%d.%d.%d.%d"
    char local_address[LOCAL_ADDRESS_SIZE] = {}; // the connection's local address
    bool language_suffix = false;                // the target named a language
    // The name of the field that the query area's limit cut ("" when the query fitted),
    // and whether a piece of that field ends the query area (else the cut fell between
    // two fields and the area holds whole fields only).
    char query_cut[QUERY_LOOKAHEAD] = {};
    bool query_cut_inside = false;
    // The fields a form applier refused, named for the page it shows (outside text);
    // nullptr when none was.
    const char* refused_fields = nullptr;
};

// Gets the request ready for the next request on its stream: body defaults, language "en",
// no page name, page index 156, no after-response action, the output start and an empty
// query in the response buffer, and the own and local address texts.
void http_request_reset(WebRequest* request);

// Puts a query (or a form's urlencoded body) into the query area: the first 1,535
// characters of the text's length characters. When the text is longer, the field the limit
// cuts is named in query_cut (text may run up to QUERY_LOOKAHEAD characters further, so
// that its name is whole).
void web_request_set_query(WebRequest* request, const char* text, size_t length);

// Sets the request's language from a code: one of the ten languages of the text table, else
// the current UI language.
void web_request_set_language(WebRequest* request, const char* code);

// The text of id in the request's language (English where that language has none;
// "idOverrun" outside the table). The device-wide UI language is not touched.
const char* page_text(const WebRequest& request, int id);
