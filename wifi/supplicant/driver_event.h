// Driver events: how every driver back-end reports what happens on an interface (and, for
// an interface that the event itself names, to the global context).
//
// Until the whole driver event dispatch lands, the association events go to their handlers
// and the rest are taken and change nothing.
#pragma once

#include "wifi/drivers/driver_events.h"

struct SuppGlobal;
struct SuppIface;

// Handles one event for the interface (ctx is the owner context the driver was opened
// with); the data is valid only during the call.
void supp_driver_event(void* ctx, DriverEvent event, DriverEventData* data);

// An event without an interface context (INTERFACE_STATUS only).
void supp_driver_event_global(SuppGlobal* global, DriverEvent event, DriverEventData* data);

// Whom an observed event was reported to.
enum class DriverEventScope { Interface, Global };

// An observer of driver events: its context, the owner the event was reported to (the
// interface's owner context, or the global context for a global event), the scope, the code
// and the record (nullptr for none; valid only during the call).
using SuppDriverEventObserver = void (*)(void* context, void* owner, DriverEventScope scope,
                                         DriverEvent event, DriverEventData* data);

// While an observer is set, every event of supp_driver_event and supp_driver_event_global
// goes to it instead of the dispatcher (back-end tests and probes); nullptr restores the
// dispatcher.
void supp_driver_event_observer_set(SuppDriverEventObserver function, void* context);

// The timeout that ends TKIP countermeasures (first context: the interface); called directly
// to end them at once.
void tkip_countermeasures_stop(void* iface, void* unused);
