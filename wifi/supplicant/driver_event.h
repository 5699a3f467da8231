// Driver events: how every driver back-end reports what happens on an interface (and, for
// an interface that the event itself names, to the global context). One switch maps each
// event code to the change, report or hand-over it causes; the association events are the
// association work's (conn/assoc_events.h).
#pragma once

#include "wifi/drivers/driver_events.h"

struct SuppGlobal;
struct SuppIface;

// Handles one event for the interface (ctx is the owner context the driver was opened
// with); the data is valid only during the call and may be nullptr.
void supp_driver_event(void* ctx, DriverEvent event, DriverEventData* data);

// An event without an interface context (INTERFACE_STATUS only).
void supp_driver_event_global(SuppGlobal* global, DriverEvent event, DriverEventData* data);

// Makes the back-ends' reports (wifi/drivers/driver_report.h) reach the two above. The global
// context's start does it, and so does setting an observer, for the back-end tests and probes
// that open a driver without a global context.
void supp_driver_event_receive();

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

// The handlers of driver_event_iface.cpp: the interface's own state and its channels.
void supp_event_interface_status(SuppIface* iface, DriverEventData* data);
void supp_event_interface_enabled(SuppIface* iface);
void supp_event_interface_disabled(SuppIface* iface);
void supp_event_channel_list_changed(SuppIface* iface, DriverEventData* data);
void supp_event_best_channel(SuppIface* iface, DriverEventData* data);
void supp_event_avoid_frequencies(SuppIface* iface, DriverEventData* data);
void supp_event_ch_switch(SuppIface* iface, DriverEventData* data);

// The handlers of driver_event_frames.cpp: received and transmitted frames, off-channel
// periods, and the access point's events.
void supp_event_rx_mgmt(SuppIface* iface, DriverEventData* data);
void supp_event_tx_status(SuppIface* iface, DriverEventData* data);
void supp_event_rx_probe_req(SuppIface* iface, DriverEventData* data);
void supp_event_remain_on_channel(SuppIface* iface, DriverEventData* data, int cancel);
void supp_event_ap_forward(SuppIface* iface, DriverEvent event, DriverEventData* data);
