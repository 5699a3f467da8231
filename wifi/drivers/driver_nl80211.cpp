// The nl80211 back-end's record. Its operations come with the back-end.
#include "wifi/drivers/driver_ops.h"

const DriverOps driver_nl80211_ops = {
    .name = "nl80211",
    .description = "Linux nl80211/cfg80211",
};
