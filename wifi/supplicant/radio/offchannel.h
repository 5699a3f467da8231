// Off-channel Action frames as the rest of the supplicant core asks for them.
//
// Until they land, none is ever pending.
#pragma once

struct SuppIface;

// Drops a pending frame and ends the driver's wait on another channel.
void offchannel_deinit(SuppIface* iface);
