/*
 * Routes driver events through two file-level pointers: an interface event goes to the observer if
 * one is installed, otherwise to the receiver, and is dropped when neither is set.
 */
#include "wifi/drivers/driver_report.h"

namespace {

DriverEventObserver observer = nullptr;
const DriverEventReceiver* receiver = nullptr;

} // namespace

void driver_report_set_receiver(const DriverEventReceiver* new_receiver) {
    receiver = new_receiver;
}

void driver_report(void* ctx, DriverEvent event, DriverEventData* data) {
    if (observer)
        observer(ctx, event, data);
    else if (receiver)
        receiver->event(ctx, event, data);
}

void driver_report_global(void* global_ctx, DriverEvent event, DriverEventData* data) {
    // An installed observer is bypassed here.
    if (receiver) receiver->global_event(global_ctx, event, data);
}

void driver_report_set_observer(DriverEventObserver new_observer) {
    observer = new_observer;
}
