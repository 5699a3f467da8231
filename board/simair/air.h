// The simulated air: radios that carry IEEE 802.11 frames to each other.
//
// This machine's kernel has no cfg80211, so the radio is simulated. Each radio has a MAC
// address, a frequency and a signal towards every other radio (-50 dBm unless set; -100 dBm
// or below is out of range). A frame (without FCS) sent by a radio reaches the radios in
// range on the sender's frequency: a group frame all of them, a unicast frame the radios with
// the addressee's MAC address. The sender hears "acked" when a unicast frame found a
// receiver, "noack" otherwise (group frames are never acknowledged).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace air {

using MacAddress = std::array<uint8_t, 6>;

constexpr int DEFAULT_SIGNAL_DBM = -50;
constexpr int OUT_OF_RANGE_DBM = -100; // this or below: out of range

// The shortest frame the air carries: frame control, duration and the receiver address.
constexpr size_t MIN_FRAME_LENGTH = 10;
// A management frame's header, and where a Beacon's fixed fields (timestamp, interval,
// capabilities) end and its elements begin.
constexpr size_t MGMT_HEADER = 24;
constexpr size_t BEACON_FIXED_END = 36;

// The address at an offset of a frame that holds it.
inline MacAddress address_at(const std::vector<uint8_t>& frame, size_t offset) {
    MacAddress mac;
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = frame[offset + i];
    return mac;
}

// One radio that received a frame, and at which signal.
struct Reception {
    std::string radio;
    int freq;
    int signal_dbm;
};

enum class TxResult { Acked, NoAck };

class Air {
public:
    // Adds a radio, or starts a known one again with the new address and frequency and the
    // default signals; false for an empty name or a frequency that is not positive.
    bool add_radio(const std::string& name, const MacAddress& mac, int freq);

    // Moves a radio to another frequency; false for an unknown radio.
    bool set_freq(const std::string& name, int freq);

    // The signal between two radios, in both directions; false for an unknown radio or a radio
    // paired with itself.
    bool set_signal(const std::string& a, const std::string& b, int dbm);

    bool has_radio(const std::string& name) const { return m_radios.count(name) != 0; }

    // A second address whose unicast frames the radio receives too (a randomised scan's
    // source), or none; false for an unknown radio.
    bool set_alias(const std::string& name, const MacAddress* alias);

    // The address of a radio; false for an unknown radio.
    bool mac_of(const std::string& name, MacAddress* mac) const;

    // The radio of a name, or of an address ("aa:bb:cc:dd:ee:ff"); empty when there is none.
    std::string find_radio(const std::string& name_or_mac) const;

    // The frequency of a radio, or 0 for an unknown one.
    int freq_of(const std::string& name) const;

    // The signal at which b hears a.
    int signal(const std::string& a, const std::string& b) const;

    // Carries a frame sent by a radio: the receptions, in radio name order, and whether a
    // unicast receiver took it. False (nothing carried) for an unknown radio or a frame
    // shorter than MIN_FRAME_LENGTH.
    bool transmit(const std::string& sender, const uint8_t* frame, size_t length,
                  std::vector<Reception>* receptions, TxResult* result) const;

private:
    struct Radio {
        MacAddress mac;
        int freq;
        std::map<std::string, int> signal_to; // radios whose signal differs from the default
        bool has_alias = false;
        MacAddress alias{};
    };
    std::map<std::string, Radio> m_radios;
};

// "aa:bb:cc:dd:ee:ff" (either case) into an address; false when it is not one.
bool parse_mac(const std::string& text, MacAddress* mac);

// An even number of hex digits (either case) into bytes; false when it is not that.
bool parse_hex(const std::string& text, std::vector<uint8_t>* bytes);

// "aa:bb:cc:dd:ee:ff" of an address.
std::string mac_text(const MacAddress& mac);

} // namespace air
