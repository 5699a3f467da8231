// Inside the test radio (air_driver.h): the per-interface record, the request to the air
// that waits for its answer, and the faces' tables of the event lines the air sends.
#pragma once

#include "wifi/drivers/driver_events.h"
#include "wifi/helpers/bit_set.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct AssocParams;
struct AuthParams;

constexpr size_t AIR_RADIO_NAME_MAX = 15;

// What the scanning face keeps of the scan in progress, for its SCAN_RESULTS record.
struct AirScanState {
    std::vector<int> freqs;
    std::vector<std::vector<uint8_t>> ssids;
};

// What the association face keeps: the attempt in progress and the association.
struct AirAssocState {
    int auth_alg = 0;            // the algorithm number of the Authentication sent
    uint8_t pending_bssid[6] = {}; // of the attempt in progress
    std::vector<uint8_t> pending_ssid;
    uint8_t bssid[6] = {}; // all zeros while not associated
    std::vector<uint8_t> ssid;
    uint8_t perm_mac[6] = {}; // the interface's own address when opened
    int uapsd = -1;           // the U-APSD queues the association asked for (-1: none)
};

// What the off-channel face keeps: the remain-on-channel period asked for, the frames
// whose transmit status waits to be reported, and the traffic streams set up.
struct AirOffchanState {
    unsigned int roc_duration = 0; // ms of the period last asked for
    std::deque<std::pair<std::vector<uint8_t>, bool>> tx_status; // frame, acked
    int streams = 0;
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
    AirAssocState assoc;
    AirOffchanState offchan;
};

// Sends a request to the air and waits for its answer: true with the answer. Event lines
// that come before it are kept and reported from the event loop afterwards.
bool air_request(AirRadio* radio, const std::string& text, std::string* answer);

// Makes the radio known to the air under its address, on its home channel, and this socket
// its listener: true when the air took both.
bool air_register(AirRadio* radio);

// Bytes as lower-case hex digits.
std::string air_hex(const uint8_t* bytes, size_t length);

// "aa:bb:cc:dd:ee:ff" of an address.
std::string air_mac_text(const uint8_t* mac);

// Reports an event to the interface the radio was opened for (none before it has one).
void air_report(AirRadio* radio, DriverEvent event, DriverEventData* data);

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

// The association face's lines (air_driver_assoc.cpp), ended by {nullptr, nullptr}.
extern const AirEventWord air_assoc_events[];

// The association face's operations.
int air_auth_send(void* priv, AuthParams* params);
int air_start_association(void* priv, AssocParams* params);
int air_send_deauth(void* priv, const uint8_t* addr, uint16_t reason_code);
int air_query_bssid(void* priv, uint8_t* bssid);
int air_query_ssid(void* priv, uint8_t* ssid);
int air_install_key(const char* ifname, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx,
                    int set_tx, const uint8_t* seq, size_t seq_len, const uint8_t* key,
                    size_t key_len);
int air_mac_addr_set(void* priv, const uint8_t* addr);

// The off-channel face's lines (air_driver_offchan.cpp): "roc-started", "roc-ended" and the
// Action frames of "rx" lines; ended by {nullptr, nullptr}.
extern const AirEventWord air_offchan_events[];

// The off-channel face's operations, and the radio's capabilities it adds.
int air_action_frame_send(void* priv, unsigned int freq, unsigned int wait, const uint8_t* dst,
                          const uint8_t* src, const uint8_t* bssid, const uint8_t* data,
                          size_t data_len, int no_cck);
void air_action_wait_cancel(void* priv);
int air_remain_on_channel_start(void* priv, unsigned int freq, unsigned int duration);
int air_remain_on_channel_cancel(void* priv);
int air_tx_ts_add(void* priv, uint8_t tsid, const uint8_t* addr, uint8_t user_prio,
                  uint16_t admitted_time);
int air_tx_ts_del(void* priv, uint8_t tsid, const uint8_t* addr);
void air_offchan_capabilities(DriverCapa* capa);
void air_offchan_close(AirRadio* radio);

// True for an "rx" line that carries an Action frame (kept while a request waits).
bool air_rx_is_action(const std::string& line);

// The channels the radio offers (all of them are scanned when a request names none).
extern const int AIR_CHANNELS_G[];
extern const int AIR_CHANNELS_A[];
