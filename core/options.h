// The command line and the start-up settings it carries.
#pragma once

#include <cstdio>

struct StartupOptions {
    const char* wired_interface = "eth0";
    const char* wifi_interface = "wlan0";
    const char* startup_address = nullptr; // -I, applied as set by the printer panel
    int https_port = 443;
    int http_port = 1080; // only shown in the usage text; HTTP serves on the parameter
    FILE* log_file = stdout; // opened by -o; nothing writes to it
};

// The options of this run; other modules read the interface names and ports.
extern StartupOptions startup_options;

// Parses "d:i:w:I:ho:p:P:x:y:sSW". Any letter other than d, i, w, I, o, p and P prints the
// usage text to standard error and exits with status 255.
void options_parse(int argc, char** argv);

// Reads "%d.%d.%d.%d" into four address bytes (the low 8 bits of each number). Returns
// false for any other text.
bool startup_address_parse(const char* text, unsigned char address[4]);
