#include "web/forms/configure.h"

#include "net/http/http_body.h"
#include "web/forms/form_fields.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/httpd.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <cstring>

namespace {

constexpr int TEXT_INVALID_PARAMETERS = 352;
constexpr int TEXT_INVALID_PASSWORD = 371;

// A form sent with POST: its urlencoded body takes the place of the query, bounded as the
// query is. False for a body that is no urlencoded form.
bool read_form_body(WebRequest& request) {
    if (request.content_type == KEYWORD_MULTIPART) return false;
    char text[WEB_QUERY_SIZE - 1 + QUERY_LOOKAHEAD + 1];
    int length = http_body_read(&request, text, int(sizeof text) - 1);
    text[length] = '\0';
    web_request_set_query(&request, text, strlen(text));
    return true;
}

int message_page(WebRequest& request, int refresh, int text, const std::string& refused) {
    PageWriter out(request);
    page_header(request, out, refresh, nullptr, false);
    refused_fields_notice(request, out, refused.c_str());
    out.format("<H1>%s</H1>\n", page_text(request, text));
    page_footer(out);
    return int(out.length());
}

} // namespace

void refused_fields_notice(const WebRequest& request, PageWriter& out, const char* names) {
    if (!names || !*names) return;
    out.format("<H3>%s:</H3>\n<P>", page_text(request, TEXT_INVALID_PARAMETERS));
    out.text(names);
    out.raw("</P>\n");
}

int configure_submit(WebRequest& request) {
    if (cross_site_request(request)) return http_403(request, "Cross-site request refused");
    if (request.method == HTTP_POST && !read_form_body(request)) return http_400(request);
    char* text = request.query;
    if (!text || (!text[0] && !request.query_cut[0]))
        return message_page(request, NO_REFRESH, TEXT_INVALID_PASSWORD, "");

    FormFields form(request);
    // The field the query area's limit cut is not stored: a piece of a value would be.
    if (request.query_cut_inside) {
        char* last = strrchr(text, '&');
        *(last ? last : text) = '\0';
    }
    if (request.query_cut[0]) form.refuse(request.query_cut);

    request.action = ACTION_RESTART;
    int page = NO_REFRESH;
    int next = NO_REFRESH;
    while (*text) {
        char* name;
        char* value;
        int consumed = form_field_apply(form, text, &name, &value);
        if (!strcmp(name, "page")) {
            if (int number = page_number_html(value); number > 0) page = number;
        } else if (!strcmp(name, "next")) {
            if (int number = page_number_html(value); number > 0) next = number;
        } else if (!strcmp(name, "S_K_P")) {
            request.action = ACTION_NONE;
        } else if (!strcmp(name, "S_S_P")) {
            request.action = ACTION_NONE;
            page = next;
        }
        text += consumed;
    }

    if (request.action == ACTION_RESTART)
        return message_page(request, page, texts::RESTARTING, form.refused());
    // The page is shown as if it had been asked for, with the refused fields named on it.
    request.query[0] = '\0';
    request.page_index = page;
    request.refused_fields = form.refused().empty() ? nullptr : form.refused().c_str();
    int length = page_dispatch(&request, page);
    request.refused_fields = nullptr;
    return length;
}
