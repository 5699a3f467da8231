/*
 * Drives the board's LEDs through one descriptor that gpio_open must set first; until then
 * gpio_request refuses a record with -1. The LED calls build a record and pass it there, and the
 * hardware project number decides the enable mask and which bits belong together.
 */
#include "core/gpio.h"

#include "core/product_params.h"
#include "core/task.h"

#include <cstdio>
#include <fcntl.h>

namespace {

int gpio_descriptor = -1;

bool two_leds_per_port() { return product.hw_project == 303 || product.hw_project == 304; }

} // namespace

void gpio_open() {
    gpio_descriptor = board::open_device("/dev/gpio", O_WRONLY);
    if (gpio_descriptor < 0) {
        perror("open(\"/dev/gpio\")");
        return;
    }
    int32_t mask = product.hw_project == 298 ? 1027 : 3;
    board::device_request(gpio_descriptor, board::GPIO_LED_ENABLE, &mask);
}

int gpio_fd() { return gpio_descriptor; }

int gpio_request(unsigned long request, board::GpioRequest* record) {
    if (gpio_descriptor < 0)
        return -1;
    return board::device_request(gpio_descriptor, request, record);
}

void gpio_led(int mask, int value) {
    board::GpioRequest record{mask, value, 1, 0, 0};
    gpio_request(board::GPIO_WRITE, &record);
}

void port_led_set(int port_index, bool on) {
    if (!two_leds_per_port())
        return;
    // Two LED bits per port from bit 8 on: only three ports have room in the 32 outputs.
    int shift = (port_index + 1) * 8;
    // Port 0 uses bits 8 and 9, port 2 bits 24 and 25; port 3 would need a shift of 32 and is
    // turned away.
    if (port_index < 0 || shift > 30)
        return;
    gpio_led(int(3u << shift), 0);
    if (on)
        gpio_led(int(1u << shift), 1);
}

void gpio_led_test() {
    board::GpioRequest record{-1, 0, 0, 0, 0};
    gpio_request(board::GPIO_READ, &record);
    uint32_t present = uint32_t(record.mask);
    // A mask of -1 has all 32 bits set. Everything is switched on at once, and the loop then puts
    // out each present output in turn.
    board::GpioRequest all_on{-1, 1, 0, 0, 0};
    gpio_request(board::GPIO_WRITE, &all_on);
    int project = product.hw_project;
    for (int bit = 0; bit < 32; ++bit) {
        if (!(present & (1u << bit)))
            continue;
        uint32_t outputs = 1u << bit;
        // On project 303 bit 0 takes bit 8 along, giving 0x101, and bit 1 takes bit 16, giving
        // 0x10002.
        if (bit == 0 && two_leds_per_port())
            outputs |= 0x100;
        if (bit == 1 && (project == 297 || project == 302))
            outputs |= 8;
        if (bit == 1 && two_leds_per_port())
            outputs |= 0x10000;
        gpio_led(int(outputs), 1);
        task_wait(0, 100);
        gpio_led(int(outputs), 0);
    }
}
