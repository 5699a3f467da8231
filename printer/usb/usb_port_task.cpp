// The USB service task "usb_printer_portd", the reaping of finished URBs and the shutdown
// of the USB ports.
#include "printer/usb/usb_port.h"

#include "board/usb_io.h"
#include "core/product_params.h"
#include "core/task.h"
#include "printer/port/port_factory.h"
#include "printer/port/ports.h"
#include "printer/usb/usb_treeparse.h"

#include <cerrno>

namespace {

constexpr int32_t USB_PASS_TICKS = 500;
constexpr int32_t SHUTDOWN_WAIT_TICKS = 100;
constexpr int SHUTDOWN_TRIES = 50;

enum RunState { STOPPED = 0, STOPPING = 1, RUNNING = 2 };

int run_state = STOPPED;
int usb_task_id = -1;

template <typename Action> void for_each_usb_port(Action action) {
    for (int n = 0; n < port_count(); ++n)
        if (UsbPrinterPort* port = usb_port_at(n)) action(port);
}

} // namespace

void usb_printer_portd_task(intptr_t, intptr_t) {
    usb_connector_table_choose(product.hw_project, product.hw_major);
    run_state = RUNNING;
    usb_task_id = task_current();
    usb_tree_init();
    usb_urb_pool_init();
    while (run_state > STOPPING) {
        usb_tree_scan();
        for_each_usb_port([](UsbPrinterPort* port) {
            if (port->connected || !port->blocked) {
                port->poll();
                if (!port->connection_check()) port->disconnect();
            }
            if (port->connected)
                port->status_poll();
            else
                port->usb_status = USB_STATUS_ABSENT;
        });
        task_wait(EV_CANCEL, USB_PASS_TICKS);
    }
    // A printer whose check fails is gone already; its port still lets go of the file, so
    // that nothing of it stays in the connection manager's sets and list.
    for_each_usb_port([](UsbPrinterPort* port) {
        if (port->device) port->disconnect();
    });
    run_state = STOPPED;
    usb_task_id = -1;
    task_exit();
}

void urb_ready_callback(int fd, int, void* data) {
    auto* port = static_cast<UsbPrinterPort*>(data);
    usbdevfs_urb* urb = nullptr;
    if (board::usb_io().reap_urb_ndelay(fd, &urb) == 0) {
        auto* slot = urb ? static_cast<UrbSlot*>(urb->usercontext) : nullptr;
        if (slot && slot->port == port) port->urb_complete(slot);
        return;
    }
    if (errno != ENODEV) return;
    port->disconnect();
    if (product.hw_project == 297 || product.hw_project == 302) usb_tree_scan();
}

void usb_ports_shutdown() {
    if (run_state > STOPPING) run_state = STOPPING;
    // The USB task disconnects every port on its way out; only a task can wait for it.
    for (int tries = 0; run_state != STOPPED && tries < SHUTDOWN_TRIES; ++tries) {
        if (usb_task_id < 0 || task_current() < 0) break;
        task_post(usb_task_id, EV_CANCEL);
        task_wait(0, SHUTDOWN_WAIT_TICKS);
    }
    // Without the task (or outside a task) the ports are let go here: the shutdown closes
    // every socket the connection manager still lists, and a port's socket is part of it.
    for_each_usb_port([](UsbPrinterPort* port) {
        if (port->device) port->disconnect();
    });
    usb_tree_free();
}
