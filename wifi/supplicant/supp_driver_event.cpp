// The core's handling of driver events comes with the association work; until then an event
// reaches nothing.
#include "wifi/drivers/driver_events.h"

void supp_driver_event(void*, DriverEvent, DriverEventData*) {}
