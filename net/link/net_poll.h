// The network step of the main loop.
#pragma once

// One pass of the network step: takes the frames pending on the packet socket, serves the
// registered sockets (the packet socket among them) with one select(), then dispatches the
// received frames and sends the queued ones. The select() is the main loop's only blocking
// wait: it waits only while no task is ready and the frame layer is idle, and never past
// the next due timer.
void net_poll();
