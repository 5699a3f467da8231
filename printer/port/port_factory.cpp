#include "printer/port/port_factory.h"

#include "core/product_params.h"
#include "core/task.h"
#include "printer/dot4/dot4_engine.h"
#include "printer/luvo/luvo_port.h"
#include "printer/parallel/ppdev_port.h"
#include "printer/port/port_daemon.h"
#include "printer/port/ports.h"
#include "printer/serial/serial_port.h"
#include "printer/typeb/typeb_port.h"
#include "printer/usb/usb_port.h"

int ports_create() {
    // The network start-up task "net_init_task" was started just before, by ports_init.
    int usb_units = 0;
    int parallel_units = 0;
    int serial_units = 0;
    for (int index = 0; index < port_count(); ++index) {
        switch (port_kinds[index]) {
        case PORT_KIND_USB:
            port_install(index, port_alloc<UsbPrinterPort>(usb_units++, index));
            break;
        case PORT_KIND_PARALLEL:
            port_install(index, port_alloc<Ieee1284_Ppdev>(parallel_units++, index));
            break;
        case PORT_KIND_SERIAL:
            port_install(index, port_alloc<SerialPort>(serial_units++, index));
            break;
        case PORT_KIND_LUVO:
            // Whatever its position in the product's list, the LUVO port is slot 0.
            port_install(0, port_alloc<LuvoPort>(0, index));
            break;
        case PORT_KIND_TYPE_B:
            // The slot is one: its printer is slot 0 of the letter "B".
            port_install(index, port_alloc<EpsonTypeBPort>(0, index));
            break;
        default:
            break;
        }
    }
    // The port daemon stacks a 1284.4 engine on a port whose printer speaks it.
    dot4_engine_factory_set(dot4_engine_create);
    if (usb_units > 0 && task_find("usb_printer_portd") < 0)
        task_create(usb_printer_portd_task, 2048, 0, 0, "usb_printer_portd");
    ports_start();
    return 1;
}

void ports_shutdown(int) {
    ports_stop();
}
