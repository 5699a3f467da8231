// Inside the test radio (air_driver.h): the per-interface record, the request to the air
// that waits for its answer, and the faces' tables of the event lines the air sends.
#pragma once

#include "wifi/drivers/driver_events.h"
#include "wifi/helpers/bit_set.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

constexpr size_t AIR_RADIO_NAME_MAX = 15;

// What the scanning face keeps of the scan in progress, for its SCAN_RESULTS record.
struct AirScanState {
    std::vector<int> freqs;
    std::vector<std::vector<uint8_t>> ssids;
};

struct AirRadio {
    void* ctx;
    std::string ifname;
    std::string socket_path;
    int fd = -1;
    uint8_t mac[6] = {};
    BitSet<DriverFlag> flags;
    char radio_name[AIR_RADIO_NAME_MAX + 1] = {};
    std::deque<std::string> pending; // event lines read while a request waited
    AirScanState scan;
};

// Sends a request to the air and waits for its answer: true with the answer. Event lines
// that come before it are kept and reported from the event loop afterwards.
bool air_request(AirRadio* radio, const std::string& text, std::string* answer);

// A request whose answer must be "OK".
bool air_command(AirRadio* radio, const std::string& text);

// One kind of event line: its first word and its handler (the whole line).
struct AirEventWord {
    const char* word;
    void (*handle)(AirRadio* radio, const std::string& line);
};

// The scanning face's lines (air_driver_scan.cpp), ended by {nullptr, nullptr}.
extern const AirEventWord air_scan_events[];

// The scanning face's operations.
int air_scan_start(void* priv, ScanParams* params);
int air_scan_abort(void* priv);
ScanResults* air_scan_results_fetch(void* priv);
int air_signal_query(void* priv, SignalInfo* info);
int air_signal_threshold_watch(void* priv, int threshold, int hysteresis);

// The channels the radio offers (all of them are scanned when a request names none).
extern const int AIR_CHANNELS_G[];
extern const int AIR_CHANNELS_A[];
