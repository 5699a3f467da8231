// The wireless-extensions back-end's record. Its operations come with the back-end.
#include "wifi/drivers/driver_ops.h"

const DriverOps driver_wext_ops = {
    .name = "wext",
    .description = "Linux wireless extensions (generic)",
};
