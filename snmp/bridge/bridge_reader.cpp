#include "printer/port/peripheral_io.h"
#include "printer/printer_snmp/channel_exchange.h"
#include "snmp/bridge/snmp_bridge_link.h"

#include <cstring>

int bridge_read_message(PeripheralIO* port, int handle, BridgeReader* reader) {
    if (reader->taken > 0) {
        memmove(reader->buffer, reader->buffer + reader->taken,
                size_t(reader->filled - reader->taken));
        reader->filled -= reader->taken;
        reader->taken = 0;
    }
    for (;;) {
        int length = ber_message_length(reader->buffer, reader->filled, BRIDGE_BUFFER);
        if (length < 0) return -1;
        if (length > 0) {
            reader->taken = length;
            return length;
        }
        int count = port->read(handle, reader->buffer + reader->filled,
                               BRIDGE_BUFFER - reader->filled, PRINTER_SNMP_WAIT);
        // A message the printer left unfinished for a whole wait was cut short: its bytes
        // are dropped, so that the next message is read from its own beginning.
        if (count == 0) reader->filled = 0;
        if (count <= 0) return count;
        reader->filled += count;
    }
}
