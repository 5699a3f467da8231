// The access-point and frame side of simair's nl80211 kernel.
//
// An interface of type AP or P2P GO runs an access point once START_AP came: its radio sends
// the Beacon (head, a TIM element and the tail, where the driver's extra Beacon elements of
// SET_AP_WPS_P2P_IE 1 take the place of those of their kinds) every Beacon interval until STOP_AP. Its stations (NEW, SET, DEL and
// GET_STATION) are kept with their AID and flags; GET_STATION tells the milliseconds since
// the radio last heard the station. FRAME sends a frame on the radio's channel and answers
// its cookie, and FRAME_TX_STATUS follows with the air's acknowledgement; on another frequency
// it needs OFFCHANNEL_TX_OK (the radio goes there for the frame and its wait, through the air's
// off-channel face, until the wait ends or FRAME_WAIT_CANCEL). REMAIN_ON_CHANNEL moves the
// radio to a frequency for a duration (REMAIN_ON_CHANNEL when it starts, with its cookie;
// CANCEL_REMAIN_ON_CHANNEL when it ends, is cancelled, is replaced or its interface goes). PROBE_CLIENT sends a
// Null frame and reports its acknowledgement. REGISTER_BEACONS hands the radio's Beacons up,
// UNEXPECTED_FRAME a data frame of a station it does not know. A scan of the radio takes it
// off the channel one visit at a time (the scanning face's stays at home between visits), and
// a Beacon due while the scan has the radio off the channel is not sent. CHANNEL_SWITCH moves the
// access point after its count of Beacons (CH_SWITCH_NOTIFY); RADAR_DETECT runs a channel
// availability check (CAC_FINISHED after the channel's CAC time) on a radio with `caps ...
// radar`, and `radar RADIO FREQ` reports radar there. GET_SURVEY dumps the radio's channels;
// SET_BSS, SET_MAC_ACL, SET_QOS_MAP and SET_POWER_SAVE are taken; VENDOR is refused unless the
// radio has `caps ... vendor`. With `caps ... apsme` the kernel answers Probe Requests,
// open authentication and association itself and reports NEW_STATION and DEL_STATION; with
// `caps ... monitor` it offers neither PROBE_CLIENT nor socket transmit status, so that the
// back-end takes a monitor interface, whose frames carry radiotap.
//
// Control command (the kernel's):
//   stations RADIO    a line per station of the radio's access point: "ADDRESS AID FLAGS"
//                     (FLAGS: auth, assoc, authorized, wme, mfp joined by ","; "-" for
//                     none), or "none"
//   radar RADIO FREQ  radar on FREQ: RADAR_DETECTED, and the channel is unavailable
#pragma once

#include "board/simair/air.h"
#include "board/simair/nl_wire.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace air {

class FakeKernel;
struct FakeInterface;
struct FakeRadio;
struct KernelRequest;

using SteadyTime = std::chrono::steady_clock::time_point;

struct ApStationEntry {
    uint16_t aid = 0;
    uint32_t flags = 0; // 1 << NL80211_STA_FLAG_*
    uint16_t capability = 0;
    uint16_t listen_interval = 0;
    SteadyTime last_heard{};
};

struct ApBssState {
    bool started = false;
    Bytes head;
    Bytes tail;
    Bytes ssid;
    Bytes probe_resp; // the template of a device that answers Probe Requests itself
    uint32_t beacon_interval = 100;
    uint32_t dtim_period = 2;
    uint32_t dtim_count = 0;
    uint32_t inactivity_timeout = 0; // seconds, for a device that drops idle stations itself
    SteadyTime next_beacon{};
    int freq = 0; // its channel: a Beacon due while a scan has the radio elsewhere is not sent
    std::map<MacAddress, ApStationEntry> stations;
    uint32_t unexpected_port = 0; // the socket of UNEXPECTED_FRAME, 0 for none
    // A channel switch under way: the Beacons left and where it goes.
    bool switching = false;
    int switch_count = 0;
    int switch_freq = 0;
    uint32_t switch_width = 0;
    uint32_t switch_center1 = 0;
    Bytes switch_head, switch_tail;       // the Beacon after the switch
    std::vector<uint16_t> switch_offsets; // of the counters in the tail meanwhile
    // What the access list says: policy (0 accept unless listed, 1 deny unless listed).
    uint32_t acl_policy = 0;
    std::set<MacAddress> acl;
};

class ApFaces {
public:
    explicit ApFaces(FakeKernel& kernel) : m_kernel(kernel) {}
    ~ApFaces(); // the air's off-channel face forgets the periods that would call back here
    ApFaces(const ApFaces&) = delete;
    ApFaces& operator=(const ApFaces&) = delete;

    // Whether the command to this interface is served here.
    bool serves(uint8_t cmd, const FakeInterface* iface) const;
    // Runs it: 0 with its replies, or a negative error.
    int run(const KernelRequest& request);
    // Sends the events that follow an answer (transmit statuses after the cookie).
    void flush();

    // A frame the radio heard: true when the kernel took it itself (nobody else sees it).
    bool heard(FakeRadio& radio, int freq, int dbm, const Bytes& frame);

    // Timed work: Beacons, channel switches, channel availability checks.
    int next_timeout_ms() const;
    void run_timers();

    // The milliseconds a scan of the radio stays on its channel between two visits
    // elsewhere: a Beacon interval and a little more while an access point of the radio
    // beacons, else 0 (the scan does not come back).
    int scan_home_ms(const FakeRadio& radio);

    // The kernel's control commands of this side: true with the answer when it is one.
    bool control(const std::vector<std::string>& words, std::string* answer);

    // An interface that is gone or changes type loses its access point (and a monitor its
    // socket); a remain-on-channel period on it ends as if cancelled (sent at the next flush).
    void forget(uint64_t wdev);

    // Monitor interfaces (nl80211_ap_monitor.cpp): a new interface of the kernel's, the
    // sockets on the far ends of monitors, and one that became readable (false when it is
    // none of them).
    void interface_made(FakeInterface& iface);
    std::vector<int> descriptors() const;
    bool readable(int fd);

private:
    using Handler = int (ApFaces::*)(const KernelRequest& request);
    struct Command {
        uint8_t cmd;
        Handler run;
        bool ap_only; // served here only for an access point's interface
    };
    static const Command COMMANDS[];

    int start_ap(const KernelRequest& request);
    int set_beacon(const KernelRequest& request);
    int stop_ap(const KernelRequest& request);
    int new_station(const KernelRequest& request);
    int set_station(const KernelRequest& request);
    int del_station(const KernelRequest& request);
    int get_station(const KernelRequest& request);
    int set_channel(const KernelRequest& request);
    int accept(const KernelRequest& request);
    int set_power_save(const KernelRequest& request);
    int set_mac_acl(const KernelRequest& request);
    int frame(const KernelRequest& request);
    int frame_wait_cancel(const KernelRequest& request);
    int remain_on_channel(const KernelRequest& request);
    int cancel_remain_on_channel(const KernelRequest& request);
    // A remain-on-channel period of the radio that ended: CANCEL_REMAIN_ON_CHANNEL.
    void remain_ended(int radio, uint64_t cookie);
    int register_beacons(const KernelRequest& request);
    int unexpected_frame(const KernelRequest& request);
    int probe_client(const KernelRequest& request);
    int channel_switch(const KernelRequest& request);
    int get_survey(const KernelRequest& request);
    int radar_detect(const KernelRequest& request);
    int vendor(const KernelRequest& request);

    ApBssState* bss_of(const KernelRequest& request);
    FakeInterface* ap_interface(const FakeRadio& radio);
    void send_beacon(FakeRadio& radio, FakeInterface& iface, ApBssState& bss);
    Bytes beacon_frame(const FakeRadio& radio, ApBssState& bss);
    void station_update(ApStationEntry& station, const NlAttrs& attrs);
    void station_info(NlWriter& writer, const FakeRadio& radio, const MacAddress& mac,
                      const ApStationEntry& station);
    // An event for the radio's access point, sent once the current answer is out.
    void defer(FakeRadio& radio, uint32_t group, NlWriter& event);
    void defer_to(uint32_t port, NlWriter& event);
    void put_iface(NlWriter& writer, const FakeRadio& radio, const FakeInterface& iface);
    void put_channel(NlWriter& writer, int freq, uint32_t width, uint32_t center1);
    void radar_event(FakeRadio& radio, int freq, uint32_t kind);
    void finish_switch(FakeRadio& radio, FakeInterface& iface, ApBssState& bss);
    void drop_idle(FakeRadio& radio, FakeInterface& iface, ApBssState& bss);
    bool own_sme(FakeRadio& radio, FakeInterface& iface, ApBssState& bss, const Bytes& frame);
    std::string stations_text(const FakeRadio& radio);

    struct Monitor {
        int fd = -1;
        int ifindex = 0; // of the far end, in the LAN namespace
        int phy = 0;
    };
    void drop_monitor(uint64_t wdev);
    void to_monitors(const FakeRadio& radio, int freq, int dbm, const Bytes& frame);
    void send_to_monitor(const Monitor& monitor, const Bytes& packet);
    void injected(const Monitor& monitor, const uint8_t* packet, size_t length);

    FakeKernel& m_kernel;
    std::map<uint64_t, ApBssState> m_bsses;          // by wireless-device id
    std::map<int, uint32_t> m_beacon_ports;          // by radio: REGISTER_BEACONS
    std::map<int, std::pair<int, SteadyTime>> m_cac; // by radio: frequency, its end
    std::map<int, std::set<int>> m_available;        // by radio: radar channels checked
    struct Deferred {
        int radio; // -1: unicast to port
        uint32_t group_or_port;
        Bytes message;
    };
    std::vector<Deferred> m_deferred;
    std::map<uint64_t, Monitor> m_monitors; // by wireless-device id
    uint64_t m_next_cookie = 1;
    // A remain-on-channel period under way, by radio.
    struct Remain {
        uint64_t cookie = 0;
        uint64_t wdev = 0;
        int freq = 0;
        uint32_t duration = 0;
    };
    std::map<int, Remain> m_remain;
    std::map<uint64_t, int> m_waits; // an off-channel frame's cookie -> its radio, while it waits
};

// The CAC time of a radar channel in ms, or 0 for a channel without radar (fake_wiphy.cpp).
int radar_cac_ms(int freq);

// The frequencies of a radio's channels, both bands (fake_wiphy.cpp).
std::vector<int> fake_channel_freqs();

} // namespace air
