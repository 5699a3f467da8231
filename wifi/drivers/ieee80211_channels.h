// Frequencies, channel numbers, operating classes and hardware modes: the conversions
// between them, the channel lookups of a hardware mode, and the checks used to set up a
// 40 MHz or VHT channel.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstdint>

// The secondary channel offset -1, 0 or +1 and the VHT width code 0 (none), 1 (80 MHz),
// 2 (160 MHz) or 3 (80+80 MHz) give the global operating class and channel of a frequency.
// Returns the hardware mode, or NotSupported (outputs unwritten) when the frequency is no
// channel of such a class.
HwModeType ieee80211_freq_to_opclass_channel(int freq, int secondary, int vht_width,
                                             uint8_t* op_class, uint8_t* channel);

// The channel of a frequency, with no secondary channel and no VHT.
HwModeType ieee80211_channel_of_freq(int freq, uint8_t* channel);

// The frequency (MHz) of a channel of an operating class: the regional tables of the
// country's region first (US and CA; Europe; JP; CN), then the global table. -1 when no
// table holds the class with that channel. The country may be nullptr.
int ieee80211_opclass_channel_to_freq(const char* country, uint8_t op_class, uint8_t channel);

// 1 when the first two characters of the country are one of the list's codes, else 0.
int country_in_list(const char* const list[], const char* country);

// 1 for 5260-5320 and 5500-5700 MHz, else 0.
int ieee80211_freq_is_radar(int freq);

// The dot11PHYType: 9 VHT, 7 HT, else by the band (5 HR/DSSS, 6 ERP, 4 OFDM, 8 DMG), 0 for no
// channel.
int ieee80211_phy_type_of(int freq, int ht, int vht);

// The channel of the mode with that number or frequency; *out is 0 unless one is found.
HwChannel* hw_mode_channel_by_number(HwMode* mode, int channel, int* freq);
HwChannel* hw_mode_channel_by_freq(HwMode* mode, int freq, int* channel);

// The frequency of a channel number, or the channel number of a frequency; 0 when absent.
int hw_mode_freq_of_channel(HwMode* mode, int channel);
int hw_mode_channel_of_freq(HwMode* mode, int freq);

// The primary and secondary (0: none) channels from a result's HT Operation element; the
// element parser's result.
int scan_res_ht_channels(const ScanResult* result, int* primary, int* secondary);

// Whether a 40 MHz pair fits the neighbourhood: 0 cannot tell, 1 as asked, 2 swap primary and
// secondary.
int ht40_channel_pair_check(HwMode* mode, const ScanResults* results, int primary, int secondary);

// An operating-channel description.
struct FreqParams {
    int32_t mode; // HwModeType
    int32_t freq;
    int32_t channel;
    int32_t ht_enabled;
    int32_t sec_channel_offset; // -1, 0, +1
    int32_t vht_enabled;
    int32_t center_freq1;
    int32_t center_freq2; // 80+80 only
    int32_t bandwidth;    // 20, 40, 80 or 160
};

// Fills the description; 0, or -1 when the values do not fit together.
int ieee80211_freq_params_set(FreqParams* params, HwModeType mode, int freq, int channel,
                              int ht_enabled, int vht_enabled, int sec_channel_offset,
                              int vht_width, int center_segment0, int center_segment1,
                              uint32_t vht_caps);
