#include "snmp/snmp_task.h"

#include "core/task.h"

// The agent comes with its own code; until then the task ends at once.
void snmp_task(intptr_t, intptr_t) { task_exit(); }
