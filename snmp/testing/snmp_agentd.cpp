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
#include "net/conn_manager.h"
#include "net/net_poll.h"
#include "net/net_state.h"
#include "net/service_table.h"
#include "snmp/mib_table.h"
#include "snmp/snmp_init.h"
#include "snmp/snmp_task.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t stop = 0;

void on_signal(int) {
    stop = 1;
}

// Only in a namespace the test network made (one of /run/netns), never the machine's own.
bool in_test_namespace() {
    struct stat mine;
    if (stat("/proc/self/ns/net", &mine) != 0) return false;
    struct stat machine;
    if (stat("/proc/1/ns/net", &machine) == 0 && machine.st_ino == mine.st_ino &&
        machine.st_dev == mine.st_dev)
        return false;
    DIR* directory = opendir("/run/netns");
    if (!directory) return false;
    bool found = false;
    while (dirent* entry = readdir(directory)) {
        struct stat named;
        std::string path = std::string("/run/netns/") + entry->d_name;
        if (entry->d_name[0] != '.' && stat(path.c_str(), &named) == 0 &&
            named.st_ino == mine.st_ino && named.st_dev == mine.st_dev)
            found = true;
    }
    closedir(directory);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!in_test_namespace()) {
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
        Tick now = ticks_now();
        if (tick_before(ticks_last_timer_run(), now)) {
            timers_run(now);
            ticks_set_last_timer_run(now);
        }
        net_poll();
        if (!ready && conn_manager.services_set_up) {
            ready = true;
            puts("snmp agent ready");
        }
        scheduler_step();
    }
    puts("snmp agent done");
    return 0;
}
