// The network step of the main loop.
#pragma once

// One pass of the network step: receives what is pending and serves the registered
// sockets. While no task is ready it is also the main loop's only blocking wait, and it
// never waits past the next due timer.
void net_poll();
