// The push button: its task "buttond" runs the LED test and takes the presses.
#pragma once

#include <cstdint>

// Opens the button device once to see whether the board has one.
bool button_probe();

// Opens the button device, configures its driver and creates the task "buttond".
void button_start();

// Body of the task "buttond"; the second argument is the button's socket object (a
// NetSocket* opened with sock_open_path), whose callback then takes the presses.
void button_task(intptr_t unused, intptr_t socket_object);

// Called when the button device is readable: "0" prints the status page (and, while Wi-Fi is
// the active interface with wifi_mode 4, starts the WPS task), "1" switches every output on
// and asks for a factory reset.
void button_event(int descriptor);

// The events read from the button device since start.
int button_event_count();
