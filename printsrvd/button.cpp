/*
 * Brings the push button to work in three steps: a probe, a start that opens and configures the
 * device, and a task that links the open socket object into the connection manager. From then on
 * the manager's callback, not the task, reads each press and turns it into new tasks or a shutdown
 * request. The socket object belongs to button_start until the task is created, and afterwards to
 * the task, which frees it on EV_STOP.
 */
#include "printsrvd/button.h"

#include "board/board_device.h"
#include "core/events.h"
#include "core/gpio.h"
#include "core/options.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "net/ip/net_init.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_socket.h"
#include "net/wifi/wifi_client.h"
#include "printer/pages/status_page.h"
#include "printer/port/ports.h"

#include <cstdio>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

constexpr const char* BUTTON_DEVICE = "/dev/button0";
constexpr int WPS_TASK_STACK = 2048;
int button_events;

// The connection manager calls this when the button device turns readable.
void button_callback(int fd, int readable, void*) {
    if (readable)
        button_event(fd);
}

} // namespace

bool button_probe() {
    NetSocket probe;
    return sock_open_path(&probe, BUTTON_DEVICE, O_RDONLY | O_NONBLOCK) == 1;
}

void button_start() {
    auto* button = new (std::nothrow) NetSocket;
    if (!button)
        return;
    if (!sock_open_path(button, BUTTON_DEVICE, O_RDONLY | O_NONBLOCK)) {
        delete button;
        return;
    }
    // The driver's settings are read first, so that the fields not changed here go back as they
    // were reported.
    board::GpioRequest config{-1, 0, 0, 0, 0};
    board::device_request(button->fd, board::BUTTON_CONFIG_READ, &config);
    config.step_mask = 5000;
    config.repeat = 5050;
    // No task is created when the write fails. On success the object passes to button_task as its
    // second argument and must not be deleted here.
    if (board::device_request(button->fd, board::BUTTON_CONFIG_WRITE, &config) != 0 ||
        task_create(button_task, 512, 0, reinterpret_cast<intptr_t>(button), "buttond") < 0)
        delete button;
}

void button_task(intptr_t, intptr_t socket_object) {
    auto* button = reinterpret_cast<NetSocket*>(socket_object);
    // The callback is in place before the manager learns of the socket.
    button->callback = button_callback;
    button->callback_data = button;
    manager_link(button);
    set_readfds(&conn_manager, button->fd);
    gpio_led_test();
    for (int index = 0; index < int(product.usb_ports_phy); ++index)
        if (port_connected(index))
            port_led_set(index, true);
    if (product.hw_project == 298) {
        gpio_led(2, 1);
        gpio_led(8, 0);
    }
    task_wait(EV_STOP, 0);
    // Undone before the object is freed, so the manager holds no pointer to a deleted socket.
    clr_readfds(&conn_manager, button->fd);
    manager_unlink(button);
    sock_close(button, 0, 0);
    delete button;
    task_exit();
}

void button_event(int descriptor) {
    // Counted before the read, so a wake-up without data counts too.
    ++button_events;
    char text[32];
    ssize_t length = read(descriptor, text, sizeof text);
    if (length <= 0)
        return;
    if (text[0] == '0') {
        // With Wi-Fi in use as a group owner, the short press also starts WPS push button.
        if (wifi_state() == WIFI_STATE_ACTIVE && param_block.wifi_mode == 4)
            task_create(wps_button_task, WPS_TASK_STACK,
                        reinterpret_cast<intptr_t>(startup_options.wifi_interface), 0, "WPS");
        task_create(statuspage_print_task, PAGE_TASK_STACK, -1, PAGE_MODE_STATUS, "SPg3");
    } else if (text[0] == '1') {
        board::GpioRequest all_on{-1, 1, 1, 0, 0};
        gpio_request(board::GPIO_WRITE, &all_on);
        shutdown_request(SHUTDOWN_FACTORY_RESET);
    }
}

int button_event_count() {
    return button_events;
}
