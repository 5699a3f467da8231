// The Wi-Fi Direct control commands' arguments read into the requests that the Wi-Fi Direct
// operations take: discovery, connection, groups, invitation, Provision Discovery, peers, the
// engine's settings and the small timing commands. The P2PS and service-discovery commands
// are in ctrl_p2p_parse_services.h.
//
// The parsers take the argument (the text after the command word and its blank; nullptr for a
// bare word where that is allowed) and may cut it in place: the texts a request points to live
// in the argument. Every parser answers 0 with the request filled, or -1 for "FAIL\n" unless it
// says otherwise. An address is six hex pairs joined by ':' followed by a blank or the end.
#pragma once

#include "wifi/p2p/p2p_connect.h"
#include "wifi/p2p/p2p_requests.h"

#include <cstddef>
#include <cstdint>

struct NetworkBlock;

// What a stored persistent group must be for a command.
enum class StoredGroupNeed { Any, GroupOwner };

// The configuration the parsers read: the defaults for HT40 and VHT, and a look-up of stored
// persistent groups by network id.
struct P2pCommandSettings {
    bool go_ht40 = false; // p2p_go_ht40
    bool go_vht = false;  // p2p_go_vht
    // The network with the id when it exists and is a stored persistent group (disabled 2) and,
    // for GroupOwner, a group-owner network (mode 3); nullptr otherwise. nullptr: no network is.
    NetworkBlock* (*stored_group)(void* context, int id, StoredGroupNeed need) = nullptr;
    void* context = nullptr;
};

// The channel width code of a max_oper_chwidth value in MHz: 0, 20 and 40 give 0, 80 gives 1,
// 160 gives 2; -1 for any other value.
int ctrl_chwidth_from_mhz(int mhz);

// P2P_FIND: an optional timeout in seconds, then "type=social" or "type=progressive",
// "dev_id=" address, "dev_type=" device type, "delay=" ms (else the default given),
// "freq=" MHz (above 0) and up to six " seek=" service names (a seventh seeks every service).
// The seek names are cut in place.
int ctrl_p2p_find_parse(char* argument, unsigned default_search_delay, P2pFindRequest* out);

// P2P_CONNECT's answer for a PIN that is not 4 or 8 digits ("FAIL-INVALID-PIN\n").
constexpr int CTRL_P2P_INVALID_PIN = -2;

// P2P_CONNECT: the peer, a blank, the method ("pin", "pbc", a text holding "p2ps", or a PIN
// optionally followed by " display") and the options " persistent", " persistent=" id (a
// stored group-owner group), " join", " auth", " auto", " provdisc", " go_intent=" 0..15,
// " freq=" above 0, " freq2=" not negative, " max_oper_chwidth=" MHz, " ht40", " vht" and
// " ssid=" 1 to 32 bytes in hex. 0, -1, or CTRL_P2P_INVALID_PIN.
int ctrl_p2p_connect_parse(char* argument, const P2pCommandSettings& settings,
                           P2pConnectRequest* out);

// P2P_GROUP_ADD's request.
struct P2pGroupAddRequest {
    bool persistent = false;
    int freq = 0;
    int freq2 = 0;
    bool ht40 = false;
    bool vht = false;
    int max_oper_chwidth = P2P_CHWIDTH_20_40;
    int persistent_id = -1;                   // -1: a new group
    NetworkBlock* persistent_group = nullptr; // the stored group of persistent_id
};

// P2P_GROUP_ADD: blank-separated tokens "freq=", "freq2=" (not negative), "persistent=" (a
// stored group), "max_oper_chwidth=", "ht40", "vht" and "persistent"; any other token is
// refused.
int ctrl_p2p_group_add_parse(const char* argument, const P2pCommandSettings& settings,
                             P2pGroupAddRequest* out);

// P2P_INVITE's two forms.
enum class P2pInviteKind { Persistent, Group };

struct P2pInviteGroupRequest {
    const char* ifname = nullptr;
    uint8_t peer[6] = {};
    bool has_go_dev_addr = false;
    uint8_t go_dev_addr[6] = {};
};

struct P2pInviteCommand {
    P2pInviteKind kind = P2pInviteKind::Persistent;
    P2pInviteRequest persistent;
    P2pInviteGroupRequest group;
};

// P2P_INVITE: "persistent=" id (a stored group) with the options " peer=", " freq=" and
// " pref=" (above 0), " ht40", " vht", "freq2=" (not negative) and " max_oper_chwidth="; or
// "group=" interface name with " peer=" (required) and " go_dev_addr=". The interface name is
// cut in place.
int ctrl_p2p_invite_parse(char* argument, const P2pCommandSettings& settings,
                          P2pInviteCommand* out);

// P2P_PROV_DISC: the peer, a blank and the method text; the use is Join when the text holds
// " join", else Auto when it holds " auto".
struct P2pProvDiscRequest {
    uint8_t peer[6] = {};
    const char* method = nullptr;
    P2pProvDiscUse use = P2pProvDiscUse::GoNegotiation;
};

int ctrl_p2p_prov_disc_parse(char* argument, P2pProvDiscRequest* out);

// P2P_PEER: "FIRST", "NEXT-" and an address, or an address.
enum class P2pPeerWhich { First, Next, Address };

struct P2pPeerRequest {
    P2pPeerWhich which = P2pPeerWhich::First;
    uint8_t address[6] = {};
};

int ctrl_p2p_peer_parse(const char* argument, P2pPeerRequest* out);

// A command whose argument is one address (P2P_REJECT, P2P_GROUP_MEMBER).
int ctrl_p2p_addr_parse(const char* argument, uint8_t address[6]);

// P2P_REMOVE_CLIENT: an address, or "iface=" and an interface address.
struct P2pRemoveClientRequest {
    uint8_t address[6] = {};
    bool iface_addr = false;
};

int ctrl_p2p_remove_client_parse(const char* argument, P2pRemoveClientRequest* out);

// P2P_LISTEN: an optional timeout in seconds (none: 0).
int ctrl_p2p_listen_parse(const char* argument, int* timeout);

// P2P_PRESENCE_REQ: nothing (all 0), or a duration and an interval, optionally followed by a
// second duration and interval.
struct P2pPresenceRequest {
    int duration1 = 0;
    int interval1 = 0;
    int duration2 = 0;
    int interval2 = 0;
};

int ctrl_p2p_presence_req_parse(const char* argument, P2pPresenceRequest* out);

// P2P_EXT_LISTEN: nothing (off: 0 and 0), or a period and an interval in ms.
struct P2pExtListenRequest {
    int period = 0;
    int interval = 0;
};

int ctrl_p2p_ext_listen_parse(const char* argument, P2pExtListenRequest* out);

// P2P_LO_START: exactly four numbers, frequency, period, interval and count.
struct P2pListenOffloadRequest {
    int freq = 0;
    int period = 0;
    int interval = 0;
    int count = 0;
};

int ctrl_p2p_lo_start_parse(const char* argument, P2pListenOffloadRequest* out);

// P2P_SET's fields.
enum class P2pSetField {
    Discoverability,
    Managed,
    ListenChannel,
    SsidPostfix,
    Noa,
    Ps,
    Oppps,
    Ctwindow,
    Disabled,
    ConcPref,
    ForceLongSd,
    PeerFilter,
    CrossConnect,
    GoApsd,
    ClientApsd,
    DisallowFreq,
    DiscInt,
    PerStaPsk,
    DisableIpAddrReq,
};

// The concurrency preference values of "conc_pref".
constexpr int P2P_CONC_PREF_STA = 1;
constexpr int P2P_CONC_PREF_P2P = 2;

struct P2pSetRequest {
    P2pSetField field = P2pSetField::Discoverability;
    // The decimal fields, the power-save values and "conc_pref".
    int value = 0;
    // "listen_channel".
    int listen_class = 81;
    int listen_channel = 0;
    // "ssid_postfix" and "disallow_freq": the text in the argument.
    const char* text = nullptr;
    size_t text_length = 0;
    // "noa".
    int noa_count = 0;
    int noa_start = 0;
    int noa_duration = 0;
    // "peer_filter".
    uint8_t address[6] = {};
    // "go_apsd" (the value) and "client_apsd" (bits 1 BE, 2 BK, 4 VI, 8 VO); off for "disable".
    bool apsd_enabled = false;
    int apsd = 0;
    // "disc_int".
    int disc_min = 0;
    int disc_max = 0;
    int disc_max_listen = 0;
};

// P2P_SET: the field name up to the first blank, the value after it.
int ctrl_p2p_set_parse(const char* argument, P2pSetRequest* out);
