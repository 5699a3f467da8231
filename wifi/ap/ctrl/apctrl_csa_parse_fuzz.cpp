// The CHAN_SWITCH arguments' parser on arbitrary text (the input, cut at its first NUL).
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/drivers/driver_ap_records.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CsaSettings settings{};
    apctrl_csa_parse(text.c_str(), &settings);
    return 0;
}
