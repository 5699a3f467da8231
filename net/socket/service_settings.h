// The settings that decide which of the daemon's services the table registers.
#pragma once

constexpr int LOGICAL_PRINTERS = 8;

struct ServiceSettings {
    bool http = true;                     // parameter http: the web server listens
    int http_port = 80;                   // parameter http_port
    int https_port = 443;                 // command-line option -P
    int raw_ports[LOGICAL_PRINTERS] = {}; // lp1_tcp_port .. lp8_tcp_port; 0 = none
    int thinprint_port = 0;               // tp_port; 0 = none
    bool enpc = false;                    // hardware projects 303 and 304 answer ENPC discovery
};

// The current settings, read from the parameters, the command line and the product.
ServiceSettings service_settings();
