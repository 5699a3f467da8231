// The monitor interface's receive path on arbitrary packets: the radiotap iterator (with a
// vendor namespace it knows when the first byte asks for one), then the frame into its event.
#include "wifi/drivers/nl80211/testing/fuzz_driver.h"
#include "wifi/helpers/ieee80211/radiotap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const RadiotapAlignSize TABLE[] = {{0x11}, {0x22}, {0}, {0x84}};
    static const RadiotapVendorNamespace KNOWN = {0x001122, 1, TABLE, 4};
    static const RadiotapVendorNamespaces LIST = {&KNOWN, 1};
    RadiotapIterator it;
    if (radiotap_iterator_init(&it, data + 1, size - 1, (data[0] & 1) ? &LIST : nullptr) == 0)
        while (radiotap_iterator_next(&it) == 0) {
            // Every field returned lies inside the header.
            if (it.this_arg < data + 1 || it.this_arg + it.this_arg_size > data + 1 + it.header_len)
                __builtin_trap();
        }
    nl80211_fuzz::FuzzDriver fuzz(true);
    nl80211_monitor_packet(fuzz.drv, data + 1, size - 1);
    return 0;
}
