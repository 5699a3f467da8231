// Fuzz target: the printer's side of the bridge channels. The input arrives in pieces whose
// sizes its first byte picks; each message the bridge reader gives is taken as a printer
// trap and, as the printer's request, processed on the printer transport.
//
// The agent may store settings (a printer Set through params_set), so the target runs on a
// board root of its own, set up before any static initialiser reads it, and removed at exit.
#include "net/testing/fuzz_support.h"
#include "printer/port/peripheral_io.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/bridge/snmp_bridge_link.h"
#include "snmp/start/snmp_init.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

__attribute__((init_priority(101))) FuzzBoardRoot board_root({"/etc", "/var"});

// A printer whose channel hands out the input in pieces.
class FeedPort final : public PeripheralIO {
public:
    FeedPort(const uint8_t* data, size_t size, size_t piece)
        : PeripheralIO(0, 0, "fuzz"), m_data(data), m_left(size), m_piece(piece) {}
    int read(int, uint8_t* destination, int capacity, int32_t) override {
        size_t count = std::min({m_left, m_piece, size_t(capacity)});
        if (count == 0) return -1; // the channel ends with the input
        memcpy(destination, m_data, count);
        m_data += count;
        m_left -= count;
        return int(count);
    }

private:
    const uint8_t* m_data;
    size_t m_left;
    size_t m_piece;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        snmp_init();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    FeedPort port(data + 1, size - 1, 1 + data[0] % 97);
    BridgeReader reader;
    for (int messages = 0; messages < 64; ++messages) {
        int length = bridge_read_message(&port, 1, &reader);
        if (length < 0) break;
        if (length == 0) continue;
        // An allocation of exactly the message's size, so a read past it is seen.
        std::string message(reinterpret_cast<const char*>(reader.buffer), size_t(length));
        printer_trap_forward(0, reinterpret_cast<const uint8_t*>(message.data()), length);
        SnmpRequest request;
        request.received.data = reinterpret_cast<uint8_t*>(message.data());
        request.received.length = length;
        request.transport = transport_printer;
        snmp_pdu(&request);
    }
    return 0;
}
