// The air's control commands, one per datagram:
//   radio NAME MAC FREQ      a new radio; a known name starts again (new address and
//                            frequency, default signals, no listener)
//   freq NAME FREQ           moves a radio to another frequency
//   signal A B DBM           the signal between two radios (both ways)
//   tx NAME HEX              carries a frame from a radio; answers "acked" or "noack"
//   listen NAME              the sender of this command receives "rx FREQ DBM HEX" for
//                            every frame the radio receives
// and the association face's commands (assoc_face.h). Other answers are "OK" or "FAIL".
// Timeouts run on the air's clock (milliseconds), which the owner sets.
#pragma once

#include "board/simair/air.h"
#include "board/simair/assoc_face.h"
#include "board/simair/pcap_writer.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace air {

class AirControl {
public:
    // A listener is a client address (raw socket address bytes); send delivers a line to it.
    using Address = std::string;
    using Send = std::function<void(const Address& to, const std::string& line)>;

    AirControl(Air& air, PcapWriter* pcap, Send send);

    // Runs one command from a client and returns the answer.
    std::string handle(const std::string& command, const Address& sender);

    // The air's clock; the earliest timeout due on it (-1: none); runs those due by now.
    void set_clock(int64_t now_ms) { m_now_ms = now_ms; }
    int64_t next_deadline() const;
    void run_timeouts();

private:
    using Words = std::vector<std::string>;
    // One command: its word, its count of words (the command included) and its handler.
    struct Command {
        const char* word;
        size_t words;
        std::string (AirControl::*run)(const Words& words, const Address& sender);
    };
    static const Command COMMANDS[];

    std::string radio(const Words& words, const Address& sender);
    std::string freq(const Words& words, const Address& sender);
    std::string signal(const Words& words, const Address& sender);
    std::string tx(const Words& words, const Address& sender);
    std::string listen(const Words& words, const Address& sender);
    std::string auth(const Words& words, const Address& sender);
    std::string assoc(const Words& words, const Address& sender);
    std::string deauth(const Words& words, const Address& sender);
    std::string disassoc(const Words& words, const Address& sender);
    std::string peer(const Words& words, const Address& sender);
    std::string key(const Words& words, const Address& sender);
    std::string keys(const Words& words, const Address& sender);

    // Carries a frame from a radio to those that hear it (the face may take some), then the
    // frames the face sent meanwhile.
    bool carry(const std::string& radio, const std::vector<uint8_t>& frame, TxResult* result);
    void notify(const std::string& radio, const std::string& line);

    Air& m_air;
    PcapWriter* m_pcap;
    Send m_send;
    std::map<std::string, Address> m_listeners; // by radio
    AssocFace m_assoc;
    int64_t m_now_ms = 0;
    // Frames the face sends while a frame is carried, carried after it.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_queued;
    bool m_carrying = false;
};

} // namespace air
