/*
 * Applies form pairs to the stored settings, one at a time. form_field_apply cuts a pair out of
 * the query text, offers it to the notification and IPsec group handlers, then to general_field,
 * and stores what is left through FormFields::set. A step may swap the value for a buffer inside
 * the FormFields object, so the value handed back can change with the next pair. Order matters,
 * since a pair can depend on state that an earlier one left, such as the WEP key mode.
 */
#include "web/forms/form_fields.h"

#include "core/param_block.h"
#include "core/text_codecs.h"
#include "core/texts.h"
#include "web/forms/form_groups.h"
#include "web/pieces/page_codecs.h"
#include "web/server/web_request.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// form_field_apply stores the same number as the text "12", so the two have to change together.
constexpr uint16_t SET_BY_HTTP = 12;
constexpr int WEP_KEYS = 4;

bool starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool all_hex(const char* text) {
    for (; *text; ++text)
        if (!isxdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

bool all_ascii(const char* text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) > 0x7F) return false;
    return true;
}

// The number of a WEP key field ("wifi_wepkey1" .. "wifi_wepkey4"), 0 for other names.
int wep_key_number(const char* name) {
    // The prefix has 11 characters, so name[11] is at worst the terminator, and name[12] is read
    // only after a digit from 1 to 4.
    if (!starts_with(name, "wifi_wepkey") || name[11] < '1' || name[11] > '0' + WEP_KEYS ||
        name[12] != '\0')
        return 0;
    return name[11] - '0';
}

const char* wep_key_stored(int number) {
    const char* const keys[WEP_KEYS] = {param_block.wifi_wepkey1, param_block.wifi_wepkey2,
                                        param_block.wifi_wepkey3, param_block.wifi_wepkey4};
    const char* key = keys[number - 1];
    return key ? key : "";
}

// The print-data decryption key text re-encoded over count bytes: the canonical form.
void lrs_key_canonical(const char* text, int count, char* out, size_t size) {
    uint8_t bytes[KEYTEXT_BYTES];
    keytext_decode(text, bytes);
    // The count can be a form value passed through atoi, so it is held within the decoded bytes:
    // "abc" gives 0 and becomes 1.
    if (count < 1) count = 1;
    if (count > KEYTEXT_BYTES) count = KEYTEXT_BYTES;
    keytext_encode(bytes, count, out, int(size));
}

// The special handling of single general fields. Returns false when the value is refused
// and must not be stored.
bool general_field(FormFields& form, const char* name, char** value) {
    if (!strcmp(name, "wvlan_keymod")) {
        // This field has to come before the keys: while the mode is still 0, wep_key_check refuses
        // every key that is not empty.
        form.wep_key_mode = atoi(*value);
    } else if (!strcmp(name, "wvlan_keysize")) {
        form.wep_key_size = atoi(*value);
    } else if (int number = wep_key_number(name)) {
        if (**value == '*') {
            // The stored key goes back in without the mode check, so stars keep a key that does
            // not fit the mode just sent.
            snprintf(form.replacement, sizeof form.replacement, "%s", wep_key_stored(number));
            *value = form.replacement;
        } else if (!wep_key_check(form, value)) {
            return false;
        }
    } else if (!strcmp(name, "passwd")) {
        // The password travels only inside TLS and in a body, never in a URL that histories
        // and logs keep (the stars of a form shown again change nothing).
        bool safe = form.request.stream.tls && form.request.method == HTTP_POST;
        if (!safe && strcmp(*value, "*****") != 0) return false;
    } else if (!strcmp(name, "language")) {
        if (strlen(*value) != 2 || !language_code_valid(*value)) return false;
        web_request_set_language(&form.request, *value);
    } else if (starts_with(name, "lrs_key")) {
        const char* stored = param_block.lrs_key ? param_block.lrs_key : "";
        if (**value == '*')
            snprintf(form.replacement, sizeof form.replacement, "%s", stored);
        else
            lrs_key_canonical(*value, KEYTEXT_BYTES, form.replacement, sizeof form.replacement);
        *value = form.replacement;
    } else if (starts_with(name, "lrs_type")) {
        char key[FORM_VALUE_SIZE];
        // A new type re-encodes the stored key over that many bytes and stores it at once; the
        // type itself is stored by the caller afterwards.
        lrs_key_canonical(param_block.lrs_key ? param_block.lrs_key : "", atoi(*value), key,
                          sizeof key);
        form.set("lrs_key", key);
    }
    return true;
}

} // namespace

void setting_value_text(const char* name, char* buffer, int size) {
    if (size <= 0) return;
    buffer[0] = '\0';
    ParamKey found = param_lookup_any(name);
    if (found) param_value_text(found, buffer, size_t(size));
}

FormFields::FormFields(WebRequest& request) : request(request) {}

ParamsOutcome FormFields::set(const char* name, const char* value) {
    ParamsOutcome outcome = params_store(name, value);
    if (outcome == ParamsOutcome::Refused || outcome == ParamsOutcome::Failed) refuse(name);
    return outcome;
}

void FormFields::refuse(const char* name) {
    if (!m_refused.empty()) m_refused += ", ";
    m_refused += name;
}

int wep_key_check(FormFields& form, char** value) {
    const char* text = *value;
    size_t length = strlen(text);
    if (length == 0) return 1;
    switch (form.wep_key_mode) {
    case 1:
    case 3:
        return length == (form.wep_key_mode == 1 ? 5u : 13u) && all_ascii(text) ? 1 : 0;
    case 2:
    case 4:
        if (length != (form.wep_key_mode == 2 ? 10u : 26u) || !all_hex(text)) return 0;
        // In mode 2 "0123456789" becomes "0x0123456789". The buffer belongs to the form, so the
        // next hex key overwrites it.
        snprintf(form.wep_hex, sizeof form.wep_hex, "0x%s", text);
        *value = form.wep_hex;
        return 1;
    default:
        return 0;
    }
}

int form_field_apply(FormFields& form, char* text, char** name, char** value) {
    char* end = strchr(text, '&');
    int consumed;
    if (end) {
        *end = '\0';
        // For "a=1&b=2" the '&' is at index 3 and 4 is returned, the start of "b=2". The last pair
        // stops on the terminator, which ends the callers' loops.
        consumed = int(end - text) + 1;
    } else {
        consumed = int(strlen(text));
    }
    *name = text;
    char* equals = strchr(text, '=');
    if (equals) {
        *equals = '\0';
        *value = equals + 1;
    } else {
        *value = text + strlen(text);
    }
    // Decoding follows the splitting, so an encoded '&' or '=' stays part of the value. The name
    // is not decoded.
    url_decode(*value);

    if (starts_with(*name, "lsr_reset")) {
        form.set("lrs_key", "");
        form.set("lrs_type", "16");
        form.set("lrs_install_key", "on");
        form.set("lrs_change_key", "on");
        return consumed;
    }
    GroupField group = notify_group_field(form, *name, *value);
    if (group == GroupField::NotInGroup) group = ipsec_group_field(form, *name, *value);
    if (group == GroupField::Done) return consumed;

    if (!general_field(form, *name, value)) {
        // A visible key keeps its value, and the answer names the field.
        if (param_lookup(*name)) form.refuse(*name);
        return consumed;
    }
    ParamsOutcome outcome = form.set(*name, *value);
    // Only an address that was really stored changes the origin; sending the current one again
    // leaves ip_set_by alone.
    if (!strcmp(*name, "ip_addr") && outcome == ParamsOutcome::Stored &&
        param_block.ip_set_by != SET_BY_HTTP)
        form.set("ip_set_by", "12");
    return consumed;
}

void form_pairs_apply(WebRequest& request,
                      const std::function<bool(char* name, char* value)>& visit) {
    char* text = request.query;
    if (!text) return;
    // This form is local, so the refused names it collects are dropped on return. visit sees a
    // pair after it was applied, so returning false only spares the later ones.
    FormFields form(request);
    while (*text) {
        char* name;
        char* value;
        text += form_field_apply(form, text, &name, &value);
        if (!visit(name, value)) return;
    }
}
