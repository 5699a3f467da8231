// netup_fixture: the network bring-up of the daemon (interface, frame layer, IPv4/IPv6
// start-up, access list, link monitor) with two test services, run inside the device
// namespace of the test network by tests/e2e/test_access_list.py. The settings come from
// the board root's parameter partition, as the daemon reads them.
//
// Services: TCP 9000 "hold" (reports "accepted <peer>" and answers "hello"), UDP 9004 "echo"
// on a dual-stack socket (reports "udp from <peer>" and answers "echo:<data>"). Standard
// input: "quit".
#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "core/ticks.h"
#include "core/timer.h"
#include "net/ip/ipno.h"
#include "net/ip/net_init.h"
#include "net/link/frame_ring.h"
#include "net/link/frame_tx.h"
#include "net/link/net_poll.h"
#include "net/link/netif_counters.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/service_table.h"
#include "net/socket/sock_io.h"
#include "tests/fixture/fixture_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool quit = false;

void hold(intptr_t argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(argument);
    printf("accepted %s\n", sock_ntop(&socket->remote.sa, WithPort::No));
    sock_write_all(socket, "hello\n", 6, WriteMode::Wait, 100);
    sock_shutdown_graceful(socket);
    delete socket;
    task_exit();
}

void echo(intptr_t argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(argument);
    for (;;) {
        DataBlock block{};
        int count = udp_receive(socket, &block, 0, nullptr);
        if (count > 0) {
            printf("udp from %s\n", sock_ntop(&socket->remote.sa, WithPort::No));
            std::string reply =
                "echo:" + std::string(reinterpret_cast<char*>(block.data), size_t(count));
            sock_send(socket, reply.data(), int(reply.size()), WriteMode::Wait);
        }
        data_block_release(&block);
    }
}

void command_input(int fd, int, void*) {
    char buffer[64];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0 || std::string(buffer, size_t(count)).find("quit") != std::string::npos)
        quit = true;
}

} // namespace

int main() {
    if (!fixture_in_test_namespace()) {
        fprintf(stderr, "netup_fixture: refusing to run in the machine's own network namespace\n");
        return 2;
    }
    if (!getenv("PRINTSRV_ROOT")) {
        fprintf(stderr, "netup_fixture: PRINTSRV_ROOT must name a board root\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ticks_init();
    task_table_reset();
    conn_manager_init();
    netif_counters_init();
    frame_tx_task_hooks_install();
    DataBlockOwners owners;
    owners.frame_buffer_return = frame_block_return;
    data_block_set_owners(owners);
    ConnManagerHooks hooks;
    hooks.filter_setup = ipno_filter_setup;
    hooks.filter_delete = ipno_filter_delete;
    conn_manager_set_hooks(hooks);
    params_init();

    service_add("hold", 9000, SOCK_STREAM, SERVICE_CONNECTIONS, hold, 0, 1024);
    if (ServiceEntry* entry = service_add("echo", 9004, SOCK_DGRAM, 0, echo, 0, 1024))
        entry->family = AF_INET6; // one socket for IPv4 and IPv6 peers

    NetSocket input;
    input.fd = STDIN_FILENO;
    input.callback = command_input;
    manager_link(&input);
    set_readfds(&conn_manager, STDIN_FILENO);

    net_init_task();
    bool said = false;
    while (!quit) {
        fixture_main_loop_pass();
        if (conn_manager.services_set_up && !said) {
            printf("services open\n");
            said = true;
        }
    }
    input.fd = -1;
    manager_close_all();
    net_stop();
    printf("fixture done\n");
    return 0;
}
