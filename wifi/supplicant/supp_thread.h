// The supplicant thread's entry: the one extra thread of the process, started by the print
// server's Wi-Fi client with a start record that names the interface and its kind. It runs
// the whole supplicant: the global context with its control socket "/var/wpactrl", the one
// interface with its control socket under "/var/wifi", and the event loop until a stop.
#pragma once

#include <cstdint>

constexpr int SUPP_START_IFNAME_MAX = 63;

// Written before the thread starts and not changed while it runs.
struct SuppStartRecord {
    uint8_t wireless = 0; // 1: a wireless interface (nl80211); 0: wired 802.1X
    char ifname[SUPP_START_IFNAME_MAX + 1] = {};
};

// The thread's body (pthread_create with a SuppStartRecord that lives as long as the
// thread). The thread is created with SIGTERM blocked and takes it once its stop handler is
// in place; SIGINT or SIGTERM (pthread_kill), SIGHUP for a configuration file that no longer
// parses, TERMINATE on a control socket, or a failed start end it. Returns -1 (as a pointer)
// when the start failed, else 0.
void* supp_thread_main(void* start_record);
