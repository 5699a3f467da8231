// The network step of the main loop.
#pragma once

// One pass of the network step: serves the registered sockets (the packet socket among
// them, whose frames go into the receive ring) with one select(), then dispatches the
// received frames and sends the queued ones. The select() is the main loop's only blocking
// wait: it waits while no task is ready and no received frame waits for dispatch, also
// while a printer port has a job, until a watched descriptor is ready (client sockets, the
// ports' transfer-completion descriptors, the packet socket), the next timer is due or
// IDLE_WAIT_MS have passed. A port that must be polled arms a timer for it.
void net_poll();
