// simair's off-channel face: a radio leaves its own frequency for a while and comes back, as
// a kernel's remain-on-channel period or an Action frame sent off the channel.
//
// Commands (one per datagram, as air_control.h's):
//   roc NAME FREQ MS       the radio moves to FREQ; its listener gets "roc-started FREQ" and,
//                          after MS milliseconds, "roc-ended FREQ" as the radio returns
//   roc-cancel NAME        ends the radio's period at once, with "roc-ended FREQ"
//   offchan NAME FREQ WAIT HEX
//                          the radio moves to FREQ, sends the frame, stays WAIT milliseconds
//                          for answers (the "rx" lines of FREQ) and returns; answers "acked"
//                          or "noack" as "tx" does
// A new period of a radio that is away replaces the old one (without its "roc-ended") and
// returns to the same own frequency.
#pragma once

#include "board/simair/air.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace air {

class OffchanFace {
public:
    using Words = std::vector<std::string>;
    // Sends a line to a radio's listener (nothing without one).
    using Notify = std::function<void(const std::string& radio, const std::string& line)>;
    // Carries a frame sent by a radio, as "tx" does: false for an unknown radio or a frame
    // too short to carry.
    using Carry =
        std::function<bool(const std::string& radio, const std::vector<uint8_t>& frame, TxResult*)>;

    OffchanFace(Air& air, Notify notify, Carry carry)
        : m_air(air), m_notify(std::move(notify)), m_carry(std::move(carry)) {}

    // Told the frequency when a period ends (its time is up, or it was cancelled or replaced).
    using Ended = std::function<void(int freq)>;

    // The radio goes to freq for ms milliseconds (from now_ms) and then back to its own
    // frequency; with lines, its listener hears the start and the end; ended, when given, is
    // told the end (the fake kernel's remain-on-channel uses this). False for an unknown
    // radio or a frequency that is not positive.
    bool remain(const std::string& radio, int freq, int64_t ms, int64_t now_ms, bool lines,
                Ended ended = nullptr);
    // Ends the radio's period now: false when it is not away.
    bool cancel(const std::string& radio);
    // Whether the radio is in a period now.
    bool away(const std::string& radio) const { return m_away.count(radio) != 0; }

    // The commands; each answers "OK", "FAIL" or its text.
    std::string roc(const Words& words, int64_t now_ms);
    std::string roc_cancel(const Words& words);
    std::string offchan(const Words& words, int64_t now_ms);

    // The earliest return due (ms of the air's clock), or -1; expire runs those due.
    int64_t next_deadline() const;
    void expire(int64_t now_ms);

    // The radio starts again: its period is forgotten without a return.
    void forget(const std::string& radio);

private:
    struct Away {
        int home = 0;
        int freq = 0;
        int64_t until = 0;
        bool lines = false;
        Ended ended;
    };
    void come_back(const std::string& radio, const Away& away);

    Air& m_air;
    Notify m_notify;
    Carry m_carry;
    std::map<std::string, Away> m_away; // by radio
};

} // namespace air
