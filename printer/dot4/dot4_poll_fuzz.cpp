// Drives the engine's receive poll with arbitrary bytes from the printer, fed into the lower
// port's ring in pieces whose sizes the input's first byte picks, for a bounded number of
// passes. The engine must neither crash nor take a record it does not give back.
#include "core/task.h"
#include "printer/dot4/dot4_engine.h"
#include "printer/port/ports.h"
#include "printer/testing/dot4_test_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    task_table_reset();
    dot4_pool_init();
    ports_clear();
    {
        dot4_test::ScriptPort port(0, data[0]);
        port.max_piece = 1 + data[0] % 64;
        port.to_feed.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        Dot4Engine engine(&port);
        Dot4Test::attach_without_printer(engine, port);
        for (int pass = 0; pass < 4096 && engine.connected; ++pass) {
            engine.poll();
            if (port.to_feed.empty() && port.rx_ring.unread() < DOT4_HEADER) break;
        }
        // No task runs to take a reply: every record is back in the pool.
        if (dot4_pool_free() != DOT4_POOL_RECORDS) abort();
        engine.stop();
    }
    task_table_reset();
    return 0;
}
