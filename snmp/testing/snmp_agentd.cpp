// snmp_agentd: the SNMP agent as the daemon runs it, for the end-to-end tests until the
// daemon's own network start-up opens its services: the parameters of a board root, the
// task kernel and the connection manager with the service "snmpd" on UDP 161, and the main
// loop. It runs only inside a named network namespace (tests/e2e/test_snmp.py and the
// Get-rate benchmark start it so), prints "snmp agent ready" once the service is open, and
// ends on SIGTERM or SIGINT.
//
//   snmp_agentd ADDRESS    the device's IPv4 address, as interface bring-up would set it
#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "core/ticks.h"
#include "core/timer.h"
#include "net/link/net_poll.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/socket/service_table.h"
#include "snmp/mib/mib_table.h"
#include "snmp/start/snmp_init.h"
#include "snmp/start/snmp_task.h"
#include "tests/fixture/fixture_support.h"

#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t stop = 0;

void on_signal(int) {
    stop = 1;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!fixture_in_test_namespace()) {
        fprintf(stderr, "snmp_agentd: refusing to run in the machine's own network namespace\n");
        return 2;
    }
    const char* root = getenv("PRINTSRV_ROOT");
    if (!root || !*root) {
        fprintf(stderr, "snmp_agentd: PRINTSRV_ROOT must name a board root\n");
        return 2;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: snmp_agentd ADDRESS\n");
        return 2;
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    signal(SIGPIPE, SIG_IGN);

    ticks_init();
    task_table_reset();
    ParamsHooks hooks;
    hooks.mib_bind_string = mib_bind_string;
    hooks.mib_ipaddr_index_update = mib_ipaddr_index_update;
    params_hooks_set(hooks);
    params_init();
    conn_manager_init();
    ServiceBodies bodies;
    bodies.snmp = snmp_task;
    service_bodies_set(bodies);
    snmp_init();

    param_block.ip_addr = inet_addr(argv[1]);
    mib_ipaddr_index_update();
    net_set_interface_up(true);
    bool ready = false;
    while (!stop) {
        fixture_main_loop_pass();
        if (!ready && conn_manager.services_set_up) {
            ready = true;
            puts("snmp agent ready");
        }
    }
    puts("snmp agent done");
    return 0;
}
