#include "board/simair/air_control.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace air {

namespace {

const std::string OK = "OK";
const std::string FAIL = "FAIL";

std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

// A whole decimal number in int range.
bool parse_int(const std::string& text, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long number = strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno || number < INT_MIN || number > INT_MAX) return false;
    *value = int(number);
    return true;
}

std::string to_hex(const uint8_t* bytes, size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0xf];
    }
    return text;
}

} // namespace

std::string AirControl::handle(const std::string& command, const Address& sender) {
    std::vector<std::string> w = words(command);
    if (w.empty()) return FAIL;
    int number = 0;
    if (w[0] == "radio" && w.size() == 4) {
        MacAddress mac;
        if (!parse_mac(w[2], &mac) || !parse_int(w[3], &number)) return FAIL;
        return m_air.add_radio(w[1], mac, number) ? OK : FAIL;
    }
    if (w[0] == "freq" && w.size() == 3) {
        if (!parse_int(w[2], &number)) return FAIL;
        return m_air.set_freq(w[1], number) ? OK : FAIL;
    }
    if (w[0] == "signal" && w.size() == 4) {
        if (!parse_int(w[3], &number)) return FAIL;
        return m_air.set_signal(w[1], w[2], number) ? OK : FAIL;
    }
    if (w[0] == "tx" && w.size() == 3) return transmit(w[1], w[2]);
    if (w[0] == "listen" && w.size() == 2) {
        if (!m_air.has_radio(w[1]) || sender.empty()) return FAIL;
        m_listeners[w[1]] = sender;
        return OK;
    }
    return FAIL;
}

std::string AirControl::transmit(const std::string& radio, const std::string& hex) {
    std::vector<uint8_t> frame;
    if (!parse_hex(hex, &frame)) return FAIL;
    std::vector<Reception> receptions;
    TxResult result;
    if (!m_air.transmit(radio, frame.data(), frame.size(), &receptions, &result)) return FAIL;
    if (m_pcap) m_pcap->write(frame.data(), frame.size(), m_air.freq_of(radio));
    std::string frame_hex = to_hex(frame.data(), frame.size());
    for (const Reception& reception : receptions) {
        auto listener = m_listeners.find(reception.radio);
        if (listener == m_listeners.end()) continue;
        m_send(listener->second, "rx " + std::to_string(reception.freq) + " " +
                                     std::to_string(reception.signal_dbm) + " " + frame_hex);
    }
    return result == TxResult::Acked ? "acked" : "noack";
}

} // namespace air
