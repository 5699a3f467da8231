// The parser's answers to the port's queries: status, display, counters, toner, the asset
// number and the trays.
#include "printer/pjl/pjl_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formats an answer into the caller's buffer and leaves its length in value. vsnprintf returns the
// length the full text would have had, so it is limited to what fits: 12 characters into a
// capacity of 8 give 7. A failed format counts as 0, and a missing buffer gives -1.
[[gnu::format(printf, 2, 3)]] int text_answer(PortQuery& argument, const char* format, ...) {
    if (!argument.text || argument.capacity == 0) return -1;
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(argument.text, argument.capacity, format, arguments);
    va_end(arguments);
    argument.value = std::clamp<intptr_t>(length, 0, intptr_t(argument.capacity) - 1);
    return 0;
}

// A field is a view into a table and has no terminator of its own, so the precision bounds the
// read.
int field_answer(PortQuery& argument, std::string_view field) {
    return text_answer(argument, "%.*s", int(field.size()), field.data());
}

int integer_answer(PortQuery& argument, int32_t value) {
    argument.value = value;
    return 0;
}

// Only the field's characters are folded to upper case, as the constant already is. The cast keeps
// negative char values out of toupper.
bool empty_tray(std::string_view field) {
    constexpr std::string_view EMPTY = "EMPTY";
    return field.size() == EMPTY.size() &&
           std::equal(field.begin(), field.end(), EMPTY.begin(),
                      [](char a, char b) { return toupper(static_cast<unsigned char>(a)) == b; });
}

// The asset number goes into a quoted PJL command: printable ASCII without '"' only.
bool acceptable_asset(const char* text, size_t length) {
    // Bytes above 0x7F fail whether char is signed or not: they are below 0x20 or above 0x7E. An
    // empty text passes.
    for (size_t i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x7E || text[i] == '"') return false;
    return true;
}

} // namespace

// Returns 0 with the answer placed in argument, or -1 when there is none. For the tray codes the
// last digit n selects the tray.
int PJL_Parser::query(int code, PortQuery& argument) {
    int n = code % 10;
    switch (code) {
    case QUERY_STATUS_WORD:
        // Until the printer reported a device status, the port's own status word shows.
        if (!m_status_seen || !argument.out) return -1;
        *static_cast<uint32_t*>(argument.out) = m_flags;
        return 0;
    case 30:
        return text_answer(argument, "%5d", m_code);
    case 31:
        return text_answer(argument, "%s/%s", m_display[0], m_display[1]);
    case 32:
        return text_answer(argument, "%s", m_online ? "TRUE" : "FALSE");
    case 33: {
        // Adds the pages of the running job to the finished total. Just the oldest tracked job
        // counts, since page messages are credited to that one. The sum is formed in 64 bits so it
        // cannot overflow before the clamp.
        int64_t current =
            int64_t(m_untracked_pages) + (m_tracked_count ? m_tracked[m_tracked_read].pages : 0);
        int64_t total = std::clamp<int64_t>(m_total_pages + current, 0, INT32_MAX);
        // A total of 0 means no page count has been learned yet, and -1 is answered even if job
        // pages are known.
        return integer_answer(argument, m_total_pages ? int32_t(total) : -1);
    }
    case 34:
        // A second display in use doubles the number of lines.
        return integer_answer(argument, m_display_lines * (m_display2_used ? 2 : 1));
    case 35:
        return integer_answer(argument, m_display_width);
    case 36:
    case 37:
        return code - 36 < m_display_lines ? text_answer(argument, "%s", m_display[code - 36]) : -1;
    case 38:
    case 39:
        return code - 38 < m_display2_used ? text_answer(argument, "%s", m_display2[code - 38])
                                           : -1;
    case 81:
        return integer_answer(argument, m_memory ? m_memory : -1);
    case 87:
        return text_answer(argument, "%s", m_serial);
    case 88:
        return text_answer(argument, "%s", m_firmware);
    case 89:
        return text_answer(argument, "%s", m_engine_firmware);
    case 90:
        // A negative level means none was reported; the full capacity is answered then.
        if (m_toner < 0) return integer_answer(argument, m_toner_capacity);
        // The level is a percentage: 5 of 6000 gives 300. The product is widened because it can
        // exceed 32 bits before the division.
        return integer_answer(argument, int32_t(int64_t(m_toner) * m_toner_capacity / 100));
    case 91:
        return integer_answer(argument, m_toner_capacity);
    case 92:
        return text_answer(argument, "%.16s", m_asset);
    case 93: {
        if (!argument.text) return -1;
        // A positive value is the text's length; otherwise the text is measured, but not beyond
        // its capacity.
        size_t length =
            argument.value > 0 ? size_t(argument.value) : strnlen(argument.text, argument.capacity);
        // The cut comes before the check, so characters beyond the limit cannot cause a refusal. A
        // refused text leaves the stored number as it was.
        length = std::min<size_t>(length, PJL_ASSET);
        if (!acceptable_asset(argument.text, length)) return -1;
        memcpy(m_asset, argument.text, length);
        m_asset[length] = '\0';
        queue(PJL_DEFAULT_ASSET);
        // The new number is stored even when sending fails; the result tells the caller about the
        // sending.
        return send_requests() ? 0 : -1;
    }
    case 100 ... 103:
        return n < m_in_trays.count ? field_answer(argument, m_in_trays.field(n, 2)) : -1;
    case 110 ... 113:
        if (n >= m_in_trays.count) return -1;
        return n == 0 ? text_answer(argument, "Bulk feeder")
                      : text_answer(argument, "Cassette %d", n);
    case 120 ... 123:
    case 130 ... 133:
        // Digit 0 names no output tray: 121 reads row 0, 122 row 1. Codes from 130 give the same
        // answers as those from 120.
        if (n < 1 || n > m_out_trays.count) return -1;
        return field_answer(argument, m_out_trays.field(n - 1, 1));
    case 140 ... 143: {
        if (n >= m_in_trays.count) return -1;
        std::string_view field = m_in_trays.field(n, 5);
        if (field.empty() || !isdigit(static_cast<unsigned char>(field[0])))
            return integer_answer(argument, -2);
        // The copy provides the terminator that atoi needs.
        return integer_answer(argument, atoi(std::string(field).c_str()));
    }
    case 150 ... 153:
        return tray_empty(code, argument);
    default:
        return -1;
    }
}

int PJL_Parser::tray_empty(int code, PortQuery& argument) {
    int n = code % 10;
    PJL_Parser* parser = this;
    bool refreshed = false;
    // The subtraction is unsigned, so the age stays right when the tick counter wraps: from
    // 0xFFFFFFF0 to 5 is 21 ticks.
    if (int32_t(uint32_t(ticks_now()) - uint32_t(pjl_tray_status_time)) > PJL_TRAY_FRESH) {
        queue(PJL_INFO_PAGECOUNT);
        queue(PJL_INFO_TRAYS);
        send_requests();
        refreshed = true;
        // The port may stop (and free this parser) while the reply is awaited.
        uint32_t id = m_id;
        // handle_reply() raises this counter with each tray status reply, so a changed value means
        // a new one has arrived.
        uint32_t replies = m_tray_replies;
        Tick start = ticks_now();
        // Outside a task there is nothing to suspend, so the answer comes from the table at hand.
        // The time limit does the same for a printer that stays silent.
        while (task_current() >= 0 &&
               int32_t(uint32_t(ticks_now()) - uint32_t(start)) < PJL_TRAY_WAIT) {
            task_wait(0, 1);
            // Looked up again after every wait; from here on members are reached through parser,
            // as this may point to freed memory.
            parser = pjl_parser_find(id);
            if (!parser) return -1;
            if (parser->m_tray_replies != replies) break;
        }
    }
    if (n >= parser->m_in_trays.count) return refreshed ? 0 : -1;
    std::string_view field = parser->m_tray_status.field(n, 5);
    // No status for this tray is answered with -2, apart from 0 for an empty tray.
    if (field.empty()) return integer_answer(argument, -2);
    return integer_answer(argument, empty_tray(field) ? 0 : 253);
}
