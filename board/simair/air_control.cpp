#include "board/simair/air_control.h"

#include "board/simair/control_words.h"

#include <vector>

namespace air {

namespace {

const std::string OK = "OK";
const std::string FAIL = "FAIL";

} // namespace

const AirControl::Command AirControl::COMMANDS[] = {
    {"radio", 4, &AirControl::radio},       {"freq", 3, &AirControl::freq},
    {"signal", 4, &AirControl::signal},     {"tx", 3, &AirControl::tx},
    {"listen", 2, &AirControl::listen},     {"auth", 6, &AirControl::auth},
    {"auth", 8, &AirControl::auth},         {"assoc", 6, &AirControl::assoc},
    {"assoc", 7, &AirControl::assoc},       {"deauth", 4, &AirControl::deauth},
    {"disassoc", 4, &AirControl::disassoc}, {"peer", 2, &AirControl::peer},
    {"key", 5, &AirControl::key},           {"key", 6, &AirControl::key},
    {"keys", 2, &AirControl::keys},
};

AirControl::AirControl(Air& air, PcapWriter* pcap, Send send)
    : m_air(air), m_pcap(pcap), m_send(std::move(send)),
      m_assoc(
          air, [this](const std::string& radio, const std::string& line) { notify(radio, line); },
          [this](const std::string& radio, const std::vector<uint8_t>& frame) {
              TxResult ignored;
              carry(radio, frame, &ignored);
          }) {}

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
    if (number <= 0) return FAIL;
    m_assoc.forget(w[1]);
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
    std::vector<uint8_t> frame;
    if (!parse_hex(w[2], &frame)) return FAIL;
    TxResult result;
    if (!carry(w[1], frame, &result)) return FAIL;
    return result == TxResult::Acked ? "acked" : "noack";
}

bool AirControl::carry(const std::string& radio, const std::vector<uint8_t>& frame,
                       TxResult* result) {
    if (m_carrying) {
        m_queued.emplace_back(radio, frame);
        *result = TxResult::NoAck;
        return true;
    }
    std::vector<Reception> receptions;
    if (!m_air.transmit(radio, frame.data(), frame.size(), &receptions, result)) return false;
    m_carrying = true;
    if (m_pcap) m_pcap->write(frame.data(), frame.size(), m_air.freq_of(radio));
    std::string frame_hex = hex_text(frame.data(), frame.size());
    for (const Reception& reception : receptions) {
        if (m_assoc.take(reception.radio, frame, m_now_ms)) continue;
        notify(reception.radio, "rx " + std::to_string(reception.freq) + " " +
                                    std::to_string(reception.signal_dbm) + " " + frame_hex);
    }
    m_assoc.observe(radio, frame, receptions);
    m_carrying = false;
    auto queued = std::move(m_queued);
    m_queued.clear();
    for (const auto& [sender, next] : queued) {
        TxResult ignored;
        carry(sender, next, &ignored);
    }
    return true;
}

void AirControl::notify(const std::string& radio, const std::string& line) {
    auto listener = m_listeners.find(radio);
    if (listener != m_listeners.end()) m_send(listener->second, line);
}

std::string AirControl::auth(const Words& w, const Address&) {
    return m_assoc.auth(w, m_now_ms);
}

std::string AirControl::assoc(const Words& w, const Address&) {
    return m_assoc.assoc(w, m_now_ms);
}

std::string AirControl::deauth(const Words& w, const Address&) {
    return m_assoc.deauth(w);
}

std::string AirControl::disassoc(const Words& w, const Address&) {
    return m_assoc.disassoc(w);
}

std::string AirControl::peer(const Words& w, const Address&) {
    return m_assoc.peer(w);
}

std::string AirControl::key(const Words& w, const Address&) {
    return m_assoc.key(w);
}

std::string AirControl::keys(const Words& w, const Address&) {
    return m_assoc.keys(w);
}

int64_t AirControl::next_deadline() const {
    return m_assoc.next_deadline();
}

void AirControl::run_timeouts() {
    m_assoc.expire(m_now_ms);
}

} // namespace air
