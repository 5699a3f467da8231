// The test radio's association face: authentication, association and deauthentication over
// simair's association face (board/simair/assoc_face.h), the answers it sends as driver
// events, the current BSSID and SSID, the keys the core installs (reported to the air so
// that it can compare them with the access point's), and a new own address.
#include "wifi/testing/air_driver.h"

#include "core/unique_fd.h"
#include "wifi/drivers/assoc_params.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/testing/air_assoc_reader.h"
#include "wifi/testing/air_driver_internal.h"

#include <cstring>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The numbers written on the "auth" line; they are not the AUTH_ALG_ mask bits, which
// algorithm_number turns into them.
constexpr int WLAN_AUTH_OPEN = 0;
constexpr int WLAN_AUTH_SHARED_KEY = 1;
constexpr int WLAN_AUTH_LEAP = 128;
// Arises only after the challenge was answered, which is why auth_line counts it as a result of
// the fourth frame.
constexpr uint16_t STATUS_CHALLENGE_FAIL = 15;
const uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

AirRadio* radio_of(void* priv) {
    return static_cast<AirRadio*>(priv);
}

// The dash holds the place of an absent value, so that the words after it keep their positions on
// the line.
std::string hex_or_dash(const uint8_t* bytes, size_t length) {
    return !bytes || length == 0 ? "-" : air_hex(bytes, length);
}

// The 802.11 algorithm number of the first algorithm the mask allows.
int algorithm_number(int auth_alg) {
    // With several bits set, open wins over shared key and shared key over LEAP. A mask with none
    // of them falls back to open.
    if (auth_alg & AUTH_ALG_OPEN) return WLAN_AUTH_OPEN;
    if (auth_alg & AUTH_ALG_SHARED_KEY) return WLAN_AUTH_SHARED_KEY;
    if (auth_alg & AUTH_ALG_LEAP) return WLAN_AUTH_LEAP;
    return WLAN_AUTH_OPEN;
}

// Clears only the association that stands. The pending SSID, the algorithm, the U-APSD set and the
// opening address are kept for the next attempt.
void forget_association(AirRadio* radio) {
    memset(radio->assoc.bssid, 0, 6);
    radio->assoc.ssid.clear();
}

// The WMM information of the Association Response's elements: with a WMM Parameter element
// (OUI and type, subtype 1, version, QoS information) the U-APSD queue set the association
// asked for (none unless asked).
void wmm_info(const std::vector<uint8_t>& ies, int uapsd, driver_event::AssocInfo* info) {
    const uint8_t* wmm = ieee80211_find_vendor_element(ies.data(), ies.size(), OUI_TYPE_WMM);
    // Length 7 covers the OUI and type (4), subtype, version and QoS information, one byte each.
    // The subtype is at index 6, after the two header bytes and those four.
    if (!wmm || wmm[1] < 7 || wmm[6] != 1) return;
    info->wmm_params_info = 1;
    // The sign is tested before masking: -1 means none, but -1 & 0xf would be 15, all four queues.
    info->wmm_uapsd_queues = uapsd > 0 ? uint8_t(uapsd & 0xf) : 0;
}

void auth_line(AirRadio* radio, const AirAssocLine& line) {
    DriverEventData data{};
    driver_event::Auth& auth = data.auth;
    memcpy(auth.peer, line.peer, 6);
    memcpy(auth.bssid, line.peer, 6);
    // Taken from the request last sent, because the line does not carry the algorithm.
    auth.auth_type = uint16_t(radio->assoc.auth_alg);
    // Shared key ends with the fourth frame unless the first answer refused it.
    bool fourth = radio->assoc.auth_alg == WLAN_AUTH_SHARED_KEY &&
                  (line.code == 0 || line.code == STATUS_CHALLENGE_FAIL);
    // With shared key, status 0 or 15 gives 4 and any other status, such as 13, gives 2. Other
    // algorithms give 2 whatever the status.
    auth.auth_transaction = fourth ? 4 : 2;
    auth.status_code = line.code;
    // An empty list is reported as a null pointer with length 0, since data() of an empty vector
    // need not be null.
    auth.ies = line.ies.empty() ? nullptr : line.ies.data();
    auth.ies_len = line.ies.size();
    air_report(radio, DriverEvent::AUTH, &data);
}

void assoc_line(AirRadio* radio, const AirAssocLine& line) {
    AirAssocState& state = radio->assoc;
    // The state is set before the report, so that a query for the BSSID or SSID made while the
    // event is handled sees the new association. The SSID comes from the request, as the line has
    // none.
    memcpy(state.bssid, line.peer, 6);
    state.ssid = state.pending_ssid;
    DriverEventData data{};
    driver_event::AssocInfo& info = data.assoc_info;
    info.reassoc = 0;
    info.req_ies = line.req_ies.empty() ? nullptr : line.req_ies.data();
    info.req_ies_len = line.req_ies.size();
    info.resp_ies = line.ies.empty() ? nullptr : line.ies.data();
    info.resp_ies_len = line.ies.size();
    info.beacon_ies = line.beacon_ies.empty() ? nullptr : line.beacon_ies.data();
    info.beacon_ies_len = line.beacon_ies.size();
    info.freq = unsigned(line.freq);
    wmm_info(line.ies, radio->assoc.uapsd, &info);
    air_report(radio, DriverEvent::ASSOC, &data);
}

// The association state is left as it was. The event points into the line, which assoc_event holds
// until the report returns.
void reject_line(AirRadio* radio, const AirAssocLine& line) {
    DriverEventData data{};
    driver_event::AssocReject& reject = data.assoc_reject;
    reject.bssid = line.peer;
    reject.status_code = line.code;
    reject.resp_ies = line.ies.empty() ? nullptr : line.ies.data();
    reject.resp_ies_len = line.ies.size();
    air_report(radio, DriverEvent::ASSOC_REJECT, &data);
}

void timeout_line(AirRadio* radio, const AirAssocLine& line, DriverEvent event) {
    DriverEventData data{};
    memcpy(data.timeout_event.addr, line.peer, 6);
    air_report(radio, event, &data);
}

void leave_line(AirRadio* radio, const AirAssocLine& line, DriverEvent event) {
    // A peer other than the current access point does not end the association, though its event is
    // still reported. The state is cleared before the report, so queries made during it find no
    // association.
    if (memcmp(line.peer, radio->assoc.bssid, 6) == 0) forget_association(radio);
    DriverEventData data{};
    // Both events use the same record type, so one reference fills whichever member belongs to the
    // event.
    driver_event::DisassocInfo& info =
        event == DriverEvent::DEAUTH ? data.deauth_info : data.disassoc_info;
    info.addr = line.peer;
    info.reason_code = line.code;
    air_report(radio, event, &data);
}

// Serves all the words of the table below: the parser works out the kind again from the whole
// line, and a line it refuses is dropped. The parsed line lives here, so the pointers the events
// carry into it are good only until the report returns.
void assoc_event(AirRadio* radio, const std::string& text) {
    AirAssocLine line;
    if (!air_assoc_line_parse(text.data(), text.size(), &line)) return;
    switch (line.kind) {
    case AirAssocKind::Auth:
        return auth_line(radio, line);
    case AirAssocKind::AuthTimeout:
        return timeout_line(radio, line, DriverEvent::AUTH_TIMED_OUT);
    case AirAssocKind::Assoc:
        return assoc_line(radio, line);
    case AirAssocKind::AssocReject:
        return reject_line(radio, line);
    case AirAssocKind::AssocTimeout:
        return timeout_line(radio, line, DriverEvent::ASSOC_TIMED_OUT);
    case AirAssocKind::Deauth:
        return leave_line(radio, line, DriverEvent::DEAUTH);
    case AirAssocKind::Disassoc:
        return leave_line(radio, line, DriverEvent::DISASSOC);
    }
}

// Sets the interface's hardware address (taking it down for the change when it must): 0 or -1.
int set_interface_mac(const std::string& ifname, const uint8_t* mac) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    if (!fd || ifname.size() >= sizeof request.ifr_name) return -1;
    memcpy(request.ifr_name, ifname.data(), ifname.size());
    request.ifr_hwaddr.sa_family = 1; // ARPHRD_ETHER
    memcpy(request.ifr_hwaddr.sa_data, mac, 6);
    // Tried on the running interface first; taking it down is needed only when the kernel refuses
    // this.
    if (ioctl(fd.get(), SIOCSIFHWADDR, &request) == 0) return 0;
    // A second record, because in ifreq the flags and the hardware address share one union:
    // reading the flags into request would destroy the address needed for the second try.
    ifreq flags{};
    memcpy(flags.ifr_name, ifname.data(), ifname.size());
    // If the interface is already down, being up was not the reason for the refusal, and a second
    // try would not help.
    if (ioctl(fd.get(), SIOCGIFFLAGS, &flags) < 0 || !(flags.ifr_flags & IFF_UP)) return -1;
    flags.ifr_flags = short(flags.ifr_flags & ~IFF_UP);
    if (ioctl(fd.get(), SIOCSIFFLAGS, &flags) < 0) return -1;
    int result = ioctl(fd.get(), SIOCSIFHWADDR, &request);
    // The interface is brought up again whether or not the address was taken; the outcome was
    // saved before this.
    flags.ifr_flags = short(flags.ifr_flags | IFF_UP);
    ioctl(fd.get(), SIOCSIFFLAGS, &flags);
    return result < 0 ? -1 : 0;
}

} // namespace

// A new kind of line needs an entry here as well as in the parser and in the switch of
// assoc_event, or its lines count as answers to requests.
const AirEventWord air_assoc_events[] = {
    {"auth", assoc_event},          {"auth-timeout", assoc_event}, {"assoc", assoc_event},
    {"assoc-reject", assoc_event},  {"assoc-timeout", assoc_event}, {"deauth", assoc_event},
    {"disassoc", assoc_event},      {nullptr, nullptr},
};

int air_auth_send(void* priv, AuthParams* params) {
    AirRadio* radio = radio_of(priv);
    if (!params->bssid) return -1;
    // The static WEP keys go to the radio with the request, as nl80211's authentication
    // installs them: the core sets none of its own for an SME driver.
    for (int i = 0; i < WEP_KEY_COUNT; ++i) {
        if (!params->wep_key[i] || !params->wep_key_len[i]) continue;
        // The null address makes these group keys, sent under the broadcast address. When one is
        // refused, the authentication is not sent.
        if (air_install_key(radio->ifname.c_str(), priv, KeyAlg::Wep, nullptr, i,
                            i == params->wep_tx_keyidx, nullptr, 0, params->wep_key[i],
                            params->wep_key_len[i]) < 0)
            return -1;
    }
    int alg = algorithm_number(params->auth_alg);
    // The line reads "auth IFNAME BSSID FREQ ALG IES", and for shared key the index and hex of the
    // transmit key follow.
    std::string text = "auth " + radio->ifname + " " + air_mac_text(params->bssid) + " " +
                       std::to_string(params->freq) + " " + std::to_string(alg) + " " +
                       hex_or_dash(params->ie, params->ie_len);
    int idx = params->wep_tx_keyidx;
    // Words appended apart: g++ 12 at -O3 warns falsely (-Wrestrict) on " " + a temporary text.
    if (alg == WLAN_AUTH_SHARED_KEY && idx >= 0 && idx < WEP_KEY_COUNT && params->wep_key[idx]) {
        text.append(" ").append(std::to_string(idx)).append(" ");
        text += hex_or_dash(params->wep_key[idx], params->wep_key_len[idx]);
    }
    // auth_line needs this when the result comes, to name the algorithm and choose the transaction
    // number.
    radio->assoc.auth_alg = alg;
    memcpy(radio->assoc.pending_bssid, params->bssid, 6);
    return air_command(radio, text) ? 0 : -1;
}

int air_start_association(void* priv, AssocParams* params) {
    AirRadio* radio = radio_of(priv);
    if (!params->bssid || !params->ssid || params->ssid_len == 0 || params->ssid_len > 32)
        return -1;
    // The SSID goes as hex, so blanks or zero bytes in it cannot split the line: "a b" becomes
    // 612062.
    std::string text = "assoc " + radio->ifname + " " + air_mac_text(params->bssid) + " " +
                       std::to_string(params->freq.freq) + " " +
                       hex_or_dash(params->ssid, params->ssid_len) + " " +
                       hex_or_dash(params->wpa_ie, params->wpa_ie_len);
    // The previous BSSID is an optional last word, left out without a dash.
    if (params->prev_bssid) text.append(" ").append(air_mac_text(params->prev_bssid));
    memcpy(radio->assoc.pending_bssid, params->bssid, 6);
    // Copied here because the "assoc" line does not name the SSID; assoc_line makes it the current
    // one. Until then air_query_ssid still gives the old SSID.
    radio->assoc.pending_ssid.assign(params->ssid, params->ssid + params->ssid_len);
    radio->assoc.uapsd = params->uapsd;
    return air_command(radio, text) ? 0 : -1;
}

int air_send_deauth(void* priv, const uint8_t* addr, uint16_t reason_code) {
    AirRadio* radio = radio_of(priv);
    // Done before the air is asked and whatever addr is, so the association is gone from the
    // record even when the request fails.
    forget_association(radio);
    return air_command(radio, "deauth " + radio->ifname + " " + air_mac_text(addr) + " " +
                                  std::to_string(reason_code))
               ? 0
               : -1;
}

// Succeeds without an association too; the address is then all zeros.
int air_query_bssid(void* priv, uint8_t* bssid) {
    memcpy(bssid, radio_of(priv)->assoc.bssid, 6);
    return 0;
}

// Returns the length, 0 when there is none. The buffer must hold 32 bytes, the longest SSID
// air_start_association accepts.
int air_query_ssid(void* priv, uint8_t* ssid) {
    const std::vector<uint8_t>& current = radio_of(priv)->assoc.ssid;
    if (!current.empty()) memcpy(ssid, current.data(), current.size());
    return int(current.size());
}

// The transmit flag and the sequence counter are not passed on to the air.
int air_install_key(const char*, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx, int,
                    const uint8_t*, size_t, const uint8_t* key, size_t key_len) {
    AirRadio* radio = radio_of(priv);
    // A PMK stays with a driver that runs the handshake itself; the air compares no PMKs.
    if (alg == KeyAlg::Pmk) return 0;
    // The algorithm travels as its enumerator's value, so the order of KeyAlg is part of what the
    // air has to agree with. A null address stands for broadcast.
    std::string text = "key " + radio->ifname + " " + air_mac_text(addr ? addr : BROADCAST) + " " +
                       std::to_string(key_idx) + " " + std::to_string(int(alg));
    if (alg != KeyAlg::None && key && key_len) text.append(" ").append(hex_or_dash(key, key_len));
    return air_command(radio, text) ? 0 : -1;
}

int air_mac_addr_set(void* priv, const uint8_t* addr) {
    AirRadio* radio = radio_of(priv);
    const uint8_t* mac = addr ? addr : radio->assoc.perm_mac;
    // On failure the record keeps the old address and the association.
    if (set_interface_mac(radio->ifname, mac) < 0) return -1;
    // Set before registering, since air_register sends this address; the off-channel face also
    // compares received frames with it.
    memcpy(radio->mac, mac, 6);
    forget_association(radio);
    // The air knows the radio by its address: it is registered again.
    return air_register(radio) ? 0 : -1;
}
