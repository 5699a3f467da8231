/*
 * Holds the named radios and decides, for a frame one of them sends, which others receive it and
 * at what signal. The setters change one map keyed by radio name, and a radio must be added before
 * its frequency, signal or alias can be set. transmit only reads that map: it takes the sender's
 * frequency, asks signal() about each other radio and filters by the addressee in the frame.
 */
#include "board/simair/air.h"

#include "board/hex_digit.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace air {

bool Air::add_radio(const std::string& name, const MacAddress& mac, int freq) {
    if (name.empty() || freq <= 0) return false;
    // A known name starts again: a radio that comes back (a restarted daemon) takes its
    // place with the defaults.
    for (auto& [other, radio] : m_radios)
        radio.signal_to.erase(name);
    // The loop above dropped what the other radios held towards this name; this drops what the
    // radio itself held, so both directions return to the default together.
    m_radios[name] = Radio{mac, freq, {}, false, {}};
    return true;
}

bool Air::set_freq(const std::string& name, int freq) {
    auto radio = m_radios.find(name);
    if (radio == m_radios.end() || freq <= 0) return false;
    radio->second.freq = freq;
    return true;
}

bool Air::set_signal(const std::string& a, const std::string& b, int dbm) {
    if (a == b || !has_radio(a) || !has_radio(b)) return false;
    // Stored once per radio, because signal() looks only in the map of its first argument.
    m_radios[a].signal_to[b] = dbm;
    m_radios[b].signal_to[a] = dbm;
    return true;
}

bool Air::set_alias(const std::string& name, const MacAddress* alias) {
    auto radio = m_radios.find(name);
    if (radio == m_radios.end()) return false;
    radio->second.has_alias = alias != nullptr;
    if (alias) radio->second.alias = *alias;
    return true;
}

bool Air::mac_of(const std::string& name, MacAddress* mac) const {
    auto radio = m_radios.find(name);
    if (radio == m_radios.end()) return false;
    *mac = radio->second.mac;
    return true;
}

std::string Air::find_radio(const std::string& name_or_mac) const {
    if (has_radio(name_or_mac)) return name_or_mac;
    MacAddress mac;
    if (!parse_mac(name_or_mac, &mac)) return {};
    // Addresses need not be unique: the first match in name order wins. Aliases are not looked at.
    for (const auto& [name, radio] : m_radios)
        if (radio.mac == mac) return name;
    return {};
}

int Air::freq_of(const std::string& name) const {
    auto radio = m_radios.find(name);
    return radio == m_radios.end() ? 0 : radio->second.freq;
}

int Air::signal(const std::string& a, const std::string& b) const {
    auto radio = m_radios.find(a);
    if (radio == m_radios.end()) return OUT_OF_RANGE_DBM;
    auto set = radio->second.signal_to.find(b);
    return set == radio->second.signal_to.end() ? DEFAULT_SIGNAL_DBM : set->second;
}

bool Air::transmit(const std::string& sender, const uint8_t* frame, size_t length,
                   std::vector<Reception>* receptions, TxResult* result) const {
    receptions->clear();
    *result = TxResult::NoAck;
    auto from = m_radios.find(sender);
    if (from == m_radios.end() || length < MIN_FRAME_LENGTH) return false;
    // The receiver address follows two bytes of frame control and two of duration; the length
    // check above makes bytes 4 to 9 readable.
    const uint8_t* addressee = frame + 4;
    // The lowest bit of the first byte marks a group address: 0xff has it, 0x02 does not.
    bool group = addressee[0] & 0x01;
    for (const auto& [name, radio] : m_radios) {
        if (name == sender || radio.freq != from->second.freq) continue;
        int dbm = signal(sender, name);
        if (dbm <= OUT_OF_RANGE_DBM) continue;
        if (!group && memcmp(radio.mac.data(), addressee, 6) != 0 &&
            !(radio.has_alias && memcmp(radio.alias.data(), addressee, 6) == 0))
            continue;
        receptions->push_back(Reception{name, radio.freq, dbm});
    }
    if (!group && !receptions->empty()) *result = TxResult::Acked;
    return true;
}

bool parse_mac(const std::string& text, MacAddress* mac) {
    if (text.size() != 17) return false;
    for (size_t i = 0; i < 6; ++i) {
        int high = hex_digit(text[i * 3]);
        int low = hex_digit(text[i * 3 + 1]);
        // No colon follows the last pair. A bad later pair leaves the earlier bytes already
        // written to mac.
        if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':')) return false;
        (*mac)[i] = uint8_t(high << 4 | low);
    }
    return true;
}

bool parse_hex(const std::string& text, std::vector<uint8_t>* bytes) {
    // An odd length leaves bytes untouched, while a bad digit further down leaves those decoded
    // before it. Empty text succeeds with no bytes.
    if (text.size() % 2) return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(uint8_t(high << 4 | low));
    }
    return true;
}

std::string mac_text(const MacAddress& mac) {
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    return text;
}

} // namespace air
