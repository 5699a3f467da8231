// The parser's receiving side: replies are collected up to their form feed and handled by
// how they begin; the status flags follow the printer's status codes.
#include "printer/pjl/pjl_parser.h"

#include "printer/job/print_job.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char FORM_FEED = '\f';
constexpr std::string_view START = "@PJL";
constexpr std::string_view JOB_TAG = "JoBiD: ";
// A value has to start at least this many bytes before the end of the reply buffer, or value_of()
// refuses it.
constexpr int VALUE_MARGIN = 5;

// A text shorter than the prefix does not match, because substr stops at its end.
bool begins(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// True when the text begins with "@PJL", or is the beginning of it (a reply cut early).
bool begins_reply(std::string_view text) {
    // Compares as much as is there: "@P" and an empty text pass, "@PX" does not.
    return text.substr(0, START.size()) == START.substr(0, std::min(text.size(), START.size()));
}

std::string_view line_of(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

// The text after the first line of a reply.
std::string_view after_first_line(std::string_view reply) {
    size_t end = reply.find('\n');
    return end == std::string_view::npos ? std::string_view() : reply.substr(end + 1);
}

// Reads leading blanks, an optional minus and digits, and stops at the first other character;
// without digits the result is 0. Digits are no longer taken once the value exceeds 100000000, so
// it cannot overflow: 12345678901 is read as 123456789.
int32_t number_of(std::string_view text) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string_view::npos) return 0;
    text.remove_prefix(at);
    int32_t value = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    for (char c : text) {
        if (c < '0' || c > '9' || value > 100000000) break;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Copies text into a fixed field, cut to it; drop removes quotes and spaces.
enum class Drop { None, QuotesAndSpaces };
// The size includes the terminator and must be at least 1. Dropped characters take up no room in
// the field.
void copy_field(char* out, size_t size, std::string_view text, Drop drop = Drop::None) {
    size_t used = 0;
    for (char c : text) {
        if (used + 1 >= size) break;
        if (drop == Drop::QuotesAndSpaces && (c == '"' || c == ' ')) continue;
        out[used++] = c;
    }
    out[used] = '\0';
}

// Page counts come from the printer: their sum stays within the counter.
int32_t pages_added(int32_t total, int32_t pages) {
    return int32_t(std::clamp<int64_t>(int64_t(total) + pages, 0, INT32_MAX));
}

// Exact codes are tried before the ranges, so 40021 means an open cover and not a service call.
// The range is the code's thousands: 42101 / 1000 = 42 is a paper jam. Codes without a meaning
// here give no flag.
uint32_t code_flags(int32_t code) {
    switch (code) {
    case 10002:
        return PRT_OFFLINE;
    case 10003:
    case 10036:
        return PRT_WARMING_UP;
    case 10006:
    case 40038:
        return PRT_TONER_LOW;
    case 16012:
        return PRT_PAPER_EMPTY;
    case 40010:
    case 40024:
    case 40046:
    case 40047:
        return PRT_CASSETTE;
    case 40021:
        return PRT_COVER_OPEN;
    case 40022:
        return PRT_PAPER_JAM;
    default:
        break;
    }
    int range = code / 1000;
    if (range == 40 && code != 40000) return PRT_SERVICE_CALL;
    if (range == 41) return 0x1002;
    if (range == 42 || range == 44) return PRT_PAPER_JAM;
    return 0;
}

} // namespace

// Rows count from 0 and fields are what lies between tabs, so a row that begins with a tab has an
// empty field 0. For row 1, field 2 of a table with a header, two lines are skipped and then two
// tabs: "\tA4\tBOND\t1" gives "BOND". Anything out of range is empty. The view points into the
// table's text and ends with its next change.
std::string_view PjlTable::field(int row, int f) const {
    if (row < 0 || row >= count || f < 0) return {};
    std::string_view rest = text;
    // TABLE rows follow the column header line.
    for (int skip = row + (header ? 1 : 0); skip > 0; --skip) {
        size_t end = rest.find('\n');
        if (end == std::string_view::npos) return {};
        rest.remove_prefix(end + 1);
    }
    std::string_view line = line_of(rest);
    for (; f > 0; --f) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return {};
        line.remove_prefix(tab + 1);
    }
    return line.substr(0, line.find('\t'));
}

// Takes the next stretch of the back channel, which may hold part of a reply or several. Bytes
// gather in m_reply across calls until a form feed completes a reply.
void PJL_Parser::convert(const DataBlock* block) {
    if (!block || !block->data || block->length <= 0) return;
    std::string_view data(reinterpret_cast<const char*>(block->data), size_t(block->length));
    if (!m_collecting) {
        // A form feed left over from a dropped reply may stand before the next one.
        if (!data.empty() && data[0] == FORM_FEED) data.remove_prefix(1);
        if (data.empty() || !begins_reply(data)) return;
        m_collecting = true;
    }
    size_t room = size_t(PJL_REPLY_BUFFER - m_reply_length);
    // The copy is limited to the room left in the buffer.
    size_t taken = std::min(room, data.size());
    memcpy(m_reply + m_reply_length, data.data(), taken);
    m_reply_length += int(taken);
    // An accepted start can prove false once more bytes arrive, as "@P" followed by "X" does; the
    // search then goes on behind its first character.
    if (!begins_reply(std::string_view(m_reply, size_t(m_reply_length)))) resynchronise(1);

    for (;;) {
        std::string_view buffer(m_reply, size_t(m_reply_length));
        size_t end = buffer.find(FORM_FEED);
        if (end == std::string_view::npos) {
            // A full buffer without a form feed could never end its reply.
            if (m_reply_length == PJL_REPLY_BUFFER) {
                fprintf(stderr, "***** % 5d PJL_Parser::%s() ***** should not occur!\n", __LINE__,
                        "convert");
                // The search starts at 1 because position 0 holds the very "@PJL" being given up;
                // from 0 the same reply would be found for ever.
                resynchronise(1);
                continue;
            }
            break;
        }
        // The reply is a view into the buffer, so it must be handled before resynchronise() moves
        // the bytes.
        handle_reply(buffer.substr(0, end + 1));
        resynchronise(end + 1);
    }
    // Computed once after all replies of the block, so the flags reflect the latest codes.
    recompute_flags();
    // An empty buffer makes the parser idle again, and the next block must begin like a reply. A
    // kept beginning leaves it collecting.
    if (m_reply_length == 0) m_collecting = false;
}

// Drops the buffer up to `from` and then up to the next "@PJL", where the next reply begins.
void PJL_Parser::resynchronise(size_t from) {
    // The position must not exceed the collected length, or the subtraction would wrap.
    std::string_view rest(m_reply + from, size_t(m_reply_length) - from);
    size_t next = rest.find(START);
    if (next == std::string_view::npos) {
        // Keep a partial "@PJL" at the very end.
        next = rest.size();
        // Tries the longest beginning first, at most three characters. A buffer ending in "@PJ"
        // keeps these, so that an "L" in the next block completes the start.
        for (size_t keep = std::min<size_t>(START.size() - 1, rest.size()); keep > 0; --keep)
            if (START.substr(0, keep) == rest.substr(rest.size() - keep)) {
                next = rest.size() - keep;
                break;
            }
    }
    rest.remove_prefix(next);
    // Source and target overlap, which memcpy does not allow.
    memmove(m_reply, rest.data(), rest.size());
    m_reply_length = int(rest.size());
}

// Finds "key = value" anywhere in a reply and leaves value alone when there is none. A hit counts
// only if an equals sign follows, after optional spaces, so "CODE" passes over "CODE2=" and goes
// on searching. The view ends at the line end or form feed and may be empty.
bool PJL_Parser::value_of(std::string_view reply, std::string_view key, std::string_view* value) {
    for (size_t at = reply.find(key); at != std::string_view::npos; at = reply.find(key, at + 1)) {
        size_t cursor = at + key.size();
        while (cursor < reply.size() && reply[cursor] == ' ')
            ++cursor;
        if (cursor >= reply.size() || reply[cursor] != '=') continue;
        ++cursor;
        while (cursor < reply.size() && reply[cursor] == ' ')
            ++cursor;
        // The reply's text lies in the buffer: a value at its very end would be cut.
        size_t offset = size_t(reply.data() - m_reply) + cursor;
        if (offset + VALUE_MARGIN > size_t(PJL_REPLY_BUFFER)) {
            fprintf(stderr, "***** % 5d PJL_Parser::%s() ***** should not occur!\n", __LINE__,
                    "convert");
            return false;
        }
        std::string_view rest = reply.substr(cursor);
        *value = rest.substr(0, rest.find_first_of("\r\n\f"));
        return true;
    }
    return false;
}

// Reads a list with a heading such as "IN TRAYS [3 TABLE]". False means the key is absent and the
// table keeps its content. A heading of another kind, or with a line number outside 1 to most,
// empties the table and still returns true.
bool PJL_Parser::table_of(std::string_view reply, std::string_view key, const char* kind, int most,
                          bool header, PjlTable* table) {
    size_t at = reply.find(key);
    if (at == std::string_view::npos) return false;
    std::string_view rest = reply.substr(at + key.size());
    int lines = 0;
    char word[16] = "";
    // The line is copied because sscanf needs a terminator, and the width of 15 leaves room for
    // one in word.
    if (sscanf(std::string(line_of(rest)).c_str(), "[%d %15[A-Z]]", &lines, word) != 2 ||
        strcmp(word, kind) != 0 || lines < 1 || lines > most) {
        table->clear();
        return true;
    }
    rest = after_first_line(rest);
    size_t length = 0;
    for (int n = 0; n < lines; ++n) {
        size_t end = rest.find('\n', length);
        if (end == std::string_view::npos) {
            length = rest.size();
            lines = n + (length > 0 ? 1 : 0);
            break;
        }
        length = end + 1;
    }
    // The lines are copied, since the reply's buffer is reused once it has been handled.
    table->text.assign(rest.substr(0, length));
    table->header = header;
    // The heading counts the column header too: 3 lines with a header are 2 rows.
    table->count = header ? lines - 1 : lines;
    return true;
}

// Chooses by the reply's first words; a reply that matches none of them is ignored. The text still
// includes its form feed.
void PJL_Parser::handle_reply(std::string_view reply) {
    if (begins(reply, "@PJL INFO CONFIG")) {
        info_config(reply);
    } else if (begins(reply, "@PJL INFO KINTRAYSTATUS")) {
        table_of(reply, "IN TRAY STATUS ", "TABLE", 49, true, &m_tray_status);
        // The time tells tray_empty() how old the status is, and the counter below ends its wait.
        pjl_tray_status_time = ticks_now();
        ++m_tray_replies;
    } else if (begins(reply, "@PJL INFO VARIABLES")) {
        m_variables.assign(reply);
        size_t at = reply.find("MEDIATYPE=");
        // The number of media types stands in the bracket behind the current value:
        // "MEDIATYPE=PLAIN [3 ENUMERATED]" gives 3. A missing key or bracket gives 0.
        size_t bracket = at == std::string_view::npos ? at : reply.find('[', at);
        m_media_types =
            bracket == std::string_view::npos ? 0 : number_of(reply.substr(bracket + 1));
        m_media_types = std::clamp(m_media_types, 0, 255);
    } else if (begins(reply, "@PJL INFO KVARIABLES")) {
        m_k_variables.assign(reply);
    } else if (begins(reply, "@PJL INFO KCONFIG")) {
        kconfig(reply);
    } else if (begins(reply, "@PJL USTATUS DEVICE") || begins(reply, "@PJL INFO STATUS") ||
               begins(reply, "@PJL USTATUS DDEVICE")) {
        device_status(reply);
    } else if (begins(reply, "@PJL USTATUS PAGE")) {
        page_status(reply);
    } else if (begins(reply, "@PJL USTATUS JOB")) {
        job_status(reply);
    } else if (begins(reply, "@PJL INFO PAGECOUNT")) {
        std::string_view value;
        // Printers answer either with "PAGECOUNT=1234" or with the bare number on the second line.
        m_total_pages = value_of(reply, "PAGECOUNT", &value) ? number_of(value)
                                                             : number_of(after_first_line(reply));
    } else if (begins(reply, "@PJL INFO COUNTER")) {
        size_t at = reply.find("TOTALCOUNTER_");
        // 13 is the length of the key, so reading starts right behind it.
        if (at != std::string_view::npos) m_total_pages = number_of(reply.substr(at + 13));
    } else if (begins(reply, "@PJL DINQUIRE KASSETNUM")) {
        // 25 is the length of the first line with its line end; a reply that stops there changes
        // nothing.
        if (reply.size() > 25) copy_field(m_asset, sizeof m_asset, line_of(reply.substr(25)));
    } else if (begins(reply, "@PJL INQUIRE KTONERCAPACITY")) {
        // The value starts at 29, behind the first line and its line end. It is clamped before
        // being multiplied by 100, so 60 becomes 6000 and a huge number cannot overflow.
        if (reply.size() > 29)
            m_toner_capacity = std::clamp(number_of(reply.substr(29)), 0, PJL_CAPACITY_MOST) * 100;
    }
}

void PJL_Parser::info_config(std::string_view reply) {
    // The DEVICE row belongs to the list of status messages the printer offers.
    if (reply.find("DEVICE\r\n") != std::string_view::npos) m_config_seen = true;
    std::string_view value;
    if (value_of(reply, "MEMORY", &value)) m_memory = number_of(value);
    // The limits match the display arrays, which have two lines of PJL_DISPLAY_TEXT characters
    // including the terminator; display() copies by these values.
    if (value_of(reply, "DISPLAY LINES", &value))
        m_display_lines = std::clamp(number_of(value), 0, 2);
    if (value_of(reply, "DISPLAY CHARACTER SIZE", &value))
        m_display_width = std::clamp(number_of(value), 0, PJL_DISPLAY_TEXT - 1);
    if (value_of(reply, "SERIAL NUMBER", &value))
        copy_field(m_serial, sizeof m_serial, value, Drop::QuotesAndSpaces);
    if (value_of(reply, "FIRMWARE DATECODE", &value)) {
        size_t following = size_t(reply.data() + reply.size() - value.data());
        copy_field(m_firmware, sizeof m_firmware, value, Drop::QuotesAndSpaces);
        if (following > 10) {
            // Removes the first eight characters when enough text follows: "20010203XYZ" becomes
            // "XYZ". A shorter text becomes empty, and the terminator moves along with the rest.
            size_t skip = std::min<size_t>(8, strlen(m_firmware));
            memmove(m_firmware, m_firmware + skip, strlen(m_firmware + skip) + 1);
        }
    }
    // Comes after the date code on purpose of order: when a reply holds both, this version
    // replaces the other.
    if (value_of(reply, "CONTROLLER FIRMWARE VERSION", &value))
        copy_field(m_firmware, sizeof m_firmware, value);
    if (value_of(reply, "ENGINE FIRMWARE VERSION", &value))
        copy_field(m_engine_firmware, sizeof m_engine_firmware, value);
    // Only the input trays have a column header, which field() has to skip.
    table_of(reply, "IN TRAYS ", "TABLE", 49, true, &m_in_trays);
    table_of(reply, "OUT TRAYS ", "ENUMERATED", 79, false, &m_out_trays);
    table_of(reply, "PAPERS ", "ENUMERATED", 79, false, &m_papers);
}

void PJL_Parser::kconfig(std::string_view reply) {
    std::string_view value;
    // A word other than these two leaves the earlier level in place.
    if (value_of(reply, "WASTE TONER LEVEL", &value)) {
        if (value == "FULL") m_waste_toner = 100;
        if (value == "NOTFULL") m_waste_toner = 5;
    }
    // Words become percentages, with LOW as 5; other text is read as a number, so an unknown word
    // gives 0.
    if (value_of(reply, "BLACK TONER LEVEL", &value)) {
        if (value == "EMPTY")
            m_toner = 0;
        else if (value == "LOW")
            m_toner = 5;
        else if (value == "FULL")
            m_toner = 100;
        else
            m_toner = std::clamp(number_of(value), 0, 100);
    }
    if (value_of(reply, "ENGINE VERSION", &value))
        copy_field(m_engine_firmware, sizeof m_engine_firmware, value);
}

void PJL_Parser::device_status(std::string_view reply) {
    // From now on the status word query answers with the parser's flags.
    m_status_seen = true;
    std::string_view value;
    if (value_of(reply, "CODE", &value)) m_code = number_of(value);
    if (value_of(reply, "CODE2", &value)) m_code2 = number_of(value);
    // A reply that does not mention ONLINE counts as online; otherwise the value must begin with
    // T.
    m_online = !value_of(reply, "ONLINE", &value) || (!value.empty() && value[0] == 'T');
    display(reply, "DISPLAY", m_display, &m_display_used);
    display(reply, "DISPLAY2", m_display2, &m_display2_used);
}

void PJL_Parser::display(std::string_view reply, const char* key, char lines[2][PJL_DISPLAY_TEXT],
                         int* line_count) {
    std::string_view value;
    if (!value_of(reply, key, &value)) return;
    if (!value.empty() && value[0] == '"') {
        value.remove_prefix(1);
        value = value.substr(0, value.find('"'));
    }
    // With a known display size the text is split at slashes: "READY/IDLE" gives "READY" and
    // "IDLE". A line beyond the display's count gets an empty part, which clears old text.
    if (m_display_lines > 0 && m_display_width > 0) {
        for (int n = 0; n < 2; ++n) {
            std::string_view part;
            if (n < m_display_lines) {
                part = value.substr(0, value.find('/'));
                // Removes the part and its slash; the minimum covers the last part, which has no
                // slash behind it.
                value.remove_prefix(std::min(value.size(), part.size() + 1));
            }
            copy_field(lines[n], size_t(m_display_width) + 1, part);
        }
        *line_count = m_display_lines;
        return;
    }
    int family = m_port ? m_port->family : FAMILY_NONE;
    // Without a known size the whole text is taken as one line, and only for these families; for
    // others it is passed over.
    if (family != FAMILY_TESSARO && family != FAMILY_EPSON && family != FAMILY_WENK) return;
    copy_field(lines[0], PJL_DISPLAY_TEXT, value);
    lines[1][0] = '\0';
    *line_count = 1;
    m_display_lines = 1;
    m_display_width = int32_t(strlen(lines[0]));
}

// The message carries the page number reached, so it replaces the count instead of adding to it.
// It goes to the oldest tracked job, or to the untracked count when no job is tracked.
void PJL_Parser::page_status(std::string_view reply) {
    int32_t page = number_of(after_first_line(reply));
    if (m_tracked_count > 0)
        m_tracked[m_tracked_read].pages = page;
    else
        m_untracked_pages = page;
}

// The second line tells START from END; other messages are ignored. A START is tracked only if the
// name carries the job tag and a number other than -1.
void PJL_Parser::job_status(std::string_view reply) {
    std::string_view body = after_first_line(reply);
    std::string_view name;
    bool named = value_of(reply, "NAME", &name);
    if (named && !name.empty() && name[0] == '"') name.remove_prefix(1);
    if (begins(body, "START")) {
        if (named && begins(name, JOB_TAG)) {
            int32_t id = number_of(name.substr(JOB_TAG.size()));
            if (id != -1) track_start(id);
        }
        return;
    }
    if (!begins(body, "END")) return;
    std::string_view value;
    int pages = value_of(reply, "PAGES", &value) ? number_of(value) : 0;
    track_end(reply, pages, named && begins(name, JOB_TAG), named && begins(name, "NoJoBiD"));
}

// Tracked jobs form a ring: read index 3 and count 2 in a ring of 4 would put the new one at slot
// 1. When the ring is full the job is not tracked.
void PJL_Parser::track_start(int32_t job_id) {
    if (m_tracked_count >= PJL_TRACKED) return;
    m_tracked[(m_tracked_read + m_tracked_count) % PJL_TRACKED] = {job_id, 0};
    ++m_tracked_count;
}

// Moves a finished job's pages into the total. A tagged END closes the oldest tracked job, so jobs
// are expected to end in the order they started. The number in the name is not compared.
void PJL_Parser::track_end(std::string_view, int pages, bool named_job, bool no_id) {
    if (named_job && m_tracked_count > 0) {
        Tracked& oldest = m_tracked[m_tracked_read];
        PrintJob* job = job_find(oldest.job_id);
        // The END message, the page messages and the job itself may disagree; the largest count
        // wins. With 3 from END and 2 from page messages the job gets 3. If the job no longer
        // exists, its pages still reach the total.
        int32_t count = std::max(pages, oldest.pages);
        if (job) {
            count = std::max(count, job->pages);
            job->pages = count;
        }
        m_total_pages = pages_added(m_total_pages, count);
        m_tracked_read = (m_tracked_read + 1) % PJL_TRACKED;
        --m_tracked_count;
        return;
    }
    if (no_id) {
        // The pages seen so far are already part of the answered count, so they are moved into the
        // total and cleared rather than counted twice.
        m_total_pages = pages_added(m_total_pages, std::max(pages, m_untracked_pages));
        m_untracked_pages = 0;
        return;
    }
    // An END that fits neither name raises the tracked job's count, which reaches the total when
    // that job ends. With no job tracked the pages are added at once.
    if (m_tracked_count > 0)
        m_tracked[m_tracked_read].pages = std::max(m_tracked[m_tracked_read].pages, pages);
    else
        m_total_pages = pages_added(m_total_pages, pages);
}

// Builds the flags from the stored state alone, so a condition disappears as soon as its code is
// replaced. Both codes contribute: 10002 with 40021 shows offline and cover open together.
void PJL_Parser::recompute_flags() {
    uint32_t flags = m_online ? 0 : PRT_OFFLINE;
    flags |= code_flags(m_code) | code_flags(m_code2);
    m_flags = flags;
}
