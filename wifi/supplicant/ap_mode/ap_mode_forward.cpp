// The driver events and frames of an interface in AP mode, handed to its access point.
#include "wifi/supplicant/ap_mode/ap_mode.h"

#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/chan/ap_chan.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/iface/ap_iface.h"
#include "wifi/ap/mgmt/ap_mgmt.h"
#include "wifi/supplicant/config/network_block.h"
#include "wifi/supplicant/supp_context.h"

namespace {

// Turns driver events into calls on the interface's access point. apmode_driver_event picks the
// member of the event data that fits the event, checks it and calls one of the small forwarders.
// Those look up the target themselves, so they can also be called directly and do nothing, or
// return a fixed value, when there is no access point. Events about stations and frames go to the
// first BSS; radar, survey and periodic work goes to the radio as a whole.
constexpr uint16_t FC_TYPE_MGMT = 0;
constexpr uint16_t FC_TYPE_DATA = 2;

// The first BSS of the interface's access point, or nullptr without one.
ApBss* first_ap_bss(SuppIface* iface) {
    ApInterface* ap = iface->ap_iface;
    // The count matters as well as the pointer: apmode_start sets ap_iface before any BSS exists,
    // so a radio can be present with an empty list.
    return ap && ap->num_bss ? ap->bss[0] : nullptr;
}

} // namespace

void apmode_periodic(SuppIface* iface) {
    // This needs only the radio, so it also runs while the radio has no BSS yet.
    if (iface->ap_iface) apiface_periodic(iface->ap_iface);
}

void apmode_eapol_tx_status(SuppIface* iface, const uint8_t* dst, const uint8_t* data,
                            size_t length, int ack) {
    // Ends in the same access-point call as apmode_tx_status; the two differ only in the driver
    // event that leads here.
    if (ApBss* bss = first_ap_bss(iface)) apmgmt_data_tx_status(bss, dst, data, length, ack);
}

void apmode_client_poll_ok(SuppIface* iface, const uint8_t* addr) {
    if (ApBss* bss = first_ap_bss(iface)) apmgmt_poll_ok(bss, addr);
}

void apmode_dfs_radar(SuppIface* iface, int freq, int ht, int offset, int width, int cf1, int cf2) {
    if (iface->ap_iface) apdfs_radar_detected(iface->ap_iface, freq, ht, offset, width, cf1, cf2);
}

void apmode_dfs_cac_started(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                            int cf2) {
    if (iface->ap_iface) apdfs_cac_started(iface->ap_iface, freq, ht, offset, width, cf1, cf2);
}

void apmode_dfs_cac_done(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                         int cf2) {
    // The 1 reports a completed check. The aborted case uses the same call with 0, so the pair
    // must stay in step if the parameters change.
    if (iface->ap_iface)
        apdfs_cac_completed(iface->ap_iface, 1, freq, ht, offset, width, cf1, cf2);
}

void apmode_dfs_cac_aborted(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                            int cf2) {
    if (iface->ap_iface)
        apdfs_cac_completed(iface->ap_iface, 0, freq, ht, offset, width, cf1, cf2);
}

void apmode_dfs_nop_finished(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                             int cf2) {
    if (iface->ap_iface) apdfs_nop_finished(iface->ap_iface, freq, ht, offset, width, cf1, cf2);
}

void apmode_tx_status(SuppIface* iface, const uint8_t* dst, const uint8_t* data, size_t length,
                      int ack) {
    if (ApBss* bss = first_ap_bss(iface)) apmgmt_data_tx_status(bss, dst, data, length, ack);
}

void apmode_rx_from_unknown(SuppIface* iface, const uint8_t* addr, int wds) {
    if (ApBss* bss = first_ap_bss(iface)) apmgmt_rx_from_unknown(bss, addr, wds);
}

void apmode_rx_mgmt(SuppIface* iface, const uint8_t* frame, size_t length, int datarate,
                    int ssi_signal) {
    ApBss* bss = first_ap_bss(iface);
    if (!bss) return;
    // Zeroed first, so any field of the record not set below reaches the access point as zero. The
    // record lives on this stack frame, so its pointer is good only during the call.
    ApRxInfo info{};
    info.datarate = datarate;
    info.ssi_signal = ssi_signal;
    apmgmt_rx(bss, frame, length, &info);
}

void apmode_mgmt_tx_status(SuppIface* iface, const uint8_t* frame, size_t length, uint16_t stype,
                           int ok) {
    if (ApBss* bss = first_ap_bss(iface)) apmgmt_tx_status(bss, frame, length, stype, ok);
}

void apmode_rx_eapol(SuppIface* iface, const uint8_t* src, const uint8_t* data, size_t length) {
    if (ApBss* bss = first_ap_bss(iface)) ap8021x_receive(bss, src, data, length);
}

void apmode_channel_switched(SuppIface* iface, int freq, int ht, int offset, int width, int cf1,
                             int cf2) {
    ApBss* bss = first_ap_bss(iface);
    if (!bss) return;
    // The supplicant's own record moves first, then the access point is told. The frequency is
    // also written into the network, and apmode_start reads it from there: after a switch from
    // 2412 to 2437, starting the same network again uses 2437. Without a BSS neither value
    // changes.
    iface->assoc_freq = freq;
    if (iface->current_ssid) iface->current_ssid->frequency = freq;
    apevent_ch_switch(bss, freq, ht, offset, width, cf1, cf2);
}

int apevent_sta_assoc(SuppIface* iface, const uint8_t* addr, const uint8_t* req_ies,
                      size_t req_ies_len, int reassoc) {
    ApBss* bss = first_ap_bss(iface);
    // The inner call passes an ApBss and so picks the access point's overload of the same name,
    // not this function again. The other apevent_ forwarders work the same way; changing the type
    // of the first argument would make them call themselves.
    return bss ? apevent_sta_assoc(bss, addr, req_ies, req_ies_len, reassoc) : -1;
}

void apevent_sta_disassoc(SuppIface* iface, const uint8_t* addr) {
    if (ApBss* bss = first_ap_bss(iface)) apevent_sta_disassoc(bss, addr);
}

void apevent_sta_low_ack(SuppIface* iface, const uint8_t* addr) {
    if (ApBss* bss = first_ap_bss(iface)) apevent_sta_low_ack(bss, addr);
}

void apevent_connect_failed(SuppIface* iface, const uint8_t* addr, int code) {
    if (ApBss* bss = first_ap_bss(iface)) apevent_connect_failed(bss, addr, code);
}

int apevent_probe_req_rx(SuppIface* iface, const uint8_t* sa, const uint8_t* da,
                         const uint8_t* bssid, const uint8_t* ie, size_t ie_len, int ssi_signal) {
    ApBss* bss = first_ap_bss(iface);
    // Without an access point the answer is 0 here, where the association forwarder above gives
    // -1.
    return bss ? apevent_probe_req_rx(bss, sa, da, bssid, ie, ie_len, ssi_signal) : 0;
}

void apevent_survey_results(SuppIface* iface, driver_event::SurveyResults* results) {
    if (iface->ap_iface) apevent_survey_results(iface->ap_iface, results);
}

void apmode_scan_results(SuppIface*) {}

// Returns 1 when the access point has claimed the event and 0 when it has not, either because
// there is no access point or because the event is not one it takes over. A claimed event with
// missing data is dropped and still returns 1. The results of the forwarders are not passed on, so
// 1 does not mean that the access point accepted a station or a frame.
int apmode_driver_event(SuppIface* iface, DriverEvent event, DriverEventData* data) {
    if (!iface->ap_iface) return 0;
    switch (event) {
    case DriverEvent::ASSOC:
        // The address identifies the station, so an association without one is dropped. The
        // request elements are passed on with their length as the driver gave them.
        if (data && data->assoc_info.addr)
            apevent_sta_assoc(iface, data->assoc_info.addr, data->assoc_info.req_ies,
                              data->assoc_info.req_ies_len, data->assoc_info.reassoc);
        return 1;
    case DriverEvent::DISASSOC:
    // Both events read disassoc_info, so a deauthentication and a disassociation look the same to
    // the access point.
    case DriverEvent::DEAUTH:
        if (data && data->disassoc_info.addr) apevent_sta_disassoc(iface, data->disassoc_info.addr);
        return 1;
    case DriverEvent::TX_STATUS:
        if (!data) return 1;
        // The frame type decides which fields are used: management frames are reported with their
        // subtype, data frames with their destination. Other types are claimed and ignored.
        if (data->tx_status.type == FC_TYPE_MGMT)
            apmode_mgmt_tx_status(iface, data->tx_status.data, data->tx_status.data_len,
                                  data->tx_status.stype, data->tx_status.ack);
        else if (data->tx_status.type == FC_TYPE_DATA)
            apmode_tx_status(iface, data->tx_status.dst, data->tx_status.data,
                             data->tx_status.data_len, data->tx_status.ack);
        return 1;
    case DriverEvent::RX_FROM_UNKNOWN:
        if (data && data->rx_from_unknown.addr)
            apmode_rx_from_unknown(iface, data->rx_from_unknown.addr, data->rx_from_unknown.wds);
        return 1;
    case DriverEvent::RX_MGMT:
        if (data && data->rx_mgmt.frame)
            apmode_rx_mgmt(iface, data->rx_mgmt.frame, data->rx_mgmt.frame_len,
                           int(data->rx_mgmt.datarate), data->rx_mgmt.ssi_signal);
        return 1;
    case DriverEvent::RX_PROBE_REQ:
        // Both the sender and the elements must be present, or the probe request is dropped.
        if (data && data->rx_probe_req.sa && data->rx_probe_req.ie)
            apevent_probe_req_rx(iface, data->rx_probe_req.sa, data->rx_probe_req.da,
                                 data->rx_probe_req.bssid, data->rx_probe_req.ie,
                                 data->rx_probe_req.ie_len, data->rx_probe_req.ssi_signal);
        return 1;
    case DriverEvent::STATION_LOW_ACK:
        if (data) apevent_sta_low_ack(iface, data->low_ack.addr);
        return 1;
    case DriverEvent::DRIVER_CLIENT_POLL_OK:
        if (data) apmode_client_poll_ok(iface, data->client_poll.addr);
        return 1;
    case DriverEvent::EAPOL_TX_STATUS:
        // The length is signed in the event. A negative one must be stopped before the cast, since
        // -1 as size_t would become the largest possible length.
        if (data && data->eapol_tx_status.data_len >= 0)
            apmode_eapol_tx_status(iface, data->eapol_tx_status.dst, data->eapol_tx_status.data,
                                   size_t(data->eapol_tx_status.data_len),
                                   data->eapol_tx_status.ack);
        return 1;
    case DriverEvent::CONNECT_FAILED_REASON:
        if (data)
            apevent_connect_failed(iface, data->connect_failed_reason.addr,
                                   data->connect_failed_reason.code);
        return 1;
    case DriverEvent::EAPOL_RX:
        if (data && data->eapol_rx.src)
            apmode_rx_eapol(iface, data->eapol_rx.src, data->eapol_rx.data,
                            data->eapol_rx.data_len);
        return 1;
    case DriverEvent::SURVEY:
        if (data) apevent_survey_results(iface, &data->survey_results);
        return 1;
    case DriverEvent::CH_SWITCH:
    case DriverEvent::DFS_RADAR_DETECTED:
    case DriverEvent::DFS_CAC_STARTED:
    case DriverEvent::DFS_CAC_FINISHED:
    case DriverEvent::DFS_CAC_ABORTED:
    // These six events share one record, ch_switch, so they are unpacked together and told apart
    // again by the event value. The last else stands for DFS_NOP_FINISHED by elimination; a new
    // label added to this group needs its own branch or it would be reported as that event.
    case DriverEvent::DFS_NOP_FINISHED: {
        if (!data) return 1;
        const driver_event::ChSwitch& e = data->ch_switch;
        if (event == DriverEvent::CH_SWITCH)
            apmode_channel_switched(iface, e.freq, e.ht_enabled, e.ch_offset, e.ch_width, e.cf1,
                                    e.cf2);
        else if (event == DriverEvent::DFS_RADAR_DETECTED)
            apmode_dfs_radar(iface, e.freq, e.ht_enabled, e.ch_offset, e.ch_width, e.cf1, e.cf2);
        else if (event == DriverEvent::DFS_CAC_STARTED)
            apmode_dfs_cac_started(iface, e.freq, e.ht_enabled, e.ch_offset, e.ch_width, e.cf1,
                                   e.cf2);
        else if (event == DriverEvent::DFS_CAC_FINISHED)
            apmode_dfs_cac_done(iface, e.freq, e.ht_enabled, e.ch_offset, e.ch_width, e.cf1, e.cf2);
        else if (event == DriverEvent::DFS_CAC_ABORTED)
            apmode_dfs_cac_aborted(iface, e.freq, e.ht_enabled, e.ch_offset, e.ch_width, e.cf1,
                                   e.cf2);
        else
            apmode_dfs_nop_finished(iface, e.freq, e.ht_enabled, e.ch_offset, e.ch_width, e.cf1,
                                    e.cf2);
        return 1;
    }
    case DriverEvent::CHANNEL_LIST_CHANGED:
        // The station side refreshes its modes too; the access point may be waiting for it.
        apiface_channel_list_updated(iface->ap_iface);
        return 0;
    // Anything not listed is left unclaimed.
    default:
        return 0;
    }
}
