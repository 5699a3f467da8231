// Driver events until their dispatch lands: an interface that runs an access point hands the
// access point's events to it; everything else is taken and changes nothing.
#include "wifi/supplicant/driver_event.h"

#include "wifi/ap/ap_mode.h"
#include "wifi/supplicant/supp_context.h"

void supp_driver_event(void* ctx, DriverEvent event, DriverEventData* data) {
    auto* iface = static_cast<SuppIface*>(ctx);
    if (iface && iface->ap_iface) apmode_driver_event(iface, event, data);
}

void supp_driver_event_global(SuppGlobal*, DriverEvent, DriverEventData*) {}

void tkip_countermeasures_stop(void*, void*) {}
