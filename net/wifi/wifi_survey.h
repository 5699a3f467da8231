// The Wi-Fi site survey: the access points the supplicant reports, each with its signal and
// information elements, in the order they were added. The supplicant's BSS events add and
// remove entries; the status pages, the interface status line and the configuration page
// read them. One POSIX mutex guards the list; it is only ever taken with try-lock, so a task
// never blocks the main thread, and no holder waits for anything while it has it.
#pragma once

#include "core/ticks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WifiStation {
    WifiStation* next = nullptr;
    int id = 0; // the supplicant's number of the BSS
    std::string bssid;
    int freq = 0; // MHz
    int channel = 0;
    uint16_t capabilities = 0;
    int noise = 0;
    int level = 0;
    std::string flags; // "[WPA2-PSK-CCMP][ESS]" ...
    std::string ssid;  // bytes outside 32-126 written as \xNN
    std::vector<uint8_t> elements;
};

// What the pages show of an entry.
struct WifiStationView {
    std::string ssid;
    std::string flags;
    int level = 0;
    int noise = 0;
    int channel = 0;
    int freq = 0;
};

// The channel number of a frequency in MHz; 0 for a frequency outside the channel plan.
int wifi_freq_to_channel(int freq);

// The information element that holds the network name.
constexpr uint8_t ELEMENT_SSID = 0;

// Calls visit(id, body, length) for each information element in order; stops at the first
// element that runs past the bytes.
template <typename Visit>
void wifi_elements_walk(const std::vector<uint8_t>& elements, Visit&& visit) {
    size_t position = 0;
    while (position + 2 <= elements.size()) {
        uint8_t id = elements[position];
        size_t length = elements[position + 1];
        if (position + 2 + length > elements.size()) return;
        visit(id, elements.data() + position + 2, length);
        position += 2 + length;
    }
}

// Appends bytes as text: those outside 32-126 as "\xNN".
void wifi_printable_append(std::string& out, const uint8_t* bytes, size_t length);

// Reads a "BSS" reply (lines of a key, '=' and a value) into the entry: bssid (the first
// only), id, freq and channel, capabilities (hexadecimal), noise, level, flags, ssid, and ie
// (hexadecimal; an odd or malformed text leaves the entry without elements). The SSID comes
// from the "ssid" line, else from a first SSID element of non-zero length. False for an
// empty reply.
bool wifi_bss_parse(const char* reply, size_t length, WifiStation* entry);

// Asks the supplicant for the BSS and appends an entry for it; 1. Nothing is added when the
// supplicant gives no reply or memory runs out.
int addWifiStation(const char* bssid, int length);

// Removes the first entry with exactly that BSSID: 1, or 0 when none is listed.
int rmWifiStation(const char* bssid, int length);

// Takes the list's lock for the owner (a name for diagnosis): 1 when taken. Held by someone
// else: 0 at once without wait or outside a task; with wait the task sleeps 25 ticks and
// tries again until it has it.
int wifi_list_lock(const char* owner, bool wait);
void wifi_list_unlock(const char* owner);

// The first entry and the entry count; read them only while holding the lock.
const WifiStation* wifi_list_first();
int wifi_list_count();

// The entries as the pages show them, taken under the lock (waiting for it).
std::vector<WifiStationView> wifi_list_views(const char* owner);

// Sends "SCAN" on a control socket of its own and records now as the time of the last scan,
// unless the supplicant refused it: 1 when the supplicant's control socket was reached, else
// 0.
int wifi_scan_request();

// The time of the last scan (a scan request or the supplicant's scan results): false before
// the first.
bool wifi_last_scan(Tick* when);
void wifi_scan_done(Tick when);

// Empties the list and forgets the last scan (tests).
void wifi_survey_reset();
