// The station faces of simair's nl80211 kernel: the commands of scanning (TRIGGER_SCAN,
// ABORT_SCAN, GET_SCAN), association (AUTHENTICATE, ASSOCIATE, DEAUTHENTICATE, DISASSOCIATE,
// CONNECT, DISCONNECT), keys (NEW_KEY, SET_KEY, DEL_KEY) and signal (SET_CQM, GET_STATION,
// GET_SURVEY),
// served over the air's scanning, association and key faces (scan_face.h, assoc_face.h) as a
// kernel with its own station management would serve them. The kernel routes each command
// here through one table, and the lines the air sends a radio's listener ("scan-done",
// "auth ...", "deauth ...", "signal-change ...") come back here to become the events the
// kernel sends: TRIGGER_SCAN, NEW_SCAN_RESULTS, SCAN_ABORTED, AUTHENTICATE and ASSOCIATE with
// the frame (or TIMED_OUT), CONNECT with its status, DEAUTHENTICATE, DISASSOCIATE,
// DISCONNECT and NOTIFY_CQM.
//
// The errors follow the kernel's: a scan while one runs -EBUSY, ABORT_SCAN without one
// -ENOENT; AUTHENTICATE for a BSS that no scan reported (BSSID and frequency) -ENOENT, and
// for the BSS the radio is authenticated or associated with -EALREADY; ASSOCIATE without
// the authentication -ENOLINK; CONNECT while connected or connecting -EALREADY;
// DEAUTHENTICATE, DISASSOCIATE and DISCONNECT with no such peer -ENOTCONN; GET_STATION of
// a station the radio is not associated with -ENOENT.
#pragma once

#include "board/simair/air.h"
#include "board/simair/nl_wire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace air {

class FakeKernel;
struct FakeRadio;
struct KernelRequest;

// A BSS a scan of the radio reported: what AUTHENTICATE and CONNECT look up.
struct KnownBss {
    MacAddress bssid{};
    int freq = 0;
    Bytes ssid;
};

// What the station faces keep of a radio.
struct StationState {
    enum class Join { None, Auth, Assoc, ConnectAuth, ConnectAssoc };
    int ifindex = 0; // of the interface the last command named
    uint64_t wdev = 0;
    // Scanning: the interface of the scan under way (a P2P device's index is 0).
    int scan_ifindex = 0;
    uint64_t scan_wdev = 0;
    bool scanning = false;
    std::vector<uint32_t> scan_freqs;
    std::vector<Bytes> scan_ssids;
    std::vector<KnownBss> known;
    // The exchange under way and the state reached.
    Join pending = Join::None;
    MacAddress peer{};
    int freq = 0;
    Bytes ssid;
    Bytes ies; // CONNECT's association elements
    int alg = 0;
    bool authenticated = false;
    bool associated = false;
    bool connected_by_connect = false; // joined through CONNECT
    MacAddress bssid{};                // of the authentication or association
    int assoc_freq = 0;
    // SET_CQM's threshold (0: none) and hysteresis, watched while associated.
    int cqm_threshold = 0;
    int cqm_hysteresis = 0;
};

// A face's handler: 0 with its replies in the request, or a negative error.
using StationFace = int (*)(FakeKernel& kernel, const KernelRequest& request);

// The handler of a command of the faces, or nullptr for a command that is not theirs.
StationFace station_face_for(uint8_t cmd);

// A line the air sent the radio's listener that is not a received frame.
void station_air_line(FakeKernel& kernel, FakeRadio& radio, const std::string& line);

// The KeyAlg code the air's `key` takes for a cipher suite with a key of that length, or -1.
int key_alg_of_suite(uint32_t suite, size_t key_length);

} // namespace air
