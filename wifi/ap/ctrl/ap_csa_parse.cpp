// The CHAN_SWITCH command's arguments.
#include "wifi/ap/ctrl/ap_ctrl.h"

#include <cstdlib>
#include <cstring>

namespace {

// The decimal number after the key in the text into *value; nothing when the key is absent.
void read_number_after(const char* text, const char* key, int32_t* value) {
    // The keys passed in carry their leading blank and equals sign, so a key matches only at the
    // start of a word.
    if (const char* pos = strstr(text, key)) *value = int32_t(atoi(pos + strlen(key)));
}

} // namespace

int apctrl_csa_parse(const char* text, CsaSettings* settings) {
    *settings = CsaSettings{};
    char* end = nullptr;
    long count = strtol(text, &end, 10);
    // No digits were read, as in "five 2412".
    if (end == text) return -1;
    settings->cs_count = uint8_t(count);
    const char* pos = strchr(text, ' ');
    if (!pos) return -1;
    settings->freq_params.freq = atoi(pos + 1);
    if (settings->freq_params.freq == 0) return -1;
    // Each search starts again at the blank before the frequency, so the options may come in any
    // order.
    read_number_after(pos, " center_freq1=", &settings->freq_params.center_freq1);
    read_number_after(pos, " center_freq2=", &settings->freq_params.center_freq2);
    read_number_after(pos, " bandwidth=", &settings->freq_params.bandwidth);
    read_number_after(pos, " sec_channel_offset=", &settings->freq_params.sec_channel_offset);
    // The leading blank keeps " ht" from matching inside " vht": "3 5180 vht" sets vht_enabled
    // alone.
    settings->freq_params.ht_enabled = strstr(pos, " ht") ? 1 : 0;
    settings->freq_params.vht_enabled = strstr(pos, " vht") ? 1 : 0;
    settings->block_tx = strstr(pos, " blocktx") ? 1 : 0;
    return 0;
}
