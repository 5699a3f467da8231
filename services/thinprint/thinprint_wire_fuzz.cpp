// Fuzz target: a host's byte stream as the ThinPrint server takes it apart: the command
// record, a job information block, then data blocks inflated into a block-sized buffer.
// Every piece is copied into a buffer of exactly its size, so a read past it is seen.
#include "services/thinprint/thinprint_wire.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < TP_RECORD_SIZE) return 0;
    std::vector<uint8_t> record(data, data + TP_RECORD_SIZE);
    ThinPrintCommand command = thinprint_command_decode(record.data());
    if (command.logical_printer < 0 || command.logical_printer > 7) abort();
    data += TP_RECORD_SIZE;
    size -= TP_RECORD_SIZE;

    if (command.command == TP_PRINT_WITH_INFO && size >= 2) {
        size_t stated = size_t(data[0] | data[1] << 8);
        size_t length = stated < size ? stated : size;
        std::vector<uint8_t> block(data, data + length);
        ThinPrintInfo info;
        bool valid = thinprint_info_decode(block.data(), block.size(), &info);
        if (valid != (stated >= TP_INFO_FIELDS && stated <= size)) abort();
        if (valid && (info.user.size() > stated || info.document.size() > stated ||
                      info.host.size() > stated))
            abort();
        data += length;
        size -= length;
    }

    std::vector<uint8_t> out(static_cast<size_t>(TP_BLOCK_LIMIT));
    while (size >= TP_BLOCK_HEADER_SIZE) {
        uint32_t length = thinprint_block_length(data);
        data += TP_BLOCK_HEADER_SIZE;
        size -= TP_BLOCK_HEADER_SIZE;
        if (length > uint32_t(TP_BLOCK_LIMIT) || length > size) break;
        std::vector<uint8_t> compressed(data, data + length);
        int32_t inflated = thinprint_inflate(compressed.data(), length, out.data(), TP_BLOCK_LIMIT);
        if (inflated > TP_BLOCK_LIMIT || inflated < -1) abort();
        data += length;
        size -= length;
    }
    return 0;
}
