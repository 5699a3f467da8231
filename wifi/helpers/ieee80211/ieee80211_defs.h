// The 802.11 numbers that several rooms read and write: a management frame's header length,
// the frame-control retry bit, the capability bits, the Action frame categories, the element
// ids that the element parser does not list, the radio-measurement codes, the reason and
// Wi-Fi Direct status codes they send, the Wi-Fi Direct wildcard SSID, and the addresses of
// everyone and of no one.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MGMT_HEADER_LEN = 24;
constexpr uint16_t FC_RETRY = 0x0800;

// Capability information.
constexpr uint16_t CAPAB_ESS = 0x0001;
constexpr uint16_t CAPAB_IBSS = 0x0002;
constexpr uint16_t CAPAB_PRIVACY = 0x0010;
constexpr uint16_t CAPAB_SHORT_PREAMBLE = 0x0020;
constexpr uint16_t CAPAB_SPECTRUM_MGMT = 0x0100;
constexpr uint16_t CAPAB_SHORT_SLOT_TIME = 0x0400;
constexpr uint16_t CAPAB_RADIO_MEASUREMENT = 0x1000;

// HT capability information: 20/40 MHz operation.
constexpr uint16_t HT_CAP_40MHZ = 0x0002;

// Action frame categories.
constexpr uint8_t WLAN_ACTION_PUBLIC = 4;
constexpr uint8_t WLAN_ACTION_RADIO_MEASUREMENT = 5;
constexpr uint8_t WLAN_ACTION_WMM = 17;
constexpr uint8_t WLAN_ACTION_VENDOR_SPECIFIC = 127;

// Element ids beside those of the element parser (ieee80211_elements.h).
constexpr uint8_t EID_COUNTRY = 7;
constexpr uint8_t EID_MEASURE_REQUEST = 38;
constexpr uint8_t EID_MEASURE_REPORT = 39;
constexpr uint8_t EID_NEIGHBOR_REPORT = 52;

// Radio measurement: the neighbor report bit of the first enabled-capabilities byte, the
// Neighbor Report Response action and the LCI measurement type.
constexpr uint8_t RRM_CAPA_NEIGHBOR_REPORT = 0x02;
constexpr uint8_t RRM_NEIGHBOR_REPORT_RESPONSE = 5;
constexpr uint8_t MEASURE_TYPE_LCI = 8;

// Reason codes.
constexpr uint16_t REASON_PREV_AUTH_NOT_VALID = 2;
constexpr uint16_t REASON_DEAUTH_LEAVING = 3;

// Wi-Fi Direct status codes.
constexpr uint8_t P2P_SC_SUCCESS = 0;
constexpr uint8_t P2P_SC_FAIL_UNABLE_TO_ACCOMMODATE = 5;

// The SSID prefix of every Wi-Fi Direct group, and the whole SSID a Wi-Fi Direct device
// probes for (without a terminator).
constexpr uint8_t P2P_WILDCARD_SSID[] = {'D', 'I', 'R', 'E', 'C', 'T', '-'};
constexpr size_t P2P_WILDCARD_SSID_LEN = sizeof P2P_WILDCARD_SSID;

constexpr uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint8_t ZERO_ADDR[6] = {};
