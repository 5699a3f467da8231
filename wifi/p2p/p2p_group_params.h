// The parameters of a Wi-Fi Direct group about to start (SSID, passphrase, frequency, peer),
// the group SSID and passphrase that the engine draws for a group this device owns, and the
// engine's operating-channel preference for GO Negotiation and Invitation.
#pragma once

#include <cstddef>
#include <cstdint>

struct P2pEngine;
struct P2pPeer;

constexpr size_t P2P_MAX_PASSPHRASE_LEN = 63;
constexpr size_t P2P_MIN_PASSPHRASE_LEN = 8;
constexpr size_t P2P_GROUP_FREQ_LIST_SIZE = 50;
constexpr size_t P2P_SSID_POSTFIX_MAX = 23;

// A plain record; zero it before filling.
struct P2pGroupParams {
    int status;      // 0 success, else a P2P status code or -1
    int role_go;     // 1 when this device is GO
    int freq;        // MHz
    int ht40;        // 1 to use 40 MHz
    int vht;         // 1 to use VHT
    int max_oper_chwidth; // 0 20/40 MHz, 1 80 MHz, 2 160 MHz, 3 80+80 MHz
    unsigned int vht_center_freq2; // MHz, for 80+80
    uint8_t ssid[32];
    unsigned int ssid_len;
    uint8_t psk[32];
    int psk_set;
    char passphrase[P2P_MAX_PASSPHRASE_LEN + 1]; // NUL-terminated
    uint8_t peer_device_addr[6];
    uint8_t peer_interface_addr[6];
    int wps_method; // P2pWpsMethod of the peer table: 0 not ready .. 5 P2PS
    int freq_list[P2P_GROUP_FREQ_LIST_SIZE]; // common frequencies, ended by 0
    int persistent; // 0 no, 1 persistent, 2 persistent with reconnect
    unsigned int peer_config_timeout; // units of 10 ms
};

// SSID and passphrase of a group this device starts as GO: the SSID set for the next group
// (once) or the built one, and a fresh passphrase of the configured length. The other fields
// stay as the caller set them. 0, or -1 when the random source fails (the passphrase is then
// left as it was). The glue's group creation defines it.
int p2p_go_params(P2pEngine* engine, P2pGroupParams* params);

// The group SSID: "DIRECT-", the device name cut to 25 bytes less the postfix, the SSID
// postfix. The length written is at most 32.
void p2pcore_build_ssid(const P2pEngine* engine, uint8_t ssid[32], size_t* ssid_len);

// n characters from A-Z, a-z, 0-9, no terminator: 0, or -1 when the random source fails.
int p2pcore_random_chars(char* buffer, size_t n);

// The group SSID and a fresh passphrase of the configured length into the record, and the
// SSID-set flag cleared: what p2p_go_params and the GO Negotiation outcome draw. 0, or -1
// when the random source fails (the passphrase then stays as the caller left it).
int p2pcore_group_credentials(P2pEngine* engine, P2pGroupParams* params);

// Sets the engine's own operating class and channel and the prepared channel list for a GO
// Negotiation or Invitation with the peer, and the peer's FORCE_FREQ flag. go is 1 when this
// device will certainly be GO. 0, or -1 for a frequency that does not convert or that the
// channel lists do not allow (nothing changed then).
int p2pcore_prepare_channel(P2pEngine* engine, P2pPeer* peer, unsigned int force_freq,
                            unsigned int pref_freq, int go);
