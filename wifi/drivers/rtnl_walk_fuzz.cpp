// Fuzz target: the route-netlink receive walk, on reads from the kernel's link group; the
// handlers read every attribute byte they are given.
#include "wifi/drivers/rtnl_listener.h"
#include "wifi/helpers/eloop.h"

#include <cstdlib>
#include <cstring>
#include <linux/rtnetlink.h>

namespace {

void touch(void*, const ifinfomsg* link, const uint8_t* attributes, size_t length) {
    uint8_t sum = uint8_t(link->ifi_index);
    for (size_t i = 0; i < length; ++i)
        sum = uint8_t(sum ^ attributes[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

RtnlListener* listener() {
    static RtnlListener* opened = [] {
        eloop_setup();
        return rtnl_listener_open({nullptr, touch, touch});
    }();
    return opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!listener()) abort();
    auto* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!copy) return 0;
    if (size) memcpy(copy, data, size);
    rtnl_listener_walk(listener(), copy, size);
    free(copy);
    return 0;
}
