// The air's control commands, one per datagram:
//   radio NAME MAC FREQ      a new radio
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
    std::string transmit(const std::string& radio, const std::string& hex);

    Air& m_air;
    PcapWriter* m_pcap;
    Send m_send;
    std::map<std::string, Address> m_listeners; // by radio
};

} // namespace air
