// The wiphy, band and regulatory handlers of the nl80211 back-end on arbitrary replies: each
// input is a run of messages (a length byte pair, then the attribute list), given in turn to
// the capability reader and the band handler, the last also to the regulatory handler, as a
// split dump and a GET_REG reply would come.
#include "wifi/drivers/nl80211/testing/fuzz_driver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nl80211_fuzz::FuzzDriver fuzz(true);
    HwModesBuild build;
    nl_msg* last = nullptr;
    nl80211_fuzz::for_each_message(data, size, NL80211_CMD_NEW_WIPHY, [&](nl_msg* msg) {
        nl80211_wiphy_info_parse(fuzz.drv, msg);
        nl80211_band_handler(msg, &build);
        if (last) nlmsg_free(last);
        last = msg;
    });
    if (last) {
        nl80211_reg_handler(last, &build);
        nlmsg_free(last);
    }
    if (!build.failed) nl80211_hw_modes_finish(&build);
    nl80211_hw_modes_free(build.modes, build.count);
    return 0;
}
