// Fuzzes the FTP server's control connection with whatever a client may send: command
// lines of any bytes and length, in any order, delivered in pieces. The session runs as a
// real task on the task kernel over a socket pair (its peer 192.0.2.1), in a network
// namespace of its own where no data connection can reach anybody: PORT and EPRT fail to
// connect, and a passive port waits only until the control connection's end. It must end,
// hold no printer and leave no job record active behind it.
#include "services/ftp/ftp_connection.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/timer.h"
#include "net/ip/ipno.h"
#include "net/socket/conn_manager.h"
#include "printer/job/job_list.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "services/testing/service_fuzz_support.h"

#include <sched.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool usable = false;

void set_up_once() {
    static bool done = false;
    if (done) return;
    done = true;
    signal(SIGPIPE, SIG_IGN);
    // Nothing may leave this process: data connections stay in a namespace of its own, and
    // the board's files (certificates, the parameter partition) are looked for where none are.
    if (unshare(CLONE_NEWNET) != 0) {
        fprintf(stderr, "ftp_session_fuzz: no network namespace of its own: nothing is run\n");
        return;
    }
    // A board root that does not exist: certificates do not load (AUTH fails), and nothing
    // can be stored.
    setenv("PRINTSRV_ROOT", "/nonexistent/ftp-session-fuzz", 1);
    usable = true;
    params_defaults_reset();
    param_block.sys_name = "fuzz";
    product.printer_ports = 1;
    port_kinds[0] = PORT_KIND_USB;
    ports_clear();
    port_install(0, new service_fuzz::FuzzPort);
    param_block.lp[0].prt_port = 0;
    ipno_parse();
    // SITE RESET and a stored parameter file end a session with a shutdown request. The
    // first request of a run makes the shutdown task; it is made here and dropped before it
    // runs, so that the sessions' requests only end their own tasks.
    shutdown_request(SHUTDOWN_RESTART);
    task_table_reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_once();
    if (!usable || size == 0) return 0;
    joblist_fresh();
    conn_manager_init();

    // The first byte chooses the piece length, so short reads land everywhere.
    service_fuzz::FuzzClient client(data + 1, size - 1, size_t(data[0] % 16) + 1);
    client.feed();
    ConnSocket* socket = client.accepted(1025);
    int task = task_create(ftp_connection_task, FTP_STACK_UNITS, reinterpret_cast<intptr_t>(socket),
                           -1, "ftpd");
    if (task < 0) abort();
    socket->owner = task;

    for (int pass = 0; task_entry(task)->state != TaskState::Free || !scheduler_idle(); ++pass) {
        if (pass > 400000) abort(); // the session must end once its input has
        client.feed();
        client.drain();
        conn_manager.poll(0);
        timers_run(ticks_now());
        scheduler_step();
    }

    if (port_states[0].owner_task != -1) abort();
    for (PrintJob* job = job_newest(); job; job = job_older(job))
        if (job_active(job->state)) abort();
    return 0;
}
