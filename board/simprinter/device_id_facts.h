// What a simulated printer takes from its own IEEE 1284 device ID: whether it speaks PJL,
// its maker's family, the IEEE 1284.4 services it offers, and the "1284.4DL:" values with
// which an HP printer on a parallel port is switched to its 1284.4 link.
#pragma once

#include "board/simprinter/dot4_peripheral.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simprinter {

struct DeviceIdFacts {
    bool pjl = false;
    bool hp = false;
    bool epson = false;
    std::vector<Dot4Service> services;
    // An HP device ID with "1284.4DL:": its values (0x4D and 0x4E unless given); else 0.
    uint8_t link_values[2] = {0, 0};
};

DeviceIdFacts device_id_facts(const std::string& device_id);

} // namespace simprinter
