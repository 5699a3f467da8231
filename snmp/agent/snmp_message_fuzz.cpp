// Fuzz target: one datagram through the agent's message decoder and PDU processing.
//
// The agent may store settings (a Set through params_set), so the target runs on a board
// root of its own, set up before any static initialiser reads it, and removed at exit.
#include "net/testing/fuzz_support.h"
#include "snmp/agent/snmp_agent.h"

#include "snmp/start/snmp_init.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

__attribute__((init_priority(101))) FuzzBoardRoot board_root({"/etc", "/var"});

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        snmp_init();
        return true;
    }();
    (void)ready;
    // An allocation of exactly the datagram's size, so a read past it is seen.
    std::vector<uint8_t> datagram(data, data + size);
    SnmpRequest request;
    request.received.data = datagram.data();
    request.received.length = int32_t(size);
    snmp_message(&request);
    return 0;
}
