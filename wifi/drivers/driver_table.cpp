/*
 * Lists the back-ends in a null-terminated table; the count leaves out the terminator, so it is 3.
 */
#include "wifi/drivers/driver_ops.h"

const DriverOps* const driver_table[] = {&driver_nl80211_ops, &driver_wext_ops, &driver_wired_ops,
                                         nullptr};

size_t driver_table_count() {
    return sizeof driver_table / sizeof driver_table[0] - 1;
}
