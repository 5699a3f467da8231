// Access-point events until access-point mode lands: taken, nothing changes.
#include "wifi/ap/ap_events.h"

void apevent_sta_low_ack(SuppIface*, const uint8_t*) {}

void apevent_connect_failed(SuppIface*, const uint8_t*, int) {}

int apevent_probe_req_rx(SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*,
                         const uint8_t*, size_t, int) {
    // 0, since 1 would claim that an access point had answered this Probe Request.
    return 0;
}

// The survey entries are neither read, kept nor freed here.
void apevent_survey_results(SuppIface*, SurveyEntry*) {}

// The frame is not copied or kept, so its buffer need not outlive the call.
void apmode_rx_mgmt(SuppIface*, const uint8_t*, size_t, unsigned int, int) {}

void apmode_rx_from_unknown(SuppIface*, const uint8_t*, int) {}

void apmode_mgmt_tx_status(SuppIface*, const uint8_t*, size_t, uint16_t, int) {}

void apmode_tx_status(SuppIface*, const uint8_t*, const uint8_t*, size_t, int) {}

// Acknowledged or not, the outcome is dropped: no retry or timer starts from here.
void apmode_eapol_tx_status(SuppIface*, const uint8_t*, const uint8_t*, size_t, int) {}

void apmode_client_poll_ok(SuppIface*, const uint8_t*) {}

void apmode_channel_switched(SuppIface*, int, int, int, int, int, int) {}

// The new channel's frequency and width are not recorded on the interface.
void apmode_dfs_radar(SuppIface*, int, int, int, int, int, int) {}

void apmode_dfs_cac_started(SuppIface*, int, int, int, int, int, int) {}

void apmode_dfs_cac_done(SuppIface*, int, int, int, int, int, int) {}

void apmode_dfs_cac_aborted(SuppIface*, int, int, int, int, int, int) {}

void apmode_dfs_nop_finished(SuppIface*, int, int, int, int, int, int) {}

void apmode_scan_results(SuppIface*) {}
