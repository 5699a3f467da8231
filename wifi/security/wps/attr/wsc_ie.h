// WPS in IEEE 802.11 frames: attribute lists wrapped into vendor elements (id 221, OUI
// 00 50 F2, type 4), the WPS elements of Probe and (Re)Association Requests and Responses,
// and the questions the station and access-point code ask of a received WPS payload (the
// gathered attribute list of a frame's WPS elements).
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct WscDeviceData;

// The most attribute bytes one vendor element carries (its length byte counts the 4 OUI and
// type bytes too).
constexpr size_t WSC_IE_MAX_PIECE = 251;

// A new buffer holding the attribute list cut into vendor elements of at most 251 attribute
// bytes each, in order; nullptr when memory runs out.
ByteBuffer* wsc_ie_encapsulate(const ByteBuffer* attrs);

// The WPS element of an Association Request (Version, Request Type, Version2) and of an
// Association Response (Version, Response Type 3, Version2): a new buffer with one element,
// or nullptr.
ByteBuffer* wsc_build_assoc_request_ie(uint8_t request_type);
ByteBuffer* wsc_build_assoc_response_ie();

// The WPS elements of a Probe Request: Version, Request Type, the device's Config Methods,
// UUID-E, Primary Device Type, the device's RF Bands, Association State, Configuration Error
// 0, Device Password ID, Manufacturer, Model Name, Model Number, Device Name, the Wi-Fi
// Alliance extension (with Request to Enroll for an enrollee), the requested device types
// (count of 8 bytes each) and the secondary device types. A new buffer, or nullptr (also when
// the attributes pass 500 bytes).
ByteBuffer* wsc_build_probe_request_ie(uint16_t dev_password_id, const WscDeviceData* dev,
                                       const uint8_t uuid[16], uint8_t request_type,
                                       size_t num_req_dev_types, const uint8_t* req_dev_types);

// Queries on a received WPS payload. Each parses it first; an unparsable payload gives the
// negative answer.
// 1 when Selected Registrar is set and Device Password ID is 4 (push button), else 0.
int wsc_msg_selects_pushbutton(const ByteBuffer* msg);
// 1 when Selected Registrar is set and Device Password ID is absent or not 4, else 0.
int wsc_msg_selects_pin(const ByteBuffer* msg);
// 2 when the address is among the AuthorizedMACs, 1 when the broadcast address is (the first
// hit in list order decides), else 0. Without Version2 and with the version-1 fallback it
// answers wsc_msg_selects_pin instead.
int wsc_check_authorized_mac(const ByteBuffer* msg, const uint8_t addr[6], int ver1_compat);
// -1 when only a selects a registrar, 1 when only b does, else 0; an unparsable a gives 1, an
// unparsable b -1.
int wsc_compare_ap_priority(const ByteBuffer* a, const ByteBuffer* b);
// The UUID-E inside the payload, or nullptr.
const uint8_t* wsc_msg_uuid_e(const ByteBuffer* msg);
// Non-zero when the payload carries the Version2 subelement.
int wsc_msg_is_v2(const ByteBuffer* msg);
