// Fuzzes the LPD server with whatever a client may send: commands, sub-commands, control
// files, counts and data, delivered in pieces. The connection runs as a real task on the
// task kernel over a socket pair, printing to a port that keeps nothing. It must end, hold
// no printer and leave no slot or job record active behind it.
#include "services/lpd/lpd.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/timer.h"
#include "net/socket/conn_manager.h"
#include "printer/job/job_list.h"
#include "printer/port/ports.h"
#include "services/testing/service_fuzz_support.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace {

using service_fuzz::FuzzClient;
using service_fuzz::FuzzPort;

FuzzPort* fuzz_port = nullptr;

void set_up_once() {
    static bool done = false;
    if (done) return;
    done = true;
    signal(SIGPIPE, SIG_IGN);
    params_defaults_reset();
    param_block.sys_name = "fuzz";
    param_block.lp[0].banner = 1;
    product.printer_ports = 1;
    port_kinds[0] = PORT_KIND_USB;
    ports_clear();
    fuzz_port = new FuzzPort;
    port_install(0, fuzz_port);
    param_block.lp[0].prt_port = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_once();
    joblist_fresh();
    conn_manager_init();
    if (size == 0) return 0;

    // The first byte chooses the piece length, so short reads land everywhere. The pieces go
    // in as the socket takes them: a long run of short ones does not fit its buffer at once.
    FuzzClient client(data + 1, size - 1, size_t(data[0] % 16) + 1);
    client.feed();
    ConnSocket* socket = client.accepted(721);
    // A smaller stack than the service's own keeps the runs fast; a connection needs little.
    int task = task_create(lpd_connection_task, 1024, reinterpret_cast<intptr_t>(socket), 0, "lpd");
    if (task < 0) abort();
    socket->owner = task;

    for (int pass = 0; task_entry(task)->state != TaskState::Free; ++pass) {
        if (pass > 200000) abort(); // the connection must end once its input has
        client.feed();
        conn_manager.poll(0);
        timers_run(ticks_now());
        scheduler_step();
    }
    client.drain();

    if (port_states[0].owner_task != -1) abort();
    for (LpdConnection* slot : lpd_slots)
        if (slot) abort();
    for (PrintJob* job = job_newest(); job; job = job_older(job))
        if (job_active(job->state)) abort();
    return 0;
}
