// The texts of wsc_method_texts.h.
#include "wifi/security/wps/wsc_method_texts.h"

#include "wifi/security/wps/attr/wsc_attrs.h"

#include <cstring>

// A text without any known word gives 0, not the default set, which is for null or empty text
// only.
uint16_t wsc_config_methods_from_text(const char* text) {
    if (!text || !*text)
        return WSC_CONFIG_DISPLAY | WSC_CONFIG_KEYPAD | WSC_CONFIG_VIRT_DISPLAY | WSC_CONFIG_P2PS;
    static constexpr struct {
        const char* word;
        uint16_t bits;
    } WORDS[] = {
        {"ethernet", WSC_CONFIG_ETHERNET},
        {"label", WSC_CONFIG_LABEL},
        {"display", WSC_CONFIG_DISPLAY},
        {"ext_nfc_token", WSC_CONFIG_EXT_NFC_TOKEN},
        {"int_nfc_token", WSC_CONFIG_INT_NFC_TOKEN},
        {"nfc_interface", WSC_CONFIG_NFC_INTERFACE},
        {"push_button", WSC_CONFIG_PUSHBUTTON},
        {"keypad", WSC_CONFIG_KEYPAD},
        {"virtual_display", WSC_CONFIG_VIRT_DISPLAY},
        {"physical_display", WSC_CONFIG_PHY_DISPLAY},
        {"virtual_push_button", WSC_CONFIG_VIRT_PUSHBUTTON},
        {"physical_push_button", WSC_CONFIG_PHY_PUSHBUTTON},
        {"p2ps", WSC_CONFIG_P2PS},
    };
    uint16_t methods = 0;
    // The bits are ORed, so neither the table's order nor repeated words matter. A new word that
    // is part of a longer one also matches wherever the longer one stands.
    for (const auto& word : WORDS)
        if (strstr(text, word.word)) methods |= word.bits;
    return methods;
}

const char* wsc_error_indication_text(uint16_t indication) {
    static constexpr const char* TEXTS[] = {"No Error", "TKIP Only Prohibited", "WEP Prohibited",
                                            "Authentication Failure"};
    // The bound comes from the table's size, so a text appended there is reachable at once; its
    // position is its indication value.
    return indication < sizeof TEXTS / sizeof TEXTS[0] ? TEXTS[indication] : "Unknown";
}
