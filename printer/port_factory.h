// The port factory: makes one port object per printer port of the product and starts the
// port manager. The USB printer port and the other port kinds come with their own code;
// until then every slot keeps the dummy port.
#pragma once

// Creates the port objects, puts them into the port tables (port_install) and finally
// calls ports_start.
void ports_create();

// Shutdown of every printer port (the shutdown task's step): stops the ports (ports_stop).
void ports_shutdown(int mode);

// Shuts the USB device tree down at the end of ports_stop.
void usb_ports_shutdown();
