/*
 * Plays the station side of 802.11 authentication and association for simulated radios, and works
 * out from carried frames which radios are associated and whether their keys agree. auth and assoc
 * store a pending exchange with a deadline in m_stations and send the request through m_carry;
 * take turns the answers a station hears into listener lines, and expire ends exchanges whose time
 * ran out. Independently, observe holds each request in m_requests until a matching answer creates
 * an entry in m_associated. Keys reported through key are compared from both sides of an
 * association by keys and data_links. A Deauthentication must reach take before observe, because
 * observe erases the association by which take recognises the access point.
 */
#include "board/simair/assoc_face.h"

#include "board/simair/control_words.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace air {

namespace {

// Frame control (2), duration (2), three addresses (18) and sequence control (2). Offsets of fixed
// fields and elements below are counted from here.
constexpr size_t HEADER_LENGTH = 24;
// A bit of the second frame control byte: the body is encrypted.
constexpr uint8_t PROTECTED = 0x40;
constexpr int SHARED_KEY = 1;
constexpr uint8_t ELEMENT_CHALLENGE = 16;
constexpr uint16_t CAPABILITY_ESS = 0x0001;
constexpr uint16_t CAPABILITY_PRIVACY = 0x0010;
constexpr uint16_t LISTEN_INTERVAL = 10;
constexpr uint16_t HT_CAPABILITIES = 0x016e; // 20/40 MHz, SM power save off, short GI, RX STBC
// The key algorithm codes as they arrive in the ALG word of the key command, not the
// authentication algorithm numbers of the auth command.
constexpr int KEY_ALG_WEP = 1;
constexpr int KEY_ALG_TKIP = 2;
constexpr size_t TKIP_KEY_LENGTH = 32;

// Management frame subtypes.
enum Subtype : uint8_t {
    ASSOC_REQ = 0,
    ASSOC_RESP = 1,
    REASSOC_REQ = 2,
    REASSOC_RESP = 3,
    BEACON = 8,
    DISASSOC = 10,
    AUTH = 11,
    DEAUTH = 12,
};

// 802.11 fields are little-endian: 0x016e goes out as 6e 01. get16 is the inverse.
void put16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

unsigned get16(const uint8_t* bytes) {
    return unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
}

// A management frame's header: to addr1, from addr2, BSSID addr3.
std::vector<uint8_t> header(uint8_t subtype, const MacAddress& to, const MacAddress& from,
                            const MacAddress& bssid) {
    // The subtype fills the high nibble and the type bits stay 0 for management: AUTH, 11, gives
    // 0xb0. The three bytes after it are the flags and the duration.
    std::vector<uint8_t> frame = {uint8_t(subtype << 4), 0, 0, 0};
    // Reserved first: g++ 12 at -O3 takes an insert behind a short new vector for a copy past
    // its end (-Warray-bounds).
    frame.reserve(24);
    frame.insert(frame.end(), to.begin(), to.end());
    frame.insert(frame.end(), from.begin(), from.end());
    frame.insert(frame.end(), bssid.begin(), bssid.end());
    frame.insert(frame.end(), {0, 0});
    return frame;
}

// The subtype of a management frame long enough for its header, else -1.
int mgmt_subtype(const std::vector<uint8_t>& frame) {
    // Bits 2 and 3 hold the frame type, 0 for management, so data and control frames give -1. A
    // result of 0 or more also promises callers that the three addresses can be read.
    if (frame.size() < HEADER_LENGTH || (frame[0] & 0x0c) != 0) return -1;
    return frame[0] >> 4;
}

std::string hex_or_dash(const std::vector<uint8_t>& bytes, size_t from = 0) {
    // A start at or past the end counts as nothing, so a frame that stops right after its fixed
    // fields prints as "-".
    if (bytes.size() <= from) return "-";
    return hex_text(bytes.data() + from, bytes.size() - from);
}

// IES words: hex, or "-" for none.
bool parse_ies(const std::string& word, std::vector<uint8_t>* ies) {
    ies->clear();
    // An empty word is refused, so a caller has to say "-" when it means no elements.
    return word == "-" || (!word.empty() && parse_hex(word, ies));
}

void put_element(std::vector<uint8_t>& out, uint8_t id, const std::vector<uint8_t>& body) {
    out.push_back(id);
    // The length is a single byte, so a body must not exceed 255 bytes. The SSID is limited to 32
    // by assoc, and a challenge read by find_element had a one-byte length itself.
    out.push_back(uint8_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// The body of the first element of the id in the elements, or false.
bool find_element(const uint8_t* ies, size_t length, uint8_t id, std::vector<uint8_t>* body) {
    size_t at = 0;
    // Both the two-byte head and the body it announces must fit, so a truncated last element ends
    // the search instead of being read past the end. With length 5, the bytes 10 04 aa bb cc are
    // rejected because 0 + 2 + 4 is more than 5.
    while (at + 2 <= length && at + 2 + ies[at + 1] <= length) {
        if (ies[at] == id) {
            // An element of length 0 is still found and gives an empty body. When nothing is
            // found, the caller's body stays as it was.
            body->assign(ies + at + 2, ies + at + 2 + ies[at + 1]);
            return true;
        }
        at += 2 + ies[at + 1];
    }
    return false;
}

// The station's own elements of a (re)association request: the SSID, the band's rates and
// the HT capabilities.
std::vector<uint8_t> own_elements(const std::vector<uint8_t>& ssid, int freq) {
    std::vector<uint8_t> out;
    put_element(out, 0, ssid);
    // The frequency in MHz tells the bands apart: 2412 takes the first branch, 5180 the second.
    // Rates count in units of 500 kb/s, so 0x02 is 1 Mb/s and 0x6c is 54 Mb/s.
    if (freq < 4000) {
        put_element(out, 1, {0x02, 0x04, 0x0b, 0x16, 0x0c, 0x12, 0x18, 0x24});
        // The rates element holds at most eight entries, so the remaining four OFDM rates go into
        // the extended rates element.
        put_element(out, 50, {0x30, 0x48, 0x60, 0x6c});
    } else {
        put_element(out, 1, {0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c});
    }
    // The HT capabilities element has a fixed body of 26 bytes; whatever is not set below stays 0.
    std::vector<uint8_t> ht(26, 0);
    ht[0] = uint8_t(HT_CAPABILITIES);
    ht[1] = uint8_t(HT_CAPABILITIES >> 8);
    ht[2] = 0x17; // A-MPDU: 64 kB, 8 us spacing
    ht[3] = 0xff; // MCS 0-7
    put_element(out, 45, ht);
    return out;
}

// The CRC-32 that WEP uses as its integrity value, computed bit by bit with the low bit first. It
// starts from all ones and is inverted at the end.
uint32_t crc32(const uint8_t* bytes, size_t length) {
    uint32_t crc = 0xffffffff;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Encrypts or decrypts in place: the same key produces the same stream, and applying XOR twice
// restores the data. The key must not be empty, as its size is a divisor; the WEP callers always
// put three IV bytes in front.
void rc4(const std::vector<uint8_t>& key, uint8_t* data, size_t length) {
    uint8_t state[256];
    for (int i = 0; i < 256; ++i)
        state[i] = uint8_t(i);
    // Key scheduling: the key is repeated over the 256 steps to permute the state.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + key[size_t(i) % key.size()]) & 0xff;
        std::swap(state[i], state[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + state[i]) & 0xff;
        std::swap(state[i], state[j]);
        data[n] ^= state[(state[i] + state[j]) & 0xff];
    }
}

} // namespace

// The result is 8 bytes longer than the body: 3 of IV, 1 for the key index and 4 of encrypted ICV.
// An empty body therefore gives 8 bytes, the least that wep_decrypt accepts.
std::vector<uint8_t> wep_encrypt(const std::vector<uint8_t>& body, const uint8_t iv[3],
                                 int key_idx, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> plain = body;
    // The ICV covers the plain body and is appended low byte first before encryption, so it is
    // encrypted along with the body.
    uint32_t icv = crc32(body.data(), body.size());
    for (int i = 0; i < 4; ++i)
        plain.push_back(uint8_t(icv >> (8 * i)));
    // The per-frame RC4 key is the IV followed by the shared key. The IV travels in clear, so the
    // receiver can build the same seed.
    std::vector<uint8_t> seed(iv, iv + 3);
    seed.insert(seed.end(), key.begin(), key.end());
    rc4(seed, plain.data(), plain.size());
    std::vector<uint8_t> out(iv, iv + 3);
    // The key index sits in the top two bits: index 2 gives 0x80.
    out.push_back(uint8_t((key_idx & 3) << 6));
    out.insert(out.end(), plain.begin(), plain.end());
    return out;
}

bool wep_decrypt(const std::vector<uint8_t>& encrypted, const std::vector<uint8_t>& key,
                 std::vector<uint8_t>* body) {
    // Four bytes of IV and key index plus four of ICV are the minimum, which keeps the subtraction
    // of 4 below from wrapping.
    if (encrypted.size() < 8 || key.empty()) return false;
    // Only the IV is read from the four leading bytes; the key index is ignored, so the caller has
    // to choose the key.
    std::vector<uint8_t> seed(encrypted.begin(), encrypted.begin() + 3);
    seed.insert(seed.end(), key.begin(), key.end());
    std::vector<uint8_t> plain(encrypted.begin() + 4, encrypted.end());
    rc4(seed, plain.data(), plain.size());
    size_t length = plain.size() - 4;
    uint32_t icv = 0;
    for (int i = 0; i < 4; ++i)
        icv |= uint32_t(plain[length + size_t(i)]) << (8 * i);
    // A wrong key or altered data shows up here, and the caller's body is then left untouched.
    if (icv != crc32(plain.data(), length)) return false;
    body->assign(plain.begin(), plain.begin() + long(length));
    return true;
}

// Anything but a pair of 32-byte TKIP keys must be equal byte for byte. For TKIP, the first 16
// bytes must be equal, while bytes 16-23 of one side must equal bytes 24-31 of the other, since
// what one side sends with, the other receives with.
bool keys_match(int alg, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (alg != KEY_ALG_TKIP || a.size() != TKIP_KEY_LENGTH || b.size() != TKIP_KEY_LENGTH)
        return a == b;
    std::vector<uint8_t> swapped(b.begin(), b.begin() + 16);
    swapped.insert(swapped.end(), b.begin() + 24, b.end());
    swapped.insert(swapped.end(), b.begin() + 16, b.begin() + 24);
    return a == swapped;
}

// Reads w[1] to w[5] without checking the count, so the caller must pass at least six words. The
// key index and key are read only when there are exactly eight. Nothing is stored until every word
// has parsed and the radio is tuned.
std::string AssocFace::auth(const Words& w, int64_t now_ms) {
    MacAddress own, bssid;
    int freq = 0, alg = 0, key_idx = 0;
    std::vector<uint8_t> ies, key;
    if (!m_air.mac_of(w[1], &own) || !parse_mac(w[2], &bssid) || !parse_int(w[3], &freq) ||
        !parse_int(w[4], &alg) || alg < 0 || alg > 0xffff || !parse_ies(w[5], &ies))
        return FAIL;
    if (w.size() == 8 && (!parse_int(w[6], &key_idx) || key_idx < 0 || key_idx > 3 ||
                          !parse_hex(w[7], &key) || key.empty()))
        return FAIL;
    if (!m_air.set_freq(w[1], freq)) return FAIL;
    // A new join: the station waits for no answer to an earlier request.
    m_requests.erase(w[1]);
    Station& station = m_stations[w[1]];
    // Replaces any exchange still pending, which then ends without a line to the listener. It is
    // stored before the frame is carried, so an answer arriving during m_carry already finds it.
    station = Station{Pending::Auth, bssid, freq, alg, key_idx, key, {}, now_ms + SME_TIMEOUT_MS};
    std::vector<uint8_t> frame = header(AUTH, bssid, own, bssid);
    // The fixed fields of an Authentication frame: algorithm, transaction number 1 for the opening
    // frame, and status 0.
    put16(frame, unsigned(alg));
    put16(frame, 1);
    put16(frame, 0);
    frame.insert(frame.end(), ies.begin(), ies.end());
    m_carry(w[1], frame);
    return OK;
}

// Needs w[1] to w[5]; a seventh word, the previous access point, turns the request into a
// Reassociation Request. The request is not entered in m_requests here: that happens in observe
// once the frame has been carried.
std::string AssocFace::assoc(const Words& w, int64_t now_ms) {
    MacAddress own, bssid, previous;
    int freq = 0;
    std::vector<uint8_t> ssid, ies;
    if (!m_air.mac_of(w[1], &own) || !parse_mac(w[2], &bssid) || !parse_int(w[3], &freq) ||
        !parse_hex(w[4], &ssid) || ssid.size() > 32 || !parse_ies(w[5], &ies))
        return FAIL;
    bool reassoc = w.size() == 7;
    if (reassoc && !parse_mac(w[6], &previous)) return FAIL;
    if (!m_air.set_freq(w[1], freq)) return FAIL;
    std::vector<uint8_t> elements = own_elements(ssid, freq);
    elements.insert(elements.end(), ies.begin(), ies.end());
    Station& station = m_stations[w[1]];
    // The elements are kept because the success line has to repeat them as sent. The algorithm and
    // key of an earlier auth are cleared, as they have no use in this step.
    station = Station{Pending::Assoc, bssid, freq, 0, 0, {}, elements, now_ms + SME_TIMEOUT_MS};
    std::vector<uint8_t> frame = header(reassoc ? REASSOC_REQ : ASSOC_REQ, bssid, own, bssid);
    put16(frame, CAPABILITY_ESS);
    put16(frame, LISTEN_INTERVAL);
    // A Reassociation Request carries the current access point's address between the fixed fields
    // and the elements.
    if (reassoc) frame.insert(frame.end(), previous.begin(), previous.end());
    frame.insert(frame.end(), elements.begin(), elements.end());
    m_carry(w[1], frame);
    return OK;
}

std::string AssocFace::deauth(const Words& w) {
    return send_deauth_or_disassoc(w, DEAUTH);
}

std::string AssocFace::disassoc(const Words& w) {
    return send_deauth_or_disassoc(w, DISASSOC);
}

// Shared by both commands, as the frames differ only in subtype. It needs w[1] to w[3].
std::string AssocFace::send_deauth_or_disassoc(const Words& w, uint8_t subtype) {
    MacAddress own, peer;
    int reason = 0;
    if (!m_air.mac_of(w[1], &own) || !parse_mac(w[2], &peer) || !parse_int(w[3], &reason) ||
        reason < 0 || reason > 0xffff)
        return FAIL;
    // A station names its access point as BSSID; an access point itself.
    auto station = m_stations.find(w[1]);
    const MacAddress& bssid = station != m_stations.end() ? peer : own;
    // Leaving the access point that was asked also gives up the exchange, so no timeout line
    // follows. An exchange with another peer goes on.
    if (station != m_stations.end() && station->second.peer == peer)
        station->second.pending = Pending::None;
    std::vector<uint8_t> frame = header(subtype, peer, own, bssid);
    put16(frame, unsigned(reason));
    m_carry(w[1], frame);
    // Ends the association even if no radio heard the frame, whereas observe ends it only for a
    // unicast frame that was delivered. It comes after m_carry, so a receiver handled during that
    // call can still be matched to its association.
    end_association(own, peer);
    changed();
    return OK;
}

std::string AssocFace::peer(const Words& w) const {
    if (!m_air.has_radio(w[1])) return FAIL;
    // Being a station comes first: a radio that is associated itself reports its access point,
    // even if it has stations of its own.
    auto associated = m_associated.find(w[1]);
    if (associated != m_associated.end()) return mac_text(associated->second.ap);
    std::string stations;
    for (const auto& [radio, association] : stations_of(w[1])) {
        if (!stations.empty()) stations += ' '; // apart: g++ 12 -O3 warns falsely on " " + text
        stations += mac_text(association->station);
    }
    return stations.empty() ? "none" : stations;
}

std::string AssocFace::key(const Words& w) {
    MacAddress peer;
    int idx = 0, alg = 0;
    std::vector<uint8_t> bytes;
    if (!m_air.has_radio(w[1]) || !parse_mac(w[2], &peer) || !parse_int(w[3], &idx) ||
        idx < 0 || idx > 15 || !parse_int(w[4], &alg) ||
        (w.size() == 6 && !parse_hex(w[5], &bytes)))
        return FAIL;
    Keys& keys = m_keys[w[1]];
    // Missing key bytes and algorithm 0 both mean deletion.
    bool remove = bytes.empty() || alg == 0;
    if (peer == BROADCAST) {
        if (remove) {
            keys.group.erase(idx);
        } else {
            keys.group[idx] = Key{alg, bytes};
            // group_state compares at this index, so the most recently set group key is the one
            // that counts after a rekey. Deleting a key does not move it.
            keys.last_group = idx;
        }
    } else if (remove) {
        keys.pairwise.erase(peer);
    } else {
        // Pairwise keys are held one per peer, whatever index was given, so a new one replaces the
        // old.
        keys.pairwise[peer] = Key{alg, bytes};
    }
    changed();
    return OK;
}

std::string AssocFace::keys(const Words& w) const {
    if (!m_air.has_radio(w[1])) return FAIL;
    auto associated = m_associated.find(w[1]);
    if (associated != m_associated.end()) {
        const Association& link = associated->second;
        // The pairwise state is seen from this radio, under the addresses recorded when the
        // association began.
        return "pairwise " + pairwise_state(w[1], link.station, link.ap_radio, link.ap) +
               " group " + group_state(w[1], w[1], link.ap_radio);
    }
    // An access point: against its first station.
    const StationLinks stations = stations_of(w[1]);
    if (stations.empty()) return "pairwise none group none";
    // stations_of sorts by address, so the "first" station does not depend on radio names.
    const auto& [station_radio, link] = stations.front();
    return "pairwise " + pairwise_state(w[1], link->ap, station_radio, link->station) +
           " group " + group_state(w[1], station_radio, w[1]);
}

// "none" means that this radio holds no key for its peer; if it holds one and the peer has none,
// the answer is "mismatch". The two sides can thus report different states while a handshake is
// half done.
std::string AssocFace::pairwise_state(const std::string& radio, const MacAddress& own,
                                      const std::string& peer_radio,
                                      const MacAddress& peer) const {
    auto keys = m_keys.find(radio);
    if (keys == m_keys.end()) return "none";
    auto mine = keys->second.pairwise.find(peer);
    if (mine == keys->second.pairwise.end()) return "none";
    auto other = m_keys.find(peer_radio);
    if (other == m_keys.end()) return "mismatch";
    auto theirs = other->second.pairwise.find(own);
    if (theirs == other->second.pairwise.end() || theirs->second.alg != mine->second.alg ||
        !keys_match(mine->second.alg, mine->second.bytes, theirs->second.bytes))
        return "mismatch";
    return "match";
}

std::string AssocFace::group_state(const std::string& asking, const std::string& station_radio,
                                   const std::string& ap_radio) const {
    // The asking radio matters only for "none"; from there on the result is the same for both
    // sides.
    auto keys = m_keys.find(asking);
    if (keys == m_keys.end() || keys->second.group.empty()) return "none";
    // Both sides are compared at the index the access point set last.
    auto ap_keys = m_keys.find(ap_radio);
    auto station_keys = m_keys.find(station_radio);
    if (ap_keys == m_keys.end() || ap_keys->second.last_group < 0 || station_keys == m_keys.end())
        return "mismatch";
    // For example, if the access point set index 1 and then index 2, only index 2 is compared, and
    // a station that still has just index 1 gives "mismatch".
    const int idx = ap_keys->second.last_group;
    auto a = station_keys->second.group.find(idx);
    auto b = ap_keys->second.group.find(idx);
    if (a == station_keys->second.group.end() || b == ap_keys->second.group.end() ||
        a->second.alg != b->second.alg || !keys_match(a->second.alg, a->second.bytes, b->second.bytes))
        return "mismatch";
    return "match";
}

void AssocFace::observe(const std::string& sender, const std::vector<uint8_t>& frame,
                        const std::vector<Reception>& receptions) {
    int subtype = mgmt_subtype(frame);
    if (subtype < 0) return;
    // The destination starts at byte 4, the source at 10 and the BSSID at 16. mgmt_subtype has
    // already made sure that all 24 header bytes are there.
    MacAddress to = address_at(frame, 4), from = address_at(frame, 10);
    bool delivered = false;
    for (const Reception& reception : receptions) {
        MacAddress mac;
        if (m_air.mac_of(reception.radio, &mac) && mac == to) delivered = true;
    }
    // Whether the sender speaks under its own address: requests and answers count only then.
    MacAddress own;
    const bool own_name = m_air.mac_of(sender, &own) && own == from;
    switch (subtype) {
    case BEACON:
        // A Beacon has 12 bytes of fixed fields before its elements: timestamp (8), interval (2)
        // and capabilities (2). The newest Beacon replaces the stored one, and take_assoc_response
        // reports it.
        if (frame.size() >= HEADER_LENGTH + 12)
            m_beacons[address_at(frame, 16)].assign(frame.begin() + HEADER_LENGTH + 12,
                                                     frame.end());
        break;
    case ASSOC_REQ:
    case REASSOC_REQ:
        // The low bit of the first address byte marks a group address. No single access point
        // could answer such a request, so it is not recorded.
        if (own_name && !(to[0] & 0x01)) ask(sender, to, receptions);
        break;
    case ASSOC_RESP:
    case REASSOC_RESP:
        if (own_name && frame.size() >= HEADER_LENGTH + 6) answer(sender, frame, receptions);
        break;
    case DEAUTH:
    case DISASSOC:
        // A station that leaves waits for no answer from that access point any more.
        if (auto request = m_requests.find(sender);
            own_name && request != m_requests.end() && request->second.ap == to)
            m_requests.erase(request);
        // A group-addressed frame ends every association with the access point named as its
        // source, without asking who heard it. A unicast one counts only if a radio with the
        // destination address received it.
        if (to[0] & 0x01) {
            end_bss(from);
        } else if (delivered) {
            end_association(to, from);
            changed();
        }
        break;
    default:
        break;
    }
}

// Records which radios of the asked address heard the request, since another radio sharing that
// address must not be able to answer it. The request is stored even if none did, replacing an
// older one that can then no longer be answered.
void AssocFace::ask(const std::string& station, const MacAddress& ap,
                    const std::vector<Reception>& receptions) {
    Request request{ap, {}};
    for (const Reception& reception : receptions) {
        MacAddress mac;
        if (m_air.mac_of(reception.radio, &mac) && mac == ap) request.heard_by.insert(reception.radio);
    }
    m_requests[station] = std::move(request);
}

void AssocFace::answer(const std::string& ap_radio, const std::vector<uint8_t>& frame,
                       const std::vector<Reception>& receptions) {
    const MacAddress to = address_at(frame, 4), ap = address_at(frame, 10);
    for (const Reception& reception : receptions) {
        auto request = m_requests.find(reception.radio);
        MacAddress mac;
        // The receiver must have a request waiting for this address, the answering radio must have
        // heard that request, and the answer must be addressed to the receiver's own address.
        if (request == m_requests.end() || request->second.ap != ap ||
            !request->second.heard_by.count(ap_radio) || !m_air.mac_of(reception.radio, &mac) ||
            mac != to)
            continue;
        // The station takes the first answer of its peer.
        m_requests.erase(request);
        // The body starts with capabilities, then status, then association ID. A refusal uses up
        // the request too, so a later success needs a new request.
        if (get16(frame.data() + HEADER_LENGTH + 2) == 0)
            begin_association(reception.radio, ap_radio,
                              get16(frame.data() + HEADER_LENGTH) & CAPABILITY_PRIVACY);
        return;
    }
}

// Removing the radio from heard_by means that an access point which was switched off or restarted
// cannot answer a request it heard before.
void AssocFace::drop_requests(const std::string& radio) {
    m_requests.erase(radio);
    for (auto& [station, request] : m_requests)
        request.heard_by.erase(radio);
}

void AssocFace::end_association(const MacAddress& a, const MacAddress& b) {
    std::erase_if(m_associated, [&a, &b](const auto& each) {
        const Association& link = each.second;
        return (link.station == a && link.ap == b) || (link.station == b && link.ap == a);
    });
}

// The pointers lead into m_associated and hold only until that entry is erased, so use the result
// before changing associations.
AssocFace::StationLinks AssocFace::stations_of(const std::string& ap_radio) const {
    StationLinks stations;
    for (const auto& [radio, association] : m_associated)
        if (association.ap_radio == ap_radio) stations.emplace_back(radio, &association);
    std::sort(stations.begin(), stations.end(), [](const auto& a, const auto& b) {
        return a.second->station < b.second->station;
    });
    return stations;
}

// Reached only from answer, after observe and answer have looked up both addresses successfully,
// so the two lookups here need no check.
void AssocFace::begin_association(const std::string& station_radio, const std::string& ap_radio,
                                  bool privacy) {
    MacAddress station{}, ap{};
    m_air.mac_of(station_radio, &station);
    m_air.mac_of(ap_radio, &ap);
    // The keys of an earlier association of the two are gone: the handshake gives new ones.
    if (auto keys = m_keys.find(station_radio); keys != m_keys.end())
        keys->second.pairwise.erase(ap);
    if (auto keys = m_keys.find(ap_radio); keys != m_keys.end()) keys->second.pairwise.erase(station);
    // The access point holds one association an address: another radio's of it ends.
    std::erase_if(m_associated, [&](const auto& each) {
        return each.first != station_radio && each.second.ap_radio == ap_radio &&
               each.second.station == station;
    });
    // The map is keyed by the station's radio, so this also ends the station's association with
    // any earlier access point.
    m_associated[station_radio] = Association{ap_radio, station, ap, privacy};
    changed();
}

void AssocFace::drop_station(const MacAddress& ap, const MacAddress& station) {
    end_association(station, ap);
    changed();
}

void AssocFace::end_bss(const MacAddress& ap) {
    std::erase_if(m_associated, [&ap](const auto& each) { return each.second.ap == ap; });
    changed();
}

// Unlike forget, this keeps the radio's keys and its pending exchange, so a timeout can still be
// reported after it.
std::string AssocFace::off(const Words& w) {
    if (!m_air.has_radio(w[1])) return FAIL;
    drop_requests(w[1]);
    std::erase_if(m_associated, [&w](const auto& each) {
        return each.first == w[1] || each.second.ap_radio == w[1];
    });
    changed();
    return OK;
}

// Decides whether all data may cross. Without privacy it always may; otherwise the pairwise keys
// must match, and only if the station has none can a matching WEP group key take their place.
bool AssocFace::keyed(const std::string& station_radio, const Association& association) const {
    if (!association.privacy) return true;
    const std::string pairwise =
        pairwise_state(station_radio, association.station, association.ap_radio, association.ap);
    if (pairwise == "match") return true;
    if (pairwise != "none" ||
        group_state(station_radio, station_radio, association.ap_radio) != "match")
        return false;
    // Without pairwise keys only WEP's shared key protects the data.
    auto ap_keys = m_keys.find(association.ap_radio);
    // The lookups cannot fail: group_state returned "match", which requires a key of the access
    // point at last_group.
    return ap_keys->second.group.at(ap_keys->second.last_group).alg == KEY_ALG_WEP;
}

std::vector<AssocFace::DataLink> AssocFace::data_links(const std::string& radio) const {
    std::vector<DataLink> links;
    auto link = [this](const std::string& station_radio, const Association& association) {
        return keyed(station_radio, association) ? Link::Keyed : Link::Associated;
    };
    // The radio's own association, if there is one, comes first, followed by its stations in
    // address order.
    if (auto own = m_associated.find(radio); own != m_associated.end())
        links.push_back(DataLink{own->second.station, true, link(radio, own->second)});
    for (const auto& [station_radio, association] : stations_of(radio))
        links.push_back(DataLink{association->station, false, link(station_radio, *association)});
    return links;
}

// For a station of the face, true also covers frames that are swallowed without a line, such as an
// Authentication from a stranger. Radios that never sent auth or assoc, and other subtypes such as
// Beacons, give false.
bool AssocFace::take(const std::string& radio, const std::vector<uint8_t>& frame,
                     int64_t now_ms) {
    auto found = m_stations.find(radio);
    int subtype = mgmt_subtype(frame);
    if (found == m_stations.end() || subtype < 0) return false;
    Station& station = found->second;
    MacAddress from = address_at(frame, 10);
    bool pending_peer = station.pending != Pending::None && from == station.peer;
    switch (subtype) {
    case AUTH:
        return station.pending != Pending::Auth || from != station.peer ||
               take_auth(radio, station, frame, now_ms);
    case ASSOC_RESP:
    case REASSOC_RESP:
        return station.pending != Pending::Assoc || from != station.peer ||
               take_assoc_response(radio, station, frame);
    case DEAUTH:
    case DISASSOC: {
        auto associated = m_associated.find(radio);
        bool from_ap = associated != m_associated.end() && associated->second.ap == from;
        // The reason code is read below, so the frame needs two bytes after the header. A shorter
        // frame is still taken, but changes nothing and is not reported.
        if ((from_ap || pending_peer) && frame.size() >= HEADER_LENGTH + 2) {
            if (pending_peer) {
                station.pending = Pending::None;
                m_requests.erase(radio);
            }
            m_notify(radio, std::string(subtype == DEAUTH ? "deauth " : "disassoc ") +
                                mac_text(from) + " " +
                                std::to_string(get16(frame.data() + HEADER_LENGTH)));
        }
        return true;
    }
    default:
        return false;
    }
}

bool AssocFace::take_auth(const std::string& radio, Station& station,
                          const std::vector<uint8_t>& frame, int64_t now_ms) {
    if (frame.size() < HEADER_LENGTH + 6 || (frame[1] & PROTECTED)) return true;
    const uint8_t* body = frame.data() + HEADER_LENGTH;
    unsigned transaction = get16(body + 2), status = get16(body + 4);
    // In shared key authentication, transaction 2 with status 0 carries the challenge and is not
    // yet the result. Without a key or a challenge element nothing is sent, and the exchange stays
    // pending until expire reports the timeout.
    if (station.alg == SHARED_KEY && transaction == 2 && status == 0) {
        std::vector<uint8_t> challenge;
        if (!station.key.empty() &&
            find_element(body + 6, frame.size() - HEADER_LENGTH - 6, ELEMENT_CHALLENGE,
                         &challenge))
            answer_challenge(radio, station, challenge, now_ms);
        return true;
    }
    // Any other answer is final, refusals included. Clearing pending first makes take drop
    // repeated answers without a second line.
    station.pending = Pending::None;
    m_notify(radio, "auth " + mac_text(station.peer) + " " + std::to_string(status) + " " +
                        hex_or_dash(frame, HEADER_LENGTH + 6));
    return true;
}

void AssocFace::answer_challenge(const std::string& radio, Station& station,
                                 const std::vector<uint8_t>& challenge, int64_t now_ms) {
    MacAddress own;
    m_air.mac_of(radio, &own);
    std::vector<uint8_t> body;
    put16(body, SHARED_KEY);
    // Transaction 3 returns the challenge; the access point's verdict then comes back as another
    // Authentication frame and ends in take_auth.
    put16(body, 3);
    put16(body, 0);
    put_element(body, ELEMENT_CHALLENGE, challenge);
    static std::mt19937 random_iv(std::random_device{}());
    uint8_t iv[3];
    for (uint8_t& byte : iv)
        byte = uint8_t(random_iv());
    std::vector<uint8_t> frame = header(AUTH, station.peer, own, station.peer);
    // Only the body is encrypted; the header stays readable and this flag announces the
    // encryption.
    frame[1] |= PROTECTED;
    std::vector<uint8_t> encrypted = wep_encrypt(body, iv, station.key_idx, station.key);
    frame.insert(frame.end(), encrypted.begin(), encrypted.end());
    // The answer to the challenge gets a full timeout of its own. With SME_TIMEOUT_MS at 200, a
    // challenge taken at 150 moves the deadline to 350.
    station.deadline = now_ms + SME_TIMEOUT_MS;
    m_carry(radio, frame);
}

// Only reports the result to the listener. The association itself is begun by observe, which
// handles the same frame on its own.
bool AssocFace::take_assoc_response(const std::string& radio, Station& station,
                                    const std::vector<uint8_t>& frame) {
    if (frame.size() < HEADER_LENGTH + 6) return true;
    unsigned status = get16(frame.data() + HEADER_LENGTH + 2);
    station.pending = Pending::None;
    std::string response = hex_or_dash(frame, HEADER_LENGTH + 6);
    if (status != 0) {
        m_notify(radio, "assoc-reject " + mac_text(station.peer) + " " + std::to_string(status) +
                            " " + response);
        return true;
    }
    // Without a Beacon from this access point the last field is "-", which keeps the number of
    // fields in the line constant.
    auto beacon = m_beacons.find(station.peer);
    m_notify(radio, "assoc " + mac_text(station.peer) + " " + std::to_string(station.freq) + " " +
                        hex_or_dash(station.request_ies) + " " + response + " " +
                        (beacon == m_beacons.end() ? "-" : hex_or_dash(beacon->second)));
    return true;
}

int64_t AssocFace::next_deadline() const {
    int64_t next = -1;
    // Finished exchanges stay in m_stations with their old deadline, so only pending ones may
    // count.
    for (const auto& [radio, station] : m_stations)
        if (station.pending != Pending::None && (next < 0 || station.deadline < next))
            next = station.deadline;
    return next;
}

void AssocFace::expire(int64_t now_ms) {
    for (auto& [radio, station] : m_stations) {
        // A deadline equal to now_ms is due. next_deadline can therefore be passed straight to
        // expire.
        if (station.pending == Pending::None || station.deadline > now_ms) continue;
        const char* what = station.pending == Pending::Auth ? "auth-timeout " : "assoc-timeout ";
        // Given up: a late answer associates nobody.
        if (station.pending == Pending::Assoc) m_requests.erase(radio);
        // Cleared before the listener is told, so each exchange times out at most once. m_notify
        // runs inside the loop over m_stations and must not lead to forget, which erases from that
        // map.
        station.pending = Pending::None;
        m_notify(radio, what + mac_text(station.peer));
    }
}

// Drops the radio in both roles: its own association and those of its stations end, and peers that
// still hold keys for it will see "mismatch".
void AssocFace::forget(const std::string& radio) {
    m_stations.erase(radio);
    m_keys.erase(radio);
    drop_requests(radio);
    std::erase_if(m_associated, [&radio](const auto& each) {
        return each.first == radio || each.second.ap_radio == radio;
    });
    changed();
}

// When the radio has no association, *bssid is left unchanged.
bool AssocFace::associated_bssid(const std::string& radio, MacAddress* bssid) const {
    auto associated = m_associated.find(radio);
    if (associated == m_associated.end()) return false;
    *bssid = associated->second.ap;
    return true;
}

} // namespace air
