// The framing and conversion chain of the logical printers: the job header and trailer,
// and the conversion stages (search and replace, line ends, hex dump, text to PostScript,
// Datamax and ZPL label text, ESC/Page) that a job's data passes on its way to the port.
//
// A stage reads a list of blocks and writes a new list of 1,024-byte heap blocks; the
// caller releases the old list. Every output is bounded by its blocks.
#pragma once

#include "core/data_block.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PortState;
struct LogicalPrinterParams;
struct LabelFlags;

// Where the text conversions begin a page: the PostScript text's first line (in points
// from the bottom) and the Datamax label text's first row.
constexpr int32_t PS_TOP = 800;
constexpr int32_t LABEL_TOP = 370;

// A text setting decoded: a backslash and the next three characters give one byte, the
// decimal number those characters begin with (0 without digits); every other character
// stands for itself. The result may hold any byte, NUL included.
std::string escape_decode(const char* text);

// The search/replace pairs of a logical printer: at most 16, split at ";;" and decoded.
struct SearchPair {
    std::string search;
    std::string replace;
};
std::vector<SearchPair> search_pairs(const char* search, const char* replace);

// A list of blocks owned by the chain: whatever is still in it is released at the end.
class BlockList {
public:
    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    BlockList(BlockList&& other) noexcept : m_blocks(std::move(other.m_blocks)) {
        other.m_blocks.clear();
    }
    BlockList& operator=(BlockList&& other) noexcept;
    ~BlockList() { release(); }

    void push(const DataBlock& block) { m_blocks.push_back(block); }
    std::vector<DataBlock>& blocks() { return m_blocks; }
    const std::vector<DataBlock>& blocks() const { return m_blocks; }
    // Releases every block by its flags and empties the list.
    void release();
    // Forgets the blocks without releasing them (they were handed on).
    void clear() { m_blocks.clear(); }

private:
    std::vector<DataBlock> m_blocks;
};

// The output of one stage: 1,024-byte heap blocks; a new block begins once the current one
// holds more than the threshold after a unit of output, or when it is full.
class StageOutput {
public:
    static constexpr int32_t BLOCK_SIZE = 1024;
    explicit StageOutput(int32_t threshold) : m_threshold(threshold) {}

    void put(uint8_t byte);
    void put(const void* bytes, size_t length);
    void put(const std::string& text) { put(text.data(), text.size()); }
    [[gnu::format(printf, 2, 3)]] void format(const char* format, ...);
    // Ends one unit of output (one input byte's worth).
    void unit_done();
    bool failed() const { return m_failed; }
    // The written blocks (the empty last one dropped); nothing after a failure.
    BlockList finish();

private:
    bool ensure_room();
    BlockList m_list;
    int32_t m_threshold;
    bool m_failed = false;
};

// The conversion settings of one job's write, read from the logical printer's row.
struct ConversionSettings {
    std::vector<SearchPair> pairs; // empty when the first search text decodes empty
    bool crlf = false;
    bool hexdump = false;
    bool ascii_ps = false;
    bool datamax = false;
    bool zpl = false;
    bool esc_page = false;
};
ConversionSettings conversion_settings(const LogicalPrinterParams& row, const LabelFlags& labels);

// Runs the active stages over the list, in order. Returns the final list, or a failed
// result (empty, ok false) when memory ran out; the input list is consumed either way.
struct ChainResult {
    BlockList list;
    bool ok = true;
};
ChainResult conversion_chain(BlockList input, const ConversionSettings& settings, PortState& row);

// The job header of the first write, and the trailer of the close (see lprinter.cpp).
struct FramingFacts {
    bool pjl = false;   // the active port has a PJL parser
    int32_t family = 0; // its printer family
    int32_t job_id = -1;
    std::string job_start; // decoded
    std::string job_end;   // decoded
};
std::string job_header(const FramingFacts& facts, const ConversionSettings& settings,
                       const PortState& row);
std::string job_trailer(const FramingFacts& facts, const ConversionSettings& settings,
                        PortState& row);
