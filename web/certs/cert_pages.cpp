// The server certificate pages (declared in web/certs/cert_pages.h).
#include "web/certs/cert_pages.h"

#include "net/http/http_request.h"
#include "net/http/http_tables.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_generator.h"
#include "net/tls/cert_info.h"
#include "net/tls/cert_store.h"
#include "web/forms/form_fields.h"
#include "web/forms/multipart_form.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The same handler, get_config_certs, serves PAGE_CERT and PAGE_CERT_PROTECT, but a query or a
// POST is acted on only under PAGE_CERT_PROTECT.
enum Page : int {
    PAGE_ROOT_CERT = 27,
    PAGE_CERT = 96,
    PAGE_CERT_PROTECT = 97,
};

// What a view shows.
enum Flag : int {
    FORM = 0x1,
    // Besides showing the elapsed time, this bit makes get_config_certs ask page_header for a
    // refresh to PAGE_CERT.
    PROGRESS = 0x2,
    MESSAGE = 0x4,
    // Outranks PROGRESS and MESSAGE in message(), so a view with this bit prints refused_message
    // instead of its usual text.
    RED = 0x8,
    SUBJECT = 0x10,
    ISSUER = 0x20,
    VALIDITY = 0x40,
    KEY_AND_BUTTONS = 0x80,
    REQUEST_TEXT = 0x100,
    UPLOAD = 0x200, // the upload of the certificate signed for the pending request
};

// One row per situation of the certificate store. get_config_certs picks the row through
// VIEW_OF_STATE, then takes flags, or refused_flags when the submitted action could not be carried
// out in that situation.
struct View {
    const char* comment;
    int message;         // shown with MESSAGE
    int refused_message; // shown in red with RED
    int flags;
    // Where this equals flags, as in views 2, 4 and 5, a refused action simply shows the same view
    // again; those rows carry no RED and so need no refused_message.
    int refused_flags;
};
constexpr View VIEWS[6] = {
    {"00", 0, texts::INVALID_PARAMETERS, FORM, FORM | RED},
    {"10", texts::SELF_SIGNED_RUNNING, 353, PROGRESS | MESSAGE | SUBJECT | VALIDITY,
     RED | SUBJECT | VALIDITY},
    {"11", 347, 0, MESSAGE | SUBJECT | VALIDITY | KEY_AND_BUTTONS,
     MESSAGE | SUBJECT | VALIDITY | KEY_AND_BUTTONS},
    {"20", 348, 354, PROGRESS | MESSAGE | SUBJECT, RED | SUBJECT},
    {"21", 349, 0, MESSAGE | REQUEST_TEXT | SUBJECT | KEY_AND_BUTTONS | UPLOAD,
     MESSAGE | REQUEST_TEXT | SUBJECT | KEY_AND_BUTTONS | UPLOAD},
    {"22", 350, 0, MESSAGE | SUBJECT | ISSUER | VALIDITY | KEY_AND_BUTTONS,
     MESSAGE | SUBJECT | ISSUER | VALIDITY | KEY_AND_BUTTONS},
};
// Indexed by the sum from store_state, giving an index into VIEWS. For example 3 (no certificate,
// no request) gives view 0, the creation form; 7 = 1 + 2 + 4 gives view 1, and 11 = 1 + 2 + 8
// gives view 3, the two progress views. Sixteen entries cover every value of four bits.
constexpr int VIEW_OF_STATE[16] = {5, 4, 2, 0, 1, 0, 1, 1, 3, 3, 0, 3, 0, 0, 0, 0};

enum class Action { None, SelfSigned, Request, Pkcs12Form };

// The only state in which a new certificate or request may be started: 1 + 2, with no generation
// running.
constexpr int STATE_NOTHING = 3;
constexpr int STATE_SELF_SIGNED_READY = 7;
constexpr int STATE_REQUEST_READY = 11;
// Slots in the order the creation form shows them, which is not their numeric order.
constexpr int FORM_FIELDS[] = {0, 10, 1, 2, 3, 4, 5, 7};
constexpr int SAN_FIELD = 7;

// The store state: 1 without a device certificate, 2 without a request, 4 or 8 while a
// self-signed certificate or a request is generated; a CA-signed certificate alone is 0.
int store_state(bool issuer_test) {
    // Each call adds its own bit, so the sum names one combination: a certificate without a
    // request and without a generation gives 0 + 2 + 0 = 2.
    int state = cert_file_absent(CERT_INDEX_SERVER, 1) + cert_file_absent(CERT_INDEX_REQUEST, 2) +
                cert_gen_kind(4, 8);
    // States 0 and 2 differ in what is shown: 0 leads to the view with issuer rows, 2 to the
    // self-signed view. The test applies only to exactly 2, so a pending request or a running
    // generation leaves the sum as it is.
    if (issuer_test && state == 2 && cert_file_check(CERT_INDEX_SERVER, nullptr) == 1) state = 0;
    return state;
}

// The field slot of a form key, or -1.
int field_slot(const char* key) {
    // Slots with an empty key are skipped, otherwise a pair with an empty name would match the
    // first of them.
    for (int slot = 0; slot < CERT_SLOTS; ++slot)
        if (cert_field_key(slot)[0] && !strcmp(cert_field_key(slot), key)) return slot;
    return -1;
}

int field_maximum(int slot) {
    // Length bits of zero mean that the slot sets no limit of its own, and 256 applies. Both the
    // maxlength in the form and the check in apply_query come from here, so they use the same
    // number.
    int maximum = cert_field_flags(slot) & CERT_FIELD_LENGTH_MASK;
    return maximum ? maximum : 256;
}

// What apply_query or apply_upload found out, kept apart from the store state so that
// get_config_certs can choose the view after the changes are made.
struct Request {
    Action action = Action::None;
    bool invalid = false;        // a value out of its bounds: the form comes again
    bool refused_upload = false; // an uploaded certificate that does not fit the key
    // Set by the Back button: the certificates menu is returned instead of a certificate view.
    bool menu = false;
};

// The pairs of a GET query of config/cert_protect.html.
void apply_query(WebRequest& request, Request& outcome, int& state) {
    // Can be null, so each use below tests it. Without it the key length is still checked, but
    // field values are ignored, and get_config_certs later falls back to the refused form.
    CertWork* work = cert_work_create();
    form_pairs_apply(request, [&](char* name, char* value) {
        if (!strcmp(name, "rsaKeyLen")) {
            int bits = atoi(value);
            // OpenSSL refuses server keys below 2048 bits: HTTPS would stop working.
            if (bits != 2048 && bits != 4096)
                outcome.invalid = true;
            else if (work)
                work->key_bits = bits;
        } else if (!strcmp(name, "sub_cert")) {
            outcome.action = Action::SelfSigned;
        } else if (!strcmp(name, "sub_req")) {
            outcome.action = Action::Request;
        } else if (!strcmp(name, "pkcs12_req")) {
            outcome.action = Action::Pkcs12Form;
        } else if (!strcmp(name, "delete_cert")) {
            // Certificate, request and key go together, so no request or certificate is left
            // without its key. The caller's state is recomputed at once, because the view is
            // chosen from it.
            cert_file_delete(CERT_INDEX_SERVER, nullptr);
            cert_file_delete(CERT_INDEX_REQUEST, nullptr);
            cert_file_delete(CERT_INDEX_KEY, nullptr);
            state = store_state(false);
        } else if (!strcmp(name, "get_config_certs")) {
            outcome.menu = true;
            return false;
        } else if (int slot = field_slot(name); work && slot >= 0) {
            // An overlong value is not stored, but the loop goes on, so the other fields keep what
            // was typed when the form comes again.
            if (int(strlen(value)) > field_maximum(slot))
                outcome.invalid = true;
            else
                cert_field_set(work, slot, value, -1, 0, nullptr, false);
        }
        return true;
    });
}

// A multipart POST: a PKCS#12 import, or a signed certificate: one for the pending
// request's key makes that key the device's, one for the device key replaces the
// certificate, any other is refused and changes nothing.
void apply_upload(WebRequest& request, Request& outcome) {
    // Shared by the four text fields, whose contents nothing here reads; they are listed only for
    // the parser.
    char unused[10] = {};
    const MultipartField fields[] = {
        {"not used", MultipartKind::Text, unused},   {"ttt", MultipartKind::Text, unused},
        {"cert_file", MultipartKind::Certificate},   {"sub_load", MultipartKind::Text, unused},
        {"sub_caload", MultipartKind::Text, unused}, {"pkcs12_req", MultipartKind::Pkcs12},
    };
    CertWork* certificate = nullptr;
    // Must come before the body is read: an HTTP client that sent an Expect header may hold the
    // body back until it gets this answer.
    http_continue(&request);
    // The count must match the number of entries in fields. The certificate pointer stays null
    // when no certificate part was delivered, and then nothing is installed or refused.
    multipart_form_read(request, 6, fields, &certificate);
    if (certificate && cert_install_signed(certificate) == CERT_INSTALL_REFUSED)
        outcome.refused_upload = true;
    cert_work_free();
}

// Prints at most one of the three messages, in the order RED, PROGRESS, MESSAGE. View 1 carries
// both PROGRESS and MESSAGE, so its text appears once, with the elapsed time filled in.
void message(const WebRequest& request, PageWriter& out, const View& view, int flags) {
    if (flags & RED) {
        out.format("<font color=red>%s</font>\n", page_text(request, view.refused_message));
    } else if (flags & PROGRESS) {
        out.raw("<B>");
        char seconds[16];
        snprintf(seconds, sizeof seconds, "%d", cert_gen_elapsed(5));
        text_with_value(out, page_text(request, view.message), seconds);
        out.raw("</B><BR>\n");
    } else if (flags & MESSAGE) {
        out.format("<B>%s</B><BR>\n", page_text(request, view.message));
    }
    if (flags & REQUEST_TEXT) out.format("%s<BR>\n", page_text(request, texts::COPY_AND_PASTE));
}

void form_input(PageWriter& out, int slot, const char* shown) {
    int maximum = field_maximum(slot);
    out.format("      <tr>\n        <td>%s</td>\n        <td><input name=\"%s\" value=\"",
               cert_field_label(slot), cert_field_key(slot));
    // Written with attr rather than format because the text lands inside a quoted HTML attribute
    // and may be whatever the client typed earlier.
    out.attr(shown);
    out.format("\" size=\"%d\" maxlength=\"%d\">%s</td>\n      </tr>\n", maximum < 3 ? 2 : 38,
               maximum, (cert_field_flags(slot) & CERT_FIELD_REQUIRED) ? "&nbsp;*" : "");
}

// Year, month and day must occupy three consecutive slots starting at first_slot, since the input
// names are taken from first_slot, first_slot + 1 and first_slot + 2.
void date_row(PageWriter& out, int label_slot, int first_slot, int year, int month, int day,
              const char* format) {
    out.format("<tr>\n<td>%s</td><td><input name=\"%s\" value=\" %d \" size=\"4\">",
               cert_field_label(label_slot), cert_field_key(first_slot), year);
    out.format("  - <input name=\"%s\" value=\" %d \" size=\"2\">", cert_field_key(first_slot + 1),
               month);
    out.format("  - <input name=\"%s\" value=\" %d \" size=\"2\"> %s </td></tr>\n",
               cert_field_key(first_slot + 2), day, format);
}

void creation_form(const WebRequest& request, PageWriter& out) {
    out.format("<FORM ACTION=\"/config/cert_protect_%s.html\" METHOD=GET>\n%s"
               "<tr><td width=\"30%%\"></td><td></td></tr>\n",
               request.language, HTML_TABLE_OPEN);
    // An empty SAN field offers the names of the device itself: its host name and address.
    std::string device_names = cert_default_alt_names();
    for (int slot : FORM_FIELDS) {
        // Gives back what was entered before, so a refused form returns filled in. A null value is
        // shown as an empty input.
        const char* value = cert_field_value(slot);
        if (slot == SAN_FIELD && (!value || !value[0])) value = device_names.c_str();
        form_input(out, slot, value ? value : "");
    }
    time_t now = time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    const char* format = page_text(request, texts::DATE_FORMAT);
    // struct tm counts years from 1900 and months from 0: tm_year 125 and tm_mon 0 give 2025 and
    // 1. The end row adds 1902, proposing the same day two years later, here 2027.
    date_row(out, 17, CERT_START_YEAR, today.tm_year + 1900, today.tm_mon + 1, today.tm_mday,
             format);
    date_row(out, 18, CERT_END_YEAR, today.tm_year + 1902, today.tm_mon + 1, today.tm_mday, format);
    // Only key lengths that the TLS layer accepts are offered.
    int bits = cert_key_bits();
    // If the current length is neither value, no option is marked and a browser preselects the
    // first, 2048. The two values must stay in step with the check in apply_query.
    out.format("<tr><td> %s <TD><SELECT NAME=\"%s\" SIZE=1>  \n"
               "<OPTION VALUE=\"2048\" %s> 2048 &nbsp;(%s)\n"
               "<OPTION VALUE=\"4096\" %s> 4096 &nbsp;(%s)\n</SELECT></td></tr>\n",
               page_text(request, texts::KEY_LENGTH), "rsaKeyLen", bits == 2048 ? "SELECTED" : "",
               page_text(request, texts::DEFAULT), bits == 4096 ? "SELECTED" : "",
               page_text(request, texts::SLOW));
    out.format("%s<HR>\n%s", HTML_TABLE_END, HTML_TABLE_OPEN);
    // All three submit buttons belong to one form; the browser sends only the name of the one
    // pressed, and apply_query derives the action from that name.
    out.format("<tr>\n<td width=\"30\"><br>\n</td>\n<td width=\"220\"><br>\n</td>\n<td><br>\n"
               "</td>\n<td><br>\n</td>\n</tr>\n<tr>\n<td><br>\n</td>\n"
               "<td><input type=\"submit\" name=\"%s\" value=\"%s\"></td>\n"
               "<td><input type=\"submit\" name=\"%s\" value=\"%s\"></td>\n"
               "<td><input type=\"submit\" name=\"%s\" value=\"%s\"></td>\n"
               "<td><input type=\"reset\" value=\"%s\"></td>\n</tr>\n",
               "sub_cert", page_text(request, texts::CREATE_SELF_SIGNED), "sub_req",
               page_text(request, texts::CREATE_REQUEST), "pkcs12_req",
               page_text(request, texts::LOAD_PKCS12), page_text(request, texts::CANCEL));
    out.format("%s</form>\n", HTML_TABLE_END);
}

// Expects the caller to have opened the table, and closes it itself before the buttons.
void details(const WebRequest& request, PageWriter& out, int view, int flags, int bits) {
    static constexpr int SUBJECT_FIELDS[] = {0, 10, 1, 2, 3, 4, 5, 7, 8, 9, -1};
    static constexpr int ISSUER_FIELDS[] = {22, 30, 23, 24, 25, 26, 27, -1};
    if (flags & SUBJECT) cert_subject_rows(request, out, SUBJECT_FIELDS, 1, 0);
    if (flags & ISSUER) {
        // The issuer's fields under the subject's labels: 22-27 as 0-5, 30 as 8.
        cert_subject_rows(request, out, ISSUER_FIELDS, 0, -CERT_ISSUER_OFFSET);
    }
    if (flags & KEY_AND_BUTTONS) cert_key_length_row(request, out, bits);
    // Chosen by view number, not by the VALIDITY bit: 1, 2 and 5 are the views that carry it.
    // Changing the bit in VIEWS does not change these rows.
    if (view == 1 || view == 2 || view == 5) cert_validity_rows(request, out);
    out.format("%s<HR>\n", HTML_TABLE_END);
    if (flags & KEY_AND_BUTTONS) {
        out.format("<FORM ACTION=\"/config/cert_protect_%s.html\" METHOD=GET>\n", request.language);
        out.format("<input type=submit name=\"%s\" value=\"%s\">", "delete_cert",
                   page_text(request, texts::DELETE_CERTIFICATE));
        out.format("<input type=submit name=\"%s\" value=\"%s\">", "get_config_certs",
                   page_text(request, texts::BACK));
        out.raw("</form>\n");
    }
}

// The upload of the certificate a CA signed for the pending request; after a refused one,
// the reason in red first.
void signed_certificate_form(const WebRequest& request, PageWriter& out, bool refused) {
    if (refused) out.format("<font color=red>%s</font><br>\n", page_text(request, texts::NO_MATCH));
    out.format("<form action=\"/config/cert_protect_%s.html\" enctype=\"%s\"\n method=\"post\">\n",
               request.language, "multipart/form-data");
    // The name cert_file must match the entry in apply_upload, or the uploaded file is not
    // recognised as a certificate.
    file_upload_rows(request, out, cert_field_label(19), "cert_file", "sub_load",
                     page_text(request, texts::LOAD_CERTIFICATE));
    out.raw("</form>\n");
}

void pkcs12_form(const WebRequest& request, PageWriter& out) {
    out.format("<form action=\"/config/cert_protect_%s.html\" enctype=\"%s\"\n method=\"post\">\n",
               request.language, "multipart/form-data");
    out.raw(HTML_TABLE_OPEN);
    // The name pkcs12_req has two roles: in a GET query it only asks for this form, while in the
    // POST apply_upload reads it as the PKCS#12 part.
    pkcs12_upload_rows(request, out, cert_field_label(19), "pkcs12_req", "pkcs12_req",
                       page_text(request, texts::LOAD_PKCS12_BUTTON));
    out.raw("</form>\n");
}

} // namespace

// Returns the length of the page written. Besides being a page of its own, it is the answer to the
// Back button in get_config_certs.
int certs_menu_page(WebRequest& request) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    html_title_block(out, request, page_text(request, texts::CONFIGURATION),
                     page_text(request, texts::CERTIFICATES), request.local_address, nullptr);
    out.format("<FORM ACTION=\"/cgibin/configure_%s\" METHOD=GET>\n%s", request.language,
               HTML_TABLE_OPEN);
    out.raw("<TR><TH WIDTH=200></TH></TR>\n<TR><TD>");
    nav_link(request, out, PAGE_CERT, page_text(request, texts::SERVER_CERTIFICATE), false,
             request.language);
    out.raw("</TD></TR>\n<TR><TD>");
    nav_link(request, out, PAGE_ROOT_CERT, page_text(request, texts::CA_CERTIFICATES), false,
             request.language);
    out.format("</TD></TR>\n%s<hr></FORM>\n", HTML_TABLE_END);
    page_footer(out);
    return int(out.length());
}

// Works in a fixed order: read the store state, apply the submitted action, load what the view
// needs, choose view and flags, then write the page. Choosing later than applying is what lets the
// page show the result of its own request.
int get_config_certs(WebRequest& request) {
    cert_fields_init();
    int state = store_state(true);
    Request outcome;
    // A POST or a non-empty query counts as an action. The plain page PAGE_CERT ignores both and
    // only shows the state.
    bool acts = request.page_index == PAGE_CERT_PROTECT &&
                (request.method == HTTP_POST || (request.query && request.query[0]));
    // Stands before both apply functions, since a GET query can change the store just as a POST
    // can.
    if (acts && cross_site_request(request)) return http_403(request, "Cross-site request refused");
    if (acts && request.method == HTTP_POST) {
        apply_upload(request, outcome);
        // Whatever the body held, the view follows the store as it now is.
        state = store_state(true);
    } else if (acts) {
        apply_query(request, outcome, state);
        if (outcome.menu) {
            // This return skips the cleanup at the end, so the work made by apply_query is freed
            // here.
            cert_work_free();
            return certs_menu_page(request);
        }
    }

    // States 0, 1 and 2 are exactly those whose views show the key length, so -1 never reaches
    // that row. State 1 has only a request, hence the different first argument.
    int bits = -1;
    if (state == 0 || state == 2) bits = cert_info_load(false, false, nullptr);
    if (state == 1) bits = cert_info_load(true, false, nullptr);

    bool creating = outcome.action == Action::SelfSigned || outcome.action == Action::Request;
    int view = VIEW_OF_STATE[state];
    int flags = VIEWS[view].flags;
    if (creating && state == STATE_NOTHING) {
        bool request_mode = outcome.action == Action::Request;
        CertWork* work = cert_work();
        if (work && !outcome.invalid && cert_request_validate(work, request_mode)) {
            // The state is advanced by hand so that this answer already shows progress: 3 becomes
            // 11 (view 3) for a request or 7 (view 1) for a self-signed certificate.
            state = request_mode ? STATE_REQUEST_READY : STATE_SELF_SIGNED_READY;
            view = VIEW_OF_STATE[state];
            flags = VIEWS[view].flags;
        } else {
            flags = VIEWS[0].refused_flags;
        }
    } else if (creating || outcome.refused_upload) {
        // Reached when something already exists or is being generated. A create button pressed in
        // state 8, for example, shows view 3 with message 354 in red and without PROGRESS, so
        // without refresh.
        flags = VIEWS[view].refused_flags;
    } else if (outcome.invalid && view == 0) {
        flags = VIEWS[0].refused_flags;
    }
    // Clearing the flags suppresses message, creation form and details, leaving only the PKCS#12
    // form below the title.
    if (outcome.action == Action::Pkcs12Form) flags = 0;

    PageWriter out(request);
    // The refresh goes to PAGE_CERT, not back to the submitted address, so reloading during
    // generation does not repeat the action.
    page_header(request, out, (flags & PROGRESS) ? PAGE_CERT : NO_REFRESH, VIEWS[view].comment,
                false);
    html_title_block(out, request, page_text(request, texts::CONFIGURATION),
                     page_text(request, texts::CERTIFICATES), request.local_address, nullptr);
    message(request, out, VIEWS[view], flags);
    if (flags & REQUEST_TEXT) {
        out.raw(HTML_TABLE_OPEN);
        if (cert_request_load()) {
            out.raw("<tr>\n<td colspan=2>\n<br>\n<pre style=\"background-color: #ade1f9;\">\n");
            out.text(cert_text_buffer());
            out.raw("\n</pre>\n</td>\n</tr>\n");
        }
    }
    if (flags & FORM) {
        creation_form(request, out);
    } else if (flags & (SUBJECT | ISSUER | VALIDITY | KEY_AND_BUTTONS)) {
        // With REQUEST_TEXT the table was opened above for the request text and is still open;
        // opening it again would nest a second one that details does not close.
        if (!(flags & REQUEST_TEXT)) out.raw(HTML_TABLE_OPEN);
        details(request, out, view, flags, bits);
    }
    if (flags & UPLOAD) signed_certificate_form(request, out, outcome.refused_upload);
    // A refused certificate in a view without the upload form still says why.
    if (outcome.refused_upload && !(flags & UPLOAD))
        out.format("<font color=red>%s</font><br>\n", page_text(request, texts::NO_MATCH));
    if (outcome.action == Action::Pkcs12Form) pkcs12_form(request, out);
    page_footer(out);
    // In these four states a generation is running or was just accepted, and the work outlives the
    // page. Freeing it in 7 or 11 would discard the values validated above; in the other states
    // nothing further needs them.
    if (state != 6 && state != STATE_SELF_SIGNED_READY && state != 9 &&
        state != STATE_REQUEST_READY)
        cert_work_free();
    return int(out.length());
}
