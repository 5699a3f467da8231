// simair's nl80211 kernel: a user-space peer that speaks generic netlink as the kernel's
// cfg80211 would, so that the Wi-Fi back-end of the daemon runs on this machine, whose kernel
// has no radio.
//
// It lives in the device's network namespace (its generic-netlink, route-netlink and ioctl
// sockets are opened there): each wlanN of that namespace is a radio phyN, and on the air
// (air.h) a radio of the interface's name and address, registered when a command first names
// it. Its port goes to ROOT/sim/nl80211-port, where the daemon's seam finds it
// (board/genl_io.h); every message both ways goes to ROOT/sim/nl80211.pcap. It answers the
// controller's CTRL_CMD_GETFAMILY for "nl80211" (groups scan, mlme, regulatory, vendor) and
// "nlctrl", sends events to the ports that subscribed to a group, and serves the nl80211
// commands of a radio, of its interfaces and of the regulatory domain; those that belong to
// the station faces (scanning, association, keys, signal) go to nl80211_station_faces.h, the
// access point's and the frames' to nl80211_ap_faces.h.
//
// Control commands (over the air's control socket, before the air's own):
//   caps RADIO [WORD...]           the radio's profile: by default a split wiphy dump,
//                                  AUTHENTICATE and CONNECT, AP, P2P group owner and client
//                                  (a station and one of them on one channel), IBSS, socket
//                                  TX status, PROBE_CLIENT, off-channel TX and scheduled-scan
//                                  plans; nosplit, connect-only, nojoin, nop2p and noplans
//                                  take parts away; apsme (the device's own AP SME), radar
//                                  (channel availability checks), vendor, p2pdev (a P2P
//                                  device interface, started with START_P2P_DEVICE) and
//                                  concurrent (the station and the P2P interface on two
//                                  channels), rrm (radio measurement: the DS Parameter Set in
//                                  Probe Requests, quiet periods, TX power insertion) and
//                                  wmmac (WMM admission control) add some; monitor takes
//                                  PROBE_CLIENT and socket TX status away
//   fail RADIO COMMAND ERRNO [N]   the next N (1) answers to COMMAND (without NL80211_CMD_)
//                                  are the error ERRNO (negative)
//   mute RADIO EVENT [N]           the next N (1) events EVENT are withheld
//   drop RADIO COMMAND [N]         the next N (1) answers to COMMAND lose their last message
//                                  (a dump's end, the acknowledgement, the error or the one
//                                  reply): an answer lost on its way
//   rfkill RADIO block|unblock     the radio's RF-kill switch (a block takes its interface
//                                  down, as the kernel does)
//   fail RADIO priv ERRNO          every private command of the radio fails with ERRNO (0 ends it)
//   priv IFNAME HEX                a private command of the radio's driver (the daemon's
//                                  seam, board/priv_io.h): the buffer's bytes, the text first;
//                                  "SET_AP_WPS_P2P_IE N" keeps the elements after its NUL,
//                                  P2P_SET_NOA, P2P_SET_PS and COUNTRY are taken, others get
//                                  -95. Answered "OK HEX" with the buffer, or "FAIL ERRNO".
// A RADIO is named by its interface (wlan0) or as phyN.
#pragma once

#include "board/simair/air.h"
#include "board/simair/air_control.h"
#include "board/simair/fake_rfkill.h"
#include "board/simair/netlink_pcap.h"
#include "board/simair/nl80211_ap_faces.h"
#include "board/simair/nl_wire.h"
#include "board/simair/nl80211_station_faces.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace air {

// The listener address under which the kernel's radios hear the air.
extern const char* const FAKE_KERNEL_LISTENER;

// The family and group ids the fake kernel hands out; no family of the machine uses them.
constexpr uint16_t FAKE_NL80211_FAMILY = 0x7E0;
constexpr uint32_t FAKE_GROUP_SCAN = 0x7E1;
constexpr uint32_t FAKE_GROUP_MLME = 0x7E2;
constexpr uint32_t FAKE_GROUP_REGULATORY = 0x7E3;
constexpr uint32_t FAKE_GROUP_VENDOR = 0x7E4;

// What a radio offers.
struct RadioProfile {
    bool split = true;
    bool authenticate = true;
    bool connect = true;
    bool ap = true;
    bool p2p = true;
    bool ibss = true;
    bool sk_tx_status = true;
    bool probe_client = true;
    bool offchannel = true;
    bool plans = true;
    bool ap_sme = false; // apsme: the device answers authentication and association
    bool radar = false;  // radar: channel availability checks
    bool vendor = false; // vendor: VENDOR commands answered
    bool p2p_device = false; // p2pdev: the P2P device interface type
    bool concurrent = false; // concurrent: station and P2P interfaces on two channels
    bool rrm = false;        // rrm: radio measurement
    bool wmm_ac = false;     // wmmac: WMM admission control
};

struct FakeRadio {
    int index = 0;     // phyN
    std::string name;  // wlanN: its interface, and its name on the air
    MacAddress mac{};  // as registered on the air
    bool on_air = false;
    RadioProfile profile;
    std::map<uint8_t, std::pair<int, int>> failures; // command -> (error, count)
    std::map<uint8_t, int> muted;                    // event command -> count
    std::map<uint8_t, int> lost_ends;                // command -> answers that lose their end
    bool blocked = false;
    // IBSS
    bool ibss_joined = false;
    Bytes ibss_ssid;
    MacAddress ibss_bssid{};
    uint16_t beacon_interval = 100;
    std::chrono::steady_clock::time_point next_beacon{};
    bool sched_scan_running = false;
    // The radio driver's private commands
    int priv_error = 0; // every private command fails with it; 0: none
    std::map<int, Bytes>
        wps_p2p_ies; // SET_AP_WPS_P2P_IE: 1 Beacon, 2 Probe Response, 4 (Re)Association Response
    std::string country; // the last COUNTRY
    StationState station; // the station faces'
};

// A PMKSA entry, the BSSID then the PMKID: of fixed size, as a set of vectors makes g++ 12 at
// -O3 warn falsely on the length of their comparison.
using PmksaEntry = std::array<uint8_t, 22>;

struct FakeInterface {
    int ifindex = 0; // 0 for a P2P device (no network interface)
    std::string name;
    int phy = 0;
    uint32_t iftype = 2; // station
    uint64_t wdev = 0;
    std::string lan_peer; // the far end of a created veth, in the LAN namespace
    std::set<PmksaEntry> pmksa;
    bool created = false; // by NEW_INTERFACE
    bool p2p_device_started = false; // START_P2P_DEVICE, until STOP_P2P_DEVICE
};

struct FrameRegistration {
    uint32_t port;
    uint64_t wdev;
    uint16_t type;
    Bytes match;
};

class FakeKernel;

// One command to a radio, as a handler sees it.
struct KernelRequest {
    const NlMessage& message;
    FakeRadio* radio;      // nullptr for a command that names none
    FakeInterface* iface;  // nullptr for a command that names none
    std::vector<Bytes>* replies;
    uint32_t port; // the sender's
};

class FakeKernel {
public:
    FakeKernel(Air& air, AirControl& control);
    ~FakeKernel();
    FakeKernel(const FakeKernel&) = delete;
    FakeKernel& operator=(const FakeKernel&) = delete;

    // Opens the sockets in the device namespace, writes the port file and the pcap header,
    // lays out the RF-kill device and sysfs for the radios: false (with the reason on
    // stderr) on failure.
    bool start(const std::string& root, const std::string& device_ns, const std::string& lan_ns);

    // The descriptors to wait on, and the handling of one that became readable.
    std::vector<int> descriptors() const;
    void readable(int fd);

    // Milliseconds until the next timed work (Beacons), -1 for none; and that work.
    int next_timeout_ms() const;
    void run_timers();

    // Runs a control command that is the kernel's: true with the answer, false when the
    // command is not the kernel's.
    bool control(const std::string& command, std::string* answer);

    // A line the air sends to one of the kernel's radios ("rx FREQ DBM HEX").
    void air_line(const std::string& radio, const std::string& line);

    // The radio of a name (wlanN or phyN), or nullptr.
    FakeRadio* radio(const std::string& name);

    // Sends an event to the ports subscribed to the group, unless the radio mutes it; a port
    // that is gone loses its subscriptions, a full one the event.
    void send_event(FakeRadio* radio, uint32_t group, NlWriter& event);

    // Sends one message to a port (unicast); false when the port is gone or full.
    bool send_to(uint32_t port, const Bytes& message);

    // A new event message of the family.
    NlWriter event_message(uint8_t cmd) const;

    // A new reply message to a request (part of a dump when the request is one).
    NlWriter reply_message(const KernelRequest& request, uint8_t cmd) const;

    // The attributes that name an interface (IFINDEX, IFNAME, WIPHY, WDEV, IFTYPE, MAC).
    void put_interface(NlWriter& writer, const FakeInterface& iface);

    // Puts a radio on the air (once) with its interface's address.
    void ensure_on_air(FakeRadio& radio);

    // A frame sent by the radio on the air (recorded in the air's pcap): whether a receiver
    // acknowledged it.
    bool transmit(FakeRadio& radio, const Bytes& frame);

    // An air command for the radio, sent as its listener (the lines it causes come back to
    // the radio): the air's answer.
    std::string air_command(FakeRadio& radio, const std::string& command);

    // The frequency the radio is on now.
    int air_freq(const FakeRadio& radio) const { return m_air.freq_of(radio.name); }

    // How long a scan of the radio comes back to its channel between visits (ms; 0: not).
    int scan_home_ms(const FakeRadio& radio) { return m_ap.scan_home_ms(radio); }

private:
    friend class ApFaces;
    using Handler = int (FakeKernel::*)(const KernelRequest& request);
    struct Command {
        uint8_t cmd;
        Handler run;
    };
    static const Command COMMANDS[];

    // Runs a command the kernel serves itself: true with its result, false when it is not one.
    bool run_own_command(const KernelRequest& request, int* result);
    void receive();
    void handle_message(const NlMessage& message, uint32_t port);
    void handle_controller(const NlMessage& message, uint32_t port);
    void handle_nl80211(const NlMessage& message, uint32_t port);
    // Answers a request: its replies and the dump's end or the acknowledgement, or the error
    // (with lose_end, all but the last message), through the port's answer queue.
    void answer(const NlMessage& request, uint32_t port, int error,
                const std::vector<Bytes>& replies, bool lose_end = false);
    // The answer queues (fake_answers.cpp): the messages are queued for the port and sent
    // as the port's socket takes them, a few to a datagram.
    void post_answer(uint32_t port, std::vector<Bytes> messages);
    void flush_answers(uint32_t port);
    void flush_all_answers();
    int answers_timeout_ms() const; // -1 while no answer waits
    void forget_port(uint32_t port);
    // Whether a port still has a socket (a no-op message reaches it).
    bool port_alive(uint32_t port);
    void record(const Bytes& message, bool outgoing);

    void rtnl_receive();
    void discover_links();
    void link_changed(int ifindex, const std::string& name, const MacAddress* mac, bool gone);
    FakeRadio& radio_for(int index, const std::string& name);
    bool resolve(const NlMessage& message, FakeRadio** radio, FakeInterface** iface);
    FakeInterface* interface_by_index(int ifindex);
    FakeInterface* interface_by_wdev(uint64_t wdev);
    bool read_address(const std::string& name, MacAddress* mac);
    bool set_link_up(const std::string& name, bool up);
    int run_ip(const std::vector<std::string>& arguments);
    std::string control_reply_rfkill(FakeRadio& radio, bool block);
    std::string control_reply_priv(FakeRadio& radio, const std::string& hex);

    // The kernel's own commands (fake_wiphy.cpp, fake_commands.cpp).
    int get_protocol_features(const KernelRequest& request);
    int get_wiphy(const KernelRequest& request);
    int get_reg(const KernelRequest& request);
    int req_set_reg(const KernelRequest& request);
    int get_interface(const KernelRequest& request);
    int set_interface(const KernelRequest& request);
    int set_wiphy(const KernelRequest& request);
    int new_interface(const KernelRequest& request);
    int del_interface(const KernelRequest& request);
    int set_tx_bitrate_mask(const KernelRequest& request);
    int join_ibss(const KernelRequest& request);
    int leave_ibss(const KernelRequest& request);
    int start_sched_scan(const KernelRequest& request);
    int stop_sched_scan(const KernelRequest& request);
    int set_pmksa(const KernelRequest& request);
    int del_pmksa(const KernelRequest& request);
    int flush_pmksa(const KernelRequest& request);
    int register_frame(const KernelRequest& request);
    int start_p2p_device(const KernelRequest& request);
    int stop_p2p_device(const KernelRequest& request);
    int accept_command(const KernelRequest& request);
    void wiphy_messages(const FakeRadio& radio, bool split, const NlMessage& request,
                        std::vector<Bytes>* out);
    void send_beacon(FakeRadio& radio);
    void deliver_frame(FakeRadio& radio, int freq, int dbm, const Bytes& frame);

    Air& m_air;
    AirControl& m_control;
    NetlinkPcap m_pcap;
    FakeRfkill m_rfkill;
    std::string m_root;
    std::string m_device_ns;
    std::string m_lan_ns;
    int m_genl = -1;
    int m_rtnl = -1;
    int m_ioctl = -1;
    uint32_t m_port = 0;
    std::map<int, FakeRadio> m_radios;           // by phy index
    std::map<uint64_t, FakeInterface> m_ifaces;  // by wireless-device id
    std::map<uint32_t, std::set<uint32_t>> m_subscribers; // group -> ports
    std::map<uint32_t, std::deque<Bytes>> m_answers;      // port -> messages not yet sent
    std::vector<FrameRegistration> m_registrations;
    std::string m_alpha2 = "00";
    uint32_t m_next_wdev = 1;
    uint32_t m_next_peer = 1;
    ApFaces m_ap{*this}; // last: it refers to the rest
};

} // namespace air
