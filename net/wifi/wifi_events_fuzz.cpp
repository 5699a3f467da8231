// Fuzz target: any datagram on the monitor's socket through the event table. No supplicant
// runs, so the handlers that ask it something get no answer; nothing may go wrong either way.
#include "net/wifi/wifi_events.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Terminated as the monitor terminates what it reads, without a byte to spare.
    std::vector<char> event(data, data + size);
    event.push_back('\0');
    int row = wifi_event_dispatch(event.data(), size);
    if (row < -1 || row > 8) __builtin_trap();
    return 0;
}
