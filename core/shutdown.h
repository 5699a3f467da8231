// Stop, restart and factory reset: every orderly end of the daemon goes through one task,
// "shutdown", which takes services, ports, network and Wi-Fi down in a fixed order and
// exits with the status that tells the surrounding system what to do next (2: stop, boot
// what was flashed; 1: start the daemon again).
//
// core is the lowest floor, so the steps that belong to the network, printer, discovery,
// IPsec and Wi-Fi code are slots that main fills as those subsystems exist. An empty slot
// is skipped.
#pragma once

#include <cstdint>

enum ShutdownMode {
    SHUTDOWN_STOP = 0,          // exit 2 (also after a firmware flash)
    SHUTDOWN_RESTART = 2,       // exit 1, restarted by the surrounding system
    SHUTDOWN_FACTORY_RESET = 3, // erase the settings and counters, then as a restart
    SHUTDOWN_NONE = 4,          // ignored
};

// The steps of other subsystems, in the order the shutdown task calls them.
struct ShutdownSteps {
    // No listening socket accepts another connection (manager_clear_listener_fds).
    void (*close_listeners)() = nullptr;
    // Close every printer port and switch its LEDs off (ports_shutdown).
    void (*ports_shutdown)(int mode) = nullptr;
    // Write the job list back (joblist_close).
    void (*joblist_close)() = nullptr;
    // The mDNS goodbye, called only while the parameter bonjour is on; does nothing when
    // the responder does not exist (bonjour_goodbye).
    void (*bonjour_goodbye)() = nullptr;
    // Stop the IPsec key daemon (stop_racoon).
    void (*ipsec_stop)() = nullptr;
    // Close every socket of the connection manager and remove the access-list rules
    // (manager_close_all).
    void (*close_all_sockets)() = nullptr;
    // When the supplicant thread exists: SIGTERM to it, then join it.
    void (*supplicant_stop)() = nullptr;
    // Take the interface down (net_stop).
    void (*interface_down)() = nullptr;
    // Stop raw-frame transmission (frame_tx_stop).
    void (*frame_tx_stop)() = nullptr;
};

// Replaces the registered steps. main calls it at start-up.
void shutdown_steps_register(const ShutdownSteps& steps);

// Asks for a stop, restart or factory reset (any other mode than 0, 3 and 4 restarts).
// SHUTDOWN_NONE does nothing. The first request creates the task "shutdown"; later ones
// only end their caller. Called from a task, the calling task ends here; called outside any
// task (the main loop, a socket callback) it returns.
void shutdown_request(int mode);

// The mode of the shutdown under way, SHUTDOWN_NONE while none is.
int shutdown_requested_mode();

// Body of the task "shutdown" (4096 stack units); never returns.
[[noreturn]] void shutdown_task(intptr_t mode, intptr_t unused);

// Prints "isWarmStart" or "isColdStart"; 1 when the previous run ended in a restart (the
// marker "/var/warmstart" exists), else 0.
int is_warm_start();

// Stores run-time values and restarts on request (the EPSON ENPC responder):
//   -1: factory reset, nothing else;
//   0x8000: lp1_tcp_port = value; 0x10000: ip_bootp and 0x400: ip_dhcp as they are now
//   (forced); 0x100: then restart. Other bits have no effect.
void settings_save_restart(int flags, unsigned value);

// Settings flags of settings_save_restart.
constexpr int SETTINGS_FACTORY_RESET = -1;
constexpr int SETTINGS_RESTART = 0x100;
constexpr int SETTINGS_DHCP = 0x400;
constexpr int SETTINGS_LP1_TCP_PORT = 0x8000;
constexpr int SETTINGS_BOOTP = 0x10000;

// Files of the shutdown.
constexpr const char* WARM_START_FILE = "/var/warmstart";
