/*
 * Keeps the port daemon's task parked until the stop event, then ends it.
 */
#include "printer/port_daemon.h"

#include "core/task.h"

void port_daemon_task(intptr_t, intptr_t) {
    task_wait(EV_STOP, 0);
    task_exit();
}
