// Driver events about frames: received management frames by kind and Action category,
// transmit status, received Probe Requests, remain-on-channel periods, and the events that
// only the access-point role takes.
#include "wifi/supplicant/driver_event.h"

#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/radio/gas_query.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/radio/rrm.h"
#include "wifi/supplicant/radio/wmm_ac.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

// Types and subtypes are given as the plain field values that frame_type and frame_subtype return,
// not shifted into their place in the frame control byte.
constexpr uint16_t TYPE_MGMT = 0;
constexpr uint16_t TYPE_DATA = 2;
constexpr uint16_t STYPE_PROBE_REQ = 4;
constexpr uint16_t STYPE_ACTION = 13;
constexpr uint8_t CATEGORY_PROTECTED_DUAL = 9;
constexpr uint8_t RRM_MEASUREMENT_REQUEST = 0;
constexpr uint8_t RRM_LINK_MEASUREMENT_REQUEST = 2;

// The type is in bits 2 and 3 of the first byte: 0x08 gives 2, a data frame, and 0xd0 gives 0, a
// management frame.
uint16_t frame_type(const uint8_t* frame) {
    return (frame[0] >> 2) & 0x3;
}

uint16_t frame_subtype(const uint8_t* frame) {
    // The subtype is the upper half of the byte: 0xd0 gives 13, an Action frame, and 0x40 gives 4,
    // a Probe Request.
    return (frame[0] >> 4) & 0xf;
}

// A station's Action frame, by its category.
void station_action(SuppIface* iface, const driver_event::RxMgmt& rx) {
    // The caller has checked that at least two bytes follow the header, so the category and
    // body[0] can be read and length is at least 1. The addresses are 6 bytes each, starting after
    // the 2 bytes of frame control and 2 of duration.
    const uint8_t* frame = rx.frame;
    const uint8_t* destination = frame + 4;
    const uint8_t* source = frame + 10;
    const uint8_t* bssid = frame + 16;
    uint8_t category = frame[MGMT_HEADER_LEN];
    const uint8_t* body = frame + MGMT_HEADER_LEN + 1;
    size_t length = rx.frame_len - MGMT_HEADER_LEN - 1;
    switch (category) {
    case WLAN_ACTION_WMM:
        wmm_ac_rx_action(iface, destination, source, body, length);
        return;
    case WLAN_ACTION_PUBLIC:
    case CATEGORY_PROTECTED_DUAL:
        // A result of 0 means the GAS client took the frame. Anything else lets it go on to the
        // P2P hook below.
        if (gas_client_rx(iface->gas, destination, source, bssid, category, body, length,
                          rx.freq) == 0)
            return;
        break;
    case WLAN_ACTION_RADIO_MEASUREMENT:
        // The first body byte is the action code within the category. Codes not matched here leave
        // the switch and reach the P2P hook too.
        if (body[0] == RRM_MEASUREMENT_REQUEST) {
            rrm_measurement_request_rx(iface, source, body, length);
            return;
        }
        if (body[0] == RRM_NEIGHBOR_REPORT_RESPONSE) {
            rrm_neighbor_report_rx(iface, body, length);
            return;
        }
        if (body[0] == RRM_LINK_MEASUREMENT_REQUEST) {
            rrm_link_measurement_request_rx(iface, source, body, length, rx.ssi_signal);
            return;
        }
        break;
    default:
        break;
    }
    supp_p2p().rx_action(iface, destination, source, bssid, category, body, length, rx.freq);
}

} // namespace

void supp_event_rx_mgmt(SuppIface* iface, DriverEventData* data) {
    // All the fixed offsets read later, up to the BSSID at 16 to 21, rely on this length check.
    if (!data || !data->rx_mgmt.frame || data->rx_mgmt.frame_len < MGMT_HEADER_LEN) return;
    const driver_event::RxMgmt& rx = data->rx_mgmt;
    uint16_t type = frame_type(rx.frame);
    uint16_t subtype = frame_subtype(rx.frame);
    bool probe = type == TYPE_MGMT && subtype == STYPE_PROBE_REQ && rx.frame_len > MGMT_HEADER_LEN;
    // An access point gets each management-path frame whole and sorts it itself; a Probe Request
    // is announced first. Nothing on this branch reaches the P2P hook or station_action.
    if (iface->ap_iface) {
        if (probe) notify_probe_request(iface);
        apmode_rx_mgmt(iface, rx.frame, rx.frame_len, int(rx.datarate), rx.ssi_signal);
        return;
    }
    if (probe) {
        // A Probe Request has no fixed fields, so its elements begin right after the header.
        supp_p2p().probe_req_rx(iface, rx.frame + 10, rx.frame + 4, rx.frame + 16,
                                rx.frame + MGMT_HEADER_LEN, rx.frame_len - MGMT_HEADER_LEN, rx.freq,
                                rx.ssi_signal);
        return;
    }
    // Both the category and the action code must be present, hence more than one byte beyond the
    // header.
    if (type == TYPE_MGMT && subtype == STYPE_ACTION && rx.frame_len > MGMT_HEADER_LEN + 1)
        station_action(iface, rx);
}

void supp_event_tx_status(SuppIface* iface, DriverEventData* data) {
    if (!data) return;
    const driver_event::TxStatus& status = data->tx_status;
    bool action = status.type == TYPE_MGMT && status.stype == STYPE_ACTION;
    // Without an access point only Action frames have a sender waiting for the status here; the
    // status of other frames is dropped.
    if (!iface->ap_iface) {
        if (action)
            offchan_tx_status(iface, 0, status.dst, status.data, status.data_len,
                              status.ack ? OffchanTxResult::Success : OffchanTxResult::NoAck);
        return;
    }
    SuppIface* device = iface->p2pdev;
    const uint8_t* pending = device ? offchan_tx_pending_dst(device) : nullptr;
    // An Action frame sent by the P2P device can have its status reported on the access point's
    // interface. It is recognised by the destination the device is still waiting for, and the
    // status then goes to the device and not to the access point.
    if (action && pending && status.dst && memcmp(pending, status.dst, 6) == 0) {
        offchan_tx_status(device, 0, status.dst, status.data, status.data_len,
                          status.ack ? OffchanTxResult::Success : OffchanTxResult::NoAck);
        return;
    }
    // Management status is passed on with the subtype, data status with the destination. Other
    // frame types are ignored.
    if (status.type == TYPE_MGMT)
        apmode_mgmt_tx_status(iface, status.data, status.data_len, status.stype, status.ack);
    else if (status.type == TYPE_DATA)
        apmode_tx_status(iface, status.dst, status.data, status.data_len, status.ack);
}

void supp_event_rx_probe_req(SuppIface* iface, DriverEventData* data) {
    // Only the sender and the elements are required; the destination and BSSID are passed on as
    // they come, null included.
    if (!data || !data->rx_probe_req.sa || !data->rx_probe_req.ie) return;
    const driver_event::RxProbeReq& probe = data->rx_probe_req;
    if (iface->ap_iface)
        apevent_probe_req_rx(iface, probe.sa, probe.da, probe.bssid, probe.ie, probe.ie_len,
                             probe.ssi_signal);
    else
        supp_p2p().probe_req_rx(iface, probe.sa, probe.da, probe.bssid, probe.ie, probe.ie_len, 0,
                                probe.ssi_signal);
}

void supp_event_remain_on_channel(SuppIface* iface, DriverEventData* data, int cancel) {
    // A missing record does not stop the report: frequency and duration become 0, and both
    // receivers are still told, off-channel sending before P2P.
    unsigned int freq = data ? data->remain_on_channel.freq : 0;
    unsigned int duration = data ? data->remain_on_channel.duration : 0;
    if (cancel) {
        offchan_roc_ended(iface, freq);
        supp_p2p().roc_ended(iface, freq);
    } else {
        offchan_roc_started(iface, freq, duration);
        supp_p2p().roc_started(iface, freq, duration);
    }
}

// The first switch takes the codes that have a record of their own and returns. The radar codes
// fall through to the second switch, which reads one record shared by all of them.
void supp_event_ap_forward(SuppIface* iface, DriverEvent event, DriverEventData* data) {
    bool ap = iface->ap_iface != nullptr;
    switch (event) {
    case DriverEvent::RX_FROM_UNKNOWN:
        if (ap && data) apmode_rx_from_unknown(iface, data->rx_from_unknown.addr, data->rx_from_unknown.wds);
        return;
    case DriverEvent::STATION_LOW_ACK:
        if (ap && data) apevent_sta_low_ack(iface, data->low_ack.addr);
        return;
    // This code and EAPOL_TX_STATUS are passed on without the test for a running access point that
    // the others in this switch make.
    case DriverEvent::DRIVER_CLIENT_POLL_OK:
        if (data) apmode_client_poll_ok(iface, data->client_poll.addr);
        return;
    case DriverEvent::EAPOL_TX_STATUS:
        if (data)
            apmode_eapol_tx_status(iface, data->eapol_tx_status.dst, data->eapol_tx_status.data,
                                   size_t(data->eapol_tx_status.data_len > 0
                                              ? data->eapol_tx_status.data_len
                                              : 0),
                                   data->eapol_tx_status.ack);
        return;
    case DriverEvent::CONNECT_FAILED_REASON:
        if (ap && data)
            apevent_connect_failed(iface, data->connect_failed_reason.addr,
                                   data->connect_failed_reason.code);
        return;
    case DriverEvent::SURVEY:
        if (ap && data) apevent_survey_results(iface, &data->survey_results);
        return;
    default:
        break;
    }
    if (!data) return;
    // The record may be read only after the null check above. The five cases below pass the same
    // six channel values from it and differ only in the function they call.
    const driver_event::ChSwitch& d = data->dfs_event;
    switch (event) {
    case DriverEvent::DFS_RADAR_DETECTED:
        return apmode_dfs_radar(iface, d.freq, d.ht_enabled, d.ch_offset, d.ch_width, d.cf1, d.cf2);
    case DriverEvent::DFS_CAC_STARTED:
        return apmode_dfs_cac_started(iface, d.freq, d.ht_enabled, d.ch_offset, d.ch_width, d.cf1,
                                      d.cf2);
    case DriverEvent::DFS_CAC_FINISHED:
        return apmode_dfs_cac_done(iface, d.freq, d.ht_enabled, d.ch_offset, d.ch_width, d.cf1,
                                   d.cf2);
    case DriverEvent::DFS_CAC_ABORTED:
        return apmode_dfs_cac_aborted(iface, d.freq, d.ht_enabled, d.ch_offset, d.ch_width, d.cf1,
                                      d.cf2);
    case DriverEvent::DFS_NOP_FINISHED:
        return apmode_dfs_nop_finished(iface, d.freq, d.ht_enabled, d.ch_offset, d.ch_width, d.cf1,
                                       d.cf2);
    default:
        return;
    }
}
