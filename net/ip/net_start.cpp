/*
 * Applies the IPv4 address, mask and default route, then starts ARP and the network services from
 * a table of hooks. net_start runs the steps in order on the settings in param_block, first
 * replacing a missing address by a link-local candidate that the later steps treat like a
 * configured one. bonjour_task keeps the responder's id between calls, so net_start_bonjour starts
 * no second one while the first runs.
 */
#include "net/ip/net_start.h"

#include "core/param_block.h"
#include "core/unique_fd.h"
#include "net/ip/arp.h"
#include "net/ip/ip_route.h"
#include "net/ip/ipno.h"
#include "net/ip/ipv4_settings.h"
#include "net/ip/link_local.h"
#include "net/socket/net_state.h"

#include <sys/socket.h>

#include <cstdio>

namespace {

NetStartHooks start_hooks;
int bonjour_task = -1;

int start_task(TaskBody body, int stack_units, const char* name) {
    return body ? task_create(body, stack_units, 0, 0, name) : -1;
}

void call(void (*function)()) {
    if (function) function();
}

// The id alone proves nothing once its task has ended: the entry may be free or belong to another
// task, hence the state and name checks.
bool task_running(int id, const char* name) {
    Task* task = task_entry(id);
    return task && task->state != TaskState::Free && task->name == name;
}

} // namespace

void net_start_hooks_set(const NetStartHooks& new_hooks) {
    start_hooks = new_hooks;
}

const NetStartHooks& net_start_hooks() {
    return start_hooks;
}

int net_bonjour_task() {
    return task_running(bonjour_task, "Bonjour") ? bonjour_task : -1;
}

void net_set_bonjour_task(int id) {
    bonjour_task = id;
}

int net_start_bonjour() {
    int running = net_bonjour_task();
    if (running >= 0) return running;
    bonjour_task = start_task(start_hooks.bonjour_task, 1280, "Bonjour");
    return bonjour_task;
}

void net_start() {
    ParamBlock& block = param_block;
    int set_by = block.ip_set_by;

    // 1. and 2. Without an address, a link-local candidate; link-local claiming or the
    // mDNS responder.
    if (block.ip_addr == 0) {
        zeroconf_pick_address(&block.ip_addr);
        set_by = 6;
        block.ip_set_by = uint16_t(set_by);
    }
    // Tested after the pick above, so a fresh candidate counts as link-local here and in step 4.
    bool link_local = ip_is_link_local(block.ip_addr);
    if (block.ip_zconf && (link_local || block.ip_addr == 0)) {
        // "ZConf" starts the responder itself once the address is kept, so it is not started here.
        start_task(start_hooks.zeroconf_task, 1280, "ZConf");
    } else if (block.bonjour) {
        net_start_bonjour();
    }

    // 3. The address, with its mask and broadcast address.
    if (block.ip_addr != 0) {
        ip_setaddr(block.ip_addr, 0, set_by);
        if (block.ip_mask == 0) block.ip_mask = ip_class_mask(block.ip_addr);
    } else {
        block.ip_mask = 0;
    }
    ip_broadcast_update();

    // 4. The default route: out of the interface for a link-local address, else through
    // the gateway.
    if (link_local) {
        UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (fd)
            SetLinkLocal(fd.get(), net_active_interface());
        else
            perror("ZeroConf socket");
        // A gateway configured earlier is dropped from the settings too, not just from the route.
        block.ip_gate = 0;
        ip_setgate(0, 0);
    } else if (block.ip_gate != 0) {
        ip_setgate(block.ip_gate, 0);
    }

    // 5. ARP.
    arp_start();

    // 6. and 7. The services' start-up and the address-related tasks.
    call(start_hooks.http_init);
    // These hooks run inside the bring-up task, so each must return before the next step can
    // begin; bodies given to start_task run as tasks of their own.
    call(start_hooks.ftp_replies_init);
    call(start_hooks.ipp_init);
    if (block.dyn_update) start_task(start_hooks.update_task, 2048, "update");
    if (block.ip_dhcp || block.ip_bootp) start_task(start_hooks.bootp_task, 1024, "bootp");
    start_task(start_hooks.zebra_task, 512, "zebra");
    call(start_hooks.snmp_bridge_start);
    call(start_hooks.time_init);
    start_task(start_hooks.slp_task, 2048, "SlpD");

    // 8. IPsec.
    call(start_hooks.ipsec_start);

    // 9. The access list.
    ipno_parse();

    // 10. Mail printing, unless the access control keeps mail out.
    if (block.nf_pop3 && block.nf_pop3_srv.name[0] != '\0' && !block.access_control)
        call(start_hooks.mail_task_start);

    // 11. Accounting mails.
    start_task(start_hooks.accounting_task, 1024, "Accounting");
}
