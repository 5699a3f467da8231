// The wired 802.1X back-end's record. Its operations come with the back-end.
#include "wifi/drivers/driver_ops.h"

const DriverOps driver_wired_ops = {
    .name = "wired",
    .description = "Wired Ethernet driver",
};
