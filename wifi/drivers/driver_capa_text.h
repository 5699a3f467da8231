// Small shared functions around what drivers report: the names of the driver flags and
// channel widths, the Wake-on-WLAN trigger text against what the driver supports, the HT and
// VHT tests of a hardware mode, and the release of scan results.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstdint>

// The name of one driver flag ("DRIVER_IE" .. "P2P_LISTEN_OFFLOAD" for bits 0..41), else
// "UNKNOWN".
const char* driver_flag_name(uint64_t flag);

// "20 MHz (no HT)", "20 MHz", "40 MHz", "80 MHz", "80+80 MHz", "160 MHz" for 0..5, else
// "unknown".
const char* chan_width_name(int width);

// The triggers a blank-separated text asks for, each a name the driver supports (any,
// disconnect, magic_pkt, gtk_rekey_failure, eap_identity_req, four_way_handshake,
// rfkill_release). A new record (free with free()), or nullptr for a nullptr text, a name
// not in the list, an unsupported trigger or no memory.
WowlanTriggers* wowlan_triggers_parse(const char* text, const WowlanTriggers* supported);

// 1, with *flag set, when the word is the trigger's name and the driver supports it; else 0.
int wowlan_trigger_flag(const char* word, const char* name, uint8_t supported, uint8_t* flag);

// The first mode of the array with that mode value, or nullptr.
HwMode* hw_modes_find(HwMode* modes, int count, HwModeType mode);

// 1 when the mode supports HT (without HT information: always), else 0.
int hw_mode_ht_supported(const HwMode* mode);

// 1 when the mode supports VHT (without VHT information: always), else 0.
int hw_mode_vht_supported(const HwMode* mode);

// Frees each result, the array and the set; nullptr is fine.
void scan_results_free(ScanResults* results);
