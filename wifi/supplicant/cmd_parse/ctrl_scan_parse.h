// The request parsers of the scan and BSS commands: SCAN's options, the frequency ranges of a
// request against the hardware's channels, BSS's selector and mask, and MAC_RAND_SCAN's
// tokens. They read the request text only; the commands apply what they return.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstddef>
#include <cstdint>

// The enabled channel frequencies of the modes that lie in the ranges of the text
// ("MIN[-MAX],...", up to the first blank), each once, in the order of the modes and their
// channels: a zero-terminated heap list, or nullptr without modes, for a text that does not
// parse or when nothing matches.
int* ctrl_freq_list_from_modes(const HwMode* modes, int num_modes, const char* text);

constexpr size_t SCAN_CMD_MAX_IDS = 16;

// SCAN's options.
struct ScanCmdOptions {
    int type_only;
    int* freqs; // heap, or nullptr when no "freq=" was given
    int passive;
    int use_id;
    int only_new;
    int network_ids[SCAN_CMD_MAX_IDS];
    size_t num_network_ids;
    ScanFilterSsid ssids[SCAN_MAX_SSIDS];
    size_t num_ssids;
};

// Reads the options of "SCAN <text>": 0, or -1 (nothing to free) for a frequency list that
// matches nothing, a 17th network id, a bad "ssid" value or a 17th SSID.
int ctrl_scan_options_parse(const char* text, const HwMode* modes, int num_modes,
                            ScanCmdOptions* options);
void ctrl_scan_options_free(ScanCmdOptions* options);

// The BSS selector forms.
enum class BssSelectorKind { None, Range, First, Last, Id, Next, P2pDevAddr, Bssid, Index };

struct BssSelector {
    BssSelectorKind kind;
    bool range_all;  // RANGE=ALL
    unsigned int n1; // RANGE first id, ID-/NEXT- id, the index
    unsigned int n2; // RANGE last id
    bool n2_open;    // RANGE without an upper bound
    uint8_t address[6];
    uint32_t mask; // 0: the default
};

// Reads "BSS <text>" into a selector (kind None selects nothing: an empty reply).
void ctrl_bss_selector_parse(const char* text, BssSelector* selector);

// MAC_RAND_SCAN's tokens.
struct MacRandRequest {
    unsigned int kinds; // MAC_ADDR_RAND_* bits
    int enable;         // -1 when no "enable=" came
    bool has_addr;
    bool has_mask;
    uint8_t addr[6];
    uint8_t mask[6];
};

// Reads "MAC_RAND_SCAN <text>" ("all" stands for the supported kinds): 0, or -1 for an unknown
// token or an address that does not parse.
int ctrl_mac_rand_parse(const char* text, unsigned int supported, MacRandRequest* request);
