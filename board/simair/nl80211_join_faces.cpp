// The association face of simair's nl80211 kernel: AUTHENTICATE and ASSOCIATE send the air's
// `auth` and `assoc` (assoc_face.h) for a station that manages itself, and its answers come
// back as AUTHENTICATE and ASSOCIATE events with the frame (or TIMED_OUT); CONNECT runs both
// steps in the kernel and reports one CONNECT event; DEAUTHENTICATE, DISASSOCIATE and
// DISCONNECT send the frame and report it; a Deauthentication or Disassociation from the
// access point gives its event and DISCONNECT (by the AP). The ASSOCIATE event of a WMM
// association carries STA_WME, as the kernel's does.
#include "board/simair/control_words.h"
#include "board/simair/nl80211_station_internal.h"

#include <algorithm>
#include <cerrno>
#include <linux/nl80211.h>

namespace air {

namespace {

using Join = StationState::Join;

// Goes into a CONNECT event when the join failed without a status of the access point's: a
// timeout, an `assoc` command the air refused, or a Deauthentication or Disassociation halfway
// through. Status 0 would read as success there.
constexpr uint16_t STATUS_UNSPECIFIED = 1;
constexpr uint16_t CAPABILITY_ESS = 0x0001;
// Association ID 1 with the two top bits set, as the AID field of an association response carries
// them: 0xC000 | 1.
constexpr uint16_t FIRST_AID = 0xC001;
constexpr int AIR_ALG_SHARED = 1;
constexpr int AIR_ALG_LEAP = 128;

// Whether the elements hold a WMM Parameter element (OUI 00:50:F2, type 2, subtype 0x01).
bool has_wmm_parameters(const Bytes& ies) {
    // The first test guards the read of the length byte and the second keeps the whole body inside
    // the buffer, so a truncated element ends the walk. With 10 bytes and a first length of 8, 2 +
    // 8 fits; a length of 9 would need 11 and stops the loop.
    for (size_t at = 0; at + 2 <= ies.size() && at + 2 + ies[at + 1] <= ies.size();
         at += 2 + size_t(ies[at + 1])) {
        const uint8_t* body = ies.data() + at + 2;
        // The length test comes before the body reads, since a vendor element shorter than 5 bytes
        // does not have all the bytes compared here.
        if (ies[at] == 221 && ies[at + 1] >= 5 && body[0] == 0x00 && body[1] == 0x50 &&
            body[2] == 0xF2 && body[3] == 2 && body[4] == 1)
            return true;
    }
    return false;
}

// The algorithm number of the air's `auth` for an nl80211 authentication type, or -1.
int air_alg(uint32_t auth_type) {
    // These numbers go into the `auth` command and also into the algorithm field of the frame that
    // auth_answer builds. Callers turn the -1 of an unlisted type into -EINVAL.
    switch (auth_type) {
    case NL80211_AUTHTYPE_OPEN_SYSTEM:
        return 0;
    case NL80211_AUTHTYPE_SHARED_KEY:
        return AIR_ALG_SHARED;
    case NL80211_AUTHTYPE_FT:
        return 2;
    case NL80211_AUTHTYPE_NETWORK_EAP:
        return AIR_ALG_LEAP;
    case NL80211_AUTHTYPE_SAE:
        return 3;
    default:
        return -1;
    }
}

// A WEP key as the air's `auth` takes it: " IDX HEX", or nothing.
std::string key_words(const NlAttr& key) {
    const NlAttrs attrs(key);
    const NlAttr data = attrs.get(NL80211_KEY_DATA);
    // An absent key adds no words, so face_authenticate can append the result without a test of
    // its own. Key index 0 with the bytes 01 02 gives " 0 0102", the leading space included.
    if (!data.present() || data.length == 0) return "";
    // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict inside operator+ of a
    // literal and a temporary string.
    std::string words = " ";
    words.append(std::to_string(attrs.get(NL80211_KEY_IDX).u8())).append(" ");
    return words.append(hex_text(data.data, data.length));
}

// The default WEP key of CONNECT's key list, as key_words gives it.
std::string default_key_words(const NlAttr& keys) {
    const NlAttrs list(keys);
    // The first key flagged as default wins. If none carries the flag, the result is empty and the
    // `auth` command goes out without a key.
    for (const NlAttr& key : list.all())
        if (NlAttrs(key).has(NL80211_KEY_DEFAULT)) return key_words(key);
    return "";
}

// Two addresses can count at once: `bssid` belongs to the state already reached, `peer` to the
// join still waiting for its answer. A station authenticated with one access point while its
// AUTHENTICATE to another is pending has both as peers.
bool is_peer(const StationState& station, const MacAddress& mac) {
    return ((station.authenticated || station.associated) && station.bssid == mac) ||
           (station.pending != Join::None && station.peer == mac);
}

// Clears the flags and leaves `bssid`, `peer`, `freq` and the rest as they were, so those fields
// mean something only under a flag or a pending join. The signal threshold also stays, and
// assoc_answer arms it again for the next association. Callers that need the old flags must copy
// them first.
void forget_join(StationState& station) {
    station.pending = Join::None;
    station.authenticated = false;
    station.associated = false;
    station.connected_by_connect = false;
}

void send_mlme(FakeKernel& kernel, FakeRadio& radio, NlWriter& event) {
    kernel.send_event(&radio, FAKE_GROUP_MLME, event);
}

// A frame event (AUTHENTICATE, ASSOCIATE, DEAUTHENTICATE, DISASSOCIATE).
void frame_event(FakeKernel& kernel, FakeRadio& radio, uint8_t cmd, const Bytes& frame) {
    NlWriter event = station_event(kernel, radio, cmd);
    event.put_bytes(NL80211_ATTR_FRAME, frame);
    send_mlme(kernel, radio, event);
}

void timed_out_event(FakeKernel& kernel, FakeRadio& radio, uint8_t cmd, const MacAddress& peer) {
    NlWriter event = station_event(kernel, radio, cmd);
    // A timeout has no frame to show, so the flag and the peer's address take the place of
    // NL80211_ATTR_FRAME.
    event.put_flag(NL80211_ATTR_TIMED_OUT);
    event.put(NL80211_ATTR_MAC, peer.data(), 6);
    send_mlme(kernel, radio, event);
}

// CONNECT's result: status 0 with the elements, or a failure (timed out or refused).
void connect_event(FakeKernel& kernel, FakeRadio& radio, const MacAddress& bssid, uint16_t status,
                   bool timed_out, const Bytes& req_ies, const Bytes& resp_ies) {
    NlWriter event = station_event(kernel, radio, NL80211_CMD_CONNECT);
    event.put(NL80211_ATTR_MAC, bssid.data(), 6);
    event.put_u16(NL80211_ATTR_STATUS_CODE, status);
    if (timed_out) event.put_flag(NL80211_ATTR_TIMED_OUT);
    // `assoc_freq` is valid here because assoc_answer sets it before it reports a success.
    if (status == 0) event.put_u32(NL80211_ATTR_WIPHY_FREQ, uint32_t(radio.station.assoc_freq));
    if (!req_ies.empty()) event.put_bytes(NL80211_ATTR_REQ_IE, req_ies);
    if (!resp_ies.empty()) event.put_bytes(NL80211_ATTR_RESP_IE, resp_ies);
    send_mlme(kernel, radio, event);
}

void disconnect_event(FakeKernel& kernel, FakeRadio& radio, uint16_t reason, bool by_ap) {
    NlWriter event = station_event(kernel, radio, NL80211_CMD_DISCONNECT);
    event.put_u16(NL80211_ATTR_REASON_CODE, reason);
    // Set when left_by_peer reports; leave and face_disconnect pass false, as there the station's
    // own side ended it.
    if (by_ap) event.put_flag(NL80211_ATTR_DISCONNECTED_BY_AP);
    send_mlme(kernel, radio, event);
}

// The air's `assoc` for the pending join: OK or FAIL.
std::string send_assoc(FakeKernel& kernel, FakeRadio& radio, const Bytes& ies,
                       const std::string& previous) {
    // Address, frequency and SSID come from the station state, so the caller must have stored them
    // before this call. The elements are a parameter because ASSOCIATE has them in its request
    // while CONNECT kept them in `station.ies`. `previous` is empty or brings its own leading
    // space.
    const StationState& station = radio.station;
    return kernel.air_command(radio, "assoc " + radio.name + " " + mac_text(station.peer) + " " +
                                         std::to_string(station.freq) + " " +
                                         hex_text(station.ssid.data(), station.ssid.size()) + " " +
                                         ies_word(ies) + previous);
}

// Leaving the peer: the frame on the air (unless only the state changes), its event, and
// DISCONNECT when the station was associated.
void leave(FakeKernel& kernel, FakeRadio& radio, uint8_t subtype, const MacAddress& peer,
           uint16_t reason, bool local_only) {
    StationState& station = radio.station;
    // Both values are taken before forget_join clears the flags they are read from; they decide
    // below which events go out.
    const bool was_associated = station.associated;
    const bool by_connect = station.connected_by_connect || station.pending == Join::ConnectAuth ||
                            station.pending == Join::ConnectAssoc;
    if (!local_only)
        kernel.air_command(radio, std::string(subtype == SUBTYPE_DEAUTH ? "deauth " : "disassoc ") +
                                      radio.name + " " + mac_text(peer) + " " +
                                      std::to_string(reason));
    // This drops the authentication too, even for a Disassociation, so a later ASSOCIATE gets
    // -ENOLINK until the station authenticates again. apply_cqm has to follow it: it then finds no
    // association and turns the air's `watch` off.
    forget_join(station);
    apply_cqm(kernel, radio);
    // A station that manages itself gets the frame as its event, also when only the local state
    // changed and nothing went on the air. The addresses run from the station to the peer, the
    // reverse of left_by_peer.
    if (!by_connect) {
        Bytes frame = management_header(subtype, peer, radio.mac, peer);
        put_le16(frame, reason);
        frame_event(kernel, radio,
                    subtype == SUBTYPE_DEAUTH ? NL80211_CMD_DEAUTHENTICATE
                                              : NL80211_CMD_DISASSOCIATE,
                    frame);
    }
    // A CONNECT still in progress is ended by DISCONNECT as well, although it was not associated
    // yet. A station that was merely authenticated by AUTHENTICATE gets the frame event alone.
    if (was_associated || by_connect) disconnect_event(kernel, radio, reason, false);
}

// "auth BSSID STATUS IES" and "auth-timeout BSSID".
void auth_answer(FakeKernel& kernel, FakeRadio& radio, const MacAddress& bssid, bool timed_out,
                 uint16_t status, const Bytes& ies) {
    StationState& station = radio.station;
    if (station.pending == Join::Auth) {
        // The wait ends whatever the answer is, so a second answer to the same request finds
        // nothing pending in join_line and is dropped.
        station.pending = Join::None;
        if (timed_out) {
            timed_out_event(kernel, radio, NL80211_CMD_AUTHENTICATE, bssid);
            return;
        }
        // A refusal changes no state but still falls through to the frame event, which carries the
        // status to the station.
        if (status == 0) {
            station.authenticated = true;
            station.bssid = bssid;
        }
        Bytes frame = management_header(SUBTYPE_AUTH, radio.mac, bssid, bssid);
        put_le16(frame, unsigned(station.alg));
        // The transaction number of the last frame of the exchange: a shared key authentication
        // that succeeds ends with the fourth frame, other cases are reported as the second.
        // Algorithm 1 with status 0 gives 4; algorithm 1 refused with status 13 gives 2.
        put_le16(frame, station.alg == AIR_ALG_SHARED && status == 0 ? 4 : 2);
        put_le16(frame, status);
        frame.insert(frame.end(), ies.begin(), ies.end());
        frame_event(kernel, radio, NL80211_CMD_AUTHENTICATE, frame);
        return;
    }
    // CONNECT's first step.
    if (!timed_out && status == 0) {
        // No event goes out between the two steps. If the air takes the `assoc`, the result comes
        // later through assoc_answer; if it refuses, control falls through to the failure below
        // with `status` still 0.
        station.authenticated = true;
        station.bssid = bssid;
        station.pending = Join::ConnectAssoc;
        if (send_assoc(kernel, radio, station.ies, "") == OK) return;
    }
    // Reached by a timeout, a refusal, or an `assoc` the air did not take. The first and the last
    // arrive with status 0 and are reported as STATUS_UNSPECIFIED; a refusal with status 13 is
    // reported as 13.
    forget_join(station);
    connect_event(kernel, radio, bssid, timed_out || status == 0 ? STATUS_UNSPECIFIED : status,
                  timed_out, {}, {});
}

// "assoc BSSID FREQ REQIES RESPIES BEACONIES", "assoc-reject BSSID STATUS RESPIES" and
// "assoc-timeout BSSID".
void assoc_answer(FakeKernel& kernel, FakeRadio& radio, const MacAddress& bssid, bool timed_out,
                  uint16_t status, const Bytes& req_ies, const Bytes& resp_ies) {
    StationState& station = radio.station;
    // Read before `pending` is cleared on the next line, as that is the one place that tells a
    // CONNECT from an ASSOCIATE here.
    const bool by_connect = station.pending == Join::ConnectAssoc;
    station.pending = Join::None;
    if (!timed_out && status == 0) {
        station.associated = true;
        station.connected_by_connect = by_connect;
        station.bssid = bssid;
        // `freq` is overwritten by the next join attempt, so the frequency of this association is
        // kept apart.
        station.assoc_freq = station.freq;
        // Must come after `associated` and `bssid` are set, since apply_cqm reads both. A
        // threshold given before the association takes effect here.
        apply_cqm(kernel, radio);
    } else if (by_connect) {
        // CONNECT drops its authentication along with the failed association. After a failed
        // ASSOCIATE the authentication stays, so the station may send ASSOCIATE again without a
        // new AUTHENTICATE.
        forget_join(station);
    }
    if (!by_connect) {
        if (timed_out) {
            timed_out_event(kernel, radio, NL80211_CMD_ASSOCIATE, bssid);
            return;
        }
        Bytes frame = management_header(SUBTYPE_ASSOC_RESP, radio.mac, bssid, bssid);
        // The fixed fields of an association response in their order on the air: capability,
        // status and AID, then the elements. A refusal carries AID 0.
        put_le16(frame, CAPABILITY_ESS);
        put_le16(frame, status);
        put_le16(frame, status == 0 ? FIRST_AID : 0);
        frame.insert(frame.end(), resp_ies.begin(), resp_ies.end());
        NlWriter event = station_event(kernel, radio, NL80211_CMD_ASSOCIATE);
        event.put_bytes(NL80211_ATTR_FRAME, frame);
        if (!req_ies.empty()) event.put_bytes(NL80211_ATTR_REQ_IE, req_ies);
        // A WMM association: the kernel reports it with the station's U-APSD queues (none
        // here, as the station asks for no power save).
        if (status == 0 && has_wmm_parameters(resp_ies)) {
            size_t wme = event.begin_nest(NL80211_ATTR_STA_WME);
            event.put_u8(NL80211_STA_WME_UAPSD_QUEUES, 0);
            event.end_nest(wme);
        }
        send_mlme(kernel, radio, event);
        // A refused ASSOCIATE ends with its own event, as a timed out one did above. The CONNECT
        // event below is thus for a success of either kind and for a failed CONNECT.
        if (status != 0) return;
    }
    // The kernel reports the result of the join as CONNECT also to a station that manages
    // itself.
    connect_event(kernel, radio, bssid, timed_out ? STATUS_UNSPECIFIED : status, timed_out, req_ies,
                  resp_ies);
}

// "deauth PEER REASON" and "disassoc PEER REASON": the access point ended it.
void left_by_peer(FakeKernel& kernel, FakeRadio& radio, uint8_t subtype, const MacAddress& peer,
                  uint16_t reason) {
    StationState& station = radio.station;
    // A frame from an access point the station has no dealings with changes nothing, though
    // join_line still counts the line as handled.
    if (!is_peer(station, peer)) return;
    const bool connecting =
        station.pending == Join::ConnectAuth || station.pending == Join::ConnectAssoc;
    const bool by_connect = station.connected_by_connect || connecting;
    const bool was_associated = station.associated;
    forget_join(station);
    apply_cqm(kernel, radio);
    // The requester has not seen its CONNECT succeed, so the answer is a failed CONNECT event and
    // not a DISCONNECT.
    if (connecting) {
        connect_event(kernel, radio, peer, STATUS_UNSPECIFIED, false, {}, {});
        return;
    }
    if (!by_connect) {
        Bytes frame = management_header(subtype, radio.mac, peer, peer);
        put_le16(frame, reason);
        frame_event(kernel, radio,
                    subtype == SUBTYPE_DEAUTH ? NL80211_CMD_DEAUTHENTICATE
                                              : NL80211_CMD_DISASSOCIATE,
                    frame);
    }
    // A station that was authenticated but not associated gets the frame event above and no
    // DISCONNECT.
    if (was_associated) disconnect_event(kernel, radio, reason, true);
}

bool parse_ies(const std::string& word, Bytes* ies) {
    // Cleared first so that "-", the word for no elements, yields an empty list whatever the
    // caller passed in.
    ies->clear();
    return word == "-" || parse_hex(word, ies);
}

} // namespace

int face_authenticate(FakeKernel& kernel, const KernelRequest& request) {
    // A return of 0 means that the request was taken, not that it succeeded: the result comes
    // later as an `auth` or `auth-timeout` line, which join_line passes to auth_answer.
    if (!station_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    StationState& station = radio.station;
    const NlAttrs& attrs = request.message.attrs;
    MacAddress bssid;
    const int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    if (!attr_mac(attrs, NL80211_ATTR_MAC, &bssid) || channel_of(freq) == 0 ||
        !attrs.has(NL80211_ATTR_AUTH_TYPE) || !attrs.has(NL80211_ATTR_SSID))
        return -EINVAL;
    const int alg = air_alg(attrs.get(NL80211_ATTR_AUTH_TYPE).u32());
    if (alg < 0) return -EINVAL;
    if ((station.authenticated || station.associated) && station.bssid == bssid) return -EALREADY;
    // The station is marked as authenticated with nothing sent and no event, which is enough for
    // face_associate to accept this BSSID next.
    if (attrs.has(NL80211_ATTR_LOCAL_STATE_CHANGE)) {
        station.authenticated = true;
        station.bssid = bssid;
        return 0;
    }
    // Address and frequency must both match a scan result: a BSS known on another frequency also
    // gives -ENOENT.
    const bool known =
        std::any_of(station.known.begin(), station.known.end(),
                    [&](const KnownBss& bss) { return bss.bssid == bssid && bss.freq == freq; });
    if (!known) return -ENOENT;
    // Authenticating with another BSS leaves the one before.
    if (station.associated) forget_join(station);
    const std::string answer = kernel.air_command(
        radio, "auth " + radio.name + " " + mac_text(bssid) + " " + std::to_string(freq) + " " +
                   std::to_string(alg) + " " + ies_word(attrs.get(NL80211_ATTR_IE).bytes()) +
                   key_words(attrs.get(NL80211_ATTR_KEY)));
    if (answer != OK) return -EINVAL;
    // Recorded after the air took the command, so a refused one sets up no wait. A newer
    // AUTHENTICATE replaces `peer`, and a late answer from a different, earlier access point no
    // longer matches in join_line.
    station.pending = Join::Auth;
    station.peer = bssid;
    station.freq = freq;
    station.alg = alg;
    station.ssid = attrs.get(NL80211_ATTR_SSID).bytes();
    return 0;
}

int face_associate(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    StationState& station = radio.station;
    const NlAttrs& attrs = request.message.attrs;
    MacAddress bssid, previous;
    const int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    const NlAttr ssid = attrs.get(NL80211_ATTR_SSID);
    if (!attr_mac(attrs, NL80211_ATTR_MAC, &bssid) || channel_of(freq) == 0 || !ssid.present() ||
        ssid.length > 32)
        return -EINVAL;
    // Tested before the authentication, because an associated station is normally still
    // authenticated with the same BSSID and would pass the next test.
    if (station.associated && station.bssid == bssid) return -EALREADY;
    if (!station.authenticated || station.bssid != bssid) return -ENOLINK;
    // These three must be stored before send_assoc, which builds its command from them.
    station.peer = bssid;
    station.freq = freq;
    station.ssid = ssid.bytes();
    // A previous BSSID makes this a reassociation: its address follows the elements as one more
    // word of the `assoc` command.
    const bool reassoc = attr_mac(attrs, NL80211_ATTR_PREV_BSSID, &previous);
    if (send_assoc(kernel, radio, attrs.get(NL80211_ATTR_IE).bytes(),
                   reassoc ? std::string(" ").append(mac_text(previous)) : "") != OK)
        return -EINVAL;
    station.pending = Join::Assoc;
    return 0;
}

int face_deauthenticate(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    const NlAttrs& attrs = request.message.attrs;
    MacAddress peer;
    if (!attr_mac(attrs, NL80211_ATTR_MAC, &peer) || !attrs.has(NL80211_ATTR_REASON_CODE))
        return -EINVAL;
    const bool local_only = attrs.has(NL80211_ATTR_LOCAL_STATE_CHANGE);
    // With nothing to leave, a purely local change is already true and answers 0, while a request
    // to send a frame fails.
    if (!is_peer(radio.station, peer)) return local_only ? 0 : -ENOTCONN;
    leave(kernel, radio, SUBTYPE_DEAUTH, peer, attrs.get(NL80211_ATTR_REASON_CODE).u16(),
          local_only);
    return 0;
}

int face_disassociate(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    const NlAttrs& attrs = request.message.attrs;
    MacAddress peer;
    if (!attr_mac(attrs, NL80211_ATTR_MAC, &peer) || !attrs.has(NL80211_ATTR_REASON_CODE))
        return -EINVAL;
    // Stricter than DEAUTHENTICATE: a station that is merely authenticated, or has a join pending,
    // is not connected for this command.
    if (!radio.station.associated || radio.station.bssid != peer) return -ENOTCONN;
    leave(kernel, radio, SUBTYPE_DISASSOC, peer, attrs.get(NL80211_ATTR_REASON_CODE).u16(),
          attrs.has(NL80211_ATTR_LOCAL_STATE_CHANGE));
    return 0;
}

int face_connect(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    StationState& station = radio.station;
    if (!radio.profile.connect) return -EOPNOTSUPP;
    const NlAttrs& attrs = request.message.attrs;
    const NlAttr ssid = attrs.get(NL80211_ATTR_SSID);
    if (!ssid.present() || ssid.length == 0 || ssid.length > 32) return -EINVAL;
    // Unlike AUTHENTICATE, a CONNECT does not replace a join in progress or an existing
    // association.
    if (station.pending != Join::None || station.associated) return -EALREADY;
    // Without an authentication type the join uses open system, number 0; an unknown type becomes
    // -1 and is refused.
    int alg = 0;
    if (attrs.has(NL80211_ATTR_AUTH_TYPE)) alg = air_alg(attrs.get(NL80211_ATTR_AUTH_TYPE).u32());
    if (alg < 0) return -EINVAL;
    MacAddress bssid{};
    int freq = int(attrs.get(NL80211_ATTR_WIPHY_FREQ).u32());
    const bool named = attr_mac(attrs, NL80211_ATTR_MAC, &bssid);
    // Without a BSSID (or a frequency) the kernel picks the BSS from its scan results.
    if (!named || freq == 0) {
        // The first match in the scan list is taken, with no regard to signal. With a BSSID the
        // address decides and the SSID is not compared; with an SSID alone any frequency will do;
        // a given frequency must match as well. When both BSSID and frequency are given, the list
        // is not consulted.
        const Bytes wanted = ssid.bytes();
        auto found =
            std::find_if(station.known.begin(), station.known.end(), [&](const KnownBss& bss) {
                return (named ? bss.bssid == bssid : bss.ssid == wanted) &&
                       (freq == 0 || bss.freq == freq);
            });
        if (found == station.known.end()) return -ENOENT;
        bssid = found->bssid;
        freq = found->freq;
    }
    if (channel_of(freq) == 0) return -EINVAL;
    station.peer = bssid;
    station.freq = freq;
    station.alg = alg;
    station.ssid = ssid.bytes();
    // Kept for the second step: the `auth` below goes out with "-" for its elements, and
    // auth_answer puts these into the `assoc`.
    station.ies = attrs.get(NL80211_ATTR_IE).bytes();
    const std::string key =
        alg == AIR_ALG_SHARED ? default_key_words(attrs.get(NL80211_ATTR_KEYS)) : "";
    if (kernel.air_command(radio, "auth " + radio.name + " " + mac_text(bssid) + " " +
                                      std::to_string(freq) + " " + std::to_string(alg) + " -" +
                                      key) != OK)
        return -EINVAL;
    station.pending = Join::ConnectAuth;
    return 0;
}

int face_disconnect(FakeKernel& kernel, const KernelRequest& request) {
    if (!station_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    StationState& station = radio.station;
    const NlAttrs& attrs = request.message.attrs;
    if (!attrs.has(NL80211_ATTR_REASON_CODE)) return -EINVAL;
    // Nothing to leave: the kernel answers 0 and reports nothing.
    if (station.pending == Join::None && !station.associated && !station.authenticated) return 0;
    // While a join is pending its target is in `peer`; `bssid` may still name an earlier access
    // point.
    const MacAddress peer = station.pending != Join::None ? station.peer : station.bssid;
    const uint16_t reason = attrs.get(NL80211_ATTR_REASON_CODE).u16();
    // A station that is merely authenticated has its deauthentication sent but gets no DISCONNECT
    // event. The value is read before forget_join clears it.
    const bool was_joined = station.associated || station.pending != Join::None;
    kernel.air_command(radio, "deauth " + radio.name + " " + mac_text(peer) + " " +
                                  std::to_string(reason));
    forget_join(station);
    apply_cqm(kernel, radio);
    if (was_joined) disconnect_event(kernel, radio, reason, false);
    return 0;
}

// False means that the line is not one of this face's, by its word or its shape. True covers lines
// that were recognised but dropped, such as an answer nobody waits for.
bool join_line(FakeKernel& kernel, FakeRadio& radio, const std::vector<std::string>& w) {
    StationState& station = radio.station;
    MacAddress peer;
    if (w.size() < 2 || !parse_mac(w[1], &peer)) return false;
    int status = 0;
    Bytes first, second;
    // An answer counts when both the step and the address match the pending join, so an `assoc`
    // line cannot complete an authentication.
    const bool pending_auth =
        (station.pending == Join::Auth || station.pending == Join::ConnectAuth) &&
        station.peer == peer;
    const bool pending_assoc =
        (station.pending == Join::Assoc || station.pending == Join::ConnectAssoc) &&
        station.peer == peer;
    if (w[0] == "auth" && w.size() == 4) {
        if (pending_auth && parse_int(w[2], &status) && parse_ies(w[3], &first))
            auth_answer(kernel, radio, peer, false, uint16_t(status), first);
    } else if (w[0] == "auth-timeout" && w.size() == 2) {
        if (pending_auth) auth_answer(kernel, radio, peer, true, 0, {});
    } else if (w[0] == "assoc" && w.size() == 6) {
        // The frequency word w[2] is not read: assoc_answer takes the frequency from the join
        // request.
        if (pending_assoc && parse_ies(w[3], &first) && parse_ies(w[4], &second))
            assoc_answer(kernel, radio, peer, false, 0, first, second);
    } else if (w[0] == "assoc-reject" && w.size() == 4) {
        // Status 0 must not get through, as assoc_answer would take it for a success.
        // "assoc-reject BSSID 17 -" gives status 17 and no elements.
        if (pending_assoc && parse_int(w[2], &status) && status > 0 && parse_ies(w[3], &second))
            assoc_answer(kernel, radio, peer, false, uint16_t(status), {}, second);
    } else if (w[0] == "assoc-timeout" && w.size() == 2) {
        if (pending_assoc) assoc_answer(kernel, radio, peer, true, 0, {}, {});
    } else if ((w[0] == "deauth" || w[0] == "disassoc") && w.size() == 3) {
        // No pending join is needed here, as the access point may end things at any time;
        // left_by_peer checks the address itself.
        if (parse_int(w[2], &status))
            left_by_peer(kernel, radio, w[0] == "deauth" ? SUBTYPE_DEAUTH : SUBTYPE_DISASSOC, peer,
                         uint16_t(status));
    } else {
        return false;
    }
    return true;
}

} // namespace air
