/*
 * Runs scans for simulated radios, keeps the Beacons and Probe Responses they hear, and reports
 * when a watched signal crosses a threshold. scan checks a command and makes the first visit;
 * after that the clock drives it, with next_deadline giving the time at which advance must be
 * called to move on or finish. Frames passed to keep become entries, which results hands out a
 * page at a time. All of this shares one state per radio, and the entries outlive the scan that
 * found them until the next one starts.
 */
#include "board/simair/scan_face.h"

#include "board/simair/control_words.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace air {

namespace {

// 8 + 2 + 2 bytes; the elements begin right behind them.
constexpr size_t FIXED_FIELDS = 12; // timestamp, beacon interval, capabilities
constexpr uint8_t STYPE_PROBE_RESP = 5;
constexpr uint8_t STYPE_BEACON = 8;
constexpr size_t SSID_MAX = 32;

// Rates (500 kbit/s units) of the band a frequency lies in.
const std::vector<uint8_t> RATES_24 = {0x02, 0x04, 0x0b, 0x16, 0x0c, 0x12, 0x18, 0x24};
// The supported rates element holds eight rates, so the other four go into the extended one. 0x6c
// is 108 units, or 54 Mbit/s.
const std::vector<uint8_t> EXT_RATES_24 = {0x30, 0x48, 0x60, 0x6c};
// The OFDM rates: those of 5 GHz, and of a 2.4 GHz scan without 802.11b.
const std::vector<uint8_t> RATES_5 = {0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c};

// An empty text gives no parts and a separator at the end adds none, while two in a row give an
// empty part. Callers must therefore check for an empty result.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// Elements as hex digits, "-" for none.
std::string hex(const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? "-" : hex_text(bytes.data(), bytes.size());
}

// The length is a single byte, so a body must not exceed 255 bytes.
void put_element(std::vector<uint8_t>* frame, uint8_t id, const std::vector<uint8_t>& body) {
    frame->push_back(id);
    frame->push_back(uint8_t(body.size()));
    frame->insert(frame->end(), body.begin(), body.end());
}

// The SSID element's body in an element list, or none when it is missing or runs past the
// list (an empty SSID then).
std::vector<uint8_t> ssid_of(const uint8_t* ies, size_t length) {
    size_t position = 0;
    while (position + 2 <= length) {
        size_t body = ies[position + 1];
        if (position + 2 + body > length) break;
        // An SSID element longer than 32 bytes is stepped over like any other, and the search goes
        // on.
        if (ies[position] == 0 && body <= SSID_MAX)
            return std::vector<uint8_t>(ies + position + 2, ies + position + 2 + body);
        position += 2 + body;
    }
    return {};
}

} // namespace

// Channels lie 5 MHz apart: 2412 gives (2412 - 2407) / 5 = 1 and 5180 gives 36. Channel 14 is off
// that grid and has its own case; 0 means that no channel is known.
int channel_of(int freq) {
    if (freq == 2484) return 14;
    if (freq >= 2412 && freq <= 2472) return (freq - 2407) / 5;
    if (freq >= 5000 && freq < 6000) return (freq - 5000) / 5;
    return 0;
}

std::vector<uint8_t> ScanFace::probe_request(const std::string& radio, const Scan& scan,
                                             const std::vector<uint8_t>& ssid, int freq) const {
    MacAddress source{};
    // A source given with the scan stands in for the radio's own address.
    if (scan.source)
        source = *scan.source;
    else
        m_air.mac_of(radio, &source);
    // Frame control 0x40 is management type 0 with subtype 4, a Probe Request; a duration of zero
    // follows.
    std::vector<uint8_t> frame = {0x40, 0x00, 0x00, 0x00};
    // Reserved first: g++ 12 at -O3 takes an insert behind a short new vector for a copy past
    // its end (-Warray-bounds).
    frame.reserve(64);
    // Receiver and BSSID are both broadcast, with the sender between them. With the sequence
    // control this makes the 24-byte management header.
    frame.insert(frame.end(), BROADCAST.begin(), BROADCAST.end());
    frame.insert(frame.end(), source.begin(), source.end());
    frame.insert(frame.end(), BROADCAST.begin(), BROADCAST.end());
    frame.insert(frame.end(), {0x00, 0x00});
    // An empty SSID still gets its element, with length 0: that is the wildcard, which asks every
    // network to answer.
    put_element(&frame, 0, ssid);
    if (freq < 3000 && scan.no_cck) {
        put_element(&frame, 1, RATES_5); // the OFDM rates alone
    } else if (freq < 3000) {
        put_element(&frame, 1, RATES_24);
        put_element(&frame, 50, EXT_RATES_24);
    } else {
        put_element(&frame, 1, RATES_5);
    }
    put_element(&frame, 3, {uint8_t(channel_of(freq))});
    frame.insert(frame.end(), scan.ies.begin(), scan.ies.end());
    return frame;
}

// Reads w[1] to w[4] without a check, so the caller must pass at least five words. The command is
// parsed into a local Scan, so a bad word leaves the radio's frequency, alias and old entries
// alone.
std::string ScanFace::scan(const std::vector<std::string>& w, Millis now) {
    const std::string& radio = w[1];
    if (!m_air.has_radio(radio)) return FAIL;
    RadioState& state = m_radios[radio];
    if (state.scan) return FAIL;
    Scan scan;
    for (const std::string& part : split(w[2], ',')) {
        int freq = 0;
        if (!parse_int(part, &freq) || freq <= 0) return FAIL;
        scan.freqs.push_back(freq);
    }
    if (scan.freqs.empty()) return FAIL;
    // With "-" the SSID list stays empty and visit sends no probe, which makes the scan passive.
    // "*" adds an empty SSID, the wildcard; an empty SSID written in any other way is refused.
    if (w[3] != "-") {
        for (const std::string& part : split(w[3], ',')) {
            std::vector<uint8_t> ssid;
            if (part != "*" && (!parse_hex(part, &ssid) || ssid.empty() || ssid.size() > SSID_MAX))
                return FAIL;
            scan.ssids.push_back(ssid);
        }
        if (scan.ssids.empty()) return FAIL;
    }
    if (w[4] != "-" && !parse_hex(w[4], &scan.ies)) return FAIL;
    // The optional words, each once: the source, "nocck" and "home=MS".
    for (size_t i = 5; i < w.size(); ++i) {
        if (w[i] == "nocck" && !scan.no_cck) {
            scan.no_cck = true;
        } else if (w[i].compare(0, 5, "home=") == 0 && scan.home_ms == 0) {
            int ms = 0;
            if (!parse_int(w[i].substr(5), &ms) || ms <= 0) return FAIL;
            scan.home_ms = ms;
        } else {
            // The low bit of the first byte marks a group address, which cannot be a sender.
            MacAddress source;
            if (scan.source || !parse_mac(w[i], &source) || (source[0] & 0x01)) return FAIL;
            scan.source = source;
        }
    }
    // Set before the first visit, whose probes already carry this address.
    if (scan.source) m_air.set_alias(radio, &*scan.source);
    // Must be read before visit retunes the radio, or the scan would end on its own first
    // frequency.
    scan.home_freq = m_air.freq_of(radio);
    state.scan = scan;
    // Never cleared by the end of a scan, so that keep goes on refreshing the entries afterwards.
    state.scanned = true;
    state.entries.clear();
    // Sent before the visit, so the listener hears of the start before anything the probes bring
    // about.
    m_notify(radio, "scan-started");
    visit(radio, state, now);
    return OK;
}

// Tunes the radio to the scan's current frequency and probes there.
void ScanFace::visit(const std::string& radio, RadioState& state, Millis now) {
    // Needs a running scan whose index is within freqs; scan and advance both see to that before
    // they call.
    Scan& scan = *state.scan;
    int freq = scan.freqs[scan.index];
    m_air.set_freq(radio, freq);
    scan.deadline = now + SCAN_DWELL_MS;
    for (const std::vector<uint8_t>& ssid : scan.ssids)
        m_carry(radio, probe_request(radio, scan, ssid, freq));
}

// Serves both the normal end and the abort. home_freq is read before the reset destroys it, and
// the line goes out last, when the radio is home and free for a new scan.
void ScanFace::end_scan(const std::string& radio, RadioState& state, const char* line) {
    m_air.set_freq(radio, state.scan->home_freq);
    m_air.set_alias(radio, nullptr);
    state.scan.reset();
    m_notify(radio, line);
}

std::string ScanFace::scan_abort(const std::string& radio) {
    auto found = m_radios.find(radio);
    if (found == m_radios.end() || !found->second.scan) return FAIL;
    // The entries heard so far stay and can still be read with results.
    end_scan(radio, found->second, "scan-aborted");
    return OK;
}

std::optional<Millis> ScanFace::next_deadline() const {
    std::optional<Millis> next;
    for (const auto& [name, state] : m_radios)
        if (state.scan && (!next || state.scan->deadline < *next)) next = state.scan->deadline;
    return next;
}

// Takes at most one step per radio and call, and the next deadline counts from now. A late call
// thus delays the remaining visits instead of skipping them. A deadline equal to now is due.
void ScanFace::advance(Millis now) {
    for (auto& [name, state] : m_radios) {
        if (!state.scan || state.scan->deadline > now) continue;
        Scan& scan = *state.scan;
        const size_t next = scan.index + 1;
        // A radio that beacons comes back to its channel between two visits elsewhere.
        if (scan.home_ms && !scan.at_home && next < scan.freqs.size() &&
            scan.freqs[scan.index] != scan.home_freq && scan.freqs[next] != scan.home_freq) {
            // With home 2412, home=50 and the frequencies 2437 and 2462, the radio goes 2437, 2412
            // for 50 ms, 2462, end. No pause is made when either neighbouring visit is on the home
            // frequency itself. index does not move here; at_home keeps the pause from repeating
            // when its deadline comes.
            m_air.set_freq(name, scan.home_freq);
            scan.at_home = true;
            scan.deadline = now + scan.home_ms;
            continue;
        }
        scan.at_home = false;
        scan.index = next;
        // index may equal the size only at this point; end_scan drops the scan at once, so nothing
        // uses it to look up a frequency.
        if (next >= scan.freqs.size())
            end_scan(name, state, "scan-done");
        else
            visit(name, state, now);
    }
}

bool ScanFace::scanning(const std::string& radio) const {
    auto found = m_radios.find(radio);
    return found != m_radios.end() && found->second.scan.has_value();
}

// Returns true when the frame was a Beacon or Probe Response for a radio that has scanned, even if
// nothing was stored from it; false leaves the frame to the caller.
bool ScanFace::keep(const std::string& radio, const uint8_t* frame, size_t length, int freq,
                    int dbm, Millis now) {
    auto found = m_radios.find(radio);
    if (found == m_radios.end() || !found->second.scanned || length < 1) return false;
    // The first byte holds the type in bits 2 and 3 and the subtype in the upper four: 0x80 is a
    // Beacon, 0x50 a Probe Response.
    uint8_t type = (frame[0] >> 2) & 0x3;
    uint8_t subtype = (frame[0] >> 4) & 0xf;
    if (type != 0 || (subtype != STYPE_BEACON && subtype != STYPE_PROBE_RESP)) return false;
    RadioState& state = found->second;
    // A truncated frame is heard and dropped, as a radio drops a frame it cannot decode.
    if (length < MGMT_HEADER + FIXED_FIELDS) return true;
    const uint8_t* body = frame + MGMT_HEADER;
    const uint8_t* ies = body + FIXED_FIELDS;
    size_t ies_length = length - MGMT_HEADER - FIXED_FIELDS;
    MacAddress bssid;
    // The BSSID is the third address: 4 bytes of frame control and duration, then two addresses of
    // 6.
    memcpy(bssid.data(), frame + 16, 6);
    std::vector<uint8_t> ssid = ssid_of(ies, ies_length);
    // BSSID and SSID together identify an entry, so an access point that hides its name in Beacons
    // but gives it in Probe Responses has two.
    Entry* entry = nullptr;
    for (Entry& existing : state.entries)
        if (existing.bssid == bssid && existing.ssid == ssid) entry = &existing;
    if (!entry) {
        // Outside a scan only the entries of the last scan are refreshed.
        if (!state.scan) return true;
        state.entries.push_back(Entry{});
        // Taken after push_back, which may move the entries to new memory.
        entry = &state.entries.back();
        entry->bssid = bssid;
        entry->ssid = ssid;
    }
    entry->freq = freq;
    entry->dbm = dbm;
    // The timestamp is little-endian, so the loop starts at the highest byte: 01 02 followed by
    // zeros gives 0x0201, or 513.
    entry->tsf = 0;
    for (int i = 7; i >= 0; --i)
        entry->tsf = entry->tsf << 8 | body[i];
    entry->beacon_int = uint16_t(body[8] | body[9] << 8);
    entry->caps = uint16_t(body[10] | body[11] << 8);
    entry->time = now;
    std::vector<uint8_t> elements(ies, ies + ies_length);
    // The two element lists are kept apart, so a Beacon does not overwrite what a Probe Response
    // told. The fields above come from whichever was heard last.
    if (subtype == STYPE_BEACON) {
        entry->beacon_ies = elements;
        entry->has_beacon = true;
    } else {
        entry->probe_ies = elements;
        entry->has_probe = true;
    }
    return true;
}

std::string ScanFace::results(const std::string& radio, size_t from, Millis now,
                              const MacAddress* associated) const {
    if (!m_air.has_radio(radio)) return FAIL;
    auto found = m_radios.find(radio);
    std::string answer;
    // A radio that exists but has no state yet has no entries, and the answer is just "end".
    size_t count = found == m_radios.end() ? 0 : found->second.entries.size();
    size_t index = from;
    for (; index < count; ++index) {
        const Entry& entry = found->second.entries[index];
        char fixed[160];
        snprintf(fixed, sizeof fixed, "bss %s %d %d %llu %lld %u %04x ", mac_text(entry.bssid).c_str(),
                 entry.freq, entry.dbm, static_cast<unsigned long long>(entry.tsf),
                 static_cast<long long>(now - entry.time), entry.beacon_int, entry.caps);
        std::string line = std::string(fixed) + (entry.has_probe ? hex(entry.probe_ies) : "-") + " " +
                           (entry.has_beacon ? hex(entry.beacon_ies) : "-") +
                           (associated && *associated == entry.bssid ? " associated\n" : "\n");
        // Room is kept for the closing "next N" line. An entry too large for any answer
        // (frames near the air's limit) is left out, so that the reader still moves on.
        if (line.size() + 32 > RESULTS_DATAGRAM_MAX) continue;
        // Stopping leaves index at the entry that did not fit, and the reader asks again from
        // there. An entry that passed the check above always fits into an empty answer, so each
        // page moves on.
        if (answer.size() + line.size() + 32 > RESULTS_DATAGRAM_MAX) break;
        answer += line;
    }
    // index is below count only after the break; a loop that ran out gives "end", also when from
    // lies beyond the last entry.
    answer += index < count ? "next " + std::to_string(index) : "end";
    return answer;
}

std::string ScanFace::notify(const std::string& radio, const std::string& text) {
    if (!m_air.has_radio(radio)) return FAIL;
    m_notify(radio, "notify " + text);
    return OK;
}

std::string ScanFace::level(const std::string& radio, const std::string& peer_text) const {
    // find_radio gives an empty name when it finds no radio. A radio has no level to itself, so
    // naming it as its own peer fails.
    std::string peer = m_air.find_radio(peer_text);
    if (!m_air.has_radio(radio) || peer.empty() || radio == peer) return FAIL;
    return std::to_string(m_air.signal(peer, radio));
}

// Three words switch the watch off, five set it. A new watch is stored only once all its words are
// valid, so a bad command leaves the old one running.
std::string ScanFace::watch(const std::vector<std::string>& w) {
    const std::string& radio = w[1];
    if (!m_air.has_radio(radio)) return FAIL;
    if (w.size() == 3) {
        if (w[2] != "off") return FAIL;
        m_radios[radio].watch.reset();
        return OK;
    }
    if (w.size() != 5) return FAIL;
    Watch watch;
    watch.peer = m_air.find_radio(w[2]);
    if (watch.peer.empty() || watch.peer == radio || !parse_int(w[3], &watch.threshold) ||
        !parse_int(w[4], &watch.hysteresis) || watch.hysteresis < 0)
        return FAIL;
    // Records the side the level is on now without telling the listener; lines are sent only for
    // later crossings.
    watch.above = m_air.signal(watch.peer, radio) >= watch.threshold;
    m_radios[radio].watch = watch;
    return OK;
}

void ScanFace::signal_changed(const std::string& a, const std::string& b) {
    for (auto& [name, state] : m_radios) {
        // The pair may come in either order, and each of the two radios may be watching the other.
        if (!state.watch || !((name == a && state.watch->peer == b) ||
                              (name == b && state.watch->peer == a)))
            continue;
        Watch& watch = *state.watch;
        int dbm = m_air.signal(watch.peer, name);
        // The level must pass the threshold by more than the hysteresis to change sides. With -70
        // and 5, "below" comes at -76 and "above" at -64; from -75 to -65 nothing is sent, so a
        // level wavering around the threshold stays quiet.
        if (watch.above && dbm < watch.threshold - watch.hysteresis) {
            watch.above = false;
            m_notify(name, "signal-change " + std::to_string(dbm) + " below");
        } else if (!watch.above && dbm > watch.threshold + watch.hysteresis) {
            watch.above = true;
            m_notify(name, "signal-change " + std::to_string(dbm) + " above");
        }
    }
}

void ScanFace::forget(const std::string& radio) {
    // Drops the scan, the entries and the watch together, without a line; frequency and alias are
    // not touched here.
    m_radios.erase(radio);
}

} // namespace air
