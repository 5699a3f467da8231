// The P2P Device Address carried in P2P attributes, as the access point's WPS reads it from a
// station's association (through the access point's Wi-Fi Direct hooks,
// wifi/ap/ap_p2p_hooks.h): from Device Info, else from Device ID.
//
// The attribute parser (p2p_attrs.cpp) defines it.
#pragma once

#include <cstdint>

struct ByteBuffer;

// The 6-byte P2P Device Address inside the joined P2P attribute bytes, or nullptr when
// they do not parse or carry neither attribute.
const uint8_t* p2pcore_ie_dev_addr(const ByteBuffer* p2p_attributes);
