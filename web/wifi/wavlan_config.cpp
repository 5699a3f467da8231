// config/wavlan.html and config/authenticate.html with the EAP rows and the scripts they
// share (declared in web/wifi/wifi_pages.h).
#include "web/wifi/wifi_pages.h"

#include "core/params.h"
#include "net/ip/net_init.h"
#include "net/wifi/wifi_survey.h"
#include "web/config/config_form.h"
#include "web/forms/configure.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr int PAGE_ROOT_CERT = 27;
// WAVLAN_PRECHECK_SCRIPT lists the rows wepkey1 to wepkey4 by name, so a change here needs the
// same change there.
constexpr int WEP_KEYS = 4;
constexpr const char* STATUS_WAVELAN = "status/wavelan.html";
constexpr const char* CONFIGURE = "cgibin/configure";
// Resets first and then calls chkAuth, so that the visible rows match the restored method. In the
// other order they would follow the choice just given up.
constexpr const char* CANCEL_SCRIPT = "javascript:document.two.reset();javascript:chkAuth(0);";
constexpr const char* SURVEY_BUTTON = "Take a setting from the wireless site survey";

// Shows the EAP rows that matter for the chosen method; alloff 1 hides them all.
constexpr const char* CHKAUTH_SCRIPT = R"(<script type="text/javascript">
function showRows(rows, how) {
  for (var i = 0; i < rows.length; i++) {
    var row = document.getElementById(rows[i]);
    if (row) row.style.display = how;
  }
}
function chkAuth(alloff) {
  var method = document.two.eap_auth_type.value;
  showRows(["wifi_auth_user", "wifi_auth_pass", "wifi_auth_opt", "wifi_auth_inner",
            "wifi_auth_ano", "wifi_auth_add"], "none");
  console.log("chkAuth", alloff, method);
  if (alloff == 1) return;
  if (method == 3) showRows(["wifi_auth_user", "wifi_auth_pass"], "table-row");
  if (method == 5 || method == 6 || method == 7)
    showRows(["wifi_auth_user", "wifi_auth_pass", "wifi_auth_inner", "wifi_auth_ano",
              "wifi_auth_add"], "table-row");
  if (method == 6 || method == 7) showRows(["wifi_auth_opt"], "table-row");
}
</script>
)";

// Shows the Wi-Fi rows that matter for the chosen mode and encryption.
constexpr const char* WAVLAN_PRECHECK_SCRIPT = R"(<script type="text/javascript">
function preCheck() {
  showRows(["wifi_ssid", "wifi_roaming", "wifihr", "wifi_enc", "wifi_authhr", "wifi_auth",
            "wepkeyid", "wepkeyas", "wepkey1", "wepkey2", "wepkey3", "wepkey4", "wifi_psk"],
           "none");
  var mode = document.two.wifi_mode.value;
  console.log("precheck", mode);
  if (mode != 1) {
    chkAuth(1);
    return;
  }
  showRows(["wifi_ssid", "wifi_roaming", "wifihr", "wifi_enc", "wifi_authhr", "wifi_auth"],
           "table-row");
  var encryption = document.two.wifi_encrypt.value;
  console.log("wifienc", encryption);
  if (encryption == 1 || encryption == 2)
    showRows(["wepkeyid", "wepkeyas", "wepkey1", "wepkey2", "wepkey3", "wepkey4"], "table-row");
  else if (encryption != 0 && document.two.eap_auth_type.value == 1)
    showRows(["wifi_psk"], "table-row");
  chkAuth(0);
}
</script>
)";

// This page has no mode or encryption field, so only the EAP rows need sorting. The function must
// still be called preCheck, because the page's onload and the method list's onchange call it by
// that name.
constexpr const char* AUTHENTICATE_PRECHECK_SCRIPT =
    "<script type=\"text/javascript\">\nfunction preCheck(){ chkAuth(0); }\n</script>\n";

// A site-survey entry's values for the form.
struct Preset {
    std::string ssid;
    std::string flags;
    // A plain substring search. "[ESS]" with both brackets matches that whole flag, while "[WEP"
    // without the closing one matches each flag that begins so.
    bool has(const char* word) const { return flags.find(word) != std::string::npos; }
};

// The entry the query "preset=N" names (N from 1), when the list has it.
std::optional<Preset> preset_entry(const WebRequest& request) {
    const char* query = request.query ? request.query : "";
    const char* found = strstr(query, "preset=");
    // The name must stand at the start of the query or right after "&", so "xpreset=2" is refused.
    if (!found || (found != query && found[-1] != '&')) return std::nullopt;
    const char* digits = found + 7;
    char* end = nullptr;
    // strtol alone is too lenient: it takes signs and stops quietly at the first other character.
    // The test below therefore refuses "-1", "abc" and "2x", and accepts "2" or "2&" followed by
    // more.
    long number = strtol(digits, &end, 10);
    if (end == digits || (*end && *end != '&') || *digits == '-' || *digits == '+' || number < 1 ||
        number > wifi_list_count())
        return std::nullopt;
    std::vector<WifiStationView> entries = wifi_list_views("get_config_wavelan");
    // The list is fetched after its count was checked and may be shorter by then, so the number is
    // tested again against the entries actually held.
    if (size_t(number) > entries.size()) return std::nullopt;
    const WifiStationView& entry = entries[size_t(number) - 1];
    // Copies the strings, because the entry belongs to the local list, which is gone after the
    // return.
    return Preset{entry.ssid, entry.flags};
}

// Leaves the second cell open for the caller to fill. The id is the handle by which the scripts
// hide and show the row; a row without one, such as the mode, stays visible.
void row_begin(PageWriter& out, const char* id, const char* label) {
    if (id)
        out.format("<TR id=\"%s\"><TD>%s<TD>", id, label);
    else
        out.format("<TR><TD>%s<TD>", label);
}

// Used for the lists whose choice decides which rows matter: mode, encryption and EAP method. Each
// change runs preCheck, which both pages define in their own way. The caller closes the list with
// config_select_end.
void checked_select_begin(PageWriter& out, const char* key) {
    out.format("<SELECT NAME=\"%s\" SIZE=1 onchange=\"javascript:preCheck()\">\n", key);
}

// Shows a value given by the caller, where config_input shows the stored setting of that key.
// attr() escapes it, so a quote in a network name cannot end the attribute early.
void text_input(PageWriter& out, const char* key, const char* value, int size, int maxlength) {
    out.format("<INPUT NAME=\"%s\" VALUE=\"", key);
    out.attr(value);
    out.format("\" SIZE=%d MAXLENGTH=%d>", size, maxlength);
}

void rule_row(PageWriter& out, const char* id) {
    out.format("<TR id=\"%s\"><TD COLSPAN=2><HR></TD></TR>\n", id);
}

// The EAP rows of both pages.
void eap_rows(PageWriter& out, const WebRequest& request, bool preset) {
    // A preset changes only which method is marked. The other EAP rows show the stored settings on
    // both pages.
    int method = param_block.eap_auth_type;
    row_begin(out, "wifi_auth", page_text(request, texts::AUTHENTICATION));
    checked_select_begin(out, "eap_auth_type");
    struct Method {
        int value;
        const char* label;
    };
    // The stored values are not consecutive (there is no 2), so each label carries its number.
    // chkAuth in the script compares against the same numbers, so the two must agree.
    const Method methods[] = {
        {1, "---"},  {3, wifi_state() == WIFI_STATE_NONE ? "EAP-MD5" : "MD5"},
        {4, "TLS"},  {5, "TTLS"},
        {6, "PEAP"}, {7, "FAST"},
    };
    for (const Method& option : methods) {
        // A page filled from the survey keeps only "---" marked, and only when it is stored.
        bool selected = preset ? option.value == 1 && method == 1 : option.value == method;
        config_option(out, option.value, selected, option.label);
    }
    config_select_end(out);
    row_begin(out, "wifi_auth_user", page_text(request, texts::USER_NAME));
    config_input(out, "eap_auth_name", 32, 64);
    out.raw("\n");
    row_begin(out, "wifi_auth_pass", page_text(request, texts::PASSWORD));
    config_password_input(out, "eap_auth_pwd", 32, 64);
    out.raw("\n");
    // Row ids and setting names cross here: the row wifi_auth_opt holds the setting
    // eap_auth_inner, and the row wifi_auth_inner holds eap_auth_opt. The scripts use the row ids,
    // the form sends the setting names.
    row_begin(out, "wifi_auth_opt", page_text(request, texts::PEAP_OPTIONS));
    config_select_begin(out, "eap_auth_inner");
    const char* const phase1[] = {"---",    "PEAPLABEL0", "PEAPLABEL1",
                                  "PEAPV0", "PEAPV1",     "FASTPROV1"};
    // The stored number is the position in the label array, so 2 marks PEAPLABEL1. Reordering the
    // labels would change the meaning of settings already stored; the same holds for phase2 below.
    for (int value = 0; value <= 5; ++value)
        config_option(out, value, value == param_block.eap_auth_inner, phase1[value]);
    config_select_end(out);
    row_begin(out, "wifi_auth_inner", page_text(request, texts::INNER_AUTHENTICATION));
    config_select_begin(out, "eap_auth_opt");
    const char* const phase2[] = {"---", "CHAP", "MS-CHAPv2", "PAP", "EPA-MD5", "EPA-TLS"};
    for (int value = 0; value <= 5; ++value)
        config_option(out, value, value == param_block.eap_auth_opt, phase2[value]);
    config_select_end(out);
    row_begin(out, "wifi_auth_ano", page_text(request, texts::ANONYMOUS_NAME));
    config_input(out, "eap_auth_anonymous_name", 32, 64);
    out.format("(%s)\n", page_text(request, texts::FOR_UNENCRYPTED));
    row_begin(out, "wifi_auth_add", page_text(request, texts::WPA_ADDON));
    config_input(out, "eap_auth_wpa_addon", 32, 64);
    out.format("(%s)\n", page_text(request, texts::OPTIONAL));
}

// The page's head with the scripts, and its title block.
void head(WebRequest& request, PageWriter& out, const char* precheck_script, const char* area) {
    // The last argument makes the body run preCheck on load, so rows that do not matter are hidden
    // before the user changes anything. The status page passes false, as it has no such script.
    page_header(request, out, NO_REFRESH, nullptr, true);
    out.raw(CHKAUTH_SCRIPT);
    // Both versions of preCheck call chkAuth, which the script written just before defines, so the
    // two have to go out together.
    out.raw(precheck_script);
    html_title_block(out, request, page_text(request, texts::CONFIGURATION), area,
                     request.local_address, nullptr);
    refused_fields_notice(request, out, request.refused_fields);
}

// The settings form: it carries password fields, so it is sent with POST.
void form_begin(WebRequest& request, PageWriter& out, const char* extra) {
    // The scripts reach the fields through document.two, so the form's name must stay as it is.
    out.format("<form name=\"two\" action=\"/%s_%s\" method=\"post\"%s>\n", CONFIGURE,
               request.language, extra);
    config_table_begin(out, {220, 650});
}

void wifi_rows(PageWriter& out, const WebRequest& request, const std::optional<Preset>& preset) {
    // An entry with no flags at all counts as infrastructure, as does one with "[ESS]". One with
    // only "[P2P]" gives SoftAp. Without a preset, each stored mode other than 1 shows as SoftAp.
    bool infrastructure =
        preset ? preset->flags.empty() || preset->has("[ESS]") : param_block.wifi_mode == 1;
    row_begin(out, nullptr, page_text(request, texts::MODE));
    checked_select_begin(out, "wifi_mode");
    config_option(out, 1, infrastructure, "Infrastructure");
    config_option(out, 4, !infrastructure, "SoftAp");
    config_select_end(out);

    char label[128];
    snprintf(label, sizeof label, "%s (SSID)", page_text(request, texts::NETWORK_NAME));
    row_begin(out, "wifi_ssid", label);
    if (preset) {
        text_input(out, "wifi_name", preset->ssid.c_str(), 32, 32);
    } else {
        config_input(out, "wifi_name", 32, 32);
    }
    out.raw("\n");
    row_begin(out, "wifi_roaming", "Roaming");
    config_checkbox(out, "wifi_roaming");
    rule_row(out, "wifihr");

    // The survey flags are reduced to two choices: a flag beginning "[WEP" gives 2, the shared-key
    // entry, and all else gives 9, "WPA (AUTO)". The user can still change it before sending.
    int encryption = preset ? (preset->has("[WEP") ? 2 : 9) : param_block.wifi_encrypt;
    row_begin(out, "wifi_enc", page_text(request, texts::ENCRYPTION));
    checked_select_begin(out, "wifi_encrypt");
    char wep_open[64];
    char wep_shared[64];
    snprintf(wep_open, sizeof wep_open, "WEP (%s)", page_text(request, texts::OPEN_SYSTEM));
    snprintf(wep_shared, sizeof wep_shared, "WEP (%s)", page_text(request, texts::SHARED_KEY));
    // The position in this array is the stored value. The script relies on it too: 0 shows no key
    // rows, 1 and 2 show the WEP rows, and the higher ones can show the PSK row.
    const char* const encryptions[] = {
        "---",         wep_open,     wep_shared,       "WPA (TKIP)",      "WPA (AES)",
        "WPA2 (TKIP)", "WPA2 (AES)", "WPA (AES/TKIP)", "WPA2 (AES/TKIP)", "WPA (AUTO)"};
    for (int value = 0; value <= 9; ++value)
        config_option(out, value, value == encryption, encryptions[value]);
    config_select_end(out);

    row_begin(out, "wepkeyid", page_text(request, texts::WEP_KEY_USED));
    config_select_begin(out, "wifi_keyid");
    for (int key = 1; key <= WEP_KEYS; ++key)
        out.format("<OPTION VALUE=\"%d\" %s>%s%d\n", key,
                   key == param_block.wifi_keyid ? "SELECTED" : "", "KEY", key);
    config_select_end(out);
    row_begin(out, "wepkeyas", page_text(request, texts::ENTER_KEYS_AS));
    config_select_begin(out, "wvlan_keymod");
    struct KeyMode {
        int text;
        const char* bits;
        int digits;
    };
    // The digits follow from WEP, where 24 bits of each key size are the initialization vector. 5
    // characters of 8 bits or 10 hex digits of 4 bits make 40, plus 24 is 64; 13 or 26 make 104,
    // plus 24 is 128.
    const KeyMode modes[] = {{texts::ALPHANUMERIC, "64bit", 5},
                             {texts::HEXADECIMAL, "64bit", 10},
                             {texts::ALPHANUMERIC, "128bit", 13},
                             {texts::HEXADECIMAL, "128bit", 26}};
    int value = 0;
    // The values run from 1 to 4 in array order. No option is marked as selected, so the browser
    // starts with the first.
    for (const KeyMode& mode : modes)
        out.format("<OPTION VALUE=\"%d\" >%s %s (%d digits)\n", ++value,
                   page_text(request, mode.text), mode.bits, mode.digits);
    config_select_end(out);
    char key[16];
    for (int n = 1; n <= WEP_KEYS; ++n) {
        char id[16];
        snprintf(id, sizeof id, "wepkey%d", n);
        snprintf(label, sizeof label, "%s %d", page_text(request, texts::WEP_KEY), n);
        row_begin(out, id, label);
        // The row id and the field name differ: for n = 1 the script hides the row "wepkey1",
        // while the form sends "wifi_wepkey1".
        config_key(key, sizeof key, "wifi_wepkey", n, "");
        // With a preset the key belongs to another network, so the field starts empty instead of
        // showing the stored setting. The PSK below does the same. The limit of 28 leaves room for
        // the longest key, 26 hex digits.
        if (preset)
            text_input(out, key, "", 32, 28);
        else
            config_input(out, key, 32, 28);
        out.raw("\n");
    }
    // The limit of 64 fits both forms of a WPA key: a passphrase of up to 63 characters or 64 hex
    // digits.
    row_begin(out, "wifi_psk", "PSK");
    if (preset)
        text_input(out, "wifi_psk", "", 32, 64);
    else
        config_input(out, "wifi_psk", 32, 64);
    out.raw("\n");
    rule_row(out, "wifi_authhr");
}

} // namespace

int get_config_wavelan(WebRequest& request) {
    // Empty when the query names no valid entry; the form then shows the stored settings, with no
    // error message.
    std::optional<Preset> preset = preset_entry(request);
    PageWriter out(request);
    head(request, out, WAVLAN_PRECHECK_SCRIPT, page_text(request, texts::WIRELESS));
    // The survey button needs a form of its own because it leads to another page. That form is
    // closed, table included, before the settings form begins, since HTML forms cannot be nested.
    out.format("<FORM ACTION=\"/%s_%s\">\n", STATUS_WAVELAN, request.language);
    config_table_begin(out, {220, 650});
    out.format("<TR><TD COLSPAN=2><INPUT TYPE=SUBMIT VALUE=\"%s\" STYLE=\"font-size:large\">"
               "</TD></TR>\n%s</FORM>\n",
               SURVEY_BUTTON, HTML_TABLE_END);
    form_begin(request, out, "");
    wifi_rows(out, request, preset);
    eap_rows(out, request, preset.has_value());
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE, CANCEL_SCRIPT);
    return int(out.length());
}

int get_config_authenticate(WebRequest& request) {
    PageWriter out(request);
    head(request, out, AUTHENTICATE_PRECHECK_SCRIPT, page_text(request, texts::AUTHENTICATION));
    form_begin(request, out, " onReset=\"javascript:chkAuth(0)\"");
    // No preset here: the page always marks the stored method and ignores a survey number in the
    // query.
    eap_rows(out, request, false);
    out.raw("<TR><TD COLSPAN=2><HR>");
    nav_link(request, out, PAGE_ROOT_CERT, page_text(request, texts::CA_CERTIFICATES), false,
             request.language);
    out.raw("</TD></TR>\n");
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE, CANCEL_SCRIPT);
    return int(out.length());
}
