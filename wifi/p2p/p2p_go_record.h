// The group owner's group record: the configuration the group is made with, one member per
// associated station, and the group itself with what its P2P elements are built from.
#pragma once

#include "wifi/helpers/byte_buffer.h"

#include <cstddef>
#include <cstdint>

struct P2pEngine;

// Group capability bits of the P2P Capability attribute that only a group owner sets.
constexpr uint8_t P2P_GROUP_CAPAB_GROUP_LIMIT = 0x04;
constexpr uint8_t P2P_GROUP_CAPAB_GROUP_FORMATION = 0x40;
constexpr uint8_t P2P_GROUP_CAPAB_IP_ADDR_ALLOCATION = 0x80;

// P2pGroupConfig::persistent_group values.
enum P2pGroupPersistence : int {
    P2P_GROUP_NOT_PERSISTENT = 0,
    P2P_GROUP_PERSISTENT = 1,
    P2P_GROUP_PERSISTENT_RECONNECT = 2,
};

// Filled by the group's creator (allocated with new); the group owns it from a successful
// p2pgo_group_new on and deletes it with the group.
struct P2pGroupConfig {
    int persistent_group; // P2pGroupPersistence
    uint8_t interface_addr[6]; // the group's BSSID
    unsigned int max_clients;
    uint8_t ssid[32];
    size_t ssid_len;
    int freq; // MHz
    int ip_addr_alloc; // addresses handed out in the 4-way handshake

    void* cb_ctx;
    // Installs new elements in the access point and takes both buffers; beacon_ies nullptr
    // keeps the Beacon's previous ones.
    void (*ie_update)(void* ctx, ByteBuffer* beacon_ies, ByteBuffer* proberesp_ies);
    // 1 when the group has no clients, 0 when it has at least one.
    void (*idle_update)(void* ctx, int idle);
};

// One associated station.
struct P2pGroupMember {
    P2pGroupMember* next;
    uint8_t addr[6];     // interface address, as the access point sees it
    uint8_t dev_addr[6]; // P2P Device Address; zeros when not learned
    ByteBuffer* p2p_ie;  // the joined P2P attributes of its association, or nullptr
    ByteBuffer* client_info; // its Client Info Descriptor (length byte first), or nullptr
    uint8_t dev_capab;
};

struct P2pGroup {
    P2pEngine* engine;
    P2pGroupConfig* cfg;
    P2pGroupMember* members; // newest first
    unsigned int num_members;
    int group_formation;
    int beacon_update; // the Beacon element must be rebuilt
    ByteBuffer* noa;   // Notice of Absence body, or nullptr
};
