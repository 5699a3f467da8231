// The radio's hardware modes and channels: fetching what the driver supports, marking
// unusable channels, selecting the configured mode and checking its channel, the rate table,
// and dynamic frequency selection on radar channels (the channel availability check, radar,
// the non-occupancy period) with its "DFS-*" events.
//
// There is no automatic channel selection and no HT/VHT set-up: a channel must be
// configured.
#pragma once

#include "wifi/ap/ap_records.h"

// Results of aphw_mode_select.
enum ApModeSelect : int {
    AP_MODE_OK = 0,
    AP_MODE_LATER = 1, // completion comes later (never in this system)
    AP_MODE_NO_MODES = -1,
    AP_MODE_UNSUPPORTED = -2,
    AP_MODE_BAD_CHANNEL = -3,
};

// Fetches the driver's modes into the radio and marks unusable channels disabled: 0, or -1
// with the "none" driver or when the driver gives none.
int aphw_features_get(ApInterface* iface);

// Selects the configured mode and checks the channel: ApModeSelect.
int aphw_mode_select(ApInterface* iface);

// Builds the rate table and the basic rates of the mode: 0, or -1.
int aphw_rates_prepare(ApInterface* iface, HwMode* mode);

// Frees the channels, rates and the array.
void aphw_features_free(HwMode* modes, int count);

// The frequency of a channel of the current mode (0 when absent); the channel of a
// frequency (nullptr when absent, *channel 0).
int aphw_freq_of_chan(ApBss* bss, int channel);
HwChannel* aphw_chan_of_freq(ApBss* bss, int freq, int* channel);

// The name of a hardware mode for messages.
const char* aphw_mode_name(HwModeType mode);

// The DFS check at set-up: 1 no CAC needed, 0 a CAC runs (or the radio waits for a usable
// channel), -1 on failure.
int apdfs_handle(ApInterface* iface);

// The check for a driver that does DFS itself: 1 a CAC had started and has ended, 0 the
// frequency needs a CAC, 2 it does not.
int apdfs_handle_offload(ApInterface* iface);

// The number of radar channels in use (0 when none or DFS does not apply), -1 when the
// channel is not found.
int apdfs_required(ApInterface* iface);

// The driver's DFS events.
int apdfs_cac_started(ApInterface* iface, int freq, int ht, int offset, int width, int cf1,
                      int cf2);
int apdfs_cac_completed(ApInterface* iface, int success, int freq, int ht, int offset, int width,
                        int cf1, int cf2);
int apdfs_radar_detected(ApInterface* iface, int freq, int ht, int offset, int width, int cf1,
                         int cf2);
int apdfs_nop_finished(ApInterface* iface, int freq, int ht, int offset, int width, int cf1,
                       int cf2);
