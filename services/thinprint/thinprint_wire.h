// The ThinPrint wire format: the host's command record, data-block header and job
// information block, and the printer list the device sends back. Pure decoding and
// encoding; the connection's dialogue is in thinprint.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Replies of the device: single bytes unless a command says otherwise.
constexpr uint8_t TP_GREETING = 0x94;
constexpr uint8_t TP_GO_ON = 1;   // go on, or done
constexpr uint8_t TP_WAIT = 2;    // wait (keep-alive)
constexpr uint8_t TP_REFUSED = 3; // refused
constexpr uint8_t TP_STOP = 0;    // stop

// Commands of the host.
constexpr uint32_t TP_LIST = 2;            // the printer list, 8-bit form
constexpr uint32_t TP_LIST_WIDE = 14;      // the printer list, 16-bit form
constexpr uint32_t TP_PRINT = 7;           // a print job
constexpr uint32_t TP_PRINT_WITH_INFO = 13; // a print job after its information block
constexpr uint32_t TP_VERSION = 8;         // the five bytes TP_VERSION_REPLY
constexpr uint32_t TP_BANDWIDTH = 9;       // 1 and the bandwidth setting
constexpr uint32_t TP_START_TLS = 16;      // TLS with the device as the client

constexpr uint8_t TP_VERSION_REPLY[5] = {0x01, 0x78, 0x7D, 0x00, 0x00};

constexpr size_t TP_RECORD_SIZE = 36;
constexpr size_t TP_BLOCK_HEADER_SIZE = 10;
// The largest compressed block and the most one block may inflate to.
constexpr int32_t TP_BLOCK_LIMIT = 32632;
// The information block's own fields: its size and five 16-bit words.
constexpr size_t TP_INFO_FIELDS = 12;
constexpr size_t TP_LIST_BUFFER = 2048;

// The command record: the printer number as decimal text from byte 0 (up to the command),
// the command at bytes 24-27, little-endian. Numbers 1-8 give the logical printer 0-7;
// every other value, and text that is no number, logical printer 0.
struct ThinPrintCommand {
    int logical_printer = 0;
    uint32_t command = 0;
};
ThinPrintCommand thinprint_command_decode(const uint8_t record[TP_RECORD_SIZE]);

// The compressed length L announced by a data-block header (bytes 2-5, little-endian).
uint32_t thinprint_block_length(const uint8_t header[TP_BLOCK_HEADER_SIZE]);

// Inflates one block of zlib data (RFC 1950) into out[0..size): every stream of it, one after
// the other; the bytes they gave, or -1 when the data is not a whole number of zlib streams
// or inflates to more than size bytes.
int32_t thinprint_inflate(const uint8_t* data, uint32_t length, uint8_t* out, int32_t size);

// The job information block as it arrived, its 16-bit size S first: the refuse flag and the
// strings at the offsets of words 4 (user), 6 (document) and 10 (host). A string whose offset
// lies at or past S is empty; one that does not end inside the block is cut at its end.
struct ThinPrintInfo {
    bool refuse = false;
    std::string user;
    std::string document;
    std::string host;
};
// False when the block is shorter than its own fields (S below TP_INFO_FIELDS, or fewer
// bytes given than S).
bool thinprint_info_decode(const uint8_t* block, size_t size, ThinPrintInfo* info);

// Writes the printer list of the logical printers 1-8 whose _prt_name is set into
// buffer[0..size): the 8-byte header, then one record each in the 8-bit or 16-bit form. A
// record that does not fit is left out. Returns the bytes written (0 when size cannot hold
// the header).
enum class ListForm { Narrow, Wide };
size_t thinprint_printer_list(uint8_t* buffer, size_t size, ListForm form);
