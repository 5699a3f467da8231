// printsrvd: the print server's one process. main keeps the start-up order and then runs
// the main loop that drives every task.
#include "board/board_path.h"
#include "core/counters.h"
#include "core/flash_writer.h"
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
#include "net/clients/dhcp_client.h"
#include "net/clients/time_clock.h"
#include "net/dns/host_resolve.h"
#include "net/ipsec/ipsec.h"
#include "net/ip/ipno.h"
#include "net/ip/ipv4_settings.h"
#include "net/ip/net_init.h"
#include "net/ip/net_start.h"
#include "net/ip/zeroconf.h"
#include "net/link/frame_ring.h"
#include "net/link/frame_tx.h"
#include "net/link/mii.h"
#include "net/link/net_poll.h"
#include "net/ip/ip_receive.h"
#include "net/link/netif_counters.h"
#include "net/socket/conn_manager.h"
#include "net/socket/service_table.h"
#include "net/tls/cert_generator.h"
#include "net/wifi/wifi_client.h"
#include "net/wifi/wifi_status.h"
#include "printer/job/job_list.h"
#include "printer/pjl/pjl_media.h"
#include "printer/port/port_factory.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "printsrvd/button.h"
#include "services/enpc/enpc.h"
#include "services/mail/mail_context.h"
#include "services/mail/mail_status.h"
#include "services/mail_reports/accounting.h"
#include "services/mail_reports/status_mail.h"
#include "services/mdns/bonjour.h"
#include "services/pop3/mail_task.h"
#include "services/services.h"
#include "services/slp/slp.h"
#include "services/smtp/smtp_send.h"
#include "services/thinprint/thinprint_wire.h"
#include "services/zebra/zebra.h"
#include "snmp/bridge/bridge_mail.h"
#include "snmp/device/device_facts.h"
#include "snmp/emulation/mib_oem_printer.h"
#include "snmp/mib/mib.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib_standard.h"
#include "snmp/start/snmp_bridge.h"
#include "snmp/start/snmp_task.h"
#include "web/server/httpd.h"
#include "web/update/update_fetch.h"

#include <csignal>
#include <cstdio>
#include <cstring>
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
    steps.bonjour_goodbye = bonjour_goodbye;
    steps.ipsec_stop = stop_racoon;
    steps.close_all_sockets = manager_close_all;
    steps.supplicant_stop = supplicant_stop;
    steps.interface_down = net_stop;
    steps.frame_tx_stop = frame_tx_stop;
    // The steps are handed over as function pointers, so core needs no includes of the higher
    // layers. A new subsystem that must be stopped in order needs a field here.
    shutdown_steps_register(steps);
}

// The raw frame layer and the access list reach into the task kernel, the data blocks and
// the connection manager; the network task starts with the port set-up.
void register_network() {
    netif_counters_init();
    frame_tx_task_hooks_install();
    DataBlockOwners owners;
    owners.frame_buffer_return = frame_block_return;
    owners.thinprint_pool_return = [](DataBlock* block) { thinprint_pool_return(block); };
    data_block_set_owners(owners);
    ConnManagerHooks manager_hooks;
    manager_hooks.filter_setup = ipno_filter_setup;
    manager_hooks.filter_delete = ipno_filter_delete;
    conn_manager_set_hooks(manager_hooks);
    ports_set_network_start(net_init_task);
    // Begins with the hooks the network code supplies itself and replaces the ones named below, so
    // the others keep their values.
    NetStartHooks start = net_start_hooks();
    start.bootp_task = bootp_task;
    start.time_init = time_init;
    start.snmp_bridge_start = snmp_bridge_start;
    start.http_init = http_init;
    start.ipp_init = ipp_init;
    start.ftp_replies_init = ftp_replies_init;
    start.update_task = update;
    start.zeroconf_task = zeroconf_task;
    start.bonjour_task = bonjour_task;
    start.slp_task = slp_task;
    start.zebra_task = zebra_discovery_task;
    start.supplicant_start = supplicant_start;
    start.mail_task_start = mail_start;
    start.ipsec_start = ipsec_start;
    start.accounting_task = Accounting;
    net_start_hooks_set(start);
    net_interface_set_wifi_text(wifi_link_text);
    flash_writer_hooks_set({wifi_stop_hook, wifi_start_hook});
    SnmpNetSources sources;
    sources.frame_counters = netif_counters_snapshot;
    sources.link_speed = mii_link_speed;
    sources.link_state = mii_read_status;
    snmp_net_sources_set(sources);
    SnmpDeviceSources device;
    // Gives SNMP the counter that button_event keeps in button.cpp.
    device.button_events = button_event_count;
    device.mail_counter = mail_counter;
    device.mail_poll_due = mail_poll_due;
    snmp_device_sources_set(device);
    // The body's length is taken with strlen, so it must be text ending in NUL. The sender uses
    // the shared mail_context, which main sets up only later with mail_ctx_init, so nothing may
    // send a mail before that.
    bridge_mail_sender_set([](const char* recipient, const char* subject, const char* body) {
        return smtp_send(&mail_context, recipient, subject, body, strlen(body));
    });
}

// The task bodies of the listening services, handed to the service table.
void register_services() {
    // The table receives only the bodies here. One of them, snmp_task, can also be started
    // directly by main when the server has no address.
    ServiceBodies bodies;
    bodies.snmp = snmp_task;
    bodies.raw_port = raw_port_task;
    bodies.lpd = lpd_connection_task;
    bodies.ipp = ipp_connection_task;
    bodies.ftp = ftp_connection_task;
    bodies.httpd = httpd;
    bodies.httpsd = httpsd;
    bodies.thinprint = thinprint_connection_task;
    bodies.enpc = enpc_task;
    ip_set_enpc_receiver(enpc_packet_deliver);
    thinprint_pool_init(TP_BLOCK_LIMIT);
    service_bodies_set(bodies);
}

void make_directories() {
    // The results are not looked at, because after the first start the directories usually exist
    // and mkdir then fails with EEXIST.
    mkdir(board::path("/etc/certs").c_str(), 0744);
    mkdir(board::path("/var/tmp").c_str(), 0744);
}

// Each pass gives the timers, the network, the printer ports and the scheduler one turn in this
// order. A call that blocks in one of them holds up all the others.
[[noreturn]] void main_loop() {
    for (;;) {
        // The signal becomes a shutdown request here, in ordinary code, which is free of the
        // limits that hold inside a signal handler.
        if (restart_signal_take())
            shutdown_request(SHUTDOWN_RESTART);
        Tick now = ticks_now();
        // The loop can pass many times within one tick, and the timers run only when the tick has
        // moved on. With the last run at 100, a pass at 100 skips them; a pass at 103 makes one
        // call with 103, not three, and stores 103.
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
    // Line buffering brings each log line out at once, also when stdout is a pipe or a file and
    // would otherwise be buffered in full.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    puts("\n#################### S T A R T ####################");
    counters_update_at_start();
    ticks_init();
    signal_handlers_install();
    // With a handler for SIGPIPE, writing to a connection the peer has closed fails with EPIPE
    // instead of ending the process.
    for (int signal_number : {SIGINT, SIGUSR1, SIGUSR2, SIGPIPE})
        signal(signal_number, signal_handler);
    // Only the result is kept here. The button's task starts much later, after ports_init, because
    // it asks port_connected for the state of the USB ports.
    bool button_present = button_probe();
    gpio_open();
    options_parse(argc, argv);
    // The task_create calls in this function all come after this reset.
    task_table_reset();
    ParamsHooks hooks;
    hooks.host_resolve = host_resolve;
    hooks.mib_bind_string = mib_bind_string;
    hooks.mib_ipaddr_index_update = mib_ipaddr_index_update;
    hooks.mail_signature = mail_signature;
    // Set before params_init, so the hooks are in place while the parameters are loaded.
    params_hooks_set(hooks);
    PrinterHooks printer;
    printer.mib_edition_switch = mib_edition_switch;
    printer.time_format = time_format;
    printer.bonjour_names_build = [](int port) { bonjour_names_build(port); };
    printer.bonjour_instance_name = bonjour_instance_name;
    printer.mail_status_section = mail_status_section;
    printer.status_mail = status_mail_request;
    printer.mib_getnext = mib_getnext;
    printer.mib_is_generic_group = mib_is_generic_group;
    printer.mib_table_getnext = mib_table_getnext;
    mib_oem_printer_getnext_set(pjl_media_getnext);
    printer_hooks_set(printer);
    // These three registrations must come before ports_init, which starts the network task: by
    // then that task needs its hooks, and the service table its bodies.
    register_shutdown_steps();
    register_services();
    register_network();
    params_init();
    mail_ctx_init(&mail_context);
    make_directories();
    if (cert_generator_needed())
        task_create(certgenerator, CERTGENERATOR_STACK, 0, 0, "certgenerator");

    unsigned char address[4];
    // The array is left without a value because it is read only when the parse succeeds. This
    // comes before ports_init, so that a start-up address is set when the network comes up.
    if (startup_address_parse(startup_options.startup_address, address))
        ip_setaddr(address, 1, IP_SET_BY_PANEL);

    ports_init();
    language_init();
    if (button_present)
        button_start();
    // Without an IP address, SNMP is started here directly instead of being left to the service
    // table.
    if (param_block.ip_addr == 0)
        task_create(snmp_task, 2048, 0, 0, "snmpd");
    if (product.hw_project == 298)
        gpio_led(1, 1);
    // The loop does not return, so main ends without a return statement; the process ends by way
    // of the shutdown steps or a signal.
    main_loop();
}
