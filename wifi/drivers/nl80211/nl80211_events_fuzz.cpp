// The nl80211 back-end's event handlers on arbitrary kernel messages: the first byte picks
// the handler (global or per-BSS) and the driver's state, the second the command, the rest
// is the attribute list.
#include "wifi/drivers/nl80211/testing/fuzz_driver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t choice = data[0];
    nl80211_fuzz::FuzzDriver fuzz((choice & 0x02) != 0);
    Nl80211Driver* drv = fuzz.drv;
    drv->associated = choice & 0x04;
    drv->ignore_next_local_disconnect = choice & 0x08;
    drv->ignore_next_local_deauth = choice & 0x10;
    drv->nlmode = (choice & 0x20) ? NL80211_IFTYPE_AP : NL80211_IFTYPE_STATION;
    drv->last_scan_cmd = (choice & 0x40) ? NL80211_CMD_TRIGGER_SCAN : 0;
    nl_msg* msg = nl80211_fuzz::message_of(data[1], data + 2, size - 2);
    if (!msg) return 0;
    if (choice & 0x01)
        nl80211_process_bss_event(msg, drv->first_bss);
    else
        nl80211_process_global_event(msg, &fuzz.global);
    nlmsg_free(msg);
    return 0;
}
