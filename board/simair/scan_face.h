// simair's scanning face: the radio plays the kernel of a scanning driver. A scan visits its
// frequencies one after the other, sends a Probe Request per SSID on each and listens 100 ms;
// the Beacons and Probe Responses it hears are kept per BSSID and SSID (the two element sets
// apart) for the driver to read with `results`. Beside it: notices to a radio's listener,
// the level at which a radio hears another, and signal watches that report crossings.
//
// Commands (air_control.h carries them):
//   scan NAME FREQS SSIDS IES [SRC] [nocck] [home=MS]
//                                     FREQS "2412,2437"; SSIDS hex SSIDs joined by ",", "*"
//                                     the wildcard, "-" none (passive); IES hex or "-"; SRC
//                                     the source of a randomised scan (answers reach it too);
//                                     nocck: the Probe Requests offer no 802.11b rates (the
//                                     eight OFDM rates on 2.4 GHz too); home=MS: between two
//                                     visits off the radio's own channel it goes back there
//                                     for MS milliseconds (a radio that beacons), so that it
//                                     is never away longer than one visit
//   scan-abort NAME                   ends the running scan ("scan-aborted")
//   results NAME [FROM]               the entries of the last scan from number FROM, one line
//                                     each (the entry of the access point the radio is
//                                     associated with ending in "associated"), then "next N"
//                                     or "end", in one datagram
//   notify NAME TEXT                  "notify TEXT" to the radio's listener
//   level NAME PEER                   the dBm at which NAME hears PEER (a radio's name, or
//                                     its address)
//   watch NAME PEER DBM HYST          "signal-change DBM above|below" when a signal change
//                                     crosses the threshold (with the hysteresis)
//   watch NAME off                    ends the watch
// The listener gets "scan-started", then "scan-done" or "scan-aborted".
#pragma once

#include "board/simair/air.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace air {

// Milliseconds of a steady clock.
using Millis = int64_t;

constexpr Millis SCAN_DWELL_MS = 100;

// Most bytes of one `results` answer.
constexpr size_t RESULTS_DATAGRAM_MAX = 60000;

class ScanFace {
public:
    // What the face needs of the air's control: carry a frame from a radio (pcap and the
    // receivers' lines included), and send a line to a radio's listener.
    using Carry = std::function<void(const std::string& radio, const std::vector<uint8_t>& frame)>;
    using Notify = std::function<void(const std::string& radio, const std::string& line)>;

    ScanFace(Air& air, Carry carry, Notify notify) : m_air(air), m_carry(carry), m_notify(notify) {}

    // The commands; each answers "OK", "FAIL" or its text.
    std::string scan(const std::vector<std::string>& words, Millis now);
    std::string scan_abort(const std::string& radio);
    // `associated`: the BSSID the radio is associated with, or nullptr.
    std::string results(const std::string& radio, size_t from, Millis now,
                        const MacAddress* associated = nullptr) const;
    std::string notify(const std::string& radio, const std::string& text);
    std::string level(const std::string& radio, const std::string& peer) const;
    std::string watch(const std::vector<std::string>& words);

    // A frame a radio received: true when the face keeps it (a Beacon or Probe Response for
    // a radio that has scanned), so that no "rx" line goes to its listener.
    bool keep(const std::string& radio, const uint8_t* frame, size_t length, int freq, int dbm,
              Millis now);

    // The signal between two radios changed: watches that cross report.
    void signal_changed(const std::string& a, const std::string& b);

    // A radio started again: its scan, results and watches are gone.
    void forget(const std::string& radio);

    // The next time a scan moves on, if any; run what is due by now.
    std::optional<Millis> next_deadline() const;
    void advance(Millis now);

    // The radio's scan state, for tests: scanning, and its frequency now.
    bool scanning(const std::string& radio) const;

private:
    struct Entry {
        MacAddress bssid{};
        std::vector<uint8_t> ssid;
        int freq = 0;
        int dbm = 0;
        uint64_t tsf = 0;
        uint16_t beacon_int = 0;
        uint16_t caps = 0;
        std::vector<uint8_t> probe_ies;
        std::vector<uint8_t> beacon_ies;
        bool has_probe = false;
        bool has_beacon = false;
        Millis time = 0;
    };
    struct Scan {
        std::vector<int> freqs;
        std::vector<std::vector<uint8_t>> ssids;
        std::vector<uint8_t> ies;
        std::optional<MacAddress> source;
        bool no_cck = false;
        size_t index = 0;
        Millis deadline = 0;
        int home_freq = 0;
        Millis home_ms = 0;    // the stay on the own channel between two visits elsewhere
        bool at_home = false; // in such a stay now
    };
    struct Watch {
        std::string peer;
        int threshold = 0;
        int hysteresis = 0;
        bool above = true;
    };
    struct RadioState {
        std::optional<Scan> scan;
        bool scanned = false;
        std::vector<Entry> entries;
        std::optional<Watch> watch;
    };

    void visit(const std::string& radio, RadioState& state, Millis now);
    void end_scan(const std::string& radio, RadioState& state, const char* line);
    std::vector<uint8_t> probe_request(const std::string& radio, const Scan& scan,
                                       const std::vector<uint8_t>& ssid, int freq) const;

    Air& m_air;
    Carry m_carry;
    Notify m_notify;
    std::map<std::string, RadioState> m_radios;
};

// The channel number of a 2.4 or 5 GHz frequency (0 for others).
int channel_of(int freq);

} // namespace air
