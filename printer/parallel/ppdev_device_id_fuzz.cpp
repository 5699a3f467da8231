// Drives the parallel port's device-ID read with arbitrary printer answers: the input's first
// byte picks how the rest is cut into the reads of device-ID mode. Whatever comes, the port
// must take an ID only when its length bytes match the read, keep it within its record, and
// leave device-ID mode with an empty ring.
#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "printer/parallel/ppdev_port.h"
#include "printer/port/ports.h"
#include "printer/testing/ppdev_test_support.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static bool defaults = (params_defaults_reset(), true);
    (void)defaults;
    task_table_reset();
    ppdev_test::FakePpdevIo io;
    ppdev_test::Installed installed(&io);
    size_t piece = 1 + data[0] % 97;
    for (size_t at = 1; at < size; at += piece)
        io.id_reads.emplace_back(reinterpret_cast<const char*>(data + at),
                                 std::min(piece, size - at));
    {
        Ieee1284_Ppdev port(0, 0);
        port.start(); // outside a task: no wait before the probe
        if (port.device_id_end < 0 || port.device_id_end >= PeripheralIO::DEVICE_ID_SIZE) abort();
        if (port.device_id[port.device_id_end] != '\0') abort();
        if (port.device_id_end > 0 && (size < 3 || !port.compliant)) abort();
        if (port.rx_ring.unread() != 0 || port.mode != PPDEV_COMPAT) abort();
        port.stop();
    }
    ports_clear();
    return 0;
}
