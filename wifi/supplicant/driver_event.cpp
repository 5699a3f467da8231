// Driver events until their dispatch lands: taken, and nothing changes. An observer, while
// one is set, takes every event in the dispatcher's place.
#include "wifi/supplicant/driver_event.h"

namespace {

SuppDriverEventObserver observer = nullptr;
void* observer_context = nullptr;

} // namespace

void supp_driver_event_observer_set(SuppDriverEventObserver function, void* context) {
    observer = function;
    observer_context = function ? context : nullptr;
}

void supp_driver_event(void* ctx, DriverEvent event, DriverEventData* data) {
    if (observer) {
        observer(observer_context, ctx, DriverEventScope::Interface, event, data);
        return;
    }
}

void supp_driver_event_global(SuppGlobal* global, DriverEvent event, DriverEventData* data) {
    if (observer) {
        observer(observer_context, global, DriverEventScope::Global, event, data);
        return;
    }
}

void tkip_countermeasures_stop(void*, void*) {}
