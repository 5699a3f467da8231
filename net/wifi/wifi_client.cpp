#include "net/wifi/wifi_client.h"

#include "board/board_device.h"
#include "core/gpio.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/task.h"
#include "net/socket/sock_io.h"
#include "net/socket/unix_socket.h"
#include "net/wifi/wifi_configure.h"
#include "net/wifi/wifi_ctrl.h"
#include "net/wifi/wifi_events.h"
#include "wifi/p2p/p2p_register.h"
#include "wifi/supplicant/supp_thread.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MONITOR_STACK_UNITS = 8192;
constexpr int EVENT_SIZE = 1024;
constexpr int32_t EVENT_WAIT_TICKS = 400;
// After this long without a datagram the monitor asks whether it is still attached.
constexpr int32_t MONITOR_CHECK_TICKS = 100;
// Checks in a row left unanswered before the monitor opens a socket anew.
constexpr int MONITOR_UNANSWERED_CHECKS = 3;
constexpr char MONITOR_CHECK[] = "LEVEL 3"; // answered "OK\n" only for an attached monitor
constexpr int32_t LED_STEP_TIME = 200;
constexpr int32_t WIFI_LED_OUTPUT = 8;

struct LedPattern {
    uint32_t bits;
    uint32_t mask;
    int32_t repeat;
};
constexpr LedPattern LED_PATTERNS[] = {
    {0x33333333, 0xFFFFFFFF, 1}, // searching
    {0, 1, 0},                   // off
    {0xCC, 0xFF, 1},             // ad hoc
    {1, 1, 0},                   // connected
    {0xAA, 0xFF, 1},             // WPS
    {0x80808080, 0xFFFFFFFF, 1}, // group owner
    {0x7F7F7F7F, 0xFFFFFFFF, 1}, // a station joined
};

SuppStartRecord start_record; // the thread's for its whole life
pthread_t supplicant_thread;
bool thread_started = false;
int led_state = WIFI_LED_SEARCHING;
bool wps_run = false;
bool wps_task_busy = false;

bool wifi_led_hardware() {
    uint32_t project = product.hw_project;
    return project == 297 || project == 298 || project == 302 || project == 304;
}

bool send_quietly(NetSocket* socket, const char* text) {
    int length = int(strlen(text));
    return sock_write_all(socket, text, length, WriteMode::Wait, CTRL_REPLY_TICKS) == length;
}

// A control socket that is attached, once the supplicant answers on one; the old one is
// closed.
NetSocket* attached_anew(NetSocket* old, const char* interface) {
    control_socket_close(old);
    for (;;) {
        if (NetSocket* socket = control_socket_open(interface)) {
            if (ctrl_command(socket, "ATTACH") == 0) return socket;
            control_socket_close(socket);
        }
        task_wait(0, EVENT_WAIT_TICKS);
    }
}

// Reads events until the task ends with the process. A socket that keeps failing is given
// the reply time before the next read, so the task never keeps the others from running.
// The supplicant drops a monitor after more than ten sends to it failed in a row, and a
// socket it makes anew (to get a fresh send buffer) no longer reaches clients connected to
// the old one: so after a quiet second the monitor asks whether it is still attached. One
// that was dropped ("FAIL\n") attaches again at once; one whose request cannot go, or that
// is not answered a few times in a row, opens a socket anew and attaches there.
[[noreturn]] void dispatch_events(NetSocket* socket, const char* interface) {
    char event[EVENT_SIZE];
    int unanswered = 0;
    bool asked = false;
    for (;;) {
        int got = ctrl_receive(socket, event, sizeof event, MONITOR_CHECK_TICKS);
        if (got > 0 && event[0] != '<') {
            // A reply: to the check, or to an ATTACH made again.
            asked = false;
            unanswered = 0;
            if (strcmp(event, "FAIL\n") == 0 && !send_quietly(socket, "ATTACH"))
                socket = attached_anew(socket, interface);
        } else if (got > 0) {
            wifi_event_dispatch(event, size_t(got));
        } else if (got == IO_TIMEOUT) {
            if (asked) ++unanswered;
            asked = true;
            if (unanswered >= MONITOR_UNANSWERED_CHECKS || !send_quietly(socket, MONITOR_CHECK)) {
                socket = attached_anew(socket, interface);
                asked = false;
                unanswered = 0;
            }
        } else {
            task_wait(0, EVENT_WAIT_TICKS);
        }
    }
}

} // namespace

int supplicant_start(const char* interface, int mode) {
    if (thread_started) return 0;
    if (mode != 0) {
        start_record.wireless = 1;
        if (mode == 1)
            wifi_led_pattern(param_block.wifi_mode == 1 ? WIFI_LED_SEARCHING
                                                        : WIFI_LED_GROUP_OWNER);
    } else {
        start_record.wireless = 0;
    }
    snprintf(start_record.ifname, sizeof start_record.ifname, "%s", interface);
    ctrl_set_interface(start_record.ifname);
    // Wi-Fi Direct plugs into the supplicant and its access point before the thread runs.
    p2psup_register_hooks();
    // The thread starts with SIGTERM blocked: it takes the stop when it is ready for it.
    sigset_t stop;
    sigset_t previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &previous);
    int created = pthread_create(&supplicant_thread, nullptr, supp_thread_main, &start_record);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0) {
        fprintf(stderr, "supplicant_start: pthread_create: %s\n", strerror(created));
        exit(-1);
    }
    thread_started = true;
    task_create(wps_monitor_task, MONITOR_STACK_UNITS, mode,
                reinterpret_cast<intptr_t>(start_record.ifname), "WPS-monitor");
    return 0;
}

void supplicant_stop() {
    if (!thread_started) return;
    int result = pthread_kill(supplicant_thread, SIGTERM);
    if (result != 0) printf("Error WPA_Suppicant kill %d\n", result);
    pthread_join(supplicant_thread, nullptr);
    thread_started = false;
}

void wps_monitor_task(intptr_t mode, intptr_t interface) {
    const char* name = reinterpret_cast<const char*>(interface);
    // The thread has just been started: its control socket comes a moment later.
    control_socket_wait(name);
    NetSocket* socket = control_socket_open(name);
    if (!socket) task_exit();
    ctrl_command(socket, "ATTACH");
    wifi_configure(int(mode), name);
    dispatch_events(socket, name);
}

void wps_button_task(intptr_t interface, intptr_t) {
    if (wps_task_busy || wps_run) task_exit();
    wps_task_busy = true;
    const char* name = reinterpret_cast<const char*>(interface);
    NetSocket* socket = control_socket_open(name);
    if (socket) {
        // A supplicant that does not answer would keep the button busy for every request's
        // full wait, and a second press would be ignored meanwhile: the press ends there.
        bool answered = ctrl_command_answered(socket, "AP_SCAN 1") != CTRL_UNANSWERED;
        if (answered && param_block.wifi_mode == 4) {
            char command[64];
            int length = snprintf(command, sizeof command, "P2P_GROUP_REMOVE %s", name);
            if (length < int(sizeof command))
                answered = ctrl_command_answered(socket, command, length) != CTRL_UNANSWERED;
        }
        if (answered && ctrl_command(socket, "WPS_PBC") == 0) {
            wifi_led_pattern(WIFI_LED_WPS);
            wps_run = true;
        }
        control_socket_close(socket);
    }
    wps_task_busy = false;
    task_exit();
}

int wifi_led_pattern(int pattern) {
    if (pattern < WIFI_LED_SEARCHING || pattern > WIFI_LED_STATION) return 0;
    led_state = pattern;
    if (!wifi_led_hardware() || gpio_fd() < 0) return 0;
    const LedPattern& led = LED_PATTERNS[pattern];
    board::GpioRequest request{WIFI_LED_OUTPUT, int32_t(led.bits), int32_t(led.mask), led.repeat,
                               LED_STEP_TIME};
    return gpio_request(board::GPIO_WRITE, &request) < 0 ? 0 : 1;
}

int wifi_led_state() {
    return led_state;
}

bool wps_running() {
    return wps_run;
}

void wps_running_set(bool running) {
    wps_run = running;
}

int wifi_stop_hook(int value) {
    return value;
}

int wifi_start_hook(int value) {
    return value;
}
