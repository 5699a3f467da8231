/*
 * Passes port start-up and shutdown on to the port manager; the shutdown mode is ignored.
 */
#include "printer/port_factory.h"

#include "printer/ports.h"

void ports_create() {
    ports_start();
}

void ports_shutdown(int) {
    ports_stop();
}

void usb_ports_shutdown() {}
