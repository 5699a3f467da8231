// The driver's private elements merged into a frame's own: each kind once, in place.
#include "board/simair/private_elements.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes two digits at a time and leaves out an odd last one. std::stoi throws on a pair that does
// not start as hex, so a mistyped case fails loudly.
air::Bytes hex(const std::string& text) {
    air::Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(PrivateElements, TakeThePlaceOfTheirKind) {
    // Each new element differs from the one it replaces in its body, and wps_new also in its
    // length (7 against 6), so a match has to ignore both. wmm differs from wps only in the type
    // byte, p2p also in the OUI.
    const std::string ext_capab = "7f0400000000";
    const std::string ext_capab_new = "7f0401000000";
    const std::string wmm = "dd070050f202000100";
    const std::string wps = "dd060050f2041001";
    const std::string wps_new = "dd070050f204104a01";
    const std::string wps_more = "dd060050f2041011";
    const std::string p2p = "dd06506f9a090200";
    const std::string erp = "2a0100";
    // In the last case "dd09" announces nine bytes that are not there, so the merge must drop it
    // and still append the new element.
    const struct {
        const char* name;
        std::string own, extra, merged;
    } cases[] = {
        {"nothing private", erp + ext_capab + wps, "", erp + ext_capab + wps},
        {"the same kinds", erp + ext_capab + wmm + wps, ext_capab_new + wps_new,
         erp + ext_capab_new + wmm + wps_new},
        // WMM and WPS share the vendor OUI but not the type.
        {"a new kind at the end", erp + wmm, wps_new + p2p, erp + wmm + wps_new + p2p},
        {"a split element stays together", erp + wps + wmm, wps_new + wps_more,
         erp + wps_new + wps_more + wmm},
        {"two own of a kind become the private one", wps + erp + wps_more, wps_new, wps_new + erp},
        {"a broken own list ends", erp + "dd09", wps_new, erp + wps_new},
    };
    // The name is printed on a mismatch, since the loop would not otherwise show which case
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(air::with_private_elements(hex(c.own), hex(c.extra)), hex(c.merged)) << c.name;
}

} // namespace
