#include "net/link/net_poll.h"

#include "core/idle_wait.h"
#include "net/link/frame_ring.h"
#include "net/link/frame_tx.h"
#include "net/link/net_link.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"

void net_poll() {
    // The packet socket is one of the registered sockets: its callback takes the pending
    // frames when the select() finds it readable.
    conn_manager.poll(frame_wait_allowed() ? idle_wait_budget() : 0);
    if (net_interface_up()) {
        frame_dispatch_all();
        frame_tx_flush(net_packet_fd());
    }
}
