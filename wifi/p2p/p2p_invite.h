// Invitation and device discoverability in the engine: inviting a peer into a running or a
// stored persistent group, answering its Invitation Requests, and reaching a client that
// sleeps in another device's group through that group's owner.
#pragma once

#include <cstddef>
#include <cstdint>

struct P2pEngine;
struct P2pPeer;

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

// Sends the running invitation's Invitation Request to the peer (GO device address nullptr:
// this device's or the peer's by the role; Device Password ID -1: none). 0 when it was built
// (a failed send leaves the retry to the state timeout), -1 when no frequency of the peer is
// known or the frame cannot be built.
int p2pcore_invite_req_send(P2pEngine* engine, P2pPeer* peer, const uint8_t* go_dev_addr,
                            int dev_pw_id);

// Received frames: the body starts with the dialog token.
void p2pcore_invite_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                           size_t length, int freq);
void p2pcore_invite_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                            size_t length);

// TX status of the Invitation Request and of the Invitation Response (success: acknowledged).
void p2pcore_invite_req_tx_status(P2pEngine* engine, int success);
void p2pcore_invite_resp_tx_status(P2pEngine* engine, int success);

// The TX status of a pending kind this file set (Invitation Request or Response, Device or GO
// Discoverability Request, Device Discoverability Response), handed to its handler.
void p2pcore_invite_tx_status(P2pEngine* engine, int pending_kind, int success);

// Device discoverability, seeking side: asks the GO of the client's group to wake the client.
// 0, or -1 when the GO or the client's operating frequency is unknown or the send fails.
int p2pcore_dev_disc_req_send(P2pEngine* engine, P2pPeer* client);
void p2pcore_dev_disc_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                              size_t length);
void p2pcore_dev_disc_req_tx_status(P2pEngine* engine, int success);

// Device discoverability, GO side: a seeker's request, answered once the client was told (or
// at once when it cannot be), and the answer itself.
void p2pcore_dev_disc_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                             size_t length, int freq);
void p2pcore_dev_disc_resp_send(P2pEngine* engine, uint8_t dialog_token, const uint8_t* dst,
                                int freq, uint8_t status);
void p2pcore_go_disc_req_tx_status(P2pEngine* engine, int success);
void p2pcore_dev_disc_resp_tx_status(P2pEngine* engine, int success);

// Device discoverability, client side: this device's GO asks it to stay awake for a seeker
// (a Listen of 102 ms on the frame's frequency).
void p2pcore_go_disc_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                            size_t length, int freq);
