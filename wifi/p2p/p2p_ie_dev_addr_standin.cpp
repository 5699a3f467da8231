// The P2P Device Address of P2P attributes until Wi-Fi Direct lands: none.
#include "wifi/p2p/p2p_ie_dev_addr.h"

const uint8_t* p2pcore_ie_dev_addr(const ByteBuffer*) {
    return nullptr;
}
