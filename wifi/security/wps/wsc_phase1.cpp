/*
 * Turns a settings text of blank-separated word=value pairs into a WscPhase1. The output is reset
 * first, then the password choice, the password id, the public key hash and finally the new
 * network settings are read. Each lookup searches the whole text from its start, so the pairs may
 * come in any order and the first match counts. A malformed value returns -1 and can leave the
 * output partly filled.
 */
#include "wifi/security/wps/wsc_phase1.h"

#include "wifi/helpers/text/hex_text.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// The value after the word: the characters up to the next blank or the end; nullptr when
// the word is absent.
const char* find_value(const char* text, const char* word, size_t* length) {
    // The word matches anywhere, even inside a longer one, so callers include the "=" and, where
    // needed, a leading blank.
    const char* at = strstr(text, word);
    if (!at) return nullptr;
    at += strlen(word);
    const char* end = strchr(at, ' ');
    *length = end ? size_t(end - at) : strlen(at);
    return at;
}

// An even count of hex digits, at most max_bytes bytes, into out: 0 or -1.
int read_hex(const char* value, size_t length, uint8_t* out, size_t max_bytes, uint32_t* count) {
    // Checked before parsing, so that out is not overrun.
    if (length % 2 != 0 || length / 2 > max_bytes) return -1;
    if (hex_parse_bytes(value, out, length / 2) < 0) return -1;
    *count = uint32_t(length / 2);
    return 0;
}

struct Name {
    const char* text;
    uint16_t value;
};

// The value of the name the text starts with, or 0.
uint16_t read_name(const char* value, const Name* names, size_t count) {
    // Compares prefixes because the value runs on into the rest of the text. No name in either
    // table is a prefix of another, so their order does not matter.
    for (size_t i = 0; i < count; ++i)
        if (strncmp(value, names[i].text, strlen(names[i].text)) == 0) return names[i].value;
    return 0;
}

constexpr Name AUTH_NAMES[] = {
    {"OPEN", WSC_AUTH_OPEN}, {"WPAPSK", WSC_AUTH_WPA_PSK}, {"WPA2PSK", WSC_AUTH_WPA2_PSK}};
constexpr Name ENCR_NAMES[] = {
    {"NONE", WSC_ENCR_NONE}, {"TKIP", WSC_ENCR_TKIP}, {"CCMP", WSC_ENCR_AES}};

int read_new_settings(const char* phase1, WscPhase1* out) {
    size_t length = 0;
    const char* ssid = find_value(phase1, "new_ssid=", &length);
    // new_ssid switches the group on: without it the other new_ words are ignored and the call
    // succeeds.
    if (!ssid) return 0;
    WscCredential& settings = out->settings;
    if (read_hex(ssid, length, settings.ssid, WSC_SSID_MAX, &settings.ssid_len) < 0) return -1;
    const char* auth = find_value(phase1, "new_auth=", &length);
    const char* encr = find_value(phase1, "new_encr=", &length);
    if (!auth || !encr) return -1;
    settings.auth_type = read_name(auth, AUTH_NAMES, std::size(AUTH_NAMES));
    settings.encr_type = read_name(encr, ENCR_NAMES, std::size(ENCR_NAMES));
    if (!settings.auth_type || !settings.encr_type) return -1;
    const char* key = find_value(phase1, "new_key=", &length);
    if (!key) return 0;
    if (read_hex(key, length, settings.key, WSC_KEY_MAX, &settings.key_len) < 0) return -1;
    // Set last, once the SSID, both types and the key have been read.
    out->new_settings = true;
    return 0;
}

} // namespace

int wsc_phase1_read(const char* phase1, WscPhase1* out) {
    *out = WscPhase1{};
    size_t length = 0;
    const char* pin = find_value(phase1, "pin=", &length);
    // The exact length matters: "nfc-pwx" is taken as a PIN.
    if (pin && length == 6 && strncmp(pin, "nfc-pw", 6) == 0) {
        out->nfc = true;
    } else if (pin) {
        out->pin = pin;
        out->pin_length = length;
    } else {
        // Looked for only when there is no pin=, so a PIN wins over the push button.
        out->pbc = strstr(phase1, "pbc=1") != nullptr;
    }
    const char* id = strstr(phase1, "dev_pw_id=");
    if (id) {
        // strtoul stops at the first non-digit, so the text after the number does no harm.
        out->dev_pw_id = uint16_t(strtoul(id + strlen("dev_pw_id="), nullptr, 10));
        if (out->dev_pw_id == 7) out->nfc = true;
    }
    // The leading blank means the word is not found at the very start of the text.
    const char* hash = find_value(phase1, " pkhash=", &length);
    if (hash) {
        // The hash must fill pkhash exactly, at two hex digits for each byte; a shorter one is
        // refused, not padded.
        if (length != 2 * sizeof out->pkhash ||
            hex_parse_bytes(hash, out->pkhash, sizeof out->pkhash) < 0)
            return -1;
        out->pkhash_set = true;
    }
    return read_new_settings(phase1, out);
}
