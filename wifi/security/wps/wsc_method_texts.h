// Texts of WPS values that settings and events use: the config-methods words of the
// "config_methods" settings and the error indications of failure events.
#pragma once

#include <cstdint>

// The Config Methods bits of a text: each word found anywhere in it adds its bits
// ("ethernet", "label", "display", "ext_nfc_token", "int_nfc_token", "nfc_interface",
// "push_button", "keypad", "virtual_display", "physical_display", "virtual_push_button",
// "physical_push_button", "p2ps"); matching is by substring, so "virtual_display" also adds
// "display". nullptr or an empty text gives Display, Keypad, Virtual Display and P2PS.
uint16_t wsc_config_methods_from_text(const char* text);

// "No Error", "TKIP Only Prohibited", "WEP Prohibited", "Authentication Failure" for 0..3,
// "Unknown" otherwise.
const char* wsc_error_indication_text(uint16_t indication);
