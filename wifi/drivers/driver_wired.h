// The wired 802.1X back-end ("wired"): IEEE 802.1X port authentication on an Ethernet
// interface. There is no association; the back-end makes the interface receive frames to the
// PAE group address 01:80:C2:00:00:03 and reports itself as wired. The supplicant's own
// EAPOL packet socket carries the EAPOL frames. The authenticator half (an EAPOL socket and
// DHCP snooping that reports new stations) is complete, though nothing in this system opens
// it. The record is driver_wired_ops (driver_ops.h).
#pragma once

#include <cstdint>

// The PAE group address, also the wired back-end's BSSID.
inline constexpr uint8_t PAE_GROUP_ADDR[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};

// What an open changed and its close undoes.
enum WiredUndo : unsigned {
    WIRED_UNDO_MEMBERSHIP = 0x1, // packet-socket membership of the PAE group
    WIRED_UNDO_MULTI = 0x2,      // the PAE group added with SIOCADDMULTI
    WIRED_UNDO_ALLMULTI = 0x4,   // IFF_ALLMULTI set
    WIRED_UNDO_UP = 0x8,         // IFF_UP set
};

// For tests: the WiredUndo bits of an open record.
unsigned driver_wired_undo_steps(const void* priv);

// For tests: makes the packet-socket membership of the next opens fail (true), so that the
// other ways of joining the group are taken.
void driver_wired_fail_membership(bool fail);
