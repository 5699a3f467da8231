// Fuzz target: every row of the network field table on outside values. The first byte picks
// the row, the rest is the value. What a row writes, its parser takes back.
#include "wifi/supplicant/config/supp_config.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* row = supp_network_field_name(data[0] % supp_network_field_count());
    std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    SuppConfig* config = supp_config_new_empty(nullptr, nullptr);
    NetworkBlock* network = supp_config_network_add(config);
    supp_config_network_defaults(network);
    supp_config_network_set(network, row, value.c_str(), 0);
    if (char* written = supp_config_network_get(network, row)) {
        if (strpbrk(written, "\r\n")) abort();
        if (supp_config_network_set(network, row, written, 0) < 0) abort();
        free(written);
    }
    if (char* hidden = supp_config_network_get_hidden(network, row)) free(hidden);
    supp_config_free(config);
    return 0;
}
