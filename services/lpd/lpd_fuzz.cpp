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

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzPort final : public PeripheralIO {
public:
    FuzzPort() : PeripheralIO(0, 0, "fuzz") {
        kind = PORT_OBJECT_USB;
        connected = 1;
    }
    int ready_check(int, intptr_t) override { return 1; }
    int query(int handle, int code, PortQuery& argument) override {
        if (code == QUERY_STATUS_WORD) {
            *static_cast<uint32_t*>(argument.out) = 0;
            return 0;
        }
        return PeripheralIO::query(handle, code, argument);
    }
    int submit_buffer(DataBlock* block) override {
        write_buffer_release(block);
        return 1;
    }
};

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

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
    // The first byte chooses the piece length, so short reads land everywhere. The pieces go
    // in as the socket takes them: a long run of short ones does not fit its buffer at once.
    size_t piece = size_t(data[0] % 16) + 1;
    size_t offset = 1;
    bool sent_all = false;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    auto feed = [&] {
        while (offset < size) {
            size_t length = piece < size - offset ? piece : size - offset;
            ssize_t sent = send(fds[1], data + offset, length, MSG_NOSIGNAL);
            if (sent <= 0) return;
            offset += size_t(sent);
        }
        if (!sent_all) shutdown(fds[1], SHUT_WR);
        sent_all = true;
    };
    feed();
    fcntl(fds[0], F_SETFL, O_NONBLOCK);

    auto* socket = new ConnSocket;
    socket->fd = fds[0];
    socket->family = AF_INET;
    socket->type = SOCK_STREAM;
    socket->connected = true;
    socket->remote.in.sin_family = AF_INET;
    socket->remote.in.sin_addr.s_addr = htonl(0xC0000201); // 192.0.2.1
    socket->remote.in.sin_port = htons(721);
    manager_link(socket);
    // A smaller stack than the service's own keeps the runs fast; a connection needs little.
    int task = task_create(lpd_connection_task, 1024, reinterpret_cast<intptr_t>(socket), 0, "lpd");
    if (task < 0) abort();
    socket->owner = task;

    for (int pass = 0; task_entry(task)->state != TaskState::Free; ++pass) {
        if (pass > 200000) abort(); // the connection must end once its input has
        feed();
        conn_manager.poll(0);
        timers_run(ticks_now());
        scheduler_step();
    }
    char sink[4096];
    while (recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    close(fds[1]);

    if (port_states[0].owner_task != -1) abort();
    for (LpdConnection* slot : lpd_slots)
        if (slot) abort();
    for (PrintJob* job = job_newest(); job; job = job_older(job))
        if (job_active(job->state)) abort();
    return 0;
}
