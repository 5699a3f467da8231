#include "core/shutdown.h"

#include "board/board_device.h"
#include "board/board_path.h"
#include "core/gpio.h"
#include "core/param_partition.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/unique_fd.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int SHUTDOWN_STACK_UNITS = 4096;
constexpr int32_t PARTITION_RETRY_TICKS = 150;

ShutdownSteps steps;
int mode_under_way = SHUTDOWN_NONE;
int shutdown_task_id = -1;

// Held from step 4 to the exit: no setting can change while the daemon goes down.
ParamPartition partition;

void led_pattern(int32_t pattern) {
    if (gpio_fd() >= 0) board::device_request(gpio_fd(), board::GPIO_LED_PATTERN, &pattern);
}

bool ends_with_led_pattern_2(uint32_t project) {
    for (uint32_t listed : {283u, 284u, 297u, 298u, 302u, 304u, 306u})
        if (project == listed) return true;
    return false;
}

void remove_file(const char* device_path) {
    unlink(board::path(device_path).c_str());
}

// Takes the parameter partition. Other holders (a parameter change, an image stream, the
// flash writer) get time to finish between attempts. When the file itself cannot be opened
// the handle alone is taken, which keeps params_set out just the same.
void partition_take(int mode) {
    for (;;) {
        if (partition.open() == 0) {
            if (mode != SHUTDOWN_STOP) task_wait(0, PARTITION_RETRY_TICKS);
            return;
        }
        if (partition_holder() == PartitionUser::None &&
            partition_acquire(PartitionUser::Parameters)) {
            fprintf(stderr, "shutdown: %s not readable, settings kept as they are\n",
                    partition_path());
            return;
        }
        task_wait(0, PARTITION_RETRY_TICKS);
    }
}

// Every orderly end removes the run marker, so the next start counts no crash.
[[noreturn]] void leave(int status) {
    remove_file("/tmp/alive");
    fflush(nullptr);
    exit(status);
}

} // namespace

void shutdown_steps_register(const ShutdownSteps& registered) {
    steps = registered;
}

int shutdown_requested_mode() {
    return mode_under_way;
}

void shutdown_request(int mode) {
    if (mode == SHUTDOWN_NONE) return;
    if (mode_under_way == SHUTDOWN_NONE) {
        shutdown_task_id = task_create(shutdown_task, SHUTDOWN_STACK_UNITS, mode, 0, "shutdown");
        if (shutdown_task_id >= 0)
            mode_under_way = mode;
        else
            fprintf(stderr, "shutdown_request(%d): no task\n", mode);
    }
    // A step of the shutdown itself (a port that asks for a restart while it closes) must
    // not end the shutdown.
    int caller = task_current();
    if (caller >= 0 && caller != shutdown_task_id) task_exit();
}

void shutdown_task(intptr_t mode_argument, intptr_t) {
    int mode = int(mode_argument);
    uint32_t project = product.hw_project;

    if (steps.close_listeners) steps.close_listeners();
    if (steps.ports_shutdown) steps.ports_shutdown(mode);
    if (steps.joblist_close) steps.joblist_close();
    if (gpio_fd() >= 0 && project != 298) {
        led_pattern(-1);
        task_wait(0, 1);
    }

    partition_take(mode);

    if (param_block.bonjour && steps.bonjour_goodbye) steps.bonjour_goodbye();
    if (steps.ipsec_stop) steps.ipsec_stop();
    if (steps.close_all_sockets) steps.close_all_sockets();
    if (steps.supplicant_stop) steps.supplicant_stop();
    if (steps.interface_down) steps.interface_down();
    if (gpio_fd() >= 0 && ends_with_led_pattern_2(project)) led_pattern(2);

    if (mode == SHUTDOWN_STOP) leave(2);

    if (mode == SHUTDOWN_FACTORY_RESET) {
        if (partition.is_open() && partition.erase() < 0)
            fprintf(stderr, "factory reset: %s not erased\n", partition_path());
        remove_file("/etc/life");
        remove_file("/etc/crash");
    }
    if (steps.frame_tx_stop) steps.frame_tx_stop();
    partition.close();
    partition_release(PartitionUser::Parameters);

    UniqueFd marker(
        open(board::path(WARM_START_FILE).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    marker.reset();
    leave(1);
}

int is_warm_start() {
    bool warm = access(board::path(WARM_START_FILE).c_str(), F_OK) == 0;
    printf("is%sStart\n", warm ? "warm" : "cold");
    return warm ? 1 : 0;
}

void settings_save_restart(int flags, unsigned value) {
    if (flags == SETTINGS_FACTORY_RESET) {
        shutdown_request(SHUTDOWN_FACTORY_RESET);
        return;
    }
    if (flags & SETTINGS_LP1_TCP_PORT) {
        char text[16];
        snprintf(text, sizeof text, "%u", value);
        params_set("lp1_tcp_port", text, PARAMS_NO_FORCE);
    }
    if (flags & SETTINGS_BOOTP)
        params_set("ip_bootp", param_block.ip_bootp ? "on" : "off", PARAMS_FORCE);
    if (flags & SETTINGS_DHCP)
        params_set("ip_dhcp", param_block.ip_dhcp ? "on" : "off", PARAMS_FORCE);
    if (flags & SETTINGS_RESTART) shutdown_request(SHUTDOWN_RESTART);
}
