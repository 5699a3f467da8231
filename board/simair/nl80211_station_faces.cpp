// The station faces' table, the routing of the air's lines, and the pieces of events and
// frames the faces share.
#include "board/simair/nl80211_station_faces.h"

#include "board/simair/control_words.h"
#include "board/simair/nl80211_station_internal.h"

#include <cstring>
#include <linux/nl80211.h>

namespace air {

namespace {

// Order carries no meaning here: station_face_for takes the first row whose cmd matches, so a
// command belongs in one row only, and a command without a row gets no handler.
const struct {
    uint8_t cmd;
    StationFace face;
} FACES[] = {
    // Scanning.
    {NL80211_CMD_TRIGGER_SCAN, face_trigger_scan},
    {NL80211_CMD_ABORT_SCAN, face_abort_scan},
    {NL80211_CMD_GET_SCAN, face_get_scan},
    // Association.
    {NL80211_CMD_AUTHENTICATE, face_authenticate},
    {NL80211_CMD_ASSOCIATE, face_associate},
    {NL80211_CMD_DEAUTHENTICATE, face_deauthenticate},
    {NL80211_CMD_DISASSOCIATE, face_disassociate},
    {NL80211_CMD_CONNECT, face_connect},
    {NL80211_CMD_DISCONNECT, face_disconnect},
    // Keys.
    {NL80211_CMD_NEW_KEY, face_new_key},
    {NL80211_CMD_SET_KEY, face_set_key},
    {NL80211_CMD_DEL_KEY, face_del_key},
    // Signal.
    {NL80211_CMD_SET_CQM, face_set_cqm},
    {NL80211_CMD_GET_STATION, face_get_station},
    {NL80211_CMD_GET_SURVEY, face_get_survey},
};

// The cipher suites of the air's key algorithm codes, with the key lengths each takes.
const struct {
    // The lookup matches on suite alone and then checks length, in bytes, so a suite can have one
    // row and one key length.
    uint32_t suite;
    int alg;
    size_t length;
} SUITES[] = {
    {0x000FAC01, 1, 5},   // WEP-40
    {0x000FAC05, 1, 13},  // WEP-104
    {0x000FAC02, 2, 32},  // TKIP
    {0x000FAC04, 3, 16},  // CCMP
    {0x000FAC06, 4, 16},  // BIP (CMAC-128)
    {0x000FAC08, 6, 16},  // GCMP
    {0x00147201, 7, 32},  // SMS4
    {0x000FAC09, 9, 32},  // GCMP-256
    {0x000FAC0A, 10, 32}, // CCMP-256
    {0x000FAC0B, 11, 16}, // BIP-GMAC-128
    {0x000FAC0C, 12, 32}, // BIP-GMAC-256
    {0x000FAC0D, 13, 32}, // BIP-CMAC-256
};

} // namespace

// The nullptr lets the caller tell a command outside this table from one whose handler returned an
// error.
StationFace station_face_for(uint8_t cmd) {
    for (const auto& entry : FACES)
        if (entry.cmd == cmd) return entry.face;
    return nullptr;
}

// The handlers are tried in turn and the first to claim the line ends the chain; a line that none
// claims is dropped silently. The empty check must come first because scan_line reads w[0]
// unconditionally.
void station_air_line(FakeKernel& kernel, FakeRadio& radio, const std::string& line) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) return;
    if (!scan_line(kernel, radio, w) && !join_line(kernel, radio, w)) signal_line(kernel, radio, w);
}

// A known suite with the wrong key length fails just like an unknown one: 0x000FAC04 with 16 bytes
// gives 3, with 32 bytes gives -1.
int key_alg_of_suite(uint32_t suite, size_t key_length) {
    for (const auto& entry : SUITES)
        if (entry.suite == suite) return entry.length == key_length ? entry.alg : -1;
    return -1;
}

// Each successful call overwrites the stored interface, which station_event reads later. A scan
// therefore keeps its own copy in scan_ifindex and scan_wdev, so a command on another interface
// meanwhile does not redirect the scan's events. On failure the stored interface stays as it was.
bool station_interface(const KernelRequest& request) {
    if (!request.radio || !request.iface || request.iface->ifindex <= 0) return false;
    request.radio->station.ifindex = request.iface->ifindex;
    request.radio->station.wdev = request.iface->wdev;
    return true;
}

// The message is returned unfinished and unsent, so the caller can append its own attributes
// before sending it, as scan_line does with the frequencies and SSIDs.
NlWriter interface_event(FakeKernel& kernel, const FakeRadio& radio, uint8_t cmd, int ifindex,
                         uint64_t wdev) {
    NlWriter event = kernel.event_message(cmd);
    event.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio.index));
    if (ifindex > 0) event.put_u32(NL80211_ATTR_IFINDEX, uint32_t(ifindex));
    event.put_u64(NL80211_ATTR_WDEV, wdev);
    return event;
}

NlWriter station_event(FakeKernel& kernel, const FakeRadio& radio, uint8_t cmd) {
    return interface_event(kernel, radio, cmd, radio.station.ifindex, radio.station.wdev);
}

// The result is 24 bytes: frame control (2), duration (2), three addresses (18) and sequence
// control (2), with the body to be appended by the caller. The subtype fills the high nibble of
// the first byte and the zero type bits mean management, so SUBTYPE_DEAUTH (12) gives 0xC0.
Bytes management_header(uint8_t subtype, const MacAddress& to, const MacAddress& from,
                        const MacAddress& bssid) {
    Bytes frame = {uint8_t(subtype << 4), 0, 0, 0};
    // Reserved first: g++ 12 at -O3 takes an insert behind a short new vector for a copy past
    // its end (-Warray-bounds).
    frame.reserve(24);
    frame.insert(frame.end(), to.begin(), to.end());
    frame.insert(frame.end(), from.begin(), from.end());
    frame.insert(frame.end(), bssid.begin(), bssid.end());
    frame.insert(frame.end(), {0, 0});
    return frame;
}

// Low byte first, as 802.11 fields are sent: 0x1234 is appended as 34 12. Bits above the sixteenth
// are dropped.
void put_le16(Bytes& out, unsigned value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// A missing attribute has length 0, so the one length test covers it too, and *mac keeps its old
// value on failure.
bool attr_mac(const NlAttrs& attrs, uint16_t type, MacAddress* mac) {
    const NlAttr attr = attrs.get(type);
    if (attr.length != 6) return false;
    memcpy(mac->data(), attr.data, 6);
    return true;
}

// The air's commands are split into words by position, so an empty list still needs a word to hold
// its place.
std::string ies_word(const Bytes& ies) {
    return ies.empty() ? "-" : hex_text(ies.data(), ies.size());
}

} // namespace air
