// Vendor elements: extra elements that a user adds to the frames the supplicant builds, one
// buffer per frame kind. Kinds 0 to 12 belong to the Wi-Fi Direct frames and live on the P2P
// device interface; kind 13 is the Association Request, kind 14 the Probe Request.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;

// The interface that holds the buffer of the kind.
SuppIface* vendor_elem_owner(SuppIface* iface, int kind);

// Tells the Wi-Fi Direct engine of changed buffers. The engine reads the P2P device
// interface's buffers in place (it was given their table when it started), so a change is
// seen by the next frame it builds and there is nothing to hand over.
void vendor_elem_push(SuppIface* iface);

// Removes the first exact occurrence of the bytes that starts on an element boundary of the
// kind's buffer (the whole buffer: the kind becomes empty): 0, or -1 when absent.
int vendor_elem_delete(SuppIface* iface, int kind, const uint8_t* bytes, size_t length);
