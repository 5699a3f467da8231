// The supplicant thread's entry: the one extra thread of the process, started by the print
// server's Wi-Fi client with a start record that names the interface and its kind.
//
// The supplicant core is not built yet: until it is, the thread opens nothing (no control
// socket, no driver) and only waits to be stopped.
#pragma once

#include <cstdint>

constexpr int SUPP_START_IFNAME_MAX = 63;

// Written before the thread starts and not changed while it runs.
struct SuppStartRecord {
    uint8_t wireless = 0; // 1: a wireless interface (nl80211); 0: wired 802.1X
    char ifname[SUPP_START_IFNAME_MAX + 1] = {};
};

// The thread's body (pthread_create with a SuppStartRecord that lives as long as the
// thread). The thread is created with SIGTERM blocked; a SIGTERM sent to it
// (pthread_kill) ends it. Returns nullptr.
void* supp_thread_main(void* start_record);
