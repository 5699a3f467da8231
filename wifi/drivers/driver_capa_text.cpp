/*
 * Turns driver capability values into text and text into wake-up triggers, and answers small
 * questions about hardware modes and scan results. The functions are independent and share only
 * constant tables, so they need no order of calls. Names come back as static strings, while parsed
 * triggers are a new allocation that the caller must free.
 */
#include "wifi/drivers/driver_capa_text.h"

#include <cstdlib>
#include <cstring>

namespace {

// The position is the bit number, so a new name must go where its flag's bit is. Bit 6, 0x40, is
// "AP".
constexpr const char* FLAG_NAMES[] = {
    "DRIVER_IE",
    "SET_KEYS_AFTER_ASSOC",
    "DFS_OFFLOAD",
    "4WAY_HANDSHAKE",
    "WIRED",
    "SME",
    "AP",
    "SET_KEYS_AFTER_ASSOC_DONE",
    "HT_2040_COEX",
    "P2P_CONCURRENT",
    "P2P_DEDICATED_INTERFACE",
    "P2P_CAPABLE",
    "AP_TEARDOWN_SUPPORT",
    "P2P_MGMT_AND_NON_P2P",
    "SANE_ERROR_CODES",
    "OFFCHANNEL_TX",
    "EAPOL_TX_STATUS",
    "DEAUTH_TX_STATUS",
    "BSS_SELECTION",
    "TDLS_SUPPORT",
    "TDLS_EXTERNAL_SETUP",
    "PROBE_RESP_OFFLOAD",
    "AP_UAPSD",
    "INACTIVITY_TIMER",
    "AP_MLME",
    "SAE",
    "OBSS_SCAN",
    "IBSS",
    "RADAR",
    "DEDICATED_P2P_DEVICE",
    "QOS_MAPPING",
    "AP_CSA",
    "MESH",
    "ACS_OFFLOAD",
    "KEY_MGMT_OFFLOAD",
    "TDLS_CHANNEL_SWITCH",
    "HT_IBSS",
    "VHT_IBSS",
    "SUPPORT_HW_MODE_ANY",
    "OFFCHANNEL_SIMULTANEOUS",
    "FULL_AP_CLIENT_STATE",
    "P2P_LISTEN_OFFLOAD",
};

// Indexed directly by the width value: 3 gives "80 MHz".
constexpr const char* WIDTH_NAMES[] = {"20 MHz (no HT)", "20 MHz",    "40 MHz",
                                       "80 MHz",         "80+80 MHz", "160 MHz"};

} // namespace

const char* driver_flag_name(uint64_t flag) {
    // Only a value with exactly one known bit matches; 0 or a combination gives "UNKNOWN". The
    // 64-bit shift is needed because the table goes past bit 31.
    for (size_t bit = 0; bit < sizeof FLAG_NAMES / sizeof FLAG_NAMES[0]; ++bit)
        if (flag == uint64_t(1) << bit) return FLAG_NAMES[bit];
    return "UNKNOWN";
}

const char* chan_width_name(int width) {
    if (width < 0 || width >= int(sizeof WIDTH_NAMES / sizeof WIDTH_NAMES[0])) return "unknown";
    return WIDTH_NAMES[width];
}

// Leaves the flag untouched unless the word matches and the driver supports it.
int wowlan_trigger_flag(const char* word, const char* name, uint8_t supported, uint8_t* flag) {
    if (strcmp(word, name) != 0 || !supported) return 0;
    *flag = 1;
    return 1;
}

// One unknown or unsupported word rejects the whole text with nullptr. An empty text gives a
// record with no trigger set.
WowlanTriggers* wowlan_triggers_parse(const char* text, const WowlanTriggers* supported) {
    if (!text) return nullptr;
    // A copy is needed because the loop writes terminators into the text.
    char* copy = strdup(text);
    auto* triggers = static_cast<WowlanTriggers*>(calloc(1, sizeof(WowlanTriggers)));
    if (!copy || !triggers) {
        free(copy);
        free(triggers);
        return nullptr;
    }
    struct Name {
        const char* name;
        // One member pointer selects the same trigger in both the supported record and the result.
        uint8_t WowlanTriggers::*flag;
    };
    static constexpr Name NAMES[] = {
        {"any", &WowlanTriggers::any},
        {"disconnect", &WowlanTriggers::disconnect},
        {"magic_pkt", &WowlanTriggers::magic_pkt},
        {"gtk_rekey_failure", &WowlanTriggers::gtk_rekey_failure},
        {"eap_identity_req", &WowlanTriggers::eap_identity_req},
        {"four_way_handshake", &WowlanTriggers::four_way_handshake},
        {"rfkill_release", &WowlanTriggers::rfkill_release},
    };
    char* position = copy;
    while (true) {
        position += strspn(position, " \t");
        if (*position == '\0') break;
        char* word = position;
        position += strcspn(position, " \t");
        // Steps past the separator but never past the final terminator, where the next round must
        // stop.
        if (*position) *position++ = '\0';
        bool accepted = false;
        for (const Name& entry : NAMES) {
            if (wowlan_trigger_flag(word, entry.name, supported->*entry.flag,
                                    &(triggers->*entry.flag))) {
                accepted = true;
                break;
            }
        }
        if (!accepted) {
            free(copy);
            free(triggers);
            return nullptr;
        }
    }
    free(copy);
    return triggers;
}

// Returns a pointer into the caller's array, to the first match.
HwMode* hw_modes_find(HwMode* modes, int count, HwModeType mode) {
    for (int i = 0; i < count; ++i)
        if (modes[i].mode == mode) return &modes[i];
    return nullptr;
}

int hw_mode_ht_supported(const HwMode* mode) {
    // Without HT information, support is assumed.
    if (!(mode->flags & HW_MODE_HT_INFO_KNOWN)) return 1;
    return mode->mcs_set[0] == 0xff ? 1 : 0;
}

int hw_mode_vht_supported(const HwMode* mode) {
    if (!(mode->flags & HW_MODE_VHT_INFO_KNOWN)) return 1;
    // The low two bits describe one spatial stream, and 3 means not supported: 0xfe gives 1, 0xff
    // gives 0.
    return (mode->vht_mcs_set[0] & 0x3) == 0x3 ? 0 : 1;
}

void scan_results_free(ScanResults* results) {
    if (!results) return;
    // Entries go first, as they are reachable only through the array.
    for (size_t i = 0; i < results->num; ++i)
        free(results->res[i]);
    free(results->res);
    free(results);
}
