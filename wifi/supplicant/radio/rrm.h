// Radio measurement of a station: the Neighbor Report request to the access point and its
// answer, and the answers to the access point's LCI and link measurement requests. Used only
// when the association announced radio measurement (SmeState::rrm_used).
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct SuppIface;

// Gets the Neighbor Report Response body after the dialog token (owned by the callback), or
// nullptr when the request failed or timed out.
using RrmNeighborCallback = void (*)(void* context, ByteBuffer* report);

// Resets the interface's radio-measurement state; a pending request ends without a report.
void rrm_reset(SuppIface* iface);

// Frees the state (the interface goes away); a pending request ends without a report.
void rrm_deinit(SuppIface* iface);

// Sends a Neighbor Report Request (SSID optional, 32 bytes at most): 0, -107 not connected,
// -95 not supported, -22 no callback, -16 a request is pending, -12 no memory, -125 the
// frame was not sent.
int rrm_neighbor_request_send(SuppIface* iface, const uint8_t* ssid, size_t ssid_len, int lci,
                              int civic, RrmNeighborCallback cb, void* context);

// Received radio-measurement frames (body after the category byte, the action first): a
// measurement request, a neighbour report response, and a link measurement request with its
// signal in dBm (0: unknown).
void rrm_measurement_request_rx(SuppIface* iface, const uint8_t* source, const uint8_t* body,
                                size_t length);
void rrm_neighbor_report_rx(SuppIface* iface, const uint8_t* body, size_t length);
void rrm_link_measurement_request_rx(SuppIface* iface, const uint8_t* source,
                                     const uint8_t* body, size_t length, int signal);

// The RCPI of a signal level: 255 for 0 (unknown), 2 * (dBm + 110) between -110 and 0.
uint8_t rrm_rcpi(int signal);
