// WMM admission control: the traffic streams of one interface. Streams are asked of the
// access point with ADDTS requests, torn down with DELTS, set up in the driver and reported
// as TSPEC-* events. Only categories whose access point demands admission control (ACM)
// take streams. The association starts and ends the state (wmm_ac_assoc.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;

constexpr size_t WMM_TSPEC_LEN = 63; // the whole element, id and length included
constexpr int WMM_AC_COUNT = 4;      // BE, BK, VI, VO
constexpr int WMM_AC_SLOTS = 3;      // uplink, downlink, bidirectional

// Directions of the TS Info field.
enum WmmTsDir : int { WMM_DIR_UPLINK = 0, WMM_DIR_DOWNLINK = 1, WMM_DIR_DIRECT = 2, WMM_DIR_BIDI = 3 };

// The parameters of one ADDTS request.
struct WmmTsParams {
    int tsid;
    int direction;
    int user_priority;
    int nominal_msdu_size;
    int fixed_nominal_msdu;
    int mean_data_rate;
    int min_phy_rate;
    int surplus_bw_allowance;
};

// The one ADDTS request waiting for its answer.
struct WmmAddtsRequest {
    uint8_t dialog_token;
    uint8_t address[6];
    uint8_t tspec[WMM_TSPEC_LEN];
};

// Admission control of one association.
struct WmmAcAssoc {
    uint8_t ac_flags[WMM_AC_COUNT]; // WMM_AC_ACM, WMM_AC_UAPSD
    uint8_t* streams[WMM_AC_COUNT][WMM_AC_SLOTS];
    WmmAddtsRequest* pending;
    uint8_t last_token;
};
constexpr uint8_t WMM_AC_ACM = 0x1;
constexpr uint8_t WMM_AC_UAPSD = 0x2;

// Drops the traffic specifications saved across a reassociation.
void wmm_ac_saved_free(SuppIface* iface);

// The association ended: the traffic streams go with it (with their events), a pending
// request fails.
void wmm_ac_on_disassoc(SuppIface* iface);

// A received WMM Action frame (its body after the category byte): ADDTS responses and DELTS.
void wmm_ac_rx_action(SuppIface* iface, const uint8_t* destination, const uint8_t* source,
                      const uint8_t* body, size_t length);

// Asks the access point for a stream: 0, or -1 when refused or not sent.
int wmm_ac_addts(SuppIface* iface, const WmmTsParams* params);

// Tears down the stream of the TSID: 0, or -1 without admission control or such a stream.
int wmm_ac_delts(SuppIface* iface, uint8_t tsid);

// The WMM_AC_STATUS text: its length.
size_t wmm_ac_status_text(SuppIface* iface, char* buf, size_t size);

// The TSPEC element (63 bytes) of the parameters, PSB from the U-APSD flag.
void wmm_ac_tspec_build(const WmmTsParams* params, int uapsd, uint8_t* element);

// The access category of a user priority (0 to 7).
int wmm_ac_of_up(int user_priority);

// The occupied slots of the category that a new stream (TSID, direction) replaces, as a bit
// per slot; -1 when the TSID lives in another category or the direction is not allowed.
int wmm_ac_replace_set(const WmmAcAssoc* wmm, uint8_t tsid, int ac, int direction);
