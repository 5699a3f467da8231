// The words of a WPS network's EAP "phase1" text that configure an EAP-WSC run: the PIN or push
// button, the device password id, the peer's public-key hash, and the new settings a station
// acting as registrar gives an access point. Each word is found by substring search.
#pragma once

#include "wifi/security/wps/wsc_credential.h"

#include <cstddef>
#include <cstdint>

struct WscPhase1 {
    const char* pin = nullptr; // points into the text; pin_length characters
    size_t pin_length = 0;
    bool nfc = false; // "pin=nfc-pw" or "dev_pw_id=7"
    bool pbc = false; // "pbc=1", looked for only without "pin="
    uint16_t dev_pw_id = 0;
    bool pkhash_set = false;
    uint8_t pkhash[20] = {};
    bool new_settings = false; // "new_ssid=" with its companions including "new_key="
    WscCredential settings{};  // the new SSID, authentication, encryption and key
};

// Reads the words of phase1 into out: 0, or -1 when a public-key hash is not 40 hex digits,
// or new settings are given with a bad SSID, a missing or unknown authentication or
// encryption, or a bad key. A "new_ssid=" without "new_key=" gives no new settings (the
// registrar then learns the access point's own settings). The caller wipes out.settings.
int wsc_phase1_read(const char* phase1, WscPhase1* out);
