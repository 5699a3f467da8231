// Invitation and device discoverability in the engine: inviting a peer into a running or a
// stored persistent group, answering its Invitation Requests, and reaching a client that
// sleeps in another device's group through that group's owner.
#pragma once

#include <cstddef>
#include <cstdint>

struct P2pEngine;

// Invitation roles.
enum P2pInviteRole {
    P2P_INVITE_ROLE_GO = 0,        // re-invoking a persistent group as its GO
    P2P_INVITE_ROLE_ACTIVE_GO = 1, // into the group this device runs as GO
    P2P_INVITE_ROLE_CLIENT = 2,    // into a group this device is a client of, or re-invoking as client
};

// Invites the peer: role, group BSSID (nullptr: none), SSID, forced frequency (0: none), GO
// device address (nullptr: none), persistent flag, preferred frequency (0: none), Device
// Password ID (-1: none). 0, or -1.
int p2pcore_invite(P2pEngine* engine, const uint8_t* peer, int role, const uint8_t* bssid,
                   const uint8_t* ssid, size_t ssid_len, unsigned int force_freq,
                   const uint8_t* go_dev_addr, int persistent_group, unsigned int pref_freq,
                   int dev_pw_id);
