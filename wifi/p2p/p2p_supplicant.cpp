// What the supplicant core calls of Wi-Fi Direct that is not built yet: the PSKs a group owner
// learns of its clients are not kept.
#include "wifi/p2p/p2p_supplicant.h"

void p2psup_store_client_psk(SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*, size_t) {
}
