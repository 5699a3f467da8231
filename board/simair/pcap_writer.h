// The air's recording: every frame carried, written at once to a pcap file of link type 127
// (IEEE 802.11 with a radiotap header), so that tshark's wlan and eapol dissectors read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace air {

// The band flags of the radiotap channel field.
constexpr uint16_t CHANNEL_2GHZ = 0x0080;
constexpr uint16_t CHANNEL_5GHZ = 0x0100;

class PcapWriter {
public:
    PcapWriter() = default;
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;
    ~PcapWriter();

    // Creates (or empties) the file and writes its header; false on failure.
    bool open(const std::string& path);

    // Appends one frame (without FCS) with a radiotap header naming its channel, and flushes.
    bool write(const uint8_t* frame, size_t length, int freq);

private:
    FILE* m_file = nullptr;
};

constexpr size_t RADIOTAP_LENGTH = 14;

// The radiotap header for a frame on a frequency, RADIOTAP_LENGTH bytes: flags (no FCS) and
// the channel.
size_t radiotap_header(uint8_t* out, int freq);

} // namespace air
