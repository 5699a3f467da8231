// The one way a back-end reports an event: to the receiver the supplicant core registers (its
// supp_driver_event and supp_driver_event_global), or, while a test or a test tool has
// installed one, to an observer in the receiver's place.
#pragma once

#include "wifi/drivers/driver_events.h"

// Where events go: an interface's events with the owner context the driver was opened with,
// and events that belong to no interface yet (INTERFACE_STATUS) with the owner's global context.
struct DriverEventReceiver {
    void (*event)(void* ctx, DriverEvent event, DriverEventData* data);
    void (*global_event)(void* global_ctx, DriverEvent event, DriverEventData* data);
};

// Installs the receiver (it stays the caller's and must outlive the reports); nullptr drops
// the events that come while no observer is installed.
void driver_report_set_receiver(const DriverEventReceiver* receiver);

// Hands the event and its record (nullptr for none) to the observer, else to the receiver.
void driver_report(void* ctx, DriverEvent event, DriverEventData* data);

// Hands an event without an interface to the receiver.
void driver_report_global(void* global_ctx, DriverEvent event, DriverEventData* data);

// Installs an observer that receives every interface event instead of the receiver; nullptr
// restores the receiver.
using DriverEventObserver = void (*)(void* ctx, DriverEvent event, DriverEventData* data);
void driver_report_set_observer(DriverEventObserver observer);
