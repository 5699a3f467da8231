// A recording driver for the access point's unit tests and fuzz targets: every access-point
// operation is written down with its arguments (frames byte for byte), answers are scripted,
// and the hardware modes are the test's. Never listed in the driver table.
#pragma once

#include "wifi/drivers/driver_ap_records.h"
#include "wifi/drivers/driver_ops.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ap_test {

using Bytes = std::vector<uint8_t>;

struct SentFrame {
    Bytes data;
    int noack;
    std::vector<uint16_t> csa_offs;
};

struct StationOp {
    Bytes addr;
    int reason; // deauthentication and disassociation
};

struct StaAdded {
    Bytes addr;
    uint16_t aid;
    uint16_t capability;
    uint16_t listen_interval;
    Bytes rates;
    uint32_t flags;
    int set;
};

struct FlagsSet {
    Bytes addr;
    uint32_t total;
    uint32_t flags_or;
    uint32_t flags_and;
};

struct ActionSent {
    unsigned int freq;
    Bytes dst;
    Bytes bssid;
    Bytes data;
};

struct ApConfigured {
    Bytes head;
    Bytes tail;
    Bytes proberesp;
    int hide_ssid;
    int privacy;
    int beacon_int;
    int dtim_period;
    int reenable;
    int freq; // 0 without frequency parameters
    int short_slot_time;
    int cts_protect;
};

struct CsaRecorded {
    int cs_count;
    int block_tx;
    int freq;
    uint16_t offset_beacon[2];
    uint16_t offset_presp[2];
    Bytes csa_tail;
};

// One hardware channel of a scripted mode.
struct ChannelSpec {
    int chan;
    int freq;
    uint32_t flag;
    int max_tx_power;
    uint32_t cac_ms;
};

struct ModeSpec {
    HwModeType mode;
    std::vector<ChannelSpec> channels;
    std::vector<int> rates; // 100 kbit/s
};

// The 802.11b/g mode on channels 1-14 (14 only in 802.11b) and the 802.11a mode on 36-64
// (52-64 with radar and a CAC of 60 s), 100-140 (radar) and 149-165.
ModeSpec mode_11b();
ModeSpec mode_11g();
ModeSpec mode_11a();

// A key installation: algorithm, address (empty for none or broadcast), index and key.
struct KeyInstalled {
    KeyAlg alg;
    Bytes addr;
    int index;
    Bytes key;
};

// An EAPOL frame sent to a station, and whether its pairwise key was set.
struct EapolSent {
    Bytes addr;
    Bytes frame;
    int encrypt;
};

// What the driver was asked and what it answers. One instance is the driver handle.
struct Recorder {
    // Answers.
    std::vector<ModeSpec> modes{mode_11b(), mode_11g(), mode_11a()};
    bool modes_missing = false;
    std::string country; // what country_get reports ("" fails)
    int country_set_result = 0;
    int set_ap_result = 0;
    int sta_add_result = 0;
    int flush_result = 0;
    int channel_set_result = 0;
    int cac_result = 0;
    int survey_result = 0;
    int switch_result = 0;
    int commit_result = 0;
    int rts_result = 0;
    int frame_send_result = 0;
    int default_inactive = 0; // seconds, or -1/-2
    std::map<Bytes, int> inactive;
    StaStats stats{};
    int stats_result = -1;
    std::string ssid; // what ap_ssid_get reports

    // Calls, in order.
    std::vector<std::string> calls;
    std::vector<SentFrame> frames;
    std::vector<SentFrame> raw_frames;
    std::vector<ActionSent> actions;
    std::vector<StationOp> deauths;
    std::vector<StationOp> disassocs;
    std::vector<Bytes> removed;
    std::vector<StaAdded> added;
    std::vector<FlagsSet> flags;
    std::vector<Bytes> polls;
    std::vector<ApConfigured> configured;
    std::vector<FreqParams> channels_set;
    std::vector<FreqParams> cac_started;
    std::vector<unsigned int> surveys;
    std::vector<CsaRecorded> switches;
    std::vector<std::string> countries_set;
    std::vector<int> keys_set; // key index, KeyAlg::None deletes negated minus one
    std::vector<KeyInstalled> keys;  // the same installations, whole
    std::vector<EapolSent> eapol;    // EAPOL frames sent to stations
    std::vector<BssSecurityParams> security; // 802.1X and WPA settings (the name not kept)
    int privacy = -1;
    int countermeasures = -1;
    int acl_policy = -1;
    std::vector<Bytes> acl;
    int closed = 0;

    // The frames sent of a management subtype.
    std::vector<SentFrame> frames_of(int subtype) const;
    int count(const std::string& call) const;
    void clear_calls();
};

// The driver record with every access-point slot filled; copy and empty slots as a test
// needs. Its name is "aptest".
DriverOps test_driver_ops();

} // namespace ap_test
