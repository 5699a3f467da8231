// Management events of the nl80211 back-end: authentication and association answers, the
// rules that keep the kernel's echo of a deauthentication from reaching the core twice,
// received and sent frames, the end of a scan, and the per-BSS frame handler.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/helpers/eloop.h"

#include <cstring>

namespace {

// Size of the frequency array in nl80211_scan_report; further entries are left out of the report.
constexpr size_t MAX_REPORTED_FREQS = 49;

// Fields of 802.11 frames are little-endian and may lie at odd addresses, so the bytes are joined
// one by one: 07 00 gives 7.
uint16_t le16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

bool same(const uint8_t* a, const uint8_t* b) {
    return memcmp(a, b, 6) == 0;
}

// A view of a management frame inside the netlink message, which it does not own. The accessors
// check nothing: da and sa need 16 bytes, bssid needs 22, and the body starts at 24.
struct Frame {
    const uint8_t* data;
    size_t length;
    const uint8_t* da() const { return data + 4; }
    const uint8_t* sa() const { return data + 10; }
    const uint8_t* bssid() const { return data + 16; }
};

// Needs the 30 bytes nl80211_mlme_event checks for: header, algorithm, transaction and status. The
// BSSIDs are updated before the report, whatever the status, because the deauthentication rules
// compare against them.
void auth_event(Nl80211Driver* drv, const Frame& frame) {
    memcpy(drv->auth_bssid, frame.sa(), 6);
    memset(drv->auth_attempt_bssid, 0, 6);
    DriverEventData event{};
    memcpy(event.auth.peer, frame.sa(), 6);
    event.auth.auth_type = le16(frame.data + 24);
    event.auth.auth_transaction = le16(frame.data + 26);
    event.auth.status_code = le16(frame.data + 28);
    event.auth.ies = frame.data + 30;
    event.auth.ies_len = frame.length - 30;
    nl80211_report(drv->ctx, DriverEvent::AUTH, &event);
}

// After the header come capability, status at 26 and association ID, then the elements from 30. A
// frame of exactly 30 bytes has none.
void assoc_event(Nl80211Driver* drv, const Frame& frame, nlattr** tb) {
    const uint16_t status = le16(frame.data + 26);
    DriverEventData event{};
    // A refusal is only reported; the driver's association state stays as it was.
    if (status != 0) {
        event.assoc_reject.bssid = frame.bssid();
        event.assoc_reject.resp_ies = frame.data + 30;
        event.assoc_reject.resp_ies_len = frame.length - 30;
        event.assoc_reject.status_code = status;
        nl80211_report(drv->ctx, DriverEvent::ASSOC_REJECT, &event);
        return;
    }
    // Recorded before the report, so the core already sees the driver associated. The
    // deauthentication rules later tell a current BSS from a previous one by these addresses.
    drv->associated = true;
    memcpy(drv->bssid, frame.sa(), 6);
    memcpy(drv->prev_bssid, frame.sa(), 6);
    event.assoc_info.resp_ies = frame.data + 30;
    event.assoc_info.resp_ies_len = frame.length - 30;
    event.assoc_info.freq = drv->assoc_freq;
    if (tb[NL80211_ATTR_STA_WME]) {
        // Built once, on the first association that carries the attribute, and shared by later
        // ones.
        static const struct Policy {
            nla_policy entries[NL80211_STA_WME_MAX + 1] = {};
            Policy() { entries[NL80211_STA_WME_UAPSD_QUEUES].type = NLA_U8; }
        } policy;
        nlattr* wme[NL80211_STA_WME_MAX + 1];
        if (nl80211_parse_nested(wme, NL80211_STA_WME_MAX, tb[NL80211_ATTR_STA_WME], policy.entries) &&
            wme[NL80211_STA_WME_UAPSD_QUEUES]) {
            // Set only when the queues were really given, so that a queue value of 0 can be told
            // from a missing one.
            event.assoc_info.wmm_params_info = 1;
            event.assoc_info.wmm_uapsd_queues = nla_get_u8(wme[NL80211_STA_WME_UAPSD_QUEUES]);
        }
    }
    nl80211_report(drv->ctx, DriverEvent::ASSOC, &event);
}

// The deauthentication rules (DEAUTH for DEAUTHENTICATE, DISASSOC for DISASSOCIATE).
void deauth_disassoc_event(Nl80211Bss* bss, DriverEvent type, const Frame& frame) {
    Nl80211Driver* drv = bss->drv;
    const bool sme = drv->capa.flags.has(DriverFlag::Sme);
    const uint8_t* bssid = nullptr;
    // The dispatcher lets frames of 16 bytes through. Below 24 there is no whole header, so the
    // BSS rules are skipped and the address is reported as null.
    if (frame.length >= 24) {
        bssid = frame.bssid();
        // The frame of a BSS that was left already.
        if (sme && !drv->associated && !same(bssid, drv->auth_bssid) &&
            !same(bssid, drv->auth_attempt_bssid) && same(bssid, drv->prev_bssid)) {
            // This was the echo of a local deauthentication, so nothing is left to wait for. Left
            // set, the flag would swallow a later one.
            if (same(frame.sa(), bss->addr)) drv->ignore_next_local_deauth = false;
            return;
        }
        // Without the Sme flag, a frame from the previous BSS is dropped while the driver is
        // associated, if prev_bssid_sent is set and no authentication attempt aims at that BSS.
        if (!sme && drv->associated && drv->prev_bssid_sent && same(bssid, drv->prev_bssid) &&
            !same(bssid, drv->auth_attempt_bssid))
            return;
        // While associated with A, a frame of B is dropped unless B is the BSS last authenticated
        // with.
        if (drv->associated && !same(bssid, drv->bssid) && !same(bssid, drv->auth_bssid)) return;
    }
    // Comes before the echo rules, so the driver's state changes even when the core is not told.
    nl80211_mark_disconnected(drv);
    const bool local = same(frame.sa(), bss->addr);
    DriverEventData event{};
    driver_event::DisassocInfo& info =
        type == DriverEvent::DEAUTH ? event.deauth_info : event.disassoc_info;
    if (frame.length >= 26) info.reason_code = le16(frame.data + 24);
    if (type == DriverEvent::DEAUTH) {
        // Swallows one deauthentication, whoever sent it. If it is local it also uses up
        // ignore_next_local_deauth, since one echo must not leave the second flag waiting.
        if (drv->ignore_deauth_event) {
            drv->ignore_deauth_event = false;
            if (local) drv->ignore_next_local_deauth = false;
            return;
        }
        // Any deauthentication that gets here clears the flag, but only a local one is dropped;
        // one from the peer is still reported.
        if (drv->ignore_next_local_deauth) {
            drv->ignore_next_local_deauth = false;
            if (local) return;
        }
    }
    info.addr = bssid;
    // The elements follow the two-byte reason code, so a frame of 26 bytes has a reason and no
    // elements.
    if (frame.length > 26) {
        info.ie = frame.data + 26;
        info.ie_len = frame.length - 26;
    }
    info.locally_generated = local;
    nl80211_report(drv->ctx, type, &event);
}

void rx_mgmt_event(Nl80211Bss* bss, const Frame& frame, nlattr** tb) {
    Nl80211Driver* drv = bss->drv;
    if (frame.length < 24) return;
    DriverEventData event{};
    if (tb[NL80211_ATTR_WIPHY_FREQ]) {
        event.rx_mgmt.freq = int(nla_get_u32(tb[NL80211_ATTR_WIPHY_FREQ]));
        // Kept in the driver beyond this event; a frame without a frequency leaves the last value.
        drv->last_mgmt_freq = unsigned(event.rx_mgmt.freq);
    }
    event.rx_mgmt.frame = frame.data;
    event.rx_mgmt.frame_len = frame.length;
    event.rx_mgmt.drv_priv = bss;
    // The attribute is unsigned but carries a signed level: 0xFFFFFFC4 becomes -60.
    if (tb[NL80211_ATTR_RX_SIGNAL_DBM])
        event.rx_mgmt.ssi_signal = int32_t(nla_get_u32(tb[NL80211_ATTR_RX_SIGNAL_DBM]));
    nl80211_report(drv->ctx, DriverEvent::RX_MGMT, &event);
}

void tx_status_event(Nl80211Bss* bss, const Frame& frame, nlattr** tb) {
    Nl80211Driver* drv = bss->drv;
    // Outside AP mode only the frame whose cookie was remembered in send_action_cookie is
    // reported; an access point reports the status of each frame.
    if (!nl80211_is_ap(drv->nlmode)) {
        if (!tb[NL80211_ATTR_COOKIE] || nla_get_u64(tb[NL80211_ATTR_COOKIE]) != drv->send_action_cookie)
            return;
    }
    // Type is in bits 2 and 3, subtype in bits 4 to 7: the bytes D0 00 give type 0 and subtype 13,
    // an action frame.
    const uint16_t fc = le16(frame.data);
    DriverEventData event{};
    event.tx_status.type = (fc >> 2) & 0x3;
    event.tx_status.stype = (fc >> 4) & 0xF;
    event.tx_status.dst = frame.da();
    event.tx_status.data = frame.data;
    event.tx_status.data_len = frame.length;
    // The attribute is a flag, so its presence alone means acknowledged.
    event.tx_status.ack = tb[NL80211_ATTR_ACK] != nullptr;
    nl80211_report(drv->ctx, DriverEvent::TX_STATUS, &event);
}

// Only passes the frame on: it came without protection, so the driver's connection state is left
// alone. A frame too short for a reason code reports 0.
void unprot_event(Nl80211Driver* drv, DriverEvent type, const Frame& frame) {
    DriverEventData event{};
    event.unprot_deauth.sa = frame.sa();
    event.unprot_deauth.da = frame.da();
    if (frame.length >= 26) event.unprot_deauth.reason_code = le16(frame.data + 24);
    nl80211_report(drv->ctx, type, &event);
}

} // namespace

void nl80211_mlme_event(Nl80211Bss* bss, uint8_t cmd, nlattr** tb) {
    Nl80211Driver* drv = bss->drv;
    const uint8_t* addr = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
    // A timeout has an address in place of a frame, so it is settled before the frame is required.
    // For other commands it is dropped.
    if (tb[NL80211_ATTR_TIMED_OUT] && addr) {
        DriverEventData event{};
        memcpy(event.timeout_event.addr, addr, 6);
        if (cmd == NL80211_CMD_AUTHENTICATE)
            nl80211_report(drv->ctx, DriverEvent::AUTH_TIMED_OUT, &event);
        else if (cmd == NL80211_CMD_ASSOCIATE)
            nl80211_report(drv->ctx, DriverEvent::ASSOC_TIMED_OUT, &event);
        return;
    }
    // Sixteen bytes reach to the end of the sender address, all the filter below reads; the
    // handlers check for what more they need.
    if (!tb[NL80211_ATTR_FRAME] || nla_len(tb[NL80211_ATTR_FRAME]) < 16) return;
    const Frame frame{static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_FRAME])),
                      size_t(nla_len(tb[NL80211_ATTR_FRAME]))};
    // Drops a unicast frame neither for nor from this BSS. The lowest bit of the first address
    // byte marks group addresses, which pass. The sender is compared too, because echoes of the
    // driver's own frames come this way.
    if (cmd != NL80211_CMD_FRAME_TX_STATUS && !(frame.da()[0] & 0x01) &&
        !same(frame.da(), bss->addr) && !same(frame.sa(), bss->addr))
        return;
    // With the connect command forced and no Sme flag, authentication and association answers are
    // not reported from here.
    const bool ignore_mlme = !drv->capa.flags.has(DriverFlag::Sme) && drv->force_connect_cmd;
    switch (cmd) {
    case NL80211_CMD_AUTHENTICATE:
        if (!ignore_mlme && frame.length >= 30) auth_event(drv, frame);
        break;
    case NL80211_CMD_ASSOCIATE:
        if (!ignore_mlme && frame.length >= 30) assoc_event(drv, frame, tb);
        break;
    case NL80211_CMD_DEAUTHENTICATE: deauth_disassoc_event(bss, DriverEvent::DEAUTH, frame); break;
    case NL80211_CMD_DISASSOCIATE: deauth_disassoc_event(bss, DriverEvent::DISASSOC, frame); break;
    case NL80211_CMD_FRAME: rx_mgmt_event(bss, frame, tb); break;
    case NL80211_CMD_FRAME_TX_STATUS: tx_status_event(bss, frame, tb); break;
    case NL80211_CMD_UNPROT_DEAUTHENTICATE:
        unprot_event(drv, DriverEvent::UNPROT_DEAUTH, frame);
        break;
    case NL80211_CMD_UNPROT_DISASSOCIATE:
        unprot_event(drv, DriverEvent::UNPROT_DISASSOC, frame);
        break;
    default: break;
    }
}

void nl80211_scan_report(Nl80211Driver* drv, uint8_t cmd, bool aborted, nlattr** tb) {
    bool external = false;
    if (cmd == NL80211_CMD_NEW_SCAN_RESULTS || cmd == NL80211_CMD_SCAN_ABORTED) {
        // The remembered command tells the driver's own scan from another program's. It is cleared
        // with the timeout, so a second result without a new trigger counts as external.
        if (drv->last_scan_cmd == NL80211_CMD_TRIGGER_SCAN) {
            drv->scan_state = aborted ? ScanState::ScanAborted : ScanState::ScanCompleted;
            eloop_remove_timeouts(nl80211_scan_timeout, drv, ELOOP_ALL_CTX);
            drv->last_scan_cmd = 0;
        } else {
            external = true;
        }
    }
    // This scan was made only to retry an authentication, so the core does not hear of it. An
    // external result leaves the request waiting.
    if (!external && drv->scan_for_auth) {
        drv->scan_for_auth = false;
        nl80211_auth_retry(drv);
        return;
    }
    DriverEventData event{};
    driver_event::ScanInfo& info = event.scan_info;
    info.aborted = aborted;
    info.external_scan = external;
    info.nl_scan_event = 1;
    nlattr* nested;
    int remaining;
    if (tb[NL80211_ATTR_SCAN_SSIDS]) {
        nla_for_each_nested(nested, tb[NL80211_ATTR_SCAN_SSIDS], remaining) {
            if (info.num_ssids >= SCAN_MAX_SSIDS) break;
            // Points into the netlink message, so the SSIDs hold only while it is being handled.
            info.ssids[info.num_ssids].ssid = static_cast<const uint8_t*>(nla_data(nested));
            info.ssids[info.num_ssids].ssid_len = size_t(nla_len(nested));
            ++info.num_ssids;
        }
    }
    // Lives on the stack and is lent to the event, so a receiver that needs the list after the
    // report has to copy it.
    int freqs[MAX_REPORTED_FREQS];
    if (tb[NL80211_ATTR_SCAN_FREQUENCIES]) {
        nla_for_each_nested(nested, tb[NL80211_ATTR_SCAN_FREQUENCIES], remaining) {
            if (info.num_freqs >= MAX_REPORTED_FREQS) break;
            // An entry too short for a 32-bit frequency is passed over and takes no place in the
            // list.
            if (nla_len(nested) < 4) continue;
            freqs[info.num_freqs++] = int(nla_get_u32(nested));
        }
        info.freqs = freqs;
    }
    nl80211_report(drv->ctx, DriverEvent::SCAN_RESULTS, &event);
}

// The BSS comes as the callback's argument, so the frame goes straight to it without a search by
// interface. Other commands are ignored, and NL_SKIP is returned in every case.
int nl80211_process_bss_event(nl_msg* msg, void* arg) {
    auto* bss = static_cast<Nl80211Bss*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    uint8_t cmd = 0;
    if (!nl80211_parse(msg, tb, &cmd)) return NL_SKIP;
    switch (cmd) {
    case NL80211_CMD_FRAME:
    case NL80211_CMD_FRAME_TX_STATUS: nl80211_mlme_event(bss, cmd, tb); break;
    case NL80211_CMD_UNEXPECTED_FRAME:
    case NL80211_CMD_UNEXPECTED_4ADDR_FRAME: {
        const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6);
        // Without the sender's address there is nothing to report about an unknown station.
        if (!mac) break;
        DriverEventData event{};
        event.rx_from_unknown.bssid = bss->addr;
        event.rx_from_unknown.addr = mac;
        event.rx_from_unknown.wds = cmd == NL80211_CMD_UNEXPECTED_4ADDR_FRAME;
        nl80211_report(bss->drv->ctx, DriverEvent::RX_FROM_UNKNOWN, &event);
        break;
    }
    default: break;
    }
    return NL_SKIP;
}
