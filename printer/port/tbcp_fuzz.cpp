// Drives the TBCP end-of-job decoder with what a printer might send, cut into stretches by
// the input's first byte; and checks that quoted data decodes to itself.
#include "printer/port/tbcp.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string decode(const uint8_t* data, size_t size, size_t piece) {
    TbcpDecoder decoder(0);
    std::string out;
    for (size_t at = 0; at < size; at += piece) {
        size_t length = std::min(piece, size - at);
        std::string stretch(reinterpret_cast<const char*>(data + at), length);
        auto* bytes = reinterpret_cast<uint8_t*>(stretch.data());
        DataBlock block{bytes, int32_t(length), int32_t(length), bytes, 0};
        decoder.process_received(&block);
        if (block.length < 0 || size_t(block.length) > length + UEL_LENGTH) abort();
        out.append(reinterpret_cast<const char*>(block.data), size_t(block.length));
        data_block_release(&block);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = size_t(data[0] % 32) + 1;
    tbcp_reset();
    decode(data + 1, size - 1, piece);

    // In TBCP mode, quoting then decoding gives the data back.
    tbcp_reset();
    tbcp_states[0].mode = TbcpState::TBCP;
    DataBlock plain{const_cast<uint8_t*>(data + 1), int32_t(size - 1), int32_t(size - 1),
                    const_cast<uint8_t*>(data + 1), 0};
    DataBlock quoted = tbcp_quote(plain);
    if (!quoted.data) return 0;
    std::string back = decode(quoted.data, size_t(quoted.length), piece);
    data_block_release(&quoted);
    if (back != std::string(reinterpret_cast<const char*>(data + 1), size - 1)) abort();
    return 0;
}
