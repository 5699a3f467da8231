/*
 * Turns text commands into calls on the simulated air and on the scanning, association and
 * off-channel faces, and delivers received frames to listeners. handle() finds the handler in a
 * table; handlers either change the air directly or pass the words to a face. Frames from the tx
 * command and from the faces all go through carry(), which offers each reception to the faces
 * before a listener sees it. Timed work happens only when the owner calls advance(), with
 * next_deadline() telling when that is due.
 */
#include "board/simair/air_control.h"

#include "board/simair/control_words.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace air {

// handle() checks the word count against this table, so a handler may index the words up to its
// row's minimum without checking. A word may have several rows: "auth" takes 6 or 8 words but not
// 7, which one row with a maximum could not express.
const AirControl::Command AirControl::COMMANDS[] = {
    {"radio", 4, &AirControl::radio},
    {"freq", 3, &AirControl::freq},
    {"signal", 4, &AirControl::signal},
    {"tx", 3, &AirControl::tx},
    {"listen", 2, &AirControl::listen},
    {"scan", 5, &AirControl::scan, 8},
    {"scan-abort", 2, &AirControl::scan_abort},
    {"results", 2, &AirControl::results, 3},
    {"notify", 3, &AirControl::notify, SIZE_MAX},
    {"level", 3, &AirControl::level},
    {"watch", 3, &AirControl::watch, 5},
    {"auth", 6, &AirControl::auth},
    {"auth", 8, &AirControl::auth},
    {"assoc", 6, &AirControl::assoc, 7},
    {"deauth", 4, &AirControl::deauth},
    {"disassoc", 4, &AirControl::disassoc},
    {"peer", 2, &AirControl::peer},
    {"key", 5, &AirControl::key, 6},
    {"keys", 2, &AirControl::keys},
    {"off", 2, &AirControl::off},
    {"gate", 1, &AirControl::gate},
    {"roc", 4, &AirControl::roc},
    {"roc-cancel", 2, &AirControl::roc_cancel},
    {"offchan", 5, &AirControl::offchan},
};

// The faces get callbacks that capture this, so the object must stay at its address while they are
// in use. The faces are also constructed before m_queued and m_carrying, so their constructors
// must not call back into carry().
AirControl::AirControl(Air& air, PcapWriter* pcap, Send send, Clock clock)
    : m_air(air), m_pcap(pcap), m_send(std::move(send)), m_clock(std::move(clock)),
      m_scan(
          air,
          [this](const std::string& radio, const std::vector<uint8_t>& frame) {
              TxResult result;
              carry(radio, frame, &result);
          },
          [this](const std::string& radio, const std::string& line) { to_listener(radio, line); }),
      m_assoc(
          air, [this](const std::string& radio, const std::string& line) { to_listener(radio, line); },
          [this](const std::string& radio, const std::vector<uint8_t>& frame) {
              TxResult ignored;
              carry(radio, frame, &ignored);
          }),
      m_offchan(
          air, [this](const std::string& radio, const std::string& line) { to_listener(radio, line); },
          [this](const std::string& radio, const std::vector<uint8_t>& frame, TxResult* result) {
              return carry(radio, frame, result);
          }) {}

void AirControl::set_gate(DataGate* gate) {
    m_gate = gate;
    m_assoc.on_change([this] {
        if (m_gate) m_gate->follow(m_assoc.data_links(DEVICE_RADIO));
    });
    // The callback reports only later changes, so the gate is given the present links here. The
    // gate must not be null.
    m_gate->follow(m_assoc.data_links(DEVICE_RADIO));
}

Millis AirControl::steady_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::optional<Millis> AirControl::next_deadline() const {
    std::optional<Millis> soonest = m_scan.next_deadline();
    // The scanning face says "nothing due" with an empty optional, the other two with a negative
    // number. With no scan, 500 from the association face and 300 from the off-channel face, the
    // answer is 300.
    int64_t assoc = m_assoc.next_deadline();
    if (assoc >= 0 && (!soonest || assoc < *soonest)) soonest = assoc;
    int64_t offchan = m_offchan.next_deadline();
    if (offchan >= 0 && (!soonest || offchan < *soonest)) soonest = offchan;
    return soonest;
}

void AirControl::advance() {
    // One reading serves the three faces, so they agree on what is due.
    Millis now = m_clock();
    m_scan.advance(now);
    m_assoc.expire(now);
    m_offchan.expire(now);
}

std::string AirControl::handle(const std::string& command, const Address& sender) {
    Words w = words(command);
    if (w.empty()) return FAIL;
    for (const Command& entry : COMMANDS) {
        size_t most = entry.max_words ? entry.max_words : entry.words;
        // A row whose word matches but whose count does not is passed over, so that a later row
        // with the same word gets its turn.
        if (w[0] == entry.word && w.size() >= entry.words && w.size() <= most)
            return (this->*entry.run)(w, sender);
    }
    return FAIL;
}

void AirControl::to_listener(const std::string& radio, const std::string& line) {
    auto listener = m_listeners.find(radio);
    if (listener != m_listeners.end()) m_send(listener->second, line);
}

bool AirControl::carry(const std::string& radio, const std::vector<uint8_t>& frame,
                       TxResult* result) {
    // A face reacting to a frame may send another one from inside the loop below. It waits in the
    // queue so that the current frame reaches its receivers first; its sender is told NoAck
    // because the outcome is not known yet.
    if (m_carrying) {
        m_queued.emplace_back(radio, frame);
        *result = TxResult::NoAck;
        return true;
    }
    std::vector<Reception> receptions;
    if (!m_air.transmit(radio, frame.data(), frame.size(), &receptions, result)) return false;
    // Set only once the air has taken the frame, so the early return above cannot leave later
    // frames queued.
    m_carrying = true;
    if (m_pcap) m_pcap->write(frame.data(), frame.size(), m_air.freq_of(radio));
    std::string frame_hex;
    Millis now = m_clock();
    for (const Reception& reception : receptions) {
        // The scanning face is asked first, then the association face; a reception that either
        // takes never reaches the listener.
        if (m_scan.keep(reception.radio, frame.data(), frame.size(), reception.freq,
                        reception.signal_dbm, now))
            continue;
        if (m_assoc.take(reception.radio, frame, now)) continue;
        if (!m_listeners.count(reception.radio)) continue;
        // The hex text is the same for every receiver, so it is made once, and only if a listener
        // needs it.
        if (frame_hex.empty()) frame_hex = hex_text(frame.data(), frame.size());
        to_listener(reception.radio, "rx " + std::to_string(reception.freq) + " " +
                                         std::to_string(reception.signal_dbm) + " " + frame_hex);
    }
    m_assoc.observe(radio, frame, receptions);
    m_carrying = false;
    // The queue is moved out first because each nested carry() fills and drains m_queued itself.
    // If a frame queued B and C, and carrying B queues D, then D goes out before C.
    auto queued = std::move(m_queued);
    m_queued.clear();
    for (const auto& [sender, next] : queued) {
        TxResult ignored;
        carry(sender, next, &ignored);
    }
    return true;
}

std::string AirControl::radio(const Words& w, const Address&) {
    MacAddress mac;
    int number = 0;
    if (!parse_mac(w[2], &mac) || !parse_int(w[3], &number)) return FAIL;
    // Checked before the faces forget the radio, so that a refused frequency does not cost it its
    // associations.
    if (number <= 0) return FAIL;
    m_assoc.forget(w[1]);
    m_offchan.forget(w[1]);
    if (!m_air.add_radio(w[1], mac, number)) return FAIL;
    m_listeners.erase(w[1]);
    m_scan.forget(w[1]);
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
    if (!m_air.set_signal(w[1], w[2], number)) return FAIL;
    m_scan.signal_changed(w[1], w[2]);
    return OK;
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

std::string AirControl::scan(const Words& w, const Address&) {
    // Faces are handed the time from m_clock, the same clock advance() uses, so deadlines set here
    // compare correctly there.
    return m_scan.scan(w, m_clock());
}

std::string AirControl::scan_abort(const Words& w, const Address&) {
    return m_scan.scan_abort(w[1]);
}

std::string AirControl::results(const Words& w, const Address&) {
    int from = 0;
    // A negative start is refused because the cast to size_t below would turn it into a huge
    // index.
    if (w.size() == 3 && (!parse_int(w[2], &from) || from < 0)) return FAIL;
    MacAddress bssid;
    const bool associated = m_assoc.associated_bssid(w[1], &bssid);
    return m_scan.results(w[1], size_t(from), m_clock(), associated ? &bssid : nullptr);
}

std::string AirControl::notify(const Words& w, const Address&) {
    // The command was split into words, so the text is put together again with single spaces.
    std::string text = w[2];
    for (size_t i = 3; i < w.size(); ++i)
        text += " " + w[i];
    return m_scan.notify(w[1], text);
}

std::string AirControl::level(const Words& w, const Address&) {
    return m_scan.level(w[1], w[2]);
}

std::string AirControl::watch(const Words& w, const Address&) {
    return m_scan.watch(w);
}

std::string AirControl::auth(const Words& w, const Address&) {
    return m_assoc.auth(w, m_clock());
}

std::string AirControl::assoc(const Words& w, const Address&) {
    return m_assoc.assoc(w, m_clock());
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

std::string AirControl::off(const Words& w, const Address&) {
    return m_assoc.off(w);
}

std::string AirControl::gate(const Words&, const Address&) {
    return m_gate ? m_gate->state() : FAIL;
}

std::string AirControl::roc(const Words& w, const Address&) {
    return m_offchan.roc(w, m_clock());
}

std::string AirControl::roc_cancel(const Words& w, const Address&) {
    return m_offchan.roc_cancel(w);
}

std::string AirControl::offchan(const Words& w, const Address&) {
    return m_offchan.offchan(w, m_clock());
}

} // namespace air
