/*
 * Shuts the LAN interface of a network namespace with tc filters and lets through what the current
 * links allow. start() comes first: it opens the socket that follow() depends on and sends all
 * traffic into a sink. Each follow() turns the links into a set of passes, compares it with
 * m_passes and gives the kernel only the difference. Station passes count what crosses them;
 * m_carried keeps the counts of those already removed, so station_counts() can add old and new.
 */
#include "board/simair/data_gate.h"

#include "board/simair/host_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <linux/if_ether.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace air {

namespace {

const std::string SINK = "airsink";
// The catch-all filter comes after every pass.
constexpr int DROP_PREF = 60000;
// Where a frame's MAC addresses and EtherType are, from its network header.
constexpr int DESTINATION_AT = -14;
// The Ethernet header is 14 bytes long and ends where the network header starts, so the source at
// byte 6 is at 6 - 14 = -8, and the EtherType at byte 12 is at -2.
constexpr int SOURCE_AT = -8;
constexpr int ETHERTYPE_AT = -2;
const char* const HOOKS[] = {"ingress", "egress"};

// The index of the mirred action that counts what a station's pass lets cross on a hook (the
// catch-all filters' actions are 1 and 2).
uint32_t pass_counter(int pref, bool ingress) {
    // Each preference gets two numbers of its own: 102 and 103 for preference 1, 104 and 105 for
    // 2. Starting at 100 keeps them clear of the catch-all actions.
    return 100 + 2 * uint32_t(pref) + (ingress ? 0 : 1);
}

} // namespace

std::set<GatePass> gate_passes(const std::vector<AssocFace::DataLink>& links, const MacAddress& lan) {
    std::set<GatePass> passes;
    for (const AssocFace::DataLink& link : links) {
        // Whether a pass is for EAPOL only is part of the pass itself. A link that becomes keyed
        // therefore yields a different pass, which follow() sees as one to add and one to take.
        const bool eapol_only = link.link != AssocFace::Link::Keyed;
        if (link.own) {
            passes.insert(GatePass{GatePass::Whom::Any, {}, eapol_only});
            continue;
        }
        passes.insert(GatePass{GatePass::Whom::Station, link.station, eapol_only});
        // Group frames are let in only when the LAN interface itself is the linked station, and
        // under the same restriction as its own frames.
        if (link.station == lan) passes.insert(GatePass{GatePass::Whom::Group, {}, eapol_only});
    }
    return passes;
}

// Tells the gate's state as the LAN interface sees it, so passes for other stations and for the
// group are left out.
std::string gate_state(const std::set<GatePass>& passes, const MacAddress& lan) {
    std::string state = "closed";
    for (const GatePass& pass : passes) {
        if (pass.whom == GatePass::Whom::Group ||
            (pass.whom == GatePass::Whom::Station && pass.station != lan))
            continue;
        // One full pass settles the answer. An EAPOL-only pass is just noted, as a full one may
        // still follow in the set.
        if (!pass.eapol_only) return "open";
        state = "eapol";
    }
    return state;
}

DataGate::~DataGate() {
    if (m_lan_socket >= 0) close(m_lan_socket);
}

bool DataGate::start(const std::string& lan_ns) {
    m_lan_ns = lan_ns;
    // A socket stays in the namespace it was made in, so later address queries need not enter it
    // again.
    in_netns(lan_ns, [this] { m_lan_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    if (m_lan_socket < 0 || !read_lan_address(&m_lan)) {
        fprintf(stderr, "simair: no %s in the namespace %s\n", LAN_INTERFACE.c_str(),
                lan_ns.c_str());
        return false;
    }
    // A sink left by an earlier simair on this network serves again.
    run_program({"ip", "-n", lan_ns, "link", "add", SINK, "type", "bridge"}, "", true);
    // The result of adding the sink is ignored because it fails when the sink exists. This step
    // fails if there is none at all.
    if (run_program({"ip", "-n", lan_ns, "link", "set", SINK, "up"}) != 0) {
        fprintf(stderr, "simair: cannot make the sink %s in %s\n", SINK.c_str(), lan_ns.c_str());
        return false;
    }
    // Removing the qdisc takes the filters of an earlier run with it; having none to remove is no
    // error.
    run_program({"tc", "-n", lan_ns, "qdisc", "del", "dev", LAN_INTERFACE, "clsact"}, "", true);
    std::vector<std::string> lines = {"qdisc add dev " + LAN_INTERFACE + " clsact"};
    // A match of value 0 under mask 0 fits every frame, so whatever no pass has taken earlier ends
    // in the sink.
    for (const char* hook : HOOKS)
        lines.push_back("filter add dev " + LAN_INTERFACE + " " + hook + " pref " +
                        std::to_string(DROP_PREF) +
                        " protocol all u32 match u32 0 0 action mirred egress redirect dev " +
                        SINK + " index " + (strcmp(hook, "ingress") == 0 ? "1" : "2"));
    // Interface indexes belong to a namespace, so the name is looked up inside it. If the result
    // is 0, pass_filter() sets up no counting.
    in_netns(lan_ns, [this] { m_sink_index = int(if_nametoindex(SINK.c_str())); });
    if (!run_tc(lines) || !m_filters.open(lan_ns, LAN_INTERFACE)) {
        fprintf(stderr, "simair: cannot close %s in %s\n", LAN_INTERFACE.c_str(), lan_ns.c_str());
        return false;
    }
    m_passes.clear();
    m_carried.clear();
    printf("gate closed\n");
    fflush(stdout);
    return true;
}

bool DataGate::read_lan_address(MacAddress* mac) const {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", LAN_INTERFACE.c_str());
    if (ioctl(m_lan_socket, SIOCGIFHWADDR, &request) != 0) return false;
    memcpy(mac->data(), request.ifr_hwaddr.sa_data, 6);
    return true;
}

// One tc process runs all the lines. With -force it goes on after a failing line but still ends
// with a non-zero code, so true means that every line worked.
bool DataGate::run_tc(const std::vector<std::string>& lines) const {
    std::string batch;
    for (const std::string& line : lines)
        batch += line + "\n";
    return run_program({"tc", "-n", m_lan_ns, "-force", "-batch", "-"}, batch) == 0;
}

U32Filter DataGate::pass_filter(const GatePass& pass, int pref, bool ingress) const {
    U32Filter filter;
    filter.ingress = ingress;
    filter.pref = pref;
    // Every protocol: on lan0's egress a frame's protocol is the one its sender's packet
    // socket was bound to, whatever the frame carries. EAPOL is told by the frame's own type.
    filter.protocol = ETH_P_ALL;
    static const uint8_t ADDRESS_MASK[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t GROUP_BIT[1] = {0x01};
    // ETH_P_PAE is 0x888E, split into 0x88 and 0x8E to match the order on the wire.
    static const uint8_t EAPOL_TYPE[2] = {ETH_P_PAE >> 8, ETH_P_PAE & 0xFF};
    static const uint8_t TYPE_MASK[2] = {0xFF, 0xFF};
    // All keys of a u32 filter must match, so this one narrows whichever address match is added
    // below.
    if (pass.eapol_only) u32_match_bytes(&filter.keys, EAPOL_TYPE, TYPE_MASK, 2, ETHERTYPE_AT);
    switch (pass.whom) {
    case GatePass::Whom::Any:
        // Without the EAPOL key there would be nothing to match on; a key with mask 0 fits every
        // frame.
        if (filter.keys.empty()) filter.keys.push_back(tc_u32_key{0, 0, 0, 0});
        break;
    // From the LAN (egress) the station is the source; to it (ingress), the destination.
    case GatePass::Whom::Station:
        u32_match_bytes(&filter.keys, pass.station.data(), ADDRESS_MASK, 6,
                        ingress ? DESTINATION_AT : SOURCE_AT);
        if (m_sink_index > 0) {
            filter.counter = pass_counter(pref, ingress);
            filter.counted_into = m_sink_index;
        }
        break;
    // The group bit of the destination, from the device only.
    case GatePass::Whom::Group:
        u32_match_bytes(&filter.keys, GROUP_BIT, GROUP_BIT, 1, DESTINATION_AT);
        break;
    }
    return filter;
}

bool DataGate::change_filters(const std::vector<std::pair<GatePass, int>>& added,
                              const std::vector<std::pair<GatePass, int>>& taken) {
    bool all = true;
    // New filters go in before old ones leave, so a station going from EAPOL to full access is
    // never without a pass in between.
    for (const auto& [pass, pref] : added)
        for (bool ingress : {true, false}) {
            if (pass.whom == GatePass::Whom::Group && !ingress) continue;
            // The call stands left of "&& all", so it runs even after an earlier failure.
            all = m_filters.add(pass_filter(pass, pref, ingress)) == 0 && all;
        }
    // The counts have to be read before the removal below, as the filter's counters go with it.
    for (const auto& [pass, pref] : taken) {
        // A station keeps what it had crossed while another of its passes stays.
        if (pass.whom == GatePass::Whom::Station) add_pass_counts(pref, &m_carried[pass.station]);
        for (bool ingress : {true, false}) {
            if (pass.whom == GatePass::Whom::Group && !ingress) continue;
            all = m_filters.remove(ingress, pref, ETH_P_ALL) == 0 && all;
        }
    }
    return all;
}

void DataGate::add_pass_counts(int pref, StationCounts* counts) {
    TcCounts got;
    // Frames from the device arrive on lan0's ingress: they go to the station.
    if (m_filters.counts(pass_counter(pref, true), &got) == 0) counts->to_station += got;
    if (m_filters.counts(pass_counter(pref, false), &got) == 0) counts->from_station += got;
}

// Adds the live counters to the carried ones: if 4 packets crossed a station's EAPOL pass before
// it was replaced and 10 have crossed the full one since, the total is 14. False means that the
// station has no pass now.
bool DataGate::station_counts(const MacAddress& station, StationCounts* counts) {
    *counts = {};
    bool found = false;
    for (const auto& [pass, pref] : m_passes) {
        if (pass.whom != GatePass::Whom::Station || pass.station != station) continue;
        add_pass_counts(pref, counts);
        found = true;
    }
    if (!found) return false;
    if (const auto carried = m_carried.find(station); carried != m_carried.end()) {
        counts->from_station += carried->second.from_station;
        counts->to_station += carried->second.to_station;
    }
    return true;
}

void DataGate::follow(const std::vector<AssocFace::DataLink>& links) {
    if (m_lan_socket < 0) return;
    // Read anew each time, as the interface's address may have changed; if reading fails, the last
    // known one stays.
    read_lan_address(&m_lan);
    const std::set<GatePass> wanted = gate_passes(links, m_lan);
    const std::string before = state();
    std::vector<std::pair<GatePass, int>> added, taken;
    // Passes about to go still hold their preferences, because the new filters are added first. If
    // an EAPOL pass has 1, the full pass replacing it gets 2, and 1 is free again at the next
    // call.
    std::set<int> used;
    for (const auto& [pass, pref] : m_passes)
        used.insert(pref);
    int next = 1;
    for (const GatePass& pass : wanted) {
        if (m_passes.count(pass)) continue;
        while (used.count(next))
            ++next;
        used.insert(next);
        m_passes[pass] = next;
        added.emplace_back(pass, next);
    }
    for (auto each = m_passes.begin(); each != m_passes.end();) {
        if (wanted.count(each->first)) {
            ++each;
            continue;
        }
        taken.emplace_back(*each);
        each = m_passes.erase(each);
    }
    if (!change_filters(added, taken))
        fprintf(stderr, "simair: the kernel did not take every change of the gate on %s\n",
                LAN_INTERFACE.c_str());
    // A station that has no pass left starts again from nothing, as its next association does.
    for (auto each = m_carried.begin(); each != m_carried.end();) {
        const MacAddress station = each->first;
        // This has to come after change_filters(), which fills m_carried from the passes it takes.
        const bool kept = std::any_of(m_passes.begin(), m_passes.end(), [&](const auto& entry) {
            return entry.first.whom == GatePass::Whom::Station && entry.first.station == station;
        });
        each = kept ? std::next(each) : m_carried.erase(each);
    }
    // Prints only when the state differs, and flushes so that a reader on a pipe gets the line at
    // once.
    if (const std::string after = state(); after != before) {
        printf("gate %s\n", after.c_str());
        fflush(stdout);
    }
}

std::string DataGate::state() const {
    std::set<GatePass> passes;
    for (const auto& [pass, pref] : m_passes)
        passes.insert(pass);
    return gate_state(passes, m_lan);
}

} // namespace air
