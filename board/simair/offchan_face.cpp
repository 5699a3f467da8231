// simair's off-channel face: remain-on-channel periods and frames sent off the channel.
#include "board/simair/offchan_face.h"

#include "board/simair/control_words.h"

namespace air {

namespace {
} // namespace

// Bad input is refused before any state changes. Otherwise a running period is closed first, then
// the radio is tuned and the new period is stored under its name, with its end at now_ms + ms.
bool OffchanFace::remain(const std::string& radio, int freq, int64_t ms, int64_t now_ms,
                         bool lines, Ended ended) {
    if (!m_air.has_radio(radio) || freq <= 0 || ms < 0) return false;
    auto known = m_away.find(radio);
    int home = m_air.freq_of(radio);
    if (known != m_away.end()) {
        // The air would now report the off-channel frequency, so home comes from the stored
        // period: 2412, then 2437, then 2462 still returns to 2412.
        home = known->second.home;
        // The replaced period ends without a line; its owner is told.
        Ended replaced = std::move(known->second.ended);
        // The callback and its frequency are taken out before the erase destroys the entry, and
        // the callback then runs with the radio no longer marked away.
        int replaced_freq = known->second.freq;
        m_away.erase(known);
        if (replaced) replaced(replaced_freq);
    }
    if (!m_air.set_freq(radio, freq)) return false;
    m_away[radio] = Away{home, freq, now_ms + ms, lines, std::move(ended)};
    if (lines) m_notify(radio, "roc-started " + std::to_string(freq));
    return true;
}

void OffchanFace::come_back(const std::string& radio, const Away& away) {
    m_air.set_freq(radio, away.home);
    if (away.lines) m_notify(radio, "roc-ended " + std::to_string(away.freq));
    if (away.ended) away.ended(away.freq);
}

bool OffchanFace::cancel(const std::string& radio) {
    auto away = m_away.find(radio);
    if (away == m_away.end()) return false;
    // A copy, because the erase destroys the entry that come_back still reads. Erasing first also
    // means that a callback asking away() hears false.
    Away ended = away->second;
    m_away.erase(away);
    come_back(radio, ended);
    return true;
}

std::string OffchanFace::roc(const Words& w, int64_t now_ms) {
    int freq = 0, ms = 0;
    if (!parse_int(w[2], &freq) || !parse_int(w[3], &ms) || ms < 0) return FAIL;
    return remain(w[1], freq, ms, now_ms, true) ? OK : FAIL;
}

std::string OffchanFace::roc_cancel(const Words& w) {
    return cancel(w[1]) ? OK : FAIL;
}

std::string OffchanFace::offchan(const Words& w, int64_t now_ms) {
    int freq = 0, wait = 0;
    std::vector<uint8_t> frame;
    if (!parse_int(w[2], &freq) || !parse_int(w[3], &wait) || wait < 0 ||
        !parse_hex(w[4], &frame))
        return FAIL;
    if (!remain(w[1], freq, wait, now_ms, false)) return FAIL;
    TxResult result = TxResult::NoAck;
    bool carried = m_carry(w[1], frame, &result);
    // Without a wait the period ends here, before the answer is given; with one, expire ends it
    // later. A frame that was not carried brings the radio home whatever the wait.
    if (!carried || wait == 0) cancel(w[1]);
    if (!carried) return FAIL;
    return result == TxResult::Acked ? "acked" : "noack";
}

int64_t OffchanFace::next_deadline() const {
    int64_t soonest = -1;
    for (const auto& [radio, away] : m_away)
        if (soonest < 0 || away.until < soonest) soonest = away.until;
    return soonest;
}

void OffchanFace::expire(int64_t now_ms) {
    for (auto it = m_away.begin(); it != m_away.end();) {
        // A period is due when its end equals now_ms: one of 50 ms begun at 0 is kept at 49 and
        // ended at 50.
        if (it->second.until > now_ms) {
            ++it;
            continue;
        }
        std::string radio = it->first;
        Away ended = it->second;
        // The entry leaves the map before come_back calls out, and std::map keeps the iterator
        // valid if a callback adds a new period.
        it = m_away.erase(it);
        come_back(radio, ended);
    }
}

void OffchanFace::forget(const std::string& radio) {
    // Neither the listener nor the ended callback is told, and the frequency is left as it is.
    m_away.erase(radio);
}

} // namespace air
