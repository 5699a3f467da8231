// The board's LEDs and outputs on /dev/gpio.
#pragma once

#include "board/board_device.h"

// Opens /dev/gpio write-only and sets the LED enable mask (3, or 1027 on hardware project
// 298). A device that cannot be opened makes every LED operation do nothing.
void gpio_open();

// The GPIO descriptor, -1 when closed. The shutdown and WPS code set patterns through it.
int gpio_fd();

// Sends one request record to the GPIO device; -1 when it is closed or the request fails.
int gpio_request(unsigned long request, board::GpioRequest* record);

// Switches the outputs of mask to value (a steady value); nothing when the device is closed.
void gpio_led(int mask, int value);

// On hardware projects 303 and 304: both LEDs of the printer port off, then its first LED
// on when on is set.
void port_led_set(int port_index, bool on);

// The LED test of the button task: every present output on for one second in turn.
void gpio_led_test();
