// The EPSON status reader: EPSON printers report their state in their own remote-mode
// protocols, BDC ("@BDC ST2" with a binary length) or EJL ("@EJL" text lines), and over
// IEEE 1284.4 on the EPSON-CTRL channel. A port whose printer is an EPSON gets a reader
// (query code 6) that fetches the status on demand (query code 5) and keeps the last
// answer, so that pages, SNMP and ENPC always get one.
#pragma once

#include "core/data_block.h"

#include <cstddef>
#include <cstdint>

class PeripheralIO;
struct PortQuery;

enum EpsonReaderMode : int32_t { EPSON_MODE_NONE = 0, EPSON_MODE_BDC = 1, EPSON_MODE_EJL = 2 };

constexpr int EPSON_CACHE_SIZE = 512;
constexpr int EPSON_COLLECT_SIZE = 256;   // the reply is collected in this much
constexpr int32_t EPSON_REPLY_TICKS = 300; // the whole reply within this time
constexpr int32_t EPSON_REQUEST_TICKS = 50;
constexpr int32_t EPSON_CTRL_TICKS = 3000;
constexpr int EPSON_CTRL_SELECTOR = 135;

// The fixed requests and the answer used before any was read.
extern const uint8_t EPSON_BDC_REQUEST[29];
extern const uint8_t EPSON_BDC_STOP[23];
extern const uint8_t EPSON_EJL_REQUEST[28];
extern const uint8_t EPSON_EJL_STOP[28];
extern const uint8_t EPSON_CTRL_STATUS[5];
extern const char EPSON_DEFAULT_STATUS[]; // 39 bytes

struct EpsonStatusReader {
    int32_t mode = EPSON_MODE_NONE;
    uint8_t cache[EPSON_CACHE_SIZE] = {};
    int32_t cache_length = 0; // 0: nothing cached
    PeripheralIO* port = nullptr;
    EpsonStatusReader* heap_marker = nullptr;
};

// Finds a whole reply in bytes[0..length): true with [*start, *end) when one is there. BDC:
// from "@BDC" to 12 + the little-endian length at bytes 10-11 once the text holds
// "@BDC ST2"; a length that ends beyond the bytes given is no reply (yet). EJL: from "@" to
// just after the first CR LF. A start without an end is passed for a later start.
bool epson_reply_find(int mode, const uint8_t* bytes, int length, int* start, int* end);

// Fetches the status into the block (its data and size given; the length is set): 1 when
// the block holds status (fresh, cached or the default), 0 without a block or in mode none.
int epson_status_read(EpsonStatusReader* reader, DataBlock* block);

// Replaces the port's reader by a new one when its printer is an EPSON (mode from the
// command set): 0, or -1 for another family. Ends the process with exit status 1 when memory
// is exhausted.
int epson_reader_create(PeripheralIO* port);
// Frees the port's reader, if any.
void epson_reader_free(PeripheralIO* port);

// Query codes 5 (out: a DataBlock with buffer and size) and 6 for the ports that carry a
// reader: 0 answered, -1 not.
int epson_reader_query(PeripheralIO* port, int code, PortQuery& argument);

// Query codes of the EPSON values (answered by the EPSON Type-B port; other ports do not).
// Texts go into text[0..capacity) with their length in value; numbers through out
// (int32_t, the status summary uint32_t).
enum EpsonQueryCode : int {
    QUERY_EPSON_CARD_NUMBER = 33,  // out: the number after "CD:"; answer 1 read, 0 not
    QUERY_EPSON_CARD_NUMBER2 = 80, // the same
    QUERY_EPSON_D4 = 50,           // out: 1 when the printer announces "D4"
    QUERY_EPSON_PROGRAM = 88,      // text: the program version between "PRG(" and ")"
    QUERY_EPSON_INPUTS = 109,      // out: the number of input sources
    QUERY_EPSON_INPUT_NAME = 110,  // 110-114, text: the name of input source n
    QUERY_EPSON_INPUT_SIZE = 140,  // 140-144, out: its capacity
    QUERY_EPSON_INPUT_OTHER = 150, // 150-154, out: -2
    QUERY_EPSON_SUMMARY = 200,     // out: ST, ER and the two WR numbers packed (uint32_t)
    QUERY_EPSON_CMDSET_ROW = 210,  // out: 2 + the position of "BDC" in the command set
    QUERY_EPSON_LEVEL = 300,       // out: the port's mode
};
