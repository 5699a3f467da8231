// The pieces of the radio and measurement commands that other code and the tests reach: the
// Neighbor Report callback that turns a report into events, and the parsers of the VENDOR
// and WMM_AC_ADDTS arguments.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct SuppIface;
struct WmmTsParams;

// The answer to NEIGHBOR_REP_REQUEST (context: the interface): one RRM-NEIGHBOR-REP-RECEIVED
// event per Neighbor Report element, or RRM-NEIGHBOR-REP-REQUEST-FAILED without a report.
// Frees the report.
void ctrl_neighbor_rep_cb(void* context, ByteBuffer* report);

// "VENDOR" arguments: vendor id (hex), blank or TAB, sub-command (decimal), optionally blank
// or TAB and hex data (a new buffer in *data, nullptr without). 0, or -22.
int ctrl_vendor_args_parse(const char* text, unsigned int* vendor_id, unsigned int* subcmd,
                           ByteBuffer** data);

// "WMM_AC_ADDTS" options into the parameters (TSID and direction 255 when not given): 0, or
// -1 for an unknown token.
int ctrl_wmm_addts_parse(char* text, WmmTsParams* params);
