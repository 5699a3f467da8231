#include "net/net_poll.h"

#include "core/idle_wait.h"
#include "net/conn_manager.h"

// Until raw frames are received here, the connection manager's select() is the main loop's
// one bounded wait: it returns at once while a task is ready.
void net_poll() {
    conn_manager.poll(idle_wait_budget());
}
