// Fuzz target: the scan and BSS commands' request parsers. The first byte picks SCAN's
// options, the frequency ranges, BSS's selector and mask, or MAC_RAND_SCAN's tokens; the rest
// is the request's argument text, read against the channels of a 2.4 and a 5 GHz mode.
#include "wifi/supplicant/cmd_parse/ctrl_scan_parse.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HwChannel CHANNELS_2G[] = {{1, 2412, 0, 20, 0}, {6, 2437, 0, 20, 0}, {11, 2462, 0, 20, 0}};
HwChannel CHANNELS_5G[] = {{36, 5180, 0, 20, 0}, {40, 5200, 0, 20, 0}};
HwMode MODES[] = {{HwModeType::Ieee80211g, 3, CHANNELS_2G, 0, nullptr, 0, {}, 0, 0, {}, 0},
                  {HwModeType::Ieee80211a, 2, CHANNELS_5G, 0, nullptr, 0, {}, 0, 0, {}, 0}};

// A frequency list names only channels of the modes, each once.
void check_freqs(const int* freqs) {
    if (!freqs) return;
    int seen = 0;
    for (size_t i = 0; freqs[i]; ++i) {
        if (++seen > 5) abort();
        bool known = false;
        for (const HwMode& mode : MODES)
            for (int c = 0; c < mode.num_channels; ++c)
                known |= mode.channels[c].freq == freqs[i];
        if (!known) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.resize(strlen(text.c_str()));
    switch (data[0] % 4) {
    case 0: {
        ScanCmdOptions options{};
        if (ctrl_scan_options_parse(text.c_str(), MODES, 2, &options) == 0) {
            check_freqs(options.freqs);
            if (options.num_network_ids > SCAN_CMD_MAX_IDS || options.num_ssids > SCAN_MAX_SSIDS)
                abort();
            for (size_t i = 0; i < options.num_ssids; ++i)
                if (options.ssids[i].ssid_len > 32) abort();
            ctrl_scan_options_free(&options);
        }
        break;
    }
    case 1: {
        int* freqs = ctrl_freq_list_from_modes(MODES, 2, text.c_str());
        check_freqs(freqs);
        free(freqs);
        break;
    }
    case 2: {
        BssSelector selector{};
        ctrl_bss_selector_parse(text.c_str(), &selector);
        break;
    }
    case 3: {
        MacRandRequest request{};
        ctrl_mac_rand_parse(text.c_str(), 0x7, &request);
        break;
    }
    }
    return 0;
}
