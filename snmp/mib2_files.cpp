// The kernel file readers of the MIB-II groups.
#include "snmp/mib2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Only the pointers are kept, so the path texts must outlive their use here.
Mib2Files files;

constexpr int LINE_SIZE = 1024;

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// On failure the reason goes to report and the result is empty; callers must test it before
// reading.
File open_reporting(const char* path, FILE* report) {
    File file(fopen(path, "r"));
    if (!file) fprintf(report, "fopen(%s): %m\n", path);
    return file;
}

// Splits a line into blank-separated words in place; returns the count.
int split_words(char* line, char** words, int capacity) {
    // The words point into line, whose blanks are overwritten with zeros, so they last only as
    // long as that buffer is left alone. Words beyond capacity are dropped.
    int count = 0;
    char* save = nullptr;
    for (char* word = strtok_r(line, " \t\n", &save); word && count < capacity;
         word = strtok_r(nullptr, " \t\n", &save))
        words[count++] = word;
    return count;
}

bool starts_with_label(const char* line, const char* label) {
    size_t length = strlen(label);
    // The colon is checked so that "Icmp" does not match the "IcmpMsg:" lines.
    return !strncmp(line, label, length) && line[length] == ':';
}

// Skips leading blanks.
const char* skip_blanks(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

} // namespace

void mib2_files_set(const Mib2Files& new_files) {
    files = new_files;
}

const Mib2Files& mib2_files() {
    return files;
}

// The file has pairs of lines with the same label, names first and values second. The value is
// found by the position of its name, so it does not matter which columns a kernel adds. Returns 0,
// or 2 when the file, section or name is missing.
int mib2_snmp_counter(const char* section, const char* name, SnmpValue* value) {
    File file = open_reporting(files.snmp, stdout);
    if (!file) return 2;
    char heading[LINE_SIZE];
    char line[LINE_SIZE];
    bool have_heading = false;
    while (fgets(line, sizeof line, file.get())) {
        if (!starts_with_label(line, section)) {
            have_heading = false;
            continue;
        }
        if (!have_heading) {
            // The next fgets overwrites line, so the names have to be saved until the values
            // arrive.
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
            long long number = strtoll(values[i], nullptr, 10);
            value->length = 4;
            // Keeps the low 32 bits: 5000000000 becomes 705032704, and -1 stays -1. The type is
            // left to the caller.
            int32_t low = int32_t(uint32_t(uint64_t(number)));
            memcpy(value->data, &low, 4);
            return 0;
        }
        return 2;
    }
    return 2;
}

// Counts the lines after the first skip ones; -1 means that the file cannot be opened, 0 that
// nothing follows them.
int proc_line_count(const char* path, int skip) {
    File file(fopen(path, "r"));
    if (!file) return -1;
    char line[LINE_SIZE];
    int count = 0;
    while (fgets(line, sizeof line, file.get())) {
        // A line longer than the buffer comes in pieces; count it once.
        if (!strchr(line, '\n') && !feof(file.get())) continue;
        ++count;
    }
    return count > skip ? count - skip : 0;
}

// Interface n counts from 0, after two heading lines. Field 0 is the name and the numbers count
// from 1: with 8 receive fields, field 9 is the bytes sent.
int proc_netdev_field(int n, int k, SnmpValue* value) {
    File file = open_reporting(files.dev, stdout);
    if (!file) return 2;
    char line[LINE_SIZE];
    for (int skip = 0; skip < n + 2; ++skip)
        if (!fgets(line, sizeof line, file.get())) return 2;
    if (!fgets(line, sizeof line, file.get())) return 2;
    // Splitting at the colon rather than at blanks also works when a long counter directly follows
    // it.
    char* colon = strchr(line, ':');
    if (!colon) return 2;
    *colon = 0;
    if (k == 0) {
        const char* name = skip_blanks(line);
        value->set_bytes(SNMP_OCTETS, name, int(strlen(name)));
        return 0;
    }
    char* cursor = colon + 1;
    for (int field = 1;; ++field) {
        char* after;
        unsigned long long number = strtoull(cursor, &after, 10);
        // No digits were consumed, so the line has fewer than k fields; this is what ends the
        // loop.
        if (after == cursor) return 2;
        if (field == k) {
            value->set_integer(SNMP_COUNTER, int32_t(uint32_t(number)));
            return 0;
        }
        cursor = after;
    }
}

// Returns the 1-based position among the interface lines, one more than the n of
// proc_netdev_field, or -1 when the name is not found.
int netdev_if_index(const char* name, int length) {
    File file = open_reporting(files.dev, stderr);
    if (!file) return -1;
    char line[LINE_SIZE];
    for (int skip = 0; skip < 2; ++skip)
        if (!fgets(line, sizeof line, file.get())) return -1;
    for (int index = 1; fgets(line, sizeof line, file.get()); ++index) {
        char* colon = strchr(line, ':');
        if (!colon) continue;
        *colon = 0;
        const char* line_name = skip_blanks(line);
        // Comparing the length first rules out prefixes, so "eth1" does not find "eth10"; name
        // itself need not end in a zero.
        if (int(strlen(line_name)) == length && !strncmp(line_name, name, size_t(length)))
            return index;
    }
    return -1;
}

// The hardware type decides when it is known, and the name's prefix only after that.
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
    // The first prefix that fits wins, so "ppp0" gives 23; a name that fits none gives 1, other.
    for (const auto& entry : by_name)
        if (!strncmp(name, entry.prefix, strlen(entry.prefix))) return entry.type;
    return 1;
}
