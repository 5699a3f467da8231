#include "printsrvd/button.h"

#include "board/board_device.h"
#include "core/events.h"
#include "core/gpio.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "printer/ports.h"
#include "printer/status_page.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* BUTTON_DEVICE = "/dev/button0";
int button_events;

} // namespace

bool button_probe() {
    UniqueFd fd(board::open_device(BUTTON_DEVICE, O_RDONLY | O_NONBLOCK));
    return bool(fd);
}

void button_start() {
    UniqueFd fd(board::open_device(BUTTON_DEVICE, O_RDONLY | O_NONBLOCK));
    if (!fd)
        return;
    board::GpioRequest config{-1, 0, 0, 0, 0};
    board::device_request(fd.get(), board::BUTTON_CONFIG_READ, &config);
    config.step_mask = 5000;
    config.repeat = 5050;
    if (board::device_request(fd.get(), board::BUTTON_CONFIG_WRITE, &config) != 0)
        return;
    if (task_create(button_task, 512, 0, fd.get(), "buttond") >= 0)
        fd.release();
}

void button_task(intptr_t, intptr_t descriptor) {
    UniqueFd fd{int(descriptor)};
    gpio_led_test();
    for (int index = 0; index < int(product.usb_ports_phy); ++index)
        if (port_connected(index))
            port_led_set(index, true);
    if (product.hw_project == 298) {
        gpio_led(2, 1);
        gpio_led(8, 0);
    }
    task_wait(EV_STOP, 0);
    fd.reset();
    task_exit();
}

void button_event(int descriptor) {
    ++button_events;
    char text[32];
    ssize_t length = read(descriptor, text, sizeof text);
    if (length <= 0)
        return;
    if (text[0] == '0') {
        task_create(statuspage_print_task, 2048, -1, 0, "SPg3");
    } else if (text[0] == '1') {
        board::GpioRequest all_on{-1, 1, 1, 0, 0};
        gpio_request(board::GPIO_WRITE, &all_on);
        shutdown_request(SHUTDOWN_FACTORY_RESET);
    }
}
