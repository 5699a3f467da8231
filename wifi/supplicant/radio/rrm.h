// Radio measurement as the rest of the supplicant core asks for it.
//
// Until it lands, it keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;

// Resets the interface's radio-measurement state.
void rrm_reset(SuppIface* iface);

// Received radio-measurement frames (body after the category byte): a measurement request,
// a neighbour report response, and a link measurement request with its signal.
void rrm_measurement_request_rx(SuppIface* iface, const uint8_t* source, const uint8_t* body,
                                size_t length);
void rrm_neighbor_report_rx(SuppIface* iface, const uint8_t* body, size_t length);
void rrm_link_measurement_request_rx(SuppIface* iface, const uint8_t* source,
                                     const uint8_t* body, size_t length, int signal);
