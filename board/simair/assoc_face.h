// simair's association face: the air plays the kernel of a station whose supplicant does its
// own station management, and follows who is associated with whom and which keys each side
// holds.
//
// Commands (one per datagram, as air_control.h's):
//   auth NAME BSSID FREQ ALG IES|- [KEYIDX KEYHEX]
//       tunes the radio to FREQ and sends an Authentication frame of the algorithm number ALG
//       (0 open, 1 shared key, 128 LEAP) with the elements IES. For shared key the challenge
//       is answered with WEP under key KEYIDX (KEYHEX). The radio's listener gets
//       "auth BSSID STATUS IES" (IES of the last answer, "-" for none), or
//       "auth-timeout BSSID" after 200 ms without an answer.
//   assoc NAME BSSID FREQ SSIDHEX IES|- [PREVBSSID]
//       sends an Association Request (with PREVBSSID a Reassociation Request): the SSID, the
//       band's rates and the radio's HT capabilities, then IES. The listener gets
//       "assoc BSSID FREQ REQIES RESPIES BEACONIES", "assoc-reject BSSID STATUS RESPIES" or
//       "assoc-timeout BSSID" (elements in hex, "-" for none; the Beacon's as the air last
//       carried them from BSSID).
//   deauth NAME PEER REASON, disassoc NAME PEER REASON
//       send that frame and end the association of the two.
//   peer NAME      the address of the radio NAME is associated with (for an access point
//                  its stations' addresses), or "none"
//   key NAME PEER IDX ALG [HEX]
//                  the key the radio's driver was given (PEER ff:ff:ff:ff:ff:ff for a group
//                  key, ALG the driver's key algorithm code, no HEX deletes it)
//   keys NAME      "pairwise S group S", S "match", "mismatch" or "none": the radio's keys
//                  against those its peer reported for it (TKIP's two Michael keys swapped,
//                  as each side's driver gets them)
//   off NAME       the radio was switched off: the associations it is part of end, without
//                  a frame (it takes part again once it sends)
// A radio that sent auth or assoc is a station of the face: Authentication, Association
// Response, Deauthentication and Disassociation frames from its access point (pending or
// associated) reach its listener only as the lines above; the same frames from others are
// dropped, as a kernel drops them. Every radio else hears them as "rx" lines.
// Associations are followed from the frames the air carries, and belong to radios, not to
// addresses: a station radio's (Re)Association Request under its own address waits for its
// answer, and an association of the two radios begins when a radio of the address asked that
// heard the request answers it under that address with status 0 and the station hears the
// answer. An answer nobody waits for (never asked, answered already, given up after the face's
// timeout, or left with a new auth, a Deauthentication or a Disassociation) or from any other
// radio begins none, and a radio that only shares an address has no part in the association
// or its keys. An access point holds one association an address: a new one of another radio
// of that address ends the old. The Deauthentication and Disassociation frames the air carries
// end the associations between their two addresses, whoever sends them; a new association
// starts without the pairwise keys of an earlier one of the two radios, and is protected when
// the response's capabilities say Privacy.
#pragma once

#include "board/simair/air.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace air {

constexpr int SME_TIMEOUT_MS = 200;

class AssocFace {
public:
    using Words = std::vector<std::string>;
    // Sends a line to a radio's listener (nothing without one).
    using Notify = std::function<void(const std::string& radio, const std::string& line)>;
    // Carries a frame sent by a radio, as "tx" does.
    using Carry = std::function<void(const std::string& radio, const std::vector<uint8_t>& frame)>;

    AssocFace(Air& air, Notify notify, Carry carry)
        : m_air(air), m_notify(std::move(notify)), m_carry(std::move(carry)) {}

    // The commands; each answers "OK", "FAIL" or its text. now_ms is the air's clock.
    std::string auth(const Words& words, int64_t now_ms);
    std::string assoc(const Words& words, int64_t now_ms);
    std::string deauth(const Words& words);
    std::string disassoc(const Words& words);
    std::string peer(const Words& words) const;
    std::string key(const Words& words);
    std::string keys(const Words& words) const;
    std::string off(const Words& words);

    // How far an association has come for the data it carries: Associated (EAPOL crosses)
    // or Keyed (every frame crosses: an open network, or both sides hold the same pairwise
    // key; on WEP, without pairwise keys, the same WEP group key).
    enum class Link { Associated, Keyed };
    struct DataLink {
        MacAddress station; // the radio itself, or one of its stations
        bool own;           // the radio is that station (its access point is the peer)
        Link link;
    };
    // The associations the radio is part of: as a station, and as the access point of each
    // of its stations.
    std::vector<DataLink> data_links(const std::string& radio) const;

    // Called after every change of the associations or keys.
    void on_change(std::function<void()> changed) { m_changed = std::move(changed); }

    // The access point's side ends associations without a frame (its kernel dropped the
    // station, or the BSS stopped).
    void drop_station(const MacAddress& ap, const MacAddress& station);
    void end_bss(const MacAddress& ap);

    // A frame the air carried from the sender to the radios that heard it: follows
    // associations and Beacons.
    void observe(const std::string& sender, const std::vector<uint8_t>& frame,
                 const std::vector<Reception>& receptions);

    // A frame the radio heard: true when the face took it (the radio gets no "rx" line).
    // Answers it needs (the shared-key challenge) go out through the carry callback.
    bool take(const std::string& radio, const std::vector<uint8_t>& frame, int64_t now_ms);

    // The earliest timeout due (ms of the air's clock), or -1 when none waits; expire runs
    // those due at now_ms.
    int64_t next_deadline() const;
    void expire(int64_t now_ms);

    // The radio starts again: it forgets its exchange, association and keys.
    void forget(const std::string& radio);

    // The access point the radio is associated with: false when it is with none.
    bool associated_bssid(const std::string& radio, MacAddress* bssid) const;

private:
    enum class Pending { None, Auth, Assoc };
    struct Station {
        Pending pending = Pending::None;
        MacAddress peer{};
        int freq = 0;
        int alg = 0;
        int key_idx = 0;
        std::vector<uint8_t> key;
        std::vector<uint8_t> request_ies; // of the pending (re)association
        int64_t deadline = 0;
    };
    struct Key {
        int alg = 0;
        std::vector<uint8_t> bytes;
    };
    struct Keys {
        std::map<MacAddress, Key> pairwise; // by peer
        std::map<int, Key> group;           // by index
        int last_group = -1;                // the index last set
    };
    struct Association {
        std::string ap_radio;
        MacAddress station;   // the two radios' addresses when it began
        MacAddress ap;
        bool privacy = false; // the Association Response's capabilities
    };
    // A station radio's (Re)Association Request waiting for its answer: the address it asked
    // and the radios of that address that heard it.
    struct Request {
        MacAddress ap;
        std::set<std::string> heard_by;
    };
    using StationLinks = std::vector<std::pair<std::string, const Association*>>;

    std::string send_deauth_or_disassoc(const Words& words, uint8_t subtype);
    // A station radio's request, heard by the receptions; an access point radio's answer.
    void ask(const std::string& station, const MacAddress& ap,
             const std::vector<Reception>& receptions);
    void answer(const std::string& ap_radio, const std::vector<uint8_t>& frame,
                const std::vector<Reception>& receptions);
    // The radio's request goes, and it no longer counts as having heard others'.
    void drop_requests(const std::string& radio);
    // The associations between the two addresses end (either the station).
    void end_association(const MacAddress& a, const MacAddress& b);
    // The associations of the access point radio, by its stations' radios, in address order.
    StationLinks stations_of(const std::string& ap_radio) const;
    void answer_challenge(const std::string& radio, Station& station,
                          const std::vector<uint8_t>& challenge, int64_t now_ms);
    bool take_auth(const std::string& radio, Station& station, const std::vector<uint8_t>& frame,
                   int64_t now_ms);
    bool take_assoc_response(const std::string& radio, Station& station,
                             const std::vector<uint8_t>& frame);
    // The radio's pairwise key for its peer against the peer radio's for it.
    std::string pairwise_state(const std::string& radio, const MacAddress& own,
                               const std::string& peer_radio, const MacAddress& peer) const;
    // As the asking radio (one of the two) sees the group keys of a station and its access
    // point.
    std::string group_state(const std::string& asking, const std::string& station_radio,
                            const std::string& ap_radio) const;
    bool keyed(const std::string& station_radio, const Association& association) const;
    void begin_association(const std::string& station_radio, const std::string& ap_radio,
                           bool privacy);
    void changed() const {
        if (m_changed) m_changed();
    }

    Air& m_air;
    Notify m_notify;
    Carry m_carry;
    std::map<std::string, Station> m_stations;           // radios that sent auth or assoc
    std::map<std::string, Association> m_associated;     // by the station's radio
    std::map<std::string, Request> m_requests;           // by the station's radio
    std::map<MacAddress, std::vector<uint8_t>> m_beacons; // Beacon elements by BSSID
    std::map<std::string, Keys> m_keys;                  // by radio
    std::function<void()> m_changed;
};

// Two keys of one algorithm, as the station's and the access point's drivers hold them.
bool keys_match(int alg, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// WEP: the frame body after the 24-byte header, encrypted under the key with the IV, with
// the IV and key index before it and the ICV after it. And back: the plain body, or false
// when the ICV does not match.
std::vector<uint8_t> wep_encrypt(const std::vector<uint8_t>& body, const uint8_t iv[3],
                                 int key_idx, const std::vector<uint8_t>& key);
bool wep_decrypt(const std::vector<uint8_t>& encrypted, const std::vector<uint8_t>& key,
                 std::vector<uint8_t>* body);

} // namespace air
