// The one way a back-end reports an event: to the supplicant core's supp_driver_event, or,
// while a test or a test tool has installed one, to an observer in its place.
#pragma once

#include "wifi/drivers/driver_events.h"

// Hands the event and its record (nullptr for none) to the core, or to the observer.
void driver_report(void* ctx, DriverEvent event, DriverEventData* data);

// Installs an observer that receives every event instead of the core; nullptr restores the
// core.
using DriverEventObserver = void (*)(void* ctx, DriverEvent event, DriverEventData* data);
void driver_report_set_observer(DriverEventObserver observer);
