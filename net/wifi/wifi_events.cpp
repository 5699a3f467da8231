/*
 * Turns the supplicant's event lines into station updates, LED patterns, a link event and new
 * settings. wifi_event_dispatch looks for the table row whose prefix begins the line and calls its
 * handler with the rest of the text and its length. The handlers for connection, disconnection and
 * WPS timeout depend on the WPS running flag or on wifi_mode. A received WPS credential takes a
 * longer path: it is copied, turned into name and value pairs by wifi_credential_settings, stored
 * with params_set and put into effect by a restart.
 */
#include "net/wifi/wifi_events.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/wifi/wifi_client.h"
#include "net/wifi/wifi_survey.h"
#include "wifi/security/wps/wsc_credential.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t BSS_EVENT_MIN = 20; // " <id> " and a BSSID of 17 characters
constexpr int WEP_KEYS = 4;

using EventHandler = void (*)(int row, size_t length, const char* text);

size_t skip_blanks(const char* text, size_t length, size_t position) {
    while (position < length && (text[position] == ' ' || text[position] == '\t'))
        ++position;
    return position;
}

// The BSSID of a BSS event's text: blanks, the BSS id, blanks, then the BSSID. False for a
// text too short to hold one.
bool bss_event_bssid(size_t length, const char* text, const char** bssid, int* bssid_length) {
    // Checks the total length only; the loops below keep their own bounds. For a blank, the id 12,
    // a blank and a BSSID of 17 characters, the length is 21, position ends at 4 and end at 21.
    if (length < BSS_EVENT_MIN) return false;
    size_t position = skip_blanks(text, length, 0);
    while (position < length && text[position] >= '0' && text[position] <= '9')
        ++position;
    position = skip_blanks(text, length, position);
    size_t end = position;
    while (end < length && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' &&
           text[end] != '\r')
        ++end;
    // Nothing but blanks and digits: there is no BSSID to report.
    if (end == position) return false;
    *bssid = text + position;
    *bssid_length = int(end - position);
    return true;
}

void wifi_event_bss_removed(int, size_t length, const char* text) {
    const char* bssid;
    int bssid_length;
    // bssid points into the event text and is not terminated, so its length has to go with it.
    if (bss_event_bssid(length, text, &bssid, &bssid_length)) rmWifiStation(bssid, bssid_length);
}

void wifi_event_bss_add(int, size_t length, const char* text) {
    const char* bssid;
    int bssid_length;
    if (bss_event_bssid(length, text, &bssid, &bssid_length)) addWifiStation(bssid, bssid_length);
}

void wifi_event_scan_results(int, size_t, const char*) {
    wifi_scan_done(ticks_now());
}

void wifi_event_connected(int, size_t, const char*) {
    task_broadcast(EV_LINK);
    // Must be read before the flag is cleared below: a connection made through WPS shows the
    // connected pattern even when wifi_mode is still 3.
    bool ad_hoc = param_block.wifi_mode == 3 && !wps_running();
    wifi_led_pattern(ad_hoc ? WIFI_LED_ADHOC : WIFI_LED_CONNECTED);
    wps_running_set(false);
}

void wifi_event_wps_timeout(int, size_t, const char*) {
    wifi_led_pattern(param_block.wifi_mode == 4 ? WIFI_LED_GROUP_OWNER : WIFI_LED_OFF);
    wps_running_set(false);
}

void wifi_event_disconnected(int, size_t, const char*) {
    // Disconnections during a WPS run leave the LED pattern alone.
    if (!wps_running()) wifi_led_pattern(WIFI_LED_OFF);
}

void wifi_event_ap_sta_connected(int, size_t, const char*) {
    wifi_led_pattern(WIFI_LED_STATION);
}

void wifi_event_p2p_group_started(int, size_t, const char*) {
    wifi_led_pattern(WIFI_LED_GROUP_OWNER);
}

struct EventRow {
    const char* prefix;
    EventHandler handler;
};

// The row number is what wifi_event_dispatch returns, so inserting or moving a row changes the
// results its callers see. The first match wins; no prefix here is the beginning of another, so
// the order does not affect which handler runs.
constexpr EventRow EVENT_TABLE[] = {
    {"<3>CTRL-EVENT-BSS-REMOVED", wifi_event_bss_removed},
    {"<3>CTRL-EVENT-BSS-ADDED", wifi_event_bss_add},
    {"<3>CTRL-EVENT-SCAN-RESULTS", wifi_event_scan_results},
    {"<3>CTRL-EVENT-CONNECTED", wifi_event_connected},
    {"<3>WPS-TIMEOUT", wifi_event_wps_timeout},
    {"<3>CTRL-EVENT-DISCONNECTED", wifi_event_disconnected},
    {"<3>WPS-CRED-RECEIVED", wifi_event_wps_cred},
    {"<3>AP-STA-CONNECTED", wifi_event_ap_sta_connected},
    {"<3>P2P-GROUP-STARTED", wifi_event_p2p_group_started},
};

// A network name or key the settings can hold as text: no NUL byte, no line break.
bool settings_text(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (bytes[i] == '\0' || bytes[i] == '\n' || bytes[i] == '\r') return false;
    return true;
}

// The wifi_encrypt value of a credential; nullptr when none fits. Later rules win, so WPA2
// wins over WPA.
const char* credential_encryption(const WscCredential& credential) {
    uint16_t auth = credential.auth_type;
    uint16_t encr = credential.encr_type;
    const char* value = nullptr;
    // Open and WEP need exactly this encryption type, while TKIP and AES are tested as bits, so a
    // credential offering both is accepted.
    if (encr == WSC_ENCR_NONE) value = "0";
    if ((auth & WSC_AUTH_OPEN) && encr == WSC_ENCR_WEP) value = "1";
    if ((auth & WSC_AUTH_SHARED) && encr == WSC_ENCR_WEP) value = "2";
    bool tkip_or_aes = encr & (WSC_ENCR_TKIP | WSC_ENCR_AES);
    if ((auth & (WSC_AUTH_WPA_PSK | WSC_AUTH_WPA)) && tkip_or_aes) value = "7";
    // Example: a credential with both the WPA-PSK and WPA2-PSK bits and AES gets "7" from the line
    // above and then "8" here.
    if ((auth & (WSC_AUTH_WPA2 | WSC_AUTH_WPA2_PSK)) && tkip_or_aes) value = "8";
    return value;
}

} // namespace

int wifi_event_dispatch(const char* text, size_t length) {
    int row = 0;
    for (const EventRow& entry : EVENT_TABLE) {
        size_t prefix = strlen(entry.prefix);
        // The length is compared first, so memcmp does not read past the end of a short line.
        if (length >= prefix && memcmp(text, entry.prefix, prefix) == 0) {
            entry.handler(row, length - prefix, text + prefix);
            return row;
        }
        ++row;
    }
    return -1;
}

int wifi_credential_settings(const WscCredential& credential,
                             WifiCredentialSetting settings[WIFI_CREDENTIAL_SETTINGS]) {
    // The lengths come with the credential and are limited to the field sizes before any byte is
    // read.
    uint32_t ssid_length = credential.ssid_len < WSC_SSID_MAX ? credential.ssid_len : WSC_SSID_MAX;
    uint32_t key_length = credential.key_len < WSC_KEY_MAX ? credential.key_len : WSC_KEY_MAX;
    // Checked before the first entry is written, so a result of -1 leaves settings untouched.
    if (!settings_text(credential.ssid, ssid_length) || !settings_text(credential.key, key_length))
        return -1;
    int count = 0;
    // Names the next free entry and returns its value buffer for the caller to fill. At most six
    // are used: mode, name, encryption, key index, WEP key and PSK. WIFI_CREDENTIAL_SETTINGS has
    // to grow with any further one.
    auto add = [&](const char* name) -> char* {
        settings[count].name = name;
        return settings[count++].value;
    };
    size_t value_size = sizeof settings[0].value;
    snprintf(add("wifi_mode"), value_size, "1");
    // The precision limits the read, as the name need not end with a zero byte.
    snprintf(add("wifi_name"), value_size, "%.*s", int(ssid_length), credential.ssid);
    // When no rule fits, no entry is made and wifi_encrypt keeps its present value.
    if (const char* encryption = credential_encryption(credential))
        snprintf(add("wifi_encrypt"), value_size, "%s", encryption);
    if (credential.encr_type & WSC_ENCR_WEP) {
        // The key index counts from 1 as wifi_keyid does; 0 (none given) means the first key.
        constexpr const char* KEY_NAMES[] = {"wifi_wepkey1", "wifi_wepkey2", "wifi_wepkey3",
                                             "wifi_wepkey4"};
        int index = credential.key_idx == 0 ? 1 : credential.key_idx;
        // Key index 2 gives wifi_keyid "2" and fills wifi_wepkey2. An index above 4 has no
        // matching parameter, so neither entry is made.
        if (index <= WEP_KEYS) {
            snprintf(add("wifi_keyid"), value_size, "%d", index);
            snprintf(add(KEY_NAMES[index - 1]), value_size, "%.*s", int(key_length),
                     credential.key);
        }
    }
    // Only the PSK types carry a key for wifi_psk; WPA or WPA2 without PSK sets the encryption
    // alone.
    if (credential.auth_type & (WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK))
        snprintf(add("wifi_psk"), value_size, "%.*s", int(key_length), credential.key);
    return count;
}

void wifi_event_wps_cred(int, size_t, const char*) {
    WscCredential credential;
    // Without a saved credential nothing is changed and no restart follows.
    if (wsc_cred_copy_saved(&credential) != 0) return;
    WifiCredentialSetting settings[WIFI_CREDENTIAL_SETTINGS];
    int count = wifi_credential_settings(credential, settings);
    // The settings now hold their own copy of the key, so the credential can be wiped before they
    // are stored.
    wsc_cred_wipe(&credential);
    // A count of -1, for a name or key that text cannot hold, skips this loop and the restart
    // below.
    for (int n = 0; n < count; ++n)
        params_set(settings[n].name, settings[n].value, PARAMS_NO_FORCE);
    // These values include the key in plain text; unlike memset, explicit_bzero is not removed as
    // a write nobody reads.
    explicit_bzero(settings, sizeof settings);
    // The network is configured once per start, so the new settings need a restart to take effect.
    if (count > 0) shutdown_request(SHUTDOWN_RESTART);
}
