#include "board/simair/data_gate.h"

#include "board/simair/host_tools.h"

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace air {

namespace {

const std::string SINK = "airsink";
// The catch-all filter comes after every pass.
constexpr int DROP_PREF = 60000;
const char* const HOOKS[] = {"ingress", "egress"};

} // namespace

std::set<GatePass> gate_passes(const std::vector<AssocFace::DataLink>& links, const MacAddress& lan) {
    std::set<GatePass> passes;
    for (const AssocFace::DataLink& link : links) {
        const bool eapol_only = link.link != AssocFace::Link::Keyed;
        if (link.own) {
            passes.insert(GatePass{GatePass::Whom::Any, {}, eapol_only});
            continue;
        }
        passes.insert(GatePass{GatePass::Whom::Station, link.station, eapol_only});
        if (link.station == lan) passes.insert(GatePass{GatePass::Whom::Group, {}, eapol_only});
    }
    return passes;
}

std::string gate_state(const std::set<GatePass>& passes, const MacAddress& lan) {
    std::string state = "closed";
    for (const GatePass& pass : passes) {
        if (pass.whom == GatePass::Whom::Group ||
            (pass.whom == GatePass::Whom::Station && pass.station != lan))
            continue;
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
    in_netns(lan_ns, [this] { m_lan_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    if (m_lan_socket < 0 || !read_lan_address(&m_lan)) {
        fprintf(stderr, "simair: no %s in the namespace %s\n", LAN_INTERFACE.c_str(),
                lan_ns.c_str());
        return false;
    }
    // A sink left by an earlier simair on this network serves again.
    run_program({"ip", "-n", lan_ns, "link", "add", SINK, "type", "bridge"}, "", true);
    if (run_program({"ip", "-n", lan_ns, "link", "set", SINK, "up"}) != 0) {
        fprintf(stderr, "simair: cannot make the sink %s in %s\n", SINK.c_str(), lan_ns.c_str());
        return false;
    }
    run_program({"tc", "-n", lan_ns, "qdisc", "del", "dev", LAN_INTERFACE, "clsact"}, "", true);
    std::vector<std::string> lines = {"qdisc add dev " + LAN_INTERFACE + " clsact"};
    for (const char* hook : HOOKS)
        lines.push_back("filter add dev " + LAN_INTERFACE + " " + hook + " pref " +
                        std::to_string(DROP_PREF) +
                        " protocol all u32 match u32 0 0 action mirred egress redirect dev " +
                        SINK + " index " + (strcmp(hook, "ingress") == 0 ? "1" : "2"));
    if (!run_tc(lines)) {
        fprintf(stderr, "simair: cannot close %s in %s\n", LAN_INTERFACE.c_str(), lan_ns.c_str());
        return false;
    }
    m_passes.clear();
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

std::vector<std::string> DataGate::filter_lines(const GatePass& pass, int pref, bool add) const {
    std::vector<std::string> lines;
    const std::string protocol = pass.eapol_only ? "0x888e" : "all";
    for (const char* hook : HOOKS) {
        const bool to_lan = strcmp(hook, "ingress") == 0;
        std::string match;
        switch (pass.whom) {
        case GatePass::Whom::Any: match = "u32 0 0"; break;
        // From the LAN the station is the source; to it, the destination.
        case GatePass::Whom::Station:
            match = std::string("ether ") + (to_lan ? "dst " : "src ") + mac_text(pass.station);
            break;
        // The group bit of the destination, from the device only.
        case GatePass::Whom::Group:
            if (!to_lan) continue;
            match = "u8 1 1 at -14";
            break;
        }
        std::string line = std::string("filter ") + (add ? "add" : "del") + " dev " +
                           LAN_INTERFACE + " " + hook + " pref " + std::to_string(pref) +
                           " protocol " + protocol;
        if (add) line += " u32 match " + match + " classid 1:1";
        lines.push_back(line);
    }
    return lines;
}

bool DataGate::run_tc(const std::vector<std::string>& lines) const {
    std::string batch;
    for (const std::string& line : lines)
        batch += line + "\n";
    return run_program({"tc", "-n", m_lan_ns, "-force", "-batch", "-"}, batch) == 0;
}

void DataGate::follow(const std::vector<AssocFace::DataLink>& links) {
    if (m_lan_socket < 0) return;
    read_lan_address(&m_lan);
    const std::set<GatePass> wanted = gate_passes(links, m_lan);
    const std::string before = state();
    std::vector<std::string> lines;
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
        for (const std::string& line : filter_lines(pass, next, true))
            lines.push_back(line);
    }
    for (auto each = m_passes.begin(); each != m_passes.end();) {
        if (wanted.count(each->first)) {
            ++each;
            continue;
        }
        for (const std::string& line : filter_lines(each->first, each->second, false))
            lines.push_back(line);
        each = m_passes.erase(each);
    }
    if (!lines.empty() && !run_tc(lines))
        fprintf(stderr, "simair: tc did not take every change of the gate on %s\n",
                LAN_INTERFACE.c_str());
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
