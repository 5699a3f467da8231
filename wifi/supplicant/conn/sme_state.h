// The station management's state of an interface (SuppIface::sme): the running
// authentication and association attempt, the previous BSSID of a reassociation, the own
// Association Request elements, and the 20/40 MHz coexistence duty.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SME_ASSOC_IES_MAX = 200;

// The secondary channel of the current BSS as its HT Operation element says.
enum SmeHt2040Sec : int { SME_HT_SEC_UNKNOWN = 0, SME_HT_SEC_ABOVE = 1, SME_HT_SEC_BELOW = 2 };

struct SmeState {
    int auth_alg; // of the running attempt: AUTH_ALG_* bits
    // The algorithm a status-13 refusal falls back to, for the retries of that attempt only
    // (0: the network's own); the network's auth_alg is never changed.
    int auth_alg_retry;
    uint8_t ssid[32];
    size_t ssid_len;
    int freq;
    uint8_t prev_bssid[6];
    int prev_bssid_set;
    uint8_t assoc_req_ie[SME_ASSOC_IES_MAX];
    size_t assoc_req_ie_len;
    uint8_t* ft_ies; // never filled in this system
    size_t ft_ies_len;
    int mfp;
    int rrm_used; // the Association Request announced radio measurement
    int ht_sec_chan; // SmeHt2040Sec
    uint16_t obss_scan_int; // seconds
    int sched_obss_scan;    // the last scan was started as an OBSS scan
};
