#include "snmp/start/snmp_task.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "net/socket/datagram.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/agent/snmp_trap.h"
#include "snmp/start/snmp_init.h"

namespace {

// Raw packets of this type reach the agent through its packet queue.
constexpr uint32_t SNMP_PACKET_TYPE = 0x10000;
constexpr uint32_t WAKE_BITS = EV_MESSAGE | EV_QUEUE;
constexpr int32_t ADDRESS_WAIT = 500;

void serve(SnmpRequest* request, const DataBlock& block) {
    request->received = block;
    request->transport = transport_udp;
    snmp_message(request);
}

} // namespace

void snmp_task(intptr_t socket_argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(socket_argument);
    snmp_init();
    // The request context lives on this task's stack for the task's life.
    SnmpRequest request;
    request.socket = socket;
    if (param_block.ip_dhcp || param_block.ip_bootp) task_wait(0, ADDRESS_WAIT);
    snmp_trap_send(&request, is_warm_start() ? SNMP_TRAP_WARM_START : SNMP_TRAP_COLD_START);
    task_set_psocket(SNMP_PACKET_TYPE, 0);
    // The subscription lives on this task's stack for the task's life; it is registered
    // only when printer traps can be wanted at all.
    SnmpdSubscription subscription;
    if (snmp_printer_traps_wanted()) {
        subscription.task_id = task_current();
        subscription_register(&subscription);
    }

    for (;;) {
        uint32_t fired = 0;
        DataBlock block;
        if (socket) {
            uint32_t event_word = WAKE_BITS;
            int result = udp_receive(socket, &block, 0, &event_word);
            if (result > 0)
                serve(&request, block);
            else if (result == IO_WOKEN)
                fired = event_word;
            else
                task_wait(0, 1); // a failing socket is not spun on
        } else {
            fired = task_wait(WAKE_BITS, 0);
        }
        data_block_release(&block);

        if (fired & EV_QUEUE) {
            DataBlock record;
            while (task_queue_get(&record)) {
                serve(&request, record);
                data_block_release(&record);
            }
        }
        if (fired & EV_MESSAGE) {
            StatusEvent event;
            while (subscription_event_take(&subscription, &event))
                snmp_trap_send(&request, event.port_index * 256 + SNMP_TRAP_PORT_STATUS);
        }
        task_set_psocket(SNMP_PACKET_TYPE, 0);
    }
}
