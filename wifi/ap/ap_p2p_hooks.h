// Wi-Fi Direct as the access point reaches it: the group owner's group that a BSS carries
// (ApBss::p2p_group: its members, the P2P element of association responses, the Probe Request
// filters), the BSS hooks of a group owner (a station's P2P text, the Notice of Absence held
// back while stations without Wi-Fi Direct are associated), and the P2P Device Address in a
// station's P2P attributes. The Wi-Fi Direct code fills the record and registers it
// (p2psup_register_hooks) before the supplicant starts.
//
// Until a record is registered every hook acts as without Wi-Fi Direct: no group is reached
// (a BSS carries none then), and a station's P2P attributes name no device.
#pragma once

#include <cstddef>
#include <cstdint>

struct ApBss;
struct ApStation;
struct ByteBuffer;
struct P2pGroup;

struct ApP2pHooks {
    // The group: a station joined with its association elements (0, or -1 when it was not
    // added) or left; the P2P element of an association response with the P2P status (a new
    // buffer, or nullptr); the Probe Request filters by Requested Device Type (the WPS
    // attributes) and Device ID (the P2P attributes): 1 answer, 0 do not; the P2P Device
    // Address of the member with that interface address, or nullptr.
    int (*client_joined)(P2pGroup* group, const uint8_t* addr, const uint8_t* ies, size_t length);
    void (*client_left)(P2pGroup* group, const uint8_t* addr);
    ByteBuffer* (*assoc_resp_ie)(P2pGroup* group, uint8_t status);
    int (*match_dev_type)(P2pGroup* group, const ByteBuffer* wps);
    int (*match_dev_id)(P2pGroup* group, const ByteBuffer* p2p);
    const uint8_t* (*member_dev_addr)(const P2pGroup* group, const uint8_t* addr);

    // The BSS: the station's P2P element as text (the length written, 0 without one); the
    // count of associated stations without Wi-Fi Direct went from 0 to 1, or from 1 to 0.
    int (*sta_p2p_ie_text)(ApBss* bss, ApStation* sta, char* buffer, size_t size);
    void (*legacy_sta_joined)(ApBss* bss);
    void (*legacy_sta_left)(ApBss* bss);

    // The P2P Device Address in a station's joined P2P attributes (from Device Info, else
    // Device ID): copied (0, or -1 when there is none), or a pointer into the bytes (nullptr).
    int (*ie_copy_dev_addr)(const ByteBuffer* attributes, uint8_t* dev_addr);
    const uint8_t* (*ie_dev_addr)(const ByteBuffer* attributes);
};

// Registers the Wi-Fi Direct hooks (the record must outlive the access points); nullptr goes
// back to the hooks that act as without Wi-Fi Direct.
void ap_p2p_hooks_set(const ApP2pHooks* hooks);

// The registered hooks, or those that act as without Wi-Fi Direct; every slot is filled.
const ApP2pHooks& ap_p2p();
