// The requests that the Wi-Fi Direct glue takes from the control commands: discovery,
// connection, invitation into a stored persistent group, and a local P2PS (ASP) service.
// Texts point into the request the command came with, and live as long as it does.
#pragma once

#include "wifi/p2p/p2ps_provision.h"
#include "wifi/p2p/p2p_wps_method.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstddef>
#include <cstdint>

struct NetworkBlock;

// Discovery kinds of P2P_FIND.
enum class P2pFindType : int { Full = 0, Social = 1, Progressive = 2 };

// The most P2PS service names one discovery seeks; more seek every service.
constexpr size_t P2P_FIND_MAX_SEEK = 6;

struct P2pFindRequest {
    int timeout = 0; // seconds; 0: no timeout
    P2pFindType type = P2pFindType::Full;
    unsigned dev_type_count = 0;             // 0 or 1
    uint8_t dev_type[WSC_DEV_TYPE_LEN] = {}; // the requested device type
    bool has_dev_id = false;                 // only the device with this address
    uint8_t dev_id[6] = {};
    unsigned search_delay = 0; // ms
    size_t seek_count = 0;     // 1 with one empty name: every service
    const char* seek[P2P_FIND_MAX_SEEK] = {};
    int freq = 0; // MHz to search on first; 0: none
};

// Channel width codes of the group's operating channel.
constexpr int P2P_CHWIDTH_20_40 = 0;
constexpr int P2P_CHWIDTH_80 = 1;
constexpr int P2P_CHWIDTH_160 = 2;
constexpr int P2P_CHWIDTH_80P80 = 3;

constexpr size_t P2P_SSID_MAX = 32;

struct P2pConnectRequest {
    uint8_t peer[6] = {};
    const char* pin = nullptr; // nullptr: none given (display: the engine makes one)
    P2pWpsMethod wps_method = P2pWpsMethod::PushButton;
    bool persistent = false;
    bool auto_join = false;
    bool join = false;
    bool auth = false;      // authorize the peer only
    int go_intent = -1;     // 0..15; -1: the configured one
    int freq = 0;           // MHz; 0: the engine's choice
    int freq2 = 0;          // second VHT centre frequency
    int persistent_id = -1; // a stored persistent group to use, or -1
    bool provdisc = false;  // Provision Discovery first
    bool ht40 = false;
    bool vht = false;
    int max_oper_chwidth = P2P_CHWIDTH_20_40;
    uint8_t ssid[P2P_SSID_MAX] = {}; // the group to join; ssid_len 0: any
    size_t ssid_len = 0;
};

// Invitation of a peer (or of every peer that asks) into a stored persistent group.
struct P2pInviteRequest {
    bool has_peer = false;
    uint8_t peer[6] = {};
    NetworkBlock* network = nullptr; // the stored persistent group (disabled 2)
    bool has_go_dev_addr = false;    // never from the command
    uint8_t go_dev_addr[6] = {};
    int freq = 0;
    int freq2 = 0;
    bool ht40 = false;
    bool vht = false;
    int max_oper_chwidth = P2P_CHWIDTH_20_40;
    int pref_freq = 0; // a preferred frequency; 0: none
};

// A local P2PS (ASP) service advertisement.
struct P2pAspServiceRequest {
    int auto_accept = 0; // 0, 1, 2 or 4
    uint32_t adv_id = 0; // never 0
    const char* name = nullptr;
    uint8_t state = 0;
    uint16_t config_methods = 0;                   // holds at least one of 0x1000, 0x0100, 0x0008
    const char* info = nullptr;                    // the service information, or nullptr
    uint8_t cpt_priority[P2PS_CPT_LIST_SIZE] = {}; // transports by preference, 0-terminated
};
