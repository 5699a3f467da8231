// The Wi-Fi control client: starts the supplicant thread and its monitor task "WPS-monitor",
// which attaches to the supplicant, configures the one network from the parameters and
// reacts to the supplicant's events (web/wifi and the status pages read what it keeps). Also
// the Wi-Fi LED, the WPS push-button task "WPS", and the stop at shutdown.
#pragma once

#include <cstdint>

// The Wi-Fi LED's patterns.
enum WifiLedPattern : int {
    WIFI_LED_SEARCHING = 0, // infrastructure mode, searching
    WIFI_LED_OFF = 1,
    WIFI_LED_ADHOC = 2,       // connected in ad-hoc mode
    WIFI_LED_CONNECTED = 3,   // steady on
    WIFI_LED_WPS = 4,         // a WPS push-button run
    WIFI_LED_GROUP_OWNER = 5, // the group owner is up (SoftAp)
    WIFI_LED_STATION = 6,     // a station joined the group
};

// Starts the supplicant thread on the interface (mode 0: wired 802.1X; otherwise wireless,
// the Wi-Fi state chosen at bring-up) and creates "WPS-monitor" (8192 stack units). Only the
// first call starts anything. Ends the process with status 255 when the thread cannot be
// created. Returns 0.
int supplicant_start(const char* interface, int mode);

// Shutdown: when the thread exists, SIGTERM to it (a failure prints "Error WPA_Suppicant
// kill %d") and waits for it to end.
void supplicant_stop();

// Body of "WPS-monitor" (mode, interface name as const char*): attaches, configures the
// network and dispatches the supplicant's events for the rest of the run; when the
// supplicant dropped the monitor, or made its control socket anew, it attaches again. Ends
// at once when no control socket can be opened at the start.
void wps_monitor_task(intptr_t mode, intptr_t interface);

// Body of "WPS" (interface name as const char*, unused): the push-button sequence "AP_SCAN 1",
// in wifi_mode 4 "P2P_GROUP_REMOVE <interface>", and "WPS_PBC"; an accepted "WPS_PBC" starts
// a WPS run (LED pattern 4). Does nothing while a run or another "WPS" task is under way.
void wps_button_task(intptr_t interface, intptr_t unused);

// Sets the Wi-Fi LED pattern 0-6 and remembers it. Writes it on the GPIO device on hardware
// projects 297, 298, 302 and 304 only: 1 when written, else 0 (also for another value, which
// is not remembered).
int wifi_led_pattern(int pattern);

// The last pattern set (0 before the first).
int wifi_led_state();

// True while a WPS push-button run is under way.
bool wps_running();
void wps_running_set(bool running);

// The calls the flash writer makes around writing an image: nothing to do; each returns its
// argument.
int wifi_stop_hook(int value);
int wifi_start_hook(int value);
