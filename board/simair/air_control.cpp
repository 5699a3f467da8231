#include "board/simair/air_control.h"

#include "board/simair/control_words.h"

#include <vector>

namespace air {

namespace {

const std::string OK = "OK";
const std::string FAIL = "FAIL";

} // namespace

const AirControl::Command AirControl::COMMANDS[] = {
    {"radio", 4, &AirControl::radio},   {"freq", 3, &AirControl::freq},
    {"signal", 4, &AirControl::signal}, {"tx", 3, &AirControl::tx},
    {"listen", 2, &AirControl::listen},
};

std::string AirControl::handle(const std::string& command, const Address& sender) {
    Words w = words(command);
    if (w.empty()) return FAIL;
    for (const Command& entry : COMMANDS)
        if (w[0] == entry.word && w.size() == entry.words) return (this->*entry.run)(w, sender);
    return FAIL;
}

std::string AirControl::radio(const Words& w, const Address&) {
    MacAddress mac;
    int number = 0;
    if (!parse_mac(w[2], &mac) || !parse_int(w[3], &number)) return FAIL;
    if (!m_air.add_radio(w[1], mac, number)) return FAIL;
    m_listeners.erase(w[1]);
    return OK;
}

std::string AirControl::freq(const Words& w, const Address&) {
    int number = 0;
    if (!parse_int(w[2], &number)) return FAIL;
    return m_air.set_freq(w[1], number) ? OK : FAIL;
}

std::string AirControl::signal(const Words& w, const Address&) {
    int number = 0;
    if (!parse_int(w[3], &number)) return FAIL;
    return m_air.set_signal(w[1], w[2], number) ? OK : FAIL;
}

std::string AirControl::listen(const Words& w, const Address& sender) {
    if (!m_air.has_radio(w[1]) || sender.empty()) return FAIL;
    m_listeners[w[1]] = sender;
    return OK;
}

std::string AirControl::tx(const Words& w, const Address&) {
    const std::string& radio = w[1];
    const std::string& hex = w[2];
    std::vector<uint8_t> frame;
    if (!parse_hex(hex, &frame)) return FAIL;
    std::vector<Reception> receptions;
    TxResult result;
    if (!m_air.transmit(radio, frame.data(), frame.size(), &receptions, &result)) return FAIL;
    if (m_pcap) m_pcap->write(frame.data(), frame.size(), m_air.freq_of(radio));
    std::string frame_hex = hex_text(frame.data(), frame.size());
    for (const Reception& reception : receptions) {
        auto listener = m_listeners.find(reception.radio);
        if (listener == m_listeners.end()) continue;
        m_send(listener->second, "rx " + std::to_string(reception.freq) + " " +
                                     std::to_string(reception.signal_dbm) + " " + frame_hex);
    }
    return result == TxResult::Acked ? "acked" : "noack";
}

} // namespace air
