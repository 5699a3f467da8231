// The RF-kill watch of a radio: finds the kill switch of a network interface's radio and
// reports when the switch blocks or unblocks it.
#pragma once

#include <cstdint>

struct RfkillConfig {
    void* ctx = nullptr; // given back to the handlers
    char ifname[16] = {};
    void (*blocked)(void* ctx) = nullptr;
    void (*unblocked)(void* ctx) = nullptr;
};

struct RfkillWatch;

// Finds the switch whose device is the interface's radio among the switches' add events and
// watches it on the event loop; the watch keeps its own copy of the configuration. nullptr
// when the interface has no radio, the RF-kill device cannot be opened, or no switch is the
// radio's (the radio then counts as never blocked).
RfkillWatch* rfkill_watch_start(const RfkillConfig& config);

// Unregisters and closes the device and frees the watch; nullptr is fine.
void rfkill_watch_stop(RfkillWatch* watch);

// 1 when the switch blocks the radio (soft or hard), else 0; 0 for nullptr.
int rfkill_is_blocked(const RfkillWatch* watch);
