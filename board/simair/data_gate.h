// The data path of the simulated air. The device's Wi-Fi link is a veth pair, wlan0 in the
// device's namespace and lan0 in the LAN's, on which the EAPOL and data frames of the radios
// travel (the LAN namespace's scripted access points and stations use lan0 under their radio's
// address, its own traffic is that of the station whose radio takes lan0's address). The gate
// lets a frame cross only while the air would carry it:
//   - the device's radio (the air's radio "wlan0") as a station: every frame of the link while
//     it is associated and keyed (AssocFace::Link::Keyed), EAPOL frames (by their EtherType)
//     alone while it is only associated;
//   - as an access point or group owner: each associated station's frames (from lan0 with its
//     address as the source, to lan0 with it as the destination) likewise, and the device's
//     group frames as the station with lan0's address may take them.
// Nothing else crosses: no association, no frame.
//
// It works on lan0 alone (the device's namespace stays as the daemon left it): a clsact
// qdisc whose ingress (from the device) and egress (to the device) hooks end in a u32 filter
// that redirects every frame to "airsink", a bridge without ports that drops what it gets,
// and before it a u32 filter per pass (the frame's EtherType 0x888e or any, not the protocol
// a sender's packet socket is bound to; the address at the MAC header's offset), changed
// over rtnetlink as the links change (tc_filters.h). Senders see their frames leave, as on a
// radio. `tc -s actions get action mirred index 1` in the LAN namespace counts the frames
// from the device that were dropped, index 2 those to it. A station's pass counts what it lets
// cross (its filters copy each frame to the sink, and the copying action counts it): the
// kernel's access point answers GET_STATION with these counts. Each change of what the LAN's
// own traffic gets is a line on standard output: "gate open|eapol|closed".
#pragma once

#include "board/simair/air.h"
#include "board/simair/assoc_face.h"
#include "board/simair/tc_filters.h"

#include <compare>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace air {

// The radio on the air that is the device's wlan0, and the LAN's end of the link.
inline const std::string DEVICE_RADIO = "wlan0";
inline const std::string LAN_INTERFACE = "lan0";

// One kind of frame the gate lets cross.
struct GatePass {
    enum class Whom { Any, Station, Group };
    Whom whom = Whom::Any; // Station: the frames of one station's address; Group: the
                           // device's group-addressed frames
    MacAddress station{};
    bool eapol_only = false;
    auto operator<=>(const GatePass&) const = default;
};

// The passes the links of the device's radio give, lan the LAN's own address.
std::set<GatePass> gate_passes(const std::vector<AssocFace::DataLink>& links, const MacAddress& lan);

// The frames that crossed for one station, as a driver counts them for an access point's
// station: those from it (received by the device) and those to it (sent by the device).
struct StationCounts {
    TcCounts from_station;
    TcCounts to_station;
};

// What the LAN's own traffic gets through the passes: "open", "eapol" or "closed".
std::string gate_state(const std::set<GatePass>& passes, const MacAddress& lan);

class DataGate {
public:
    DataGate() = default;
    ~DataGate();
    DataGate(const DataGate&) = delete;
    DataGate& operator=(const DataGate&) = delete;

    // Lays out lan0 in the LAN namespace with nothing crossing: false (with the reason on
    // stderr) when it cannot.
    bool start(const std::string& lan_ns);

    // Follows the links of the device's radio: the filters change at once, passes added
    // before those that go are taken away.
    void follow(const std::vector<AssocFace::DataLink>& links);

    // gate_state of the passes in place.
    std::string state() const;

    // What crossed for a station since its first pass came (a station's pass counts what it
    // lets cross, also the EAPOL frames before the keys): false when none is in place.
    bool station_counts(const MacAddress& station, StationCounts* counts);

private:
    bool read_lan_address(MacAddress* mac) const;
    // The filter of a pass on a hook (ingress: from the device).
    U32Filter pass_filter(const GatePass& pass, int pref, bool ingress) const;
    // The new passes' filters, then those of the passes that go away; false when the kernel
    // refused one (the others are done).
    bool change_filters(const std::vector<std::pair<GatePass, int>>& added,
                        const std::vector<std::pair<GatePass, int>>& taken);
    bool run_tc(const std::vector<std::string>& lines) const;
    // Adds what the filters of a station's pass let cross.
    void add_pass_counts(int pref, StationCounts* counts);

    std::string m_lan_ns;
    int m_lan_socket = -1; // for the LAN address, opened in the LAN namespace
    MacAddress m_lan{};
    std::map<GatePass, int> m_passes; // the passes in place, by their filter preference
    int m_sink_index = 0;             // the sink's, which the counting actions copy into
    // What the passes a station no longer has let cross, while it has another.
    std::map<MacAddress, StationCounts> m_carried;
    TcFilters m_filters;              // lan0's, in the LAN namespace
};

} // namespace air
