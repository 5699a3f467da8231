// The P2PS provisioning record: one running Wi-Fi Direct Services provisioning (advertisement
// and session, config method, connection capability, transports and the session information),
// made by the P2P_ASP_PROVISION commands or by a received P2PS Provision Discovery Request and
// owned by the Wi-Fi Direct engine from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Coordination protocol transports of the priority list.
constexpr uint8_t P2PS_CPT_UDP = 1;
constexpr uint8_t P2PS_CPT_MAC = 2;
// Up to two transports and the terminating 0.
constexpr size_t P2PS_CPT_LIST_SIZE = 3;

struct P2psProvision {
    uint8_t seeker;      // bit 0: this device started the provisioning as seeker
    int32_t status;      // -1 none yet; else the P2P status of the exchange
    uint32_t adv_id;     // advertisement id
    uint32_t session_id; // session id
    uint16_t method;     // WPS config method: 0x0008 display, 0x0100 keypad, 0x1000 P2PS
    uint8_t conncap;     // connection capability: 1 new, 2 client, 4 group owner, or a mix
    uint8_t role;        // 2 or 4 when requested, else 0
    uint8_t session_mac[6];
    uint8_t adv_mac[6];
    uint8_t cpt_mask;                         // OR of the priority list
    uint8_t cpt_priority[P2PS_CPT_LIST_SIZE]; // transports in order of preference, 0-terminated
    uint32_t force_freq;                      // MHz, 0: none
    uint32_t pref_freq;                       // MHz, 0: none
    char* info; // the session information, NUL-terminated, possibly empty; stored in the same
                // block right behind the record
};

// A zeroed record (status -1) with room for a session information text of that many
// characters behind it, the text empty; nullptr when out of memory.
P2psProvision* p2ps_provision_alloc(size_t info_length);

// Frees the record and its text; nullptr is fine.
void p2ps_provision_free(P2psProvision* provision);

struct P2psProvisionFree {
    void operator()(P2psProvision* provision) const { p2ps_provision_free(provision); }
};
using P2psProvisionPtr = std::unique_ptr<P2psProvision, P2psProvisionFree>;
