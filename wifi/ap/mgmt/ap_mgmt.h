// The management frames of a BSS whose driver leaves the access-point state machine to us:
// the dispatch of received frames, open and shared-key authentication, (re)association with
// its checks and status codes, received Disassociation and Deauthentication, the Action
// categories (WMM admission control, radio measurement, Public and vendor hooks, the return
// of unknown ones), and the transmit status that completes authentication and association.
#pragma once

#include "wifi/ap/ap_records.h"

#include <cstddef>
#include <cstdint>

// What the driver says about a received frame.
struct ApRxInfo {
    int channel;
    int ssi_signal; // dBm
    int datarate;   // 100 kbit/s
    int freq;       // MHz
};

// Status codes the access point answers with.
constexpr uint16_t WLAN_STATUS_SUCCESS = 0;
constexpr uint16_t WLAN_STATUS_UNSPECIFIED_FAILURE = 1;
constexpr uint16_t WLAN_STATUS_NOT_SUPPORTED_AUTH_ALG = 13;
constexpr uint16_t WLAN_STATUS_UNKNOWN_AUTH_TRANSACTION = 14;
constexpr uint16_t WLAN_STATUS_CHALLENGE_FAIL = 15;
constexpr uint16_t WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA = 17;
constexpr uint16_t WLAN_STATUS_INVALID_IE = 40;
constexpr uint16_t WLAN_STATUS_GROUP_CIPHER_NOT_VALID = 41;
constexpr uint16_t WLAN_STATUS_PAIRWISE_CIPHER_NOT_VALID = 42;
constexpr uint16_t WLAN_STATUS_AKMP_NOT_VALID = 43;
constexpr uint16_t WLAN_STATUS_ASSOC_DENIED_LISTEN_INT_TOO_LARGE = 51;
constexpr uint16_t WLAN_STATUS_INVALID_MDIE = 54;
constexpr uint16_t WLAN_STATUS_REJECTED_WITH_SUGGESTED_BSS = 82;

// Management frame subtypes.
constexpr uint16_t WLAN_FC_STYPE_ASSOC_REQ = 0;
constexpr uint16_t WLAN_FC_STYPE_ASSOC_RESP = 1;
constexpr uint16_t WLAN_FC_STYPE_REASSOC_REQ = 2;
constexpr uint16_t WLAN_FC_STYPE_REASSOC_RESP = 3;
constexpr uint16_t WLAN_FC_STYPE_PROBE_REQ = 4;
constexpr uint16_t WLAN_FC_STYPE_PROBE_RESP = 5;
constexpr uint16_t WLAN_FC_STYPE_BEACON = 8;
constexpr uint16_t WLAN_FC_STYPE_DISASSOC = 10;
constexpr uint16_t WLAN_FC_STYPE_AUTH = 11;
constexpr uint16_t WLAN_FC_STYPE_DEAUTH = 12;
constexpr uint16_t WLAN_FC_STYPE_ACTION = 13;

constexpr size_t IEEE80211_HDRLEN = 24;

// One received management frame: 1 handled, 0 not.
int apmgmt_rx(ApBss* bss, const uint8_t* frame, size_t length, const ApRxInfo* info);

// The transmit status of a management frame we sent (subtype as in the frame).
void apmgmt_tx_status(ApBss* bss, const uint8_t* frame, size_t length, uint16_t stype, int ok);

// The transmit status of a data frame to the destination.
void apmgmt_data_tx_status(ApBss* bss, const uint8_t* dst, const uint8_t* frame, size_t length,
                           int ack);

// The driver's poll of a station was acknowledged: "AP-STA-POLL-OK ".
void apmgmt_poll_ok(ApBss* bss, const uint8_t* addr);

// A frame from a transmitter the driver does not know.
void apmgmt_rx_from_unknown(ApBss* bss, const uint8_t* src, int wds);

// True when an EAPOL frame saved at `saved` is still fresh at `now` (less than 200 ms old).
bool apmgmt_saved_eapol_fresh(const OsTime& saved, const OsTime& now);

// The WMM TSPEC evaluation of an ADDTS request: the status (0 accepted, 1 invalid
// parameters); the medium time is written into the 55-byte TSPEC body (after OUI, type,
// subtype and version) when accepted.
int apwmm_tspec_eval(uint8_t* tspec_body);

// Internal steps of the dispatch, one file each.
void apmgmt_auth(ApBss* bss, const uint8_t* frame, size_t length);
void apmgmt_assoc_req(ApBss* bss, const uint8_t* frame, size_t length, int reassoc);
void apmgmt_disassoc(ApBss* bss, const uint8_t* frame, size_t length);
void apmgmt_deauth(ApBss* bss, const uint8_t* frame, size_t length);
int apmgmt_action(ApBss* bss, const uint8_t* frame, size_t length);
