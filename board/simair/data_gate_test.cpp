// The passes the gate of the simulated air's data path makes of the device radio's links, and
// what they give the LAN's own traffic.
#include "board/simair/data_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using air::GatePass;

// Checks the free functions gate_passes and gate_state from a table of links, without starting a
// DataGate. A case's links become a set of passes, the set is turned into text to compare with the
// expected one, and the same set then gives the state. The helper that parses addresses fails the
// running test on bad text instead of handing on a zero address unnoticed.
air::MacAddress mac(const std::string& text) {
    air::MacAddress address{};
    EXPECT_TRUE(air::parse_mac(text, &address)) << text;
    return address;
}

// The passes as text: "any|group|ADDRESS eapol|all", blank-separated in order.
std::string passes_text(const std::set<GatePass>& passes) {
    std::string text;
    // The set sorts by whom, then address, then eapol_only, so stations come before the group and
    // 0a before 0b, whatever order the links had.
    for (const GatePass& pass : passes) {
        const std::string whom = pass.whom == GatePass::Whom::Any     ? "any"
                                 : pass.whom == GatePass::Whom::Group ? "group"
                                                                      : air::mac_text(pass.station);
        text += (text.empty() ? "" : " ") + whom + (pass.eapol_only ? " eapol" : " all");
    }
    return text.empty() ? "-" : text;
}

// The lone other station shows that the two results differ: its frames pass in full, yet the state
// is "closed" because no pass is for the LAN's own address.
TEST(DataGate, PassesFollowTheDeviceRadiosLinks) {
    const air::MacAddress lan = mac("02:00:00:00:0a:01");
    const air::MacAddress other = mac("02:00:00:00:0b:01");
    const air::AssocFace::Link associated = air::AssocFace::Link::Associated;
    const air::AssocFace::Link keyed = air::AssocFace::Link::Keyed;
    const struct {
        const char* name;
        std::vector<air::AssocFace::DataLink> links;
        const char* passes;
        const char* state;
    } cases[] = {
        {"no association", {}, "-", "closed"},
        {"a station, associated", {{{}, true, associated}}, "any eapol", "eapol"},
        {"a station, keyed", {{{}, true, keyed}}, "any all", "open"},
        {"an access point with the LAN's station, associated", {{lan, false, associated}},
         "02:00:00:00:0a:01 eapol group eapol", "eapol"},
        {"an access point with the LAN's station, keyed", {{lan, false, keyed}},
         "02:00:00:00:0a:01 all group all", "open"},
        {"an access point with another station only", {{other, false, keyed}},
         "02:00:00:00:0b:01 all", "closed"},
        {"both stations", {{other, false, associated}, {lan, false, keyed}},
         "02:00:00:00:0a:01 all 02:00:00:00:0b:01 eapol group all", "open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<GatePass> passes = air::gate_passes(c.links, lan);
        // EXPECT, not ASSERT, so a wrong pass set still lets the state and the remaining cases be
        // checked.
        EXPECT_EQ(passes_text(passes), c.passes);
        EXPECT_EQ(air::gate_state(passes, lan), c.state);
    }
}

} // namespace
