// printsrvd: the print server's one process. main keeps the start-up order and then runs
// the main loop that drives every task.
#include "board/board_path.h"
#include "core/counters.h"
#include "core/gpio.h"
#include "core/options.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/signals.h"
#include "core/task.h"
#include "core/texts.h"
#include "core/ticks.h"
#include "core/timer.h"
#include "net/conn_manager.h"
#include "net/host_resolve.h"
#include "net/ipv4_settings.h"
#include "net/service_table.h"
#include "net/net_poll.h"
#include "printer/job_list.h"
#include "printer/port_factory.h"
#include "printer/ports.h"
#include "printsrvd/button.h"
#include "snmp/snmp_task.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/stat.h>

namespace {

pthread_t main_thread;

// The shutdown task reaches the subsystems above core through these steps.
void register_shutdown_steps() {
    ShutdownSteps steps;
    steps.close_listeners = manager_clear_listener_fds;
    steps.ports_shutdown = ports_shutdown;
    steps.joblist_close = joblist_close;
    steps.close_all_sockets = manager_close_all;
    shutdown_steps_register(steps);
}

// The task bodies of the listening services, handed to the service table.
void register_services() {
    ServiceBodies bodies;
    bodies.snmp = snmp_task;
    service_bodies_set(bodies);
}

void make_directories() {
    mkdir(board::path("/etc/certs").c_str(), 0744);
    mkdir(board::path("/var/tmp").c_str(), 0744);
}

[[noreturn]] void main_loop() {
    for (;;) {
        if (restart_signal_take())
            shutdown_request(SHUTDOWN_RESTART);
        Tick now = ticks_now();
        if (tick_before(ticks_last_timer_run(), now)) {
            timers_run(now);
            ticks_set_last_timer_run(now);
        }
        net_poll();
        port_status_poll();
        scheduler_step();
    }
}

} // namespace

int main(int argc, char** argv) {
    main_thread = pthread_self();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    puts("\n#################### S T A R T ####################");
    counters_update_at_start();
    ticks_init();
    signal_handlers_install();
    for (int signal_number : {SIGINT, SIGUSR1, SIGUSR2, SIGPIPE})
        signal(signal_number, signal_handler);
    bool button_present = button_probe();
    gpio_open();
    options_parse(argc, argv);
    task_table_reset();
    ParamsHooks hooks;
    hooks.host_resolve = host_resolve;
    params_hooks_set(hooks);
    register_shutdown_steps();
    register_services();
    params_init();
    make_directories();

    unsigned char address[4];
    if (startup_address_parse(startup_options.startup_address, address))
        ip_setaddr(address, 1, IP_SET_BY_PANEL);

    ports_init();
    language_init();
    if (button_present)
        button_start();
    if (param_block.ip_addr == 0)
        task_create(snmp_task, 2048, 0, 0, "snmpd");
    if (product.hw_project == 298)
        gpio_led(1, 1);
    main_loop();
}
