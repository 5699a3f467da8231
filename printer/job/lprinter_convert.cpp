/*
 * Rewrites job data for the printer and builds the text that goes before and after it. Each
 * conversion is one pass that reads a BlockList and collects its result in a StageOutput;
 * conversion_chain runs the enabled passes in a fixed order and replaces the list after each. Line
 * positions and the unfinished hex dump line live in the PortState row, so a job continues
 * correctly over several writes. job_header opens what the passes rely on, such as a PostScript
 * string, and job_trailer closes it from the same row.
 */
#include "printer/job/lprinter_convert.h"

#include "core/param_block.h"
#include "printer/job/lprinter.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"
#include "printer/port/tbcp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A block is closed when it holds more than this after a unit, so from 944 bytes on. This is a
// mark for closing, not the size of a block.
constexpr int32_t THRESHOLD = 943;
constexpr int32_t THRESHOLD_WIDE = 944; // hex dump, PostScript and Datamax

constexpr uint8_t STX = 0x02;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t GS = 0x1D;

// PostScript positions count upwards from the bottom of the page, so the line position falls by 13
// a line, and 12 or less asks for a new page.
constexpr int32_t PS_LINE = 13;
constexpr int32_t PS_BOTTOM = 12;
constexpr int32_t PS_LEFT = 30;
constexpr int32_t LABEL_LINE = 10;
// ZPL counts downwards from the top, so here the position grows with each line.
constexpr int32_t ZPL_LINE = 21;
constexpr int ESC_PAGE_LINES = 60;

bool printable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cuts the text at 127 characters. Texts of free length, such as the job strings, are therefore
// appended directly and not formatted here.
std::string printf_text(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0) return {};
    // vsnprintf returns the length the full text would have had, which can exceed the buffer, so
    // it is limited to what was stored.
    return std::string(buffer, size_t(length) < sizeof buffer ? size_t(length) : sizeof buffer - 1);
}

std::string datamax_label_start(int32_t line, bool lf_after_n) {
    return printf_text("%cM1500\r%cL\rn%cD11\r%d%d11000%04d%04d", STX, STX,
                       lf_after_n ? '\n' : '\r', 1, 2, line, LABEL_LINE);
}

// One pass of search pair k over the list.
BlockList search_pass(const BlockList& input, const SearchPair& pair, int32_t& match,
                      bool& failed) {
    StageOutput out(THRESHOLD);
    const std::string& search = pair.search;
    match = 0;
    for (const DataBlock& block : input.blocks()) {
        for (int32_t i = 0; i < block.length; ++i) {
            uint8_t byte = block.data[i];
            // match counts the bytes of the search text seen so far. The text must not be empty,
            // which the chain makes sure of.
            if (uint8_t(search[size_t(match)]) == byte) {
                if (size_t(++match) == search.size()) {
                    out.put(pair.replace);
                    match = 0;
                }
            } else if (match > 0) {
                // Bytes of a partial match are held back, not copied. They equal the start of the
                // search text, so they can be written from there: searching abc in abx gives ab,
                // then x.
                out.put(search.data(), size_t(match));
                out.put(byte);
                match = 0;
            } else {
                out.put(byte);
            }
            out.unit_done();
        }
    }
    // Matches never span two writes: a partial match at the end goes out unchanged.
    if (match > 0) out.put(search.data(), size_t(match));
    match = 0;
    // Only ever turns the flag on, so an earlier failure is not lost.
    failed = failed || out.failed();
    return out.finish();
}

// Calls each once for every input byte, across block borders. A unit is what one input byte
// produces, and blocks are closed only between units. State that must outlive the pass belongs in
// the row, not in the callback.
template <typename Each>
BlockList byte_stage(const BlockList& input, int32_t threshold, bool& failed, Each each) {
    StageOutput out(threshold);
    for (const DataBlock& block : input.blocks())
        for (int32_t i = 0; i < block.length; ++i) {
            each(out, block.data[i]);
            out.unit_done();
        }
    failed = failed || out.failed();
    return out.finish();
}

// One dump line: offset, up to 16 hex values with an extra gap after the eighth, then the
// characters, with a dot for what cannot be printed. Padding serves the short last line: with 5
// bytes, 11 * 3 = 33 spaces keep the character column in place.
void hexdump_line(StageOutput& out, PortState& row, bool pad_missing) {
    out.format("%08x  ", uint32_t(row.hexdump_offset));
    for (int j = 0; j < 16; ++j) {
        if (j < row.hexdump_count)
            out.format("%.2x ", row.hexdump_bytes[j]);
        else if (pad_missing)
            out.put("   ", 3);
        if (j == 7) out.put(' ');
    }
    out.put("  ", 2);
    for (int j = 0; j < row.hexdump_count; ++j) {
        uint8_t byte = row.hexdump_bytes[j];
        out.put(printable(byte) ? byte : uint8_t('.'));
    }
}

// Between bytes the PostScript text always stands inside an open string. This closes and shows it,
// ends the page and opens a new string at the top.
void ps_new_page(StageOutput& out, PortState& row) {
    row.text_line = PS_TOP;
    out.format(") show\nshowpage\n%d %d moveto\n(", PS_LEFT, PS_TOP);
}

// The ESC/Page stage: each block cut into pieces of at most 60 lines, each with its header.
BlockList esc_page_stage(const BlockList& input, bool& failed) {
    StageOutput out(THRESHOLD);
    for (const DataBlock& block : input.blocks()) {
        int32_t start = 0;
        while (start < block.length) {
            int32_t end = start;
            int lines = 0;
            // The line feed is counted after end has moved past it, so the 60th one still belongs
            // to this piece. A block without line feeds goes out as a single piece.
            while (end < block.length && lines < ESC_PAGE_LINES)
                if (block.data[end++] == LF) ++lines;
            int32_t length = end - start;
            out.put(GS);
            // The number counts everything after the I: the N, the five bytes of the tail and the
            // data, so length + 6. A piece of 300 bytes is announced as 306.
            out.format("%deps{IN", length + 6);
            // The length ends the tail as two bytes, high byte first: 300 becomes 1, 44.
            const uint8_t header_tail[] = {0, 0, 0, uint8_t(length >> 8), uint8_t(length)};
            out.put(header_tail, sizeof header_tail);
            out.put(block.data + start, size_t(length));
            out.unit_done();
            start = end;
        }
    }
    failed = failed || out.failed();
    return out.finish();
}

} // namespace

// A backslash takes up to three characters as a decimal number, not octal: \027 is ESC and \010 a
// line feed. Values wrap at 256, so \300 gives 44, and a backslash at the very end gives a zero
// byte. The result can hold zero bytes and must be used with its length. A null text gives an
// empty string.
std::string escape_decode(const char* text) {
    std::string result;
    if (!text) return result;
    for (const char* p = text; *p;) {
        if (*p != '\\') {
            result.push_back(*p++);
            continue;
        }
        ++p;
        int value = 0;
        bool digits = true;
        // All three characters are consumed even after one that is no digit; only the digits
        // before it count, so \1x2 gives the value 1.
        for (int k = 0; k < 3 && *p; ++k, ++p) {
            if (digits && *p >= '0' && *p <= '9')
                value = value * 10 + (*p - '0');
            else
                digits = false;
        }
        result.push_back(char(uint8_t(value)));
    }
    return result;
}

// Pairs up the parts between double semicolons by position. Searching a;;b with the replacement x
// turns a into x and removes b, which has no partner. Parts beyond SEARCH_PAIRS are ignored, and
// so are surplus replacements.
std::vector<SearchPair> search_pairs(const char* search, const char* replace) {
    auto split = [](const char* text) {
        std::vector<std::string> parts;
        // An empty or null text still yields one empty part, which conversion_settings takes as no
        // search at all.
        std::string all = text ? text : "";
        size_t start = 0;
        for (;;) {
            size_t found = all.find(";;", start);
            parts.push_back(
                all.substr(start, found == std::string::npos ? std::string::npos : found - start));
            if (found == std::string::npos) break;
            start = found + 2;
        }
        return parts;
    };
    std::vector<SearchPair> pairs;
    std::vector<std::string> searches = split(search);
    std::vector<std::string> replacements = split(replace);
    // Decoding comes after splitting, so a semicolon written as \059 is data and never a
    // separator.
    for (size_t k = 0; k < searches.size() && k < size_t(SEARCH_PAIRS); ++k)
        pairs.push_back(
            {escape_decode(searches[k].c_str()),
             k < replacements.size() ? escape_decode(replacements[k].c_str()) : std::string()});
    return pairs;
}

BlockList& BlockList::operator=(BlockList&& other) noexcept {
    // Without this test, assigning a list to itself would release the very blocks it is meant to
    // keep.
    if (this != &other) {
        release();
        m_blocks = std::move(other.m_blocks);
        // A vector that was moved from need not be empty. Clearing it makes sure that the blocks
        // have one owner and are released once.
        other.m_blocks.clear();
    }
    return *this;
}

void BlockList::release() {
    for (DataBlock& block : m_blocks)
        data_block_release(&block);
    m_blocks.clear();
}

// Makes the last block one with at least a free byte, or reports failure. The failure sticks:
// later puts do nothing, so callers can go on and check once at the end.
bool StageOutput::ensure_room() {
    if (m_failed) return false;
    std::vector<DataBlock>& blocks = m_list.blocks();
    if (!blocks.empty() && blocks.back().length < blocks.back().size) return true;
    DataBlock block;
    if (!data_block_alloc(&block, BLOCK_SIZE)) {
        m_failed = true;
        return false;
    }
    blocks.push_back(block);
    return true;
}

void StageOutput::put(uint8_t byte) {
    if (!ensure_room()) return;
    DataBlock& block = m_list.blocks().back();
    block.data[block.length++] = byte;
}

void StageOutput::put(const void* bytes, size_t length) {
    const auto* source = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        if (!ensure_room()) return;
        DataBlock& block = m_list.blocks().back();
        // Fills the rest of the block and carries on in the next, so a long text may be split
        // anywhere. The threshold plays no part inside a put.
        size_t run = std::min(length, size_t(block.size - block.length));
        memcpy(block.data + block.length, source, run);
        block.length += int32_t(run);
        source += run;
        length -= run;
    }
}

void StageOutput::format(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // As in printf_text, at most 127 characters are kept; an error or an empty result adds
    // nothing.
    if (length > 0) put(buffer, std::min(size_t(length), sizeof buffer - 1));
}

// With a threshold of 943, a block of 943 bytes stays open; at 944 its size is set to 944 and the
// next put has to allocate.
void StageOutput::unit_done() {
    std::vector<DataBlock>& blocks = m_list.blocks();
    if (!blocks.empty() && blocks.back().length > m_threshold) {
        // A full block is closed by giving it no room: the next put starts a new one.
        blocks.back().size = blocks.back().length;
    }
}

// Hands over the result and ends the use of this object. After a failure the partial output is
// released and the list is empty, so no half-converted data can reach the port.
BlockList StageOutput::finish() {
    if (m_failed) {
        m_list.release();
        return {};
    }
    std::vector<DataBlock>& blocks = m_list.blocks();
    if (!blocks.empty() && blocks.back().length == 0) {
        data_block_release(&blocks.back());
        blocks.pop_back();
    }
    return std::move(m_list);
}

ConversionSettings conversion_settings(const LogicalPrinterParams& row, const LabelFlags& labels) {
    ConversionSettings settings;
    std::vector<SearchPair> pairs = search_pairs(row.search, row.replace);
    // An empty first search text switches the whole search off, including any pairs after it.
    if (!pairs.empty() && !pairs.front().search.empty()) settings.pairs = std::move(pairs);
    settings.crlf = row.crlf != 0;
    settings.hexdump = row.hexdump != 0;
    settings.ascii_ps = row.ascii_ps != 0;
    settings.datamax = labels.datamax != 0;
    settings.zpl = labels.zpl != 0;
    settings.esc_page = labels.esc_page != 0;
    return settings;
}

// The order of the passes counts, as each sees the output of the one before. The hex dump shows
// replaced text and added carriage returns, and its lines can in turn be set as PostScript or
// label text. Any failure returns an empty list and false.
ChainResult conversion_chain(BlockList input, const ConversionSettings& settings, PortState& row) {
    bool failed = false;
    BlockList list = std::move(input);
    // Assigning releases the input of the pass that has just run, so at most two generations of
    // blocks exist at a time.
    auto next = [&](BlockList output) {
        list = std::move(output); // releases the previous list
        return !failed;
    };

    for (size_t k = 0; k < settings.pairs.size(); ++k) {
        // An empty text in a later pair is skipped, because the pass reads the first character of
        // its search text.
        if (settings.pairs[k].search.empty()) continue;
        if (!next(search_pass(list, settings.pairs[k], row.match[k], failed))) return {{}, false};
    }
    if (settings.crlf &&
        !next(byte_stage(list, THRESHOLD, failed, [](StageOutput& out, uint8_t byte) {
            if (byte == LF) out.put(CR);
            out.put(byte);
        })))
        return {{}, false};
    if (settings.hexdump &&
        !next(byte_stage(list, THRESHOLD_WIDE, failed, [&row](StageOutput& out, uint8_t byte) {
            // The count is at most 15 here, since a full line resets it. Bytes short of a full
            // line stay in the row for the next write or for the trailer.
            row.hexdump_bytes[row.hexdump_count++] = byte;
            if (row.hexdump_count < 16) return;
            hexdump_line(out, row, false);
            out.put(CR);
            out.put(LF);
            row.hexdump_offset += 16;
            row.hexdump_count = 0;
        })))
        return {{}, false};
    if (settings.ascii_ps &&
        !next(byte_stage(list, THRESHOLD_WIDE, failed, [&row](StageOutput& out, uint8_t byte) {
            // These three characters have a meaning inside a PostScript string and need a
            // backslash to be printed as themselves.
            if (byte == '\\' || byte == '(' || byte == ')') {
                out.put('\\');
                out.put(byte);
            } else if (printable(byte)) {
                out.put(byte);
            } else if (byte == LF) {
                // From 38 the line moves to 25 and text continues there; from 25 it would reach
                // 12, which is not above the bottom, so a new page starts.
                row.text_line -= PS_LINE;
                if (row.text_line > PS_BOTTOM)
                    out.format(") show\n%d %d moveto\n(", PS_LEFT, row.text_line);
                else
                    ps_new_page(out, row);
            } else if (byte == FF) {
                ps_new_page(out, row);
            } else if (byte != CR) {
                // A carriage return vanishes, since the line feed already starts a new line; other
                // unprintable bytes show as a dot.
                out.put('.');
            }
        })))
        return {{}, false};
    if (settings.datamax &&
        !next(byte_stage(list, THRESHOLD_WIDE, failed, [&row](StageOutput& out, uint8_t byte) {
            if (printable(byte)) {
                out.put(byte);
            } else if (byte == LF) {
                // Position 0 is still used: from 10 the next line goes to 0, and only the one
                // after it, at -10, finishes the label and starts another.
                row.label_line -= LABEL_LINE;
                if (row.label_line >= 0) {
                    out.format("\r%d%d11000%04d%04d", 1, 2, row.label_line, LABEL_LINE);
                } else {
                    row.label_line = LABEL_TOP;
                    out.put("\rQ0001\rE\r", 9);
                    out.put(datamax_label_start(LABEL_TOP, true));
                }
            } else {
                out.put('.');
            }
        })))
        return {{}, false};
    if (settings.zpl &&
        !next(byte_stage(list, THRESHOLD, failed, [&row](StageOutput& out, uint8_t byte) {
            if (byte == LF) {
                out.put("^FS\r\n", 5);
                // The row holds the position of the next line, so it is used first and moved
                // afterwards: 61, 82, 103. The field opened here is closed by the next line feed
                // or by the trailer.
                out.format("^FT15,%d\r\n^ADN,18,10^FD", row.text_line);
                row.text_line += ZPL_LINE;
            } else if (byte != FF) {
                out.put(byte);
            }
        })))
        return {{}, false};
    // Runs last because it writes byte counts into its headers; a later pass that changed the data
    // would make them wrong.
    if (settings.esc_page && !next(esc_page_stage(list, failed))) return {{}, false};
    return {std::move(list), true};
}

// Builds from the outside in: PJL job, job-start string, then the prologue of the page language,
// which leaves a string or field open for the data. Job id 7 gives the line @PJL JOB NAME="JoBiD:
// 7", and job_trailer repeats the same name.
std::string job_header(const FramingFacts& facts, const ConversionSettings& settings,
                       const PortState& row) {
    std::string header;
    if (facts.pjl) {
        if (facts.job_id == -1)
            header += printf_text("%s%s\r\n@PJL JOB %s\"\r\n", UEL, "@PJL", "NAME=\"NoJoBiD");
        else
            header += printf_text("%s%s\r\n@PJL JOB %s%d\"\r\n", UEL, "@PJL",
                                  "NAME=\"JoBiD: ", facts.job_id);
        if (facts.family == FAMILY_TESSARO || facts.family == FAMILY_WENK)
            header += printf_text("%s\r\n", UEL);
    }
    header += facts.job_start;
    if (settings.ascii_ps)
        header += printf_text("%%!PS\n/%s findfont %d scalefont setfont\n%d %d moveto\n(",
                              "Courier", 11, PS_LEFT, row.text_line);
    if (settings.datamax) header += datamax_label_start(row.label_line, false);
    if (settings.zpl)
        header +=
            "^XA\r\n^JMA\r\n^JZY\r\n^LH0,0\r\n^XZ\r\n^XA\r\n^FT15,40\r\n^CI0\r\n^ADN,18,10^FD";
    if (settings.esc_page) {
        header += char(GS);
        // The 68 counts the bytes after the I: the @, 3 zeros, 18 letters and 46 spaces. A change
        // to the name must be balanced in the spaces or the number.
        header += "68eps{I@";
        header.append(3, '\0');
        header += "NetworkStatusSheet";
        header.append(46, ' ');
    }
    return header;
}

// Closes in the reverse order of the header: page language first, then the job-end string, and the
// PJL job outermost. It also uses up the pending hex dump bytes, so a second call would not repeat
// them.
std::string job_trailer(const FramingFacts& facts, const ConversionSettings& settings,
                        PortState& row) {
    std::string trailer;
    if (settings.hexdump) {
        if (row.hexdump_count > 0) {
            // With the block size as threshold the line is never closed early; its blocks are
            // copied into the text and released with the list.
            StageOutput line(StageOutput::BLOCK_SIZE);
            hexdump_line(line, row, true);
            BlockList blocks = line.finish();
            for (const DataBlock& block : blocks.blocks())
                trailer.append(reinterpret_cast<const char*>(block.data), size_t(block.length));
        }
        trailer += char(FF);
        trailer += char(CR);
        row.hexdump_count = 0;
    }
    if (settings.ascii_ps) {
        trailer += row.text_line < PS_TOP ? ") show\nshowpage\n" : ") show\n";
        trailer += char(EOT);
    }
    if (settings.datamax) trailer += "\rQ0001\rE\r";
    if (settings.zpl) trailer += "^PQ1,0,1,Y\r\n^XZ\r\n";
    if (settings.esc_page) {
        trailer += char(GS);
        trailer += "2eps{IA";
        // Appended as a single character, because a zero inside a literal would end it. With the A
        // it makes up the 2 bytes announced.
        trailer += '\0';
    }
    trailer += facts.job_end;
    if (facts.pjl) {
        if (facts.job_id == -1)
            trailer += printf_text("%s%s\r\n@PJL EOJ %s\"\r\n", UEL, "@PJL", "NAME=\"NoJoBiD");
        else
            trailer += printf_text("%s%s\r\n@PJL EOJ %s%d\"\r\n", UEL, "@PJL",
                                   "NAME=\"JoBiD: ", facts.job_id);
        if (facts.family == FAMILY_TESSARO || facts.family == FAMILY_WENK)
            trailer += printf_text("%s\r\n", UEL);
    }
    return trailer;
}
