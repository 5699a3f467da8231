// The port factory: makes one port object per printer port of the product (USB, parallel,
// serial, LUVO and EPSON Type-B ports), starts the USB service task and the port manager.
#pragma once

// Creates the port objects, puts them into the port tables (port_install), creates the task
// "usb_printer_portd" when a USB port exists, and finally calls ports_start. Returns 1. A
// port object that cannot be allocated ends the process with exit status 1.
int ports_create();

// Shutdown of every printer port (the shutdown task's step): stops the ports (ports_stop),
// which also ends the USB service task and releases every USB printer.
void ports_shutdown(int mode);

// The end of ports_stop: ends the USB service task (which releases every USB printer) and
// frees the USB device tree. Waits for the task only when called from a task.
void usb_ports_shutdown();
