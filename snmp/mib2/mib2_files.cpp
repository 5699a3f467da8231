// The kernel file readers of the MIB-II groups.
#include "snmp/mib2/mib2.h"

#include "core/ticks.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The file names in use. The strings are not copied, so whoever sets them keeps them alive.
Mib2Files files;

// The copies of the tick: one per file read in it (six kernel files, and the files of
// tests).
struct FileCopy {
    std::string path;
    Tick tick = 0; // 0: none
    int error = 0; // errno of a failed read
    std::shared_ptr<std::vector<char>> text;
};
// Enough for the six kernel files at once; a slot is taken from another file only when more than
// eight paths are in use.
constexpr size_t COPIES = 8;
FileCopy copies[COPIES];

// Reads up to the end of the file without asking for its size, since files under /proc report 0.
// On failure the caller takes the reason from errno.
bool read_whole(const char* path, std::vector<char>* text) {
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    constexpr size_t FIRST_SIZE = 4096;
    // A reused buffer starts at the capacity it already has, so a file that once needed more room
    // does not grow step by step again.
    text->resize(std::max(text->capacity(), FIRST_SIZE));
    size_t length = 0;
    for (;;) {
        // A full buffer must grow before the read: with no room left, read would return 0 and look
        // like the end of the file.
        if (length == text->size()) text->resize(2 * text->size());
        ssize_t count = read(fd.get(), text->data() + length, text->size() - length);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        length += size_t(count);
    }
    text->resize(length);
    return true;
}

// The copy of the file for this tick, read now when the tick has none; nullptr (errno
// set) when the file cannot be read.
std::shared_ptr<const std::vector<char>> file_copy(const char* path) {
    Tick now = ticks_now();
    FileCopy* slot = nullptr;
    for (FileCopy& copy : copies)
        if (copy.tick && copy.path == path) slot = &copy;
    if (!slot) {
        // A free slot, else the one read longest ago.
        slot = &copies[0];
        for (FileCopy& copy : copies) {
            if (!copy.tick) {
                slot = &copy;
                break;
            }
            if (tick_before(copy.tick, slot->tick)) slot = &copy;
        }
    }
    // The path counts as well as the tick, because a slot taken over from another file may have
    // been filled in this very tick.
    if (slot->tick != now || slot->path != path) {
        slot->path = path;
        slot->tick = now;
        // A reader may still hold the last copy; it keeps that one, and this tick's copy
        // goes into a buffer of its own.
        if (!slot->text || slot->text.use_count() > 1)
            slot->text = std::make_shared<std::vector<char>>();
        // A failure is kept for the tick like a copy, so later readers get the same errno without
        // another attempt to open the file.
        slot->error = read_whole(path, slot->text.get()) ? 0 : errno;
    }
    if (slot->error) {
        errno = slot->error;
        return nullptr;
    }
    return slot->text;
}

// %m prints the text for the current errno, so nothing that could change errno may come between
// the constructor and the fprintf.
ProcLines open_reporting(const char* path, FILE* report) {
    ProcLines lines(path);
    if (!lines.readable()) fprintf(report, "fopen(%s): %m\n", path);
    return lines;
}

// Splits a line into blank-separated words in place; returns the count.
int split_words(char* line, char** words, int capacity) {
    int count = 0;
    // strtok_r writes NULs into the line and the words point into it, so they are valid only as
    // long as the line. Words beyond the capacity are dropped.
    char* save = nullptr;
    for (char* word = strtok_r(line, " \t\n", &save); word && count < capacity;
         word = strtok_r(nullptr, " \t\n", &save))
        words[count++] = word;
    return count;
}

// The colon must follow directly, so that "Icmp" does not match a line that begins with
// "IcmpMsg:".
bool starts_with_label(const char* line, const char* label) {
    size_t length = strlen(label);
    return !strncmp(line, label, length) && line[length] == ':';
}

// Skips leading blanks.
const char* skip_blanks(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

} // namespace

// Clearing the ticks makes the next reader read again even within the same tick. The texts stay,
// as a reader may still hold one.
void mib2_files_set(const Mib2Files& new_files) {
    files = new_files;
    for (FileCopy& copy : copies)
        copy.tick = 0;
}

ProcLines::ProcLines(const char* path) : m_text(file_copy(path)) {}

bool ProcLines::next(char* line, size_t size) {
    // A size of 0 would make size - 1 wrap around to a huge count.
    if (size == 0 || at_end()) return false;
    const char* start = m_text->data() + m_position;
    size_t left = m_text->size() - m_position;
    // The search for the newline covers only what fits. A line of 1500 bytes with a buffer of 1024
    // comes as pieces of 1023 and 477 bytes.
    size_t count = std::min(left, size - 1);
    if (const void* newline = memchr(start, '\n', count))
        count = size_t(static_cast<const char*>(newline) - start) + 1;
    memcpy(line, start, count);
    line[count] = 0;
    m_position += count;
    return true;
}

const Mib2Files& mib2_files() {
    return files;
}

// A section is two neighbouring lines with the same label, names first and values second, and the
// value is found at the position of its name. In "Ip: Forwarding DefaultTTL" over "Ip: 2 64",
// DefaultTTL is word 2 on both lines and gives 64.
int mib2_snmp_counter(const char* section, const char* name, SnmpValue* value) {
    ProcLines file = open_reporting(files.snmp, stdout);
    if (!file.readable()) return 2;
    char heading[PROC_LINE_SIZE];
    char line[PROC_LINE_SIZE];
    bool have_heading = false;
    while (file.next(line, sizeof line)) {
        if (!starts_with_label(line, section)) {
            // A line of another section between the two breaks the pair, so the next line with the
            // label counts as a heading again.
            have_heading = false;
            continue;
        }
        if (!have_heading) {
            // The heading needs a buffer of its own because the next read overwrites line.
            memcpy(heading, line, sizeof heading);
            have_heading = true;
            continue;
        }
        constexpr int WORDS = 64;
        char* names[WORDS];
        char* values[WORDS];
        int name_count = split_words(heading, names, WORDS);
        int value_count = split_words(line, values, WORDS);
        // Word 0 is the section label on both lines.
        for (int i = 1; i < name_count && i < value_count; ++i) {
            if (strcmp(names[i], name)) continue;
            // Parsed as signed because a value may be negative: -1 becomes 0xFFFFFFFF. Larger
            // numbers keep their low 32 bits, so 4294967297 gives 1.
            long long number = strtoll(values[i], nullptr, 10);
            value->length = 4;
            int32_t low = int32_t(uint32_t(uint64_t(number)));
            memcpy(value->data, &low, 4);
            return 0;
        }
        return 2;
    }
    return 2;
}

int proc_line_count(const char* path, int skip) {
    ProcLines file(path);
    if (!file.readable()) return -1;
    char line[PROC_LINE_SIZE];
    int count = 0;
    while (file.next(line, sizeof line)) {
        // A line longer than the buffer comes in pieces; count it once.
        if (!strchr(line, '\n') && !file.at_end()) continue;
        ++count;
    }
    // A file with no more lines than the heading gives 0, not a negative count.
    return count > skip ? count - skip : 0;
}

int proc_netdev_field(int n, int k, SnmpValue* value) {
    ProcLines file = open_reporting(files.dev, stdout);
    if (!file.readable()) return 2;
    char line[PROC_LINE_SIZE];
    // Passes the two heading lines and the n interface lines before the wanted one, so n = 1 skips
    // three.
    for (int skip = 0; skip < n + 2; ++skip)
        if (!file.next(line, sizeof line)) return 2;
    if (!file.next(line, sizeof line)) return 2;
    char* colon = strchr(line, ':');
    if (!colon) return 2;
    *colon = 0;
    if (k == 0) {
        const char* name = skip_blanks(line);
        value->set_bytes(SNMP_OCTETS, name, int(strlen(name)));
        return 0;
    }
    // Parsing starts right behind the colon, as the first number may follow it without a blank.
    char* cursor = colon + 1;
    for (int field = 1;; ++field) {
        char* after;
        unsigned long long number = strtoull(cursor, &after, 10);
        // No digits were consumed, so the line has fewer than k numbers. This also ends the loop,
        // which has no limit of its own.
        if (after == cursor) return 2;
        if (field == k) {
            // The low 32 bits make a 64-bit kernel count wrap as a Counter does: 4294967301 gives
            // 5.
            value->set_integer(SNMP_COUNTER, int32_t(uint32_t(number)));
            return 0;
        }
        cursor = after;
    }
}

int netdev_if_index(const char* name, int length) {
    ProcLines file = open_reporting(files.dev, stderr);
    if (!file.readable()) return -1;
    char line[PROC_LINE_SIZE];
    for (int skip = 0; skip < 2; ++skip)
        if (!file.next(line, sizeof line)) return -1;
    for (int index = 1; file.next(line, sizeof line); ++index) {
        char* colon = strchr(line, ':');
        // The index still advances over such a line, so index - 1 remains the n that
        // proc_netdev_field expects.
        if (!colon) continue;
        *colon = 0;
        const char* line_name = skip_blanks(line);
        // Comparing the length too keeps "eth0" from matching "eth01", and the caller's name need
        // not be terminated.
        if (int(strlen(line_name)) == length && !strncmp(line_name, name, size_t(length)))
            return index;
    }
    return -1;
}

// The hardware type decides first. Only a type missing from the switch falls back to the name,
// where the first matching prefix wins: "ppp0" gives 23, and a name that matches no prefix gives
// 1.
int mib2_if_type(int hardware_type, const char* name) {
    switch (hardware_type) {
    case 1:
        return 6; // ethernetCsmacd
    case 7:
        return 35;
    case 19:
        return 37;
    case 256:
    case 257:
    case 258:
    case 259:
        return 28;
    case 512:
        return 23;
    case 768:
    case 769:
    case 776:
    case 778:
        return 131;
    case 772:
        return 24; // softwareLoopback
    case 773:
        return 42;
    case 774:
        return 15;
    case 780:
        return 47;
    default:
        break;
    }
    static const struct {
        const char* prefix;
        int type;
    } by_name[] = {{"lo", 24}, {"eth", 6}, {"tr", 9}, {"ppp", 23}, {"sl", 28}};
    for (const auto& entry : by_name)
        if (!strncmp(name, entry.prefix, strlen(entry.prefix))) return entry.type;
    return 1;
}
