// Driver events until their dispatch lands: taken, and nothing changes.
#include "wifi/supplicant/driver_event.h"

void supp_driver_event(void*, DriverEvent, DriverEventData*) {}

void supp_driver_event_global(SuppGlobal*, DriverEvent, DriverEventData*) {}

void tkip_countermeasures_stop(void*, void*) {}
