// The supplicant's events as the Wi-Fi client takes them: a table of nine event prefixes,
// each with its handler, matched in row order against every datagram the monitor receives.
// The handlers keep the LED pattern, tell the network tasks about a new connection, feed the
// site-survey list and take over a WPS credential.
#pragma once

#include <cstddef>

struct WscCredential;

// Matches the event text (NUL-terminated, length bytes) against the table's prefixes in row
// order and calls the first row that matches with (row, the length and the text after the
// prefix). Returns the row, or -1 when no prefix matches (the event is ignored).
int wifi_event_dispatch(const char* text, size_t length);

// The WPS credential hand-over: copies the credential the supplicant saved and stores it as
// the Wi-Fi settings (wifi_mode, wifi_name, wifi_encrypt, the key), then restarts the device.
// A credential that cannot be copied, or whose SSID or key holds a NUL byte or a line break,
// changes nothing and does not restart. Both copies of it are wiped.
void wifi_event_wps_cred(int row, size_t length, const char* text);

// One setting a credential makes: the key's name and its value as text.
struct WifiCredentialSetting {
    const char* name;
    char value[65];
};
constexpr int WIFI_CREDENTIAL_SETTINGS = 6;

// The settings a credential makes, in the order they are stored: wifi_mode, wifi_name,
// wifi_encrypt (when the types name one), for WEP wifi_keyid and the key its index names
// (index 1-4, 0 meaning 1; another index files no key), for a pre-shared key wifi_psk.
// Returns their count, or -1 when the SSID or the key holds a NUL byte or a line break.
int wifi_credential_settings(const WscCredential& credential,
                             WifiCredentialSetting settings[WIFI_CREDENTIAL_SETTINGS]);
