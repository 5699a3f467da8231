#include "printer/pages/status_page.h"

#include "core/task.h"

#include <cstdio>

// The status pages come with their own code; until then the request is only printed.
void statuspage_print_task(intptr_t port_index, intptr_t) {
    printf("status page requested for port %ld\n", static_cast<long>(port_index));
    fflush(stdout);
    task_exit();
}
