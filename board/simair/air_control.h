// The air's control commands, one per datagram:
//   radio NAME MAC FREQ      a new radio; a known name starts again (new address and
//                            frequency, default signals, no listener)
//   freq NAME FREQ           moves a radio to another frequency
//   signal A B DBM           the signal between two radios (both ways)
//   tx NAME HEX              carries a frame from a radio; answers "acked" or "noack"
//   listen NAME              the sender of this command receives "rx FREQ DBM HEX" for
//                            every frame the radio receives
// Other answers are "OK" or "FAIL".
#pragma once

#include "board/simair/air.h"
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

    AirControl(Air& air, PcapWriter* pcap, Send send)
        : m_air(air), m_pcap(pcap), m_send(std::move(send)) {}

    // Runs one command from a client and returns the answer.
    std::string handle(const std::string& command, const Address& sender);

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

    Air& m_air;
    PcapWriter* m_pcap;
    Send m_send;
    std::map<std::string, Address> m_listeners; // by radio
};

} // namespace air
