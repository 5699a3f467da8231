// Background scanning while connected: a module looks for better access points of the
// current network so that network selection can roam. Only one module exists, "simple": it
// scans the network's SSID at a short interval while the signal is weak and at a long one
// while it is strong ("simple:SHORT:THRESHOLD:LONG", as the print server's "simple:30:-65:300").
#pragma once

#include "wifi/helpers/os_services.h"

struct NetworkBlock;
struct ScanResults;
struct SuppIface;

// A background-scan module: its name and hooks.
struct BgscanModule {
    const char* name;
    void* (*init)(SuppIface* iface, const char* params, NetworkBlock* network);
    void (*deinit)(void* state);
    int (*scan_results)(void* state, ScanResults* results); // 1: nothing more to do with them
    void (*beacon_loss)(void* state);
    void (*signal_change)(void* state, int above, int signal, int noise, int txrate);
};

// Starts the module the text names (its name, or a prefix of it, then ":" and its
// parameters) for the network, stopping a running one first: 0, or -1.
int bgscan_init(SuppIface* iface, NetworkBlock* network, const char* text);

// Stops the running module; nothing when none runs.
void bgscan_deinit(SuppIface* iface);

// Scan results for the module: its answer (1: selection skips them), 0 without a module.
int bgscan_scan_results(SuppIface* iface, ScanResults* results);

// A signal change the driver reported across the watched threshold.
void bgscan_signal_change(SuppIface* iface, int above, int signal, int noise, int txrate);

// The "simple" module's timer (first context: its state), for tests to fire.
void bgscan_simple_timeout(void* state, void* unused);

// The "simple" module's state, for tests to read.
struct BgscanSimpleState {
    SuppIface* iface;
    NetworkBlock* network;
    int scan_interval;    // the current interval, seconds
    int signal_threshold; // dBm; 0: none
    int short_scan_count;
    int max_short_scans;
    int short_interval;
    int long_interval;
    OsTime last_bgscan;
};
