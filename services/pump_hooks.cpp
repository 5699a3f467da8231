/*
 * Fills a table of function pointers with the printer code's job and port operations and hands it
 * to the print pumps. Two small adapters turn a job into its port and a port into its back-channel
 * flag.
 */
#include "services/pump_hooks.h"

#include "net/stream/print_pump.h"
#include "printer/job/lprinter.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"

namespace {

int job_port(const PrintJob* job) {
    // PORT_SLOTS is one past the last port, so backchannel_to_client answers false for it without
    // touching port_states.
    if (job->logical_printer < 0 || job->logical_printer >= LOGICAL_PRINTERS) return PORT_SLOTS;
    return lprinter_port(job->logical_printer, job->raw != 0);
}

bool backchannel_to_client(int port) {
    return port >= 0 && port < PORT_SLOTS && (port_states[port].flags & PORT_FLAG_BACKCHANNEL);
}

} // namespace

void pump_hooks_install() {
    PrintPumpHooks hooks;
    hooks.job_port = job_port;
    hooks.port_backchannel_to_client = backchannel_to_client;
    hooks.port_can_write = port_can_write;
    hooks.port_backchannel_take = port_backchannel_take;
    hooks.port_backchannel_release = port_backchannel_release;
    hooks.job_write = job_write;
    hooks.job_idle_check = job_idle_check;
    print_pump_hooks_set(hooks);
}
