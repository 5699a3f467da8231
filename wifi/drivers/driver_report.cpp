#include "wifi/drivers/driver_report.h"

#include "wifi/supplicant/driver_event.h"

namespace {

DriverEventObserver observer = nullptr;

} // namespace

void driver_report(void* ctx, DriverEvent event, DriverEventData* data) {
    if (observer)
        observer(ctx, event, data);
    else
        supp_driver_event(ctx, event, data);
}

void driver_report_set_observer(DriverEventObserver new_observer) {
    observer = new_observer;
}
