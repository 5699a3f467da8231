// Small helpers of the supplicant core's unit tests: owned configurations and heap texts.
#pragma once

#include "wifi/supplicant/supp_config.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace wifi_test {

struct ConfigFree {
    void operator()(SuppConfig* config) const { supp_config_free(config); }
};
using Config = std::unique_ptr<SuppConfig, ConfigFree>;

// The text (or "<null>" for none), freeing it.
inline std::string take(char* text) {
    std::string copy = text ? text : "<null>";
    free(text);
    return copy;
}

} // namespace wifi_test
