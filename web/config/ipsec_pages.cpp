// The IPsec configuration pages (declared in web/config/config_pages.h): IPsec on or off,
// the rules with their address, service, SA and IKE templates, and the uploaded files. All
// of them are served over HTTPS only (the page table says so).
#include "web/config/config_pages.h"

#include "core/param_block.h"
#include "web/config/config_form.h"
#include "web/forms/form_fields.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Page numbers as they appear in request.page_index. template_selector adds a template number to a
// base and family_number subtracts the base again, so services template 2 is page 47. The three
// families adjoin: a fifth services template would land on 50, the SA base.
enum IpsecPage : int {
    PAGE_IPSEC = 42,
    PAGE_RULES = 43,
    PAGE_ADDRESSES = 44,
    PAGE_SERVICES = 45, // the base; 46-49 are templates 1-4
    PAGE_SA = 50,       // 51-54
    PAGE_IKE = 55,      // 56-59
    PAGE_FILES = 60,
};

// The longest key pieces used here, ipsec_key_exchange, one digit and _encryption_algo_ph1, come
// to 39 characters, or 40 bytes with the terminator. Check this size when adding a longer suffix.
constexpr int IPSEC_KEY_SIZE = 48;
// Buffer for one setting read as text. The longest list these pages offer, all eight services
// joined by commas, takes 52 characters.
constexpr int IPSEC_VALUE_SIZE = 160;

// The value is the word looked up in a stored list and sent by the form; the label is what the
// page shows. The rules page also uses the type to pair a checkbox key with its name.
struct Choice {
    const char* value;
    const char* label;
};
constexpr Choice MODES[] = {{"main", "MAIN"}, {"aggressive", "AGGRESSIVE"}};
// The position counted from 1 is the stored number in both phases, not the IKE group number:
// modp2048 is stored as 4. Reordering the array would change the meaning of stored settings.
constexpr const char* MODP_GROUPS[] = {"modp768",  "modp1024", "modp1536", "modp2048",
                                       "modp3072", "modp4096", "modp6144", "modp8192"};
// Stored as the position counted from 0, so aes is 2. New entries belong at the end.
constexpr const char* PHASE1_CIPHERS[] = {"des", "3des", "aes"};
constexpr const char* PHASE1_HASHES[] = {"md5", "sha1"};
// Phase 2 stores the words themselves in a comma-separated list, so the order affects only the
// display. Some labels differ from the values: null_enc is shown as none and des_iv64 as des64.
constexpr Choice PHASE2_CIPHERS[] = {{"3des", "3des"},      {"des", "des"},
                                     {"aes", "aes"},        {"des_iv64", "des64"},
                                     {"des_iv32", "des32"}, {"null_enc", "none"}};
constexpr Choice PHASE2_AUTHENTICATIONS[] = {
    {"hmac_md5", "md5"}, {"hmac_sha1", "sha1"}, {"non_auth", "none"}};
// Each name serves as the label, the checkbox value and the piece looked up in the stored list, so
// changing one breaks the match with settings already stored.
constexpr const char* SERVICES[] = {"IPP",       "LPR",  "ICMP", "SNMP", "Socketprinting",
                                    "ThinPrint", "HTTP", "SNTP"};

// atoi gives 0 for text that does not begin with a number, so an empty setting selects the option
// with value 0 where there is one.
int stored_number(const char* key) {
    char value[16];
    setting_value_text(key, value, sizeof value);
    return atoi(value);
}

// Returns a string of its own because the buffer ends with the call. Passing c_str() of the result
// directly to a function is fine, as the temporary lives until that full expression ends.
std::string stored_text(const char* key) {
    char value[IPSEC_VALUE_SIZE];
    setting_value_text(key, value, sizeof value);
    return value;
}

// True when the comma-separated list holds the value as one of its pieces.
bool list_has(const std::string& list, const char* value) {
    // Compares whole pieces, so des is not found in 3des,des_iv64. Blanks are not trimmed, and
    // case counts.
    size_t start = 0;
    // The last piece has no comma after it, so end becomes the list size and start then passes it,
    // which ends the loop. An empty list is handled as one empty piece.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (list.compare(start, end - start, value) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Leaves the select open; the caller writes the options and the closing tag. The extra text goes
// straight into the tag and must bring its own leading space.
void select_begin(PageWriter& out, const char* key, int width, const char* extra = "") {
    out.raw("<select name=\"");
    out.attr(key);
    out.format("\" style=\"width:%dpx\"%s>\n", width, extra);
}

void option(PageWriter& out, int value, bool selected, const char* label) {
    out.format("<option value=\"%d\"%s>", value, selected ? " selected" : "");
    // Template names arrive here as labels, and they are free text from the settings, so the label
    // goes through text() instead of format().
    out.text(label);
    out.raw("</option>\n");
}

// The counterpart of option() for settings stored as words; list_select uses it for its choices.
void text_option(PageWriter& out, const char* value, bool selected, const char* label) {
    out.raw("<option value=\"");
    out.attr(value);
    out.format("\"%s>", selected ? " selected" : "");
    out.text(label);
    out.raw("</option>\n");
}

// A select of a template number: "---", then the templates of the family that have a name.
void template_select(PageWriter& out, const char* key, const char* family, int count) {
    // The key is read and written out before the loop builds the name keys in a separate buffer,
    // since the caller's key comes from a buffer of its own.
    int stored = stored_number(key);
    select_begin(out, key, 200);
    option(out, 0, stored == 0, "---");
    char name_key[IPSEC_KEY_SIZE];
    for (int n = 1; n <= count; ++n) {
        std::string name = stored_text(config_key(name_key, sizeof name_key, family, n, "_name"));
        // Option values stay the template numbers even when unnamed templates are skipped: with
        // names on 1 and 4 only, the values are 0, 1 and 4. If the stored number belongs to an
        // unnamed template, nothing is marked and a browser shows the "---" entry.
        if (!name.empty()) option(out, n, stored == n, name.c_str());
    }
    out.raw("</select>");
}

// The number of actions limits the choice: a rule offers values 0 to 2, the default rule only 0
// and 1. The texts must follow one another from ALLOW_ALL in the order of the values.
void action_select(WebRequest& request, PageWriter& out, const char* key, int actions) {
    int stored = stored_number(key);
    select_begin(out, key, 150);
    for (int value = 0; value < actions; ++value)
        option(out, value, stored == value, page_text(request, texts::ALLOW_ALL + value));
    out.raw("</select>");
}

std::string numbered(const char* text, int number) {
    return std::string(text) + " " + std::to_string(number);
}

// Gives the pages that open their form through config_page_begin the same IPsec title; a null
// subtitle is passed for the main page.
void begin_page(WebRequest& request, PageWriter& out, const char* subtitle, FormMethod method,
                std::initializer_list<int> widths) {
    config_page_begin(request, out, {"IPsec", subtitle, method, widths});
}

void link_cell(WebRequest& request, PageWriter& out, int page, int text) {
    out.raw("<TD>");
    nav_link(request, out, page, page_text(request, text), false, request.language);
    out.raw("</TD>");
}

// The selector of a numbered family: links to the four pages and the names, the page's own
// name as its input (disabled for a fixed template).
void template_selector(WebRequest& request, PageWriter& out, const char* family, int base,
                       int number, bool fixed) {
    // Five columns: the row label and four templates. The table is left open, and the calling page
    // closes it with HTML_TABLE_END.
    config_table_begin(out, {50, 150, 150, 150, 150});
    out.format("<TR><TD>%s</TD>", page_text(request, texts::NUMBER));
    for (int n = 1; n <= 4; ++n) {
        out.raw("<TD>");
        char label[4];
        snprintf(label, sizeof label, "%d", n);
        // The link goes to the base plus the template number, the sum that family_number undoes on
        // the target page.
        nav_link(request, out, base + n, label, false, request.language);
        out.raw("</TD>");
    }
    out.format("</TR>\n<TR><TD>%s</TD>", page_text(request, texts::NAME));
    char key[IPSEC_KEY_SIZE];
    for (int n = 1; n <= 4; ++n) {
        std::string name = stored_text(config_key(key, sizeof key, family, n, "_name"));
        // Only the shown template gets an input field, so submitting the page sends no names for
        // the other three, which appear as plain text.
        if (n != number) {
            out.raw("<td>");
            out.text(name.c_str());
            out.raw("</td>");
            continue;
        }
        out.format("<td><input name=\"%s%d%s\" value=\"", family, n, "_name");
        out.attr(name.c_str());
        // Browsers do not send disabled fields, so the name of a fixed template is shown but not
        // submitted.
        out.format("\" %ssize=16 maxlength=16></td>", fixed ? "disabled " : "");
    }
    out.raw("</TR>\n");
}

// Used in pairs, with _begin before the fields of a template and _end after them. The pages that
// show a single template write their two hidden fields themselves.
void marker(PageWriter& out, const char* family, int number, const char* suffix) {
    char key[IPSEC_KEY_SIZE];
    config_group_marker(out, config_key(key, sizeof key, family, number, suffix));
}

// The template number of a family page: its index less the base, and page 45, 50 or 55
// itself shows template 1.
int family_number(const WebRequest& request, int base) {
    // Page 47 with base 45 gives 2. The base page gives 0, which is out of range and becomes 1, as
    // does any other index outside the family.
    int number = request.page_index - base;
    return number >= 1 && number <= 4 ? number : 1;
}

} // namespace

int config_ipsec_page(WebRequest& request) {
    PageWriter out(request);
    begin_page(request, out, nullptr, FormMethod::Get, {100, 50});
    config_checkbox_row(out, "IPsec", "ipsec");
    config_checkbox_row(out, page_text(request, texts::TEST_MODE), "ipsec_testmode");
    // Ends the table of checkboxes and starts another with its own widths; the form stays open
    // across both, so one submit covers the checkboxes and the radio buttons.
    out.format("%s<HR>\n", HTML_TABLE_END);
    config_table_begin(out, {250, 150});
    int stored = stored_number("ipsec_config");
    // The position in this array is the value of ipsec_config: 0 takes the rules and 1 the
    // uploaded files. Swapping the entries would reverse the meaning of the stored setting.
    const struct {
        int text;
        int link_page;
        int link_text;
    } choices[] = {{texts::USE_RULES, PAGE_RULES, texts::EDIT_RULES},
                   {texts::USE_FILES, PAGE_FILES, texts::LOAD_FILES}};
    for (int value = 0; value < 2; ++value) {
        // An empty setting reads as 0 and checks the rules. With a number other than 0 or 1
        // neither button is checked.
        out.format("<TR><TD><input type=\"radio\"  name=\"ipsec_config\" value=\"%d\"%s> %s</TD>",
                   value, stored == value ? " checked" : "",
                   page_text(request, choices[value].text));
        link_cell(request, out, choices[value].link_page, choices[value].link_text);
        out.raw("</TR>\n");
    }
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}

int config_ipsec_rules_page(WebRequest& request) {
    PageWriter out(request);
    begin_page(request, out, page_text(request, texts::RULES), FormMethod::Get,
               {50, 100, 50, 100, 50, 100, 50, 100});
    // Spans ten columns, a checkbox cell and a name cell for each of the five exceptions.
    config_heading_row(out, page_text(request, texts::EXCEPTIONS), 10);
    out.raw("<TR>");
    // Here the value of a Choice is the setting key of a checkbox, not a word in a list.
    const Choice exceptions[] = {{"ipsec_bonjour", "Bonjour"},
                                 {"ipsec_dhcp", "DHCP"},
                                 {"ipsec_ftp", "FTP"},
                                 {"ipsec_netbios", "NetBIOS"},
                                 {"ipsec_slp", "SLP"}};
    for (const Choice& exception : exceptions) {
        out.raw("<TD>");
        config_checkbox(out, exception.value);
        out.format("</TD><TD>%s</TD>", exception.label);
    }
    out.format("</TR>\n%s<HR>\n", HTML_TABLE_END);

    config_table_begin(out, {120, 50, 200, 200, 150, 220});
    config_heading_row(out, page_text(request, texts::IPSEC_RULES), 6);
    out.format("<TR><TD>%s</TD><TD></TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD></TR>\n",
               page_text(request, texts::RULE), page_text(request, texts::ADDRESS_FILTER),
               page_text(request, texts::SERVICE_FILTER), page_text(request, texts::ACTION),
               page_text(request, texts::SECURITY_ASSOCIATION));
    // One buffer serves all the cells of the table, so each key has to be used up before the next
    // config_key call overwrites it.
    char key[IPSEC_KEY_SIZE];
    for (int n = 1; n <= IPSEC_RULE_COUNT; ++n) {
        out.format("<TR><TD>%d</TD><TD>", n);
        config_checkbox(out, config_key(key, sizeof key, "ipsec_rule", n, "_enabled"));
        out.raw("</TD><TD>");
        // The first key is the rule's own setting, which stores a template number; the family name
        // and count say which templates to offer for it.
        template_select(out, config_key(key, sizeof key, "ipsec_rule", n, "_iaddr_tmpl"),
                        "iaddr_tmpl", IADDR_TMPL_COUNT);
        out.raw("</TD><TD>");
        template_select(out, config_key(key, sizeof key, "ipsec_rule", n, "_iserv_tmpl"),
                        "iserv_tmpl", ISERV_TMPL_COUNT);
        out.raw("</TD><TD>");
        action_select(request, out, config_key(key, sizeof key, "ipsec_rule", n, "_action"), 3);
        out.raw("</TD><TD>");
        template_select(out, config_key(key, sizeof key, "ipsec_rule", n, "_ipsec_tmpl"),
                        "ipsec_tmpl", IPSEC_TMPL_COUNT);
        out.raw("</TD></TR>\n");
    }
    // The default rule has fixed texts for address and service and empty cells for the checkbox
    // and the security association, so its action is all that can be set.
    out.format("<TR><TD>%s</TD><TD></TD><TD>All IP addresses</TD><TD>All services</TD><TD>",
               page_text(request, texts::DEFAULT_RULE));
    action_select(request, out, "ipsec_def_action", 2);
    out.raw("</TD><TD></TD></TR>\n<TR><TD></TD><TD></TD>");
    // The links stand under the columns they belong to, with an empty cell below the action.
    // Addresses share one page, while the service and SA links open template 1 of their family.
    link_cell(request, out, PAGE_ADDRESSES, texts::EDIT_ADDRESS_TEMPLATES);
    link_cell(request, out, PAGE_SERVICES + 1, texts::EDIT_SERVICE_TEMPLATES);
    out.raw("<TD></TD>");
    link_cell(request, out, PAGE_SA + 1, texts::EDIT_SA_TEMPLATES);
    out.raw("</TR>\n");
    config_submit_row(request, out, PAGE_IPSEC, NO_PAGE, PAGE_RULES);
    return int(out.length());
}

int config_iaddr_tmpl_page(WebRequest& request) {
    PageWriter out(request);
    begin_page(request, out, page_text(request, texts::ADDRESS_TEMPLATES), FormMethod::Get,
               {50, 150, 150, 150, 150});
    out.format("<TR><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD></TR>\n",
               page_text(request, texts::NUMBER), page_text(request, texts::NAME),
               page_text(request, texts::REMOTE_V4), page_text(request, texts::LOCAL_V6),
               page_text(request, texts::REMOTE_V6));
    char key[IPSEC_KEY_SIZE];
    const struct {
        const char* suffix;
        int size;
    } fields[] = {{"_name", 18}, {"_ip_remote", 18}, {"_ip6_local", 44}, {"_ip6_remote", 44}};
    for (int n = 1; n <= IADDR_TMPL_COUNT; ++n) {
        // All templates share this page and one form, so each row has its own pair of markers
        // around its fields.
        marker(out, "iaddr_tmpl", n, "_begin");
        out.format("<TR><TD>%d</TD>", n);
        for (const auto& field : fields) {
            config_key(key, sizeof key, "iaddr_tmpl", n, field.suffix);
            std::string value = stored_text(key);
            // Templates 1 to 3 are shown but cannot be edited, and browsers leave their disabled
            // fields out of the request. Editing starts with template 4.
            out.format("<TD><input %sname=\"%s\" value=\"", n <= 3 ? "disabled " : "", key);
            out.attr(value.c_str());
            out.format("\" size=%d maxlength=%d></TD>", field.size, field.size);
        }
        out.raw("</TR>\n");
        marker(out, "iaddr_tmpl", n, "_end");
    }
    config_submit_row(request, out, PAGE_RULES, NO_PAGE, PAGE_RULES);
    return int(out.length());
}

int config_iserv_tmpl_page(WebRequest& request) {
    int number = family_number(request, PAGE_SERVICES);
    PageWriter out(request);
    // Kept in a variable because the page head gets a pointer into it; numbered() returns a
    // temporary.
    std::string subtitle = numbered(page_text(request, texts::SERVICE_TEMPLATES), number);
    config_page_head(request, out, {"IPsec", subtitle.c_str(), FormMethod::Get, {}});
    // The form is opened by hand after config_page_head, because the begin marker and the selector
    // table have to come before the table of settings.
    out.format("<FORM ACTION=\"/cgibin/configure_%s\" METHOD=GET>\n", request.language);
    // Browsers send fields in document order, so this marker must stay ahead of the template's
    // fields and the _end marker after them.
    out.format("<INPUT TYPE=HIDDEN NAME=\"iserv_tmpl%d_begin\" VALUE=\"on\">\n", number);
    template_selector(request, out, "iserv_tmpl", PAGE_SERVICES, number, number == 1);
    out.format("%s<HR>\n", HTML_TABLE_END);
    char key[IPSEC_KEY_SIZE];
    config_key(key, sizeof key, "iserv_tmpl", number, "_services");
    // Template 1 is fixed to ALL: its box is checked without reading the setting and disabled, so
    // it is not submitted.
    if (number == 1) {
        config_table_begin(out, {80, 50});
        out.format("<TR><td align=\"right\">ALL</td><td align=\"left\">"
                   "<INPUT NAME=\"%s\" disabled TYPE=CHECKBOX VALUE=\"%s\" CHECKED></td></TR>\n",
                   key, "ALL");
    } else {
        config_table_begin(out, {100, 50, 100, 50, 100, 50, 100, 50});
        std::string stored = stored_text(key);
        // All the boxes share one name, so a browser sends that name once for each checked
        // service. The stored setting holds the same names in one comma-separated list.
        for (size_t i = 0; i < sizeof SERVICES / sizeof SERVICES[0]; ++i) {
            // Four services to a row: index 0 and 4 open a row, 3 and 7 close it. A count that is
            // not a multiple of four would leave the last row without its closing tag.
            if (i % 4 == 0) out.raw("<TR>");
            out.format("<td align=\"right\">%s</td><td align=\"left\">"
                       "<INPUT NAME=\"%s\" TYPE=CHECKBOX VALUE=\"%s\"%s></td>",
                       SERVICES[i], key, SERVICES[i],
                       list_has(stored, SERVICES[i]) ? " CHECKED" : "");
            if (i % 4 == 3) out.raw("</TR>\n");
        }
    }
    out.raw("<TR><TD COLSPAN=2><br>");
    out.format("<INPUT TYPE=HIDDEN NAME=\"iserv_tmpl%d_end\" VALUE=\"on\"></TD></TR>\n", number);
    config_submit_row(request, out, PAGE_RULES, NO_PAGE, PAGE_RULES);
    return int(out.length());
}

int config_ipsec_tmpl_page(WebRequest& request) {
    int number = family_number(request, PAGE_SA);
    PageWriter out(request);
    std::string subtitle = numbered(page_text(request, texts::SA_TEMPLATES), number);
    // The method given to the head matches the POST form opened below.
    config_page_head(request, out, {"IPsec", subtitle.c_str(), FormMethod::Post, {}});
    // The pre-shared key is a password field: the form is posted.
    out.format("<FORM ACTION=\"/cgibin/configure_%s\" METHOD=POST>\n", request.language);
    out.format("<INPUT TYPE=HIDDEN NAME=\"ipsec_tmpl%d_begin\" VALUE=\"on\">\n", number);
    // No SA template is fixed, so the name can be edited on all four pages.
    template_selector(request, out, "ipsec_tmpl", PAGE_SA, number, false);
    out.format("%s<HR>\n", HTML_TABLE_END);
    config_table_begin(out, {200, 150, 250});
    char key[IPSEC_KEY_SIZE];
    out.format("<TR><TD>%s</TD><TD>", page_text(request, texts::AUTHENTICATION_TYPE));
    // The key is built once and then used from the buffer, for reading the setting and for naming
    // the select.
    config_key(key, sizeof key, "ipsec_tmpl", number, "_certificate");
    int certificate = stored_number(key);
    select_begin(out, key, 150);
    option(out, 0, certificate == 0, page_text(request, texts::PRE_SHARED_KEY));
    option(out, 1, certificate == 1, page_text(request, texts::CERTIFICATES));
    out.format("</select></TD><TD></TD></TR>\n<TR><TD>%s</TD><TD>",
               page_text(request, texts::VERIFY_CERTIFICATE));
    config_checkbox(out, config_key(key, sizeof key, "ipsec_tmpl", number, "_verify"));
    out.format("</TD><TD></TD></TR>\n<TR><TD>%s</TD><TD>",
               page_text(request, texts::PRE_SHARED_KEY));
    config_key(key, sizeof key, "ipsec_tmpl", number, "_psk");
    // The stored key itself is not written into the page: five asterisks stand for a key that is
    // set, and an empty field for none. A field left unchanged is posted back as those asterisks.
    out.format("<input type=password name=\"%s\" value=\"%s\" size=16 maxlength=16>", key,
               stored_text(key).empty() ? "" : "*****");
    out.raw("</TD><TD></TD></TR>\n<TR><TD>IKE</TD><TD>");
    // Stores the number of an IKE template, from those that have a name.
    template_select(out, config_key(key, sizeof key, "ipsec_tmpl", number, "_key_exchange"),
                    "ipsec_key_exchange", IPSEC_KEY_EXCHANGE_COUNT);
    out.raw("</TD>");
    // Opens IKE template 1 whichever template is selected beside it.
    link_cell(request, out, PAGE_IKE + 1, texts::EDIT_IKE_TEMPLATES);
    out.format("</TR>\n<TR><TD COLSPAN=3><br>"
               "<INPUT TYPE=HIDDEN NAME=\"ipsec_tmpl%d_end\" VALUE=\"on\"></TD></TR>\n",
               number);
    config_submit_row(request, out, PAGE_RULES, NO_PAGE, PAGE_RULES);
    return int(out.length());
}

namespace {

// A select of numbered words (value = index + first).
template <size_t N>
void word_select(PageWriter& out, const char* key, const char* const (&words)[N], int first) {
    // With first 1, modp1024 at index 1 has the value 2; with first 0, 3des at index 1 has the
    // value 1. A stored number outside the range marks no option, as with an unset group when
    // counting starts at 1.
    int stored = stored_number(key);
    select_begin(out, key, 150);
    for (size_t i = 0; i < N; ++i)
        option(out, int(i) + first, stored == int(i) + first, words[i]);
    out.raw("</select>");
}

// A multiple select over a comma-separated setting.
template <size_t N>
void list_select(PageWriter& out, const char* key, const Choice (&choices)[N], int size) {
    std::string stored = stored_text(key);
    char extra[32];
    // A size of 5 makes 16 characters, well within the buffer. The size is the number of rows
    // shown, and the leading space separates it from the style attribute.
    snprintf(extra, sizeof extra, " size=%d multiple", size);
    select_begin(out, key, 150, extra);
    for (const Choice& choice : choices)
        text_option(out, choice.value, list_has(stored, choice.value), choice.label);
    out.raw("</select>");
}

// Used for both lifetimes; the field limits input to ten characters but does not check that they
// are digits.
void ike_input(PageWriter& out, const char* key) {
    out.raw("<input name=\"");
    out.attr(key);
    out.raw("\" value=\"");
    out.attr(stored_text(key).c_str());
    out.raw("\" size=10 maxlength=10>");
}

} // namespace

int config_ipsec_ike_page(WebRequest& request) {
    int number = family_number(request, PAGE_IKE);
    PageWriter out(request);
    std::string subtitle = numbered(page_text(request, texts::IKE_TEMPLATES), number);
    config_page_head(request, out, {"IPsec", subtitle.c_str(), FormMethod::Get, {}});
    out.format("<FORM ACTION=\"/cgibin/configure_%s\" METHOD=GET>\n", request.language);
    out.format("<INPUT TYPE=HIDDEN NAME=\"ipsec_key_exchange%d_begin\" VALUE=\"on\">\n", number);
    template_selector(request, out, "ipsec_key_exchange", PAGE_IKE, number, false);
    out.format("%s<HR>\n", HTML_TABLE_END);
    config_table_begin(out, {200, 150, 50, 200, 150, 50});
    out.format("<TR><TD COLSPAN=3><B>%s</B></TD><TD COLSPAN=3><B>%s</B></TD></TR>\n",
               page_text(request, texts::PHASE1), page_text(request, texts::PHASE2));
    char key[IPSEC_KEY_SIZE];
    // Every call refills the same buffer, so a returned name is good only until the next call.
    auto name = [&](const char* suffix) {
        return config_key(key, sizeof key, "ipsec_key_exchange", number, suffix);
    };
    // left, right and end build one row of six cells. Each of the first two leaves a cell open for
    // a field, so the order must be left, field, right, field, end.
    auto left = [&](int text) { out.format("<TR><TD>%s</TD><TD>", page_text(request, text)); };
    auto right = [&](int text) {
        out.format("</TD><TD></TD><TD>%s</TD><TD>", page_text(request, text));
    };
    auto end = [&]() { out.raw("</TD><TD></TD></TR>\n"); };

    left(texts::NEGOTIATION);
    list_select(out, name("_modes"), MODES, 2);
    right(texts::ENCAPSULATION);
    select_begin(out, name("_encapsulation_mode"), 150);
    // Transport mode is the only choice and is marked as selected without reading the stored
    // setting.
    option(out, 0, true, page_text(request, texts::TRANSPORT_MODE));
    out.raw("</select>");
    end();

    left(texts::DH_GROUP);
    // Phase 1 has no entry for no group, so its values run from 1 to 8.
    word_select(out, name("_dh_group"), MODP_GROUPS, 1);
    right(texts::DH_GROUP);
    // name() leaves its result in key, which select_begin then uses; another name() call in
    // between would put the wrong name on the select.
    int pfs = stored_number(name("_pfs_group"));
    select_begin(out, key, 150);
    option(out, 0, pfs == 0, "---");
    // Values count from 1 and the array from 0, so a stored 5 marks modp3072 at index 4. 0 is left
    // free for the "---" entry.
    for (int n = 1; n <= 8; ++n)
        option(out, n, pfs == n, MODP_GROUPS[n - 1]);
    out.raw("</select>");
    end();

    left(texts::ENCRYPTION_ALGORITHM);
    // Phase 1 takes a single cipher stored as a number, whereas the phase 2 field beside it takes
    // several stored as words.
    word_select(out, name("_encryption_algo_ph1"), PHASE1_CIPHERS, 0);
    right(texts::ENCRYPTION_ALGORITHM);
    list_select(out, name("_encryption_algo_ph2"), PHASE2_CIPHERS, 5);
    end();

    left(texts::HASH_ALGORITHM);
    word_select(out, name("_hash_algo_ph1"), PHASE1_HASHES, 0);
    right(texts::AUTHENTICATION_ALGORITHM);
    list_select(out, name("_auth_algo_ph2"), PHASE2_AUTHENTICATIONS, 3);
    end();

    left(texts::IKE_LIFETIME);
    ike_input(out, name("_lifetime_ph1"));
    out.format(" %s", page_text(request, texts::SECONDS));
    right(texts::WITH_AH);
    config_checkbox(out, name("_with_ah"));
    end();

    // Phase 2 has one field more than phase 1, so the left label and field stay empty; the cell
    // opened here is closed by right().
    out.raw("<TR><TD></TD><TD>");
    right(texts::IPSEC_LIFETIME);
    ike_input(out, name("_lifetime_ph2"));
    out.format(" %s", page_text(request, texts::SECONDS));
    end();
    out.format("<TR><TD COLSPAN=6><br>"
               "<INPUT TYPE=HIDDEN NAME=\"ipsec_key_exchange%d_end\" VALUE=\"on\"></TD></TR>\n",
               number);
    // Passes the page of SA template 1, since the link to this page stands on the SA template
    // pages.
    config_submit_row(request, out, PAGE_SA + 1, NO_PAGE, PAGE_SA + 1);
    return int(out.length());
}

int config_ipsec_files_page(WebRequest& request) {
    PageWriter out(request);
    config_page_head(
        request, out,
        {"IPsec", page_text(request, texts::LOAD_CONFIGURATION_FILES), FormMethod::Get, {}});
    // The file rows are written in a table of their own, which is closed before the form below
    // opens, so that form holds just the submit row.
    config_table_begin(out, {250, 300, 100});
    for (IpsecFile file : {IpsecFile::SetkeyConf, IpsecFile::RacoonConf, IpsecFile::PskTxt})
        ipsec_file_row(request, out, file);
    out.format("\n%s<HR>\n", HTML_TABLE_END);
    out.format("<FORM ACTION=\"/cgibin/configure_%s\" METHOD=GET>\n", request.language);
    // config_submit_row writes a table row here as on the other pages, so a table is opened for it
    // inside the new form.
    out.raw(HTML_TABLE_OPEN);
    config_submit_row(request, out, PAGE_IPSEC, NO_PAGE, PAGE_FILES);
    return int(out.length());
}
