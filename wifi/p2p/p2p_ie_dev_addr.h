// The P2P Device Address carried in P2P attributes, as the access point's WPS reads it from a
// station's association: from Device Info, else from Device ID.
//
// Until Wi-Fi Direct lands no attribute is read (p2p_ie_dev_addr_standin.cpp): none is found.
#pragma once

#include <cstdint>

struct ByteBuffer;

// The 6-byte P2P Device Address inside the joined P2P attribute bytes, or nullptr.
const uint8_t* p2pcore_ie_dev_addr(const ByteBuffer* p2p_attributes);
