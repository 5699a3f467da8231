// Peer-table lookups by P2P Device Address and by interface address.
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"

#include <cstring>

// Walks the list from the head and returns the first match, or null. The entry still belongs to
// the table.
P2pPeer* p2pcore_peer_find(P2pEngine* engine, const uint8_t* dev_addr) {
    for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next)
        if (memcmp(peer->info.p2p_device_addr, dev_addr, 6) == 0) return peer;
    return nullptr;
}

// Compares interface_addr, which can differ from the Device Address p2pcore_peer_find uses.
P2pPeer* p2pcore_peer_find_by_iface(P2pEngine* engine, const uint8_t* iface_addr) {
    for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next)
        if (memcmp(peer->interface_addr, iface_addr, 6) == 0) return peer;
    return nullptr;
}
