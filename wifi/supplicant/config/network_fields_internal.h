// The rows of the network field table and the parsers and writers of its special rows,
// shared by the table (network_fields.cpp) and the special rows' file
// (network_field_parsers.cpp).
#pragma once

#include "wifi/supplicant/config/network_block.h"

#include <cstddef>

struct NetworkFieldRow;

// A parser stores the value: 0 stored, 1 equal to what was stored, -1 refused. A writer
// returns a new heap text, or nullptr when the field is unset.
using NetworkFieldParser = int (*)(const NetworkFieldRow& row, NetworkBlock* network,
                                   const char* value);
using NetworkFieldWriter = char* (*)(const NetworkFieldRow& row, NetworkBlock* network);

struct NetworkFieldRow {
    const char* name;
    NetworkFieldParser parse;
    NetworkFieldWriter write;                 // nullptr: no writer
    void* (*value)(NetworkBlock* network);    // the field (the special rows find their own)
    size_t* (*length)(NetworkBlock* network); // a separate length, or nullptr
    int min;
    int max;
    bool key; // shown as "*" by the hidden getter
};

// The special rows.
int network_parse_bssid(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_bssid(const NetworkFieldRow&, NetworkBlock*);
int network_parse_bssid_list(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_bssid_list(const NetworkFieldRow&, NetworkBlock*);
int network_parse_psk(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_psk(const NetworkFieldRow&, NetworkBlock*);
int network_parse_pairwise(const NetworkFieldRow&, NetworkBlock*, const char*);
int network_parse_group(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_cipher(const NetworkFieldRow&, NetworkBlock*);
int network_parse_freqs(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_freqs(const NetworkFieldRow&, NetworkBlock*);
int network_parse_eap(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_eap(const NetworkFieldRow&, NetworkBlock*);
int network_parse_password(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_password(const NetworkFieldRow&, NetworkBlock*);
int network_parse_wep_key(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_wep_key(const NetworkFieldRow&, NetworkBlock*);
int network_parse_go_p2p_dev_addr(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_go_p2p_dev_addr(const NetworkFieldRow&, NetworkBlock*);
int network_parse_p2p_client_list(const NetworkFieldRow&, NetworkBlock*, const char*);
char* network_write_p2p_client_list(const NetworkFieldRow&, NetworkBlock*);
int network_parse_psk_list(const NetworkFieldRow&, NetworkBlock*, const char*);

// The bytes in double quotes when all lie in 32..126, else lower-case hex; a new heap text.
char* network_quoted_or_hex(const uint8_t* bytes, size_t length);
