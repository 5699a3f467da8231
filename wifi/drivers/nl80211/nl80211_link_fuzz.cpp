// The link handlers of the nl80211 back-end on arbitrary link messages: the first byte picks
// new or deleted link and the driver's state, then comes the link header and its attributes.
#include "wifi/drivers/nl80211/testing/fuzz_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <linux/rtnetlink.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + sizeof(ifinfomsg)) return 0;
    const uint8_t choice = data[0];
    nl80211_fuzz::FuzzDriver fuzz(true);
    fuzz.drv->if_disabled = choice & 0x02;
    fuzz.drv->ignore_if_down_event = choice & 0x04;
    fuzz.drv->if_removed = choice & 0x08;
    fuzz.drv->operstate = (choice & 0x10) ? 1 : 0;
    ifinfomsg link;
    memcpy(&link, data + 1, sizeof link);
    // Most links are the driver's own, so that its paths are taken.
    if (choice & 0x20) link.ifi_index = fuzz.drv->ifindex;
    const uint8_t* attributes = data + 1 + sizeof link;
    const size_t length = size - 1 - sizeof link;
    if (choice & 0x01)
        nl80211_del_link(&fuzz.global, &link, attributes, length);
    else
        nl80211_new_link(&fuzz.global, &link, attributes, length);
    return 0;
}
