// How the Wi-Fi Direct commands shape the replies of their operations' results, and the
// settings their parsers read from an interface's configuration. Shared by the Wi-Fi Direct
// command files (ctrl_p2p_*cmds.cpp) and reached by their tests.
#pragma once

#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"
#include "wifi/supplicant/ctrl/ctrl_reply.h"

struct P2pPeerInfo;
struct SuppIface;

// The settings the parsers read from the interface's configuration: p2p_go_ht40, p2p_go_vht,
// and its stored persistent groups (disabled 2; a group owner's also mode 3).
P2pCommandSettings ctrl_p2p_settings(SuppIface* iface);

// P2P_CONNECT's reply to the result of p2psup_connect: -2 "FAIL-CHANNEL-UNAVAILABLE\n", -3
// "FAIL-CHANNEL-UNSUPPORTED\n", another negative value "FAIL\n"; the PIN the engine made
// ("%08d") when the request asked it for one ("pin"); "OK\n" otherwise.
void ctrl_p2p_connect_reply(int result, const P2pConnectRequest& request, CtrlReply* reply);

// P2P_PEER's report of the peer into the reply: the device address and the fixed lines (an
// empty reply when they do not fit), a line per secondary device type, the id of a stored
// persistent group with the peer, the engine's further lines and the peer's vendor elements in
// hex. A line that does not fit ends the report.
void ctrl_p2p_peer_report(SuppIface* iface, const P2pPeerInfo& peer, CtrlReply* reply);
