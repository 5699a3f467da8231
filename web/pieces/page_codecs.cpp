/*
 * Holds conversions and small checks that pages share: key bytes to and from text, file access
 * tests, edition questions and the text of a host setting. The functions keep no state between
 * calls, except that host_setting_text reuses one static buffer. The edition questions read the
 * global edition flags.
 */
#include "web/pieces/page_codecs.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "core/text_codecs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Quoted runs are taken as characters, the rest as hex: the text "ab",/1f gives 61 62 1F. The
// array is zeroed first, so a short key is padded, and the return value is the full size, not the
// number of bytes read.
int keytext_decode(const char* text, uint8_t bytes[KEYTEXT_BYTES]) {
    memset(bytes, 0, KEYTEXT_BYTES);
    int count = 0;
    const char* c = text ? text : "";
    while (*c && count < KEYTEXT_BYTES) {
        if (*c == '"') {
            for (++c; *c && *c != '"' && count < KEYTEXT_BYTES; ++c)
                bytes[count++] = uint8_t(*c);
            if (*c == '"') ++c;
            continue;
        }
        int high = hex_digit(static_cast<unsigned char>(*c));
        if (high < 0) {
            ++c; // a separator
            continue;
        }
        int low = hex_digit(static_cast<unsigned char>(c[1]));
        if (low >= 0) {
            bytes[count++] = uint8_t(high << 4 | low);
            c += 2;
        } else {
            // A hex digit without a second one makes a byte of its own, so "/7," gives 07.
            bytes[count++] = uint8_t(high);
            ++c;
        }
    }
    return KEYTEXT_BYTES;
}

// Writes what keytext_decode reads: bytes 41 42 00 become "AB",/0 once the last comma is dropped.
// Output that doesn't fit is cut off.
int keytext_encode(const uint8_t* bytes, int count, char* text, int size) {
    if (size <= 0) return 0;
    int out = 0;
    auto put = [&](char c) {
        // Keeps the last place free for the terminator.
        if (out < size - 1) text[out++] = c;
    };
    // A quote would end its own quoted run, so it is written as /22.
    auto printable = [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F && byte != '"'; };
    for (int i = 0; i < count;) {
        if (printable(bytes[i])) {
            put('"');
            for (; i < count && printable(bytes[i]); ++i)
                put(char(bytes[i]));
            put('"');
        } else {
            char item[8];
            snprintf(item, sizeof item, "/%x", bytes[i]);
            for (const char* p = item; *p; ++p)
                put(*p);
            ++i;
        }
        put(',');
    }
    if (out > 0 && text[out - 1] == ',') --out;
    text[out] = '\0';
    return out;
}

// Returns 1 for denied and 0 for allowed; a missing path or a failing stat is denied.
int file_denied(const char* path, const struct stat* status) {
    struct stat own;
    if (!status) {
        if (!path || stat(board::path(path).c_str(), &own) != 0) return 1;
        status = &own;
    }
    mode_t mode = status->st_mode;
    // Devices, sockets and pipes are refused whatever their permission bits say.
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode) || S_ISFIFO(mode)) return 1;
    return (mode & S_IROTH) ? 0 : 1;
}

int symlink_points_to(const char* path, const char* other) {
    struct stat target;
    struct stat wanted;
    struct stat link;
    std::string link_path = board::path(path);
    if (stat(link_path.c_str(), &target) != 0 || stat(board::path(other).c_str(), &wanted) != 0 ||
        lstat(link_path.c_str(), &link) != 0)
        return 0;
    // Inode numbers are unique only within one device, so both are compared. stat follows the
    // link, hence lstat to see the link itself.
    return target.st_ino == wanted.st_ino && target.st_dev == wanted.st_dev && S_ISLNK(link.st_mode)
               ? 1
               : 0;
}

int glob_err(const char* path, int error) {
    fprintf(stderr, "% 4d %s(%s,%d) %s\n", 7993, "glob_err", path, error, strerror(error));
    // Zero tells glob() to go on after a directory it can't read.
    return 0;
}

bool bravill_edition() {
    return edition_flags[EDITION_LABEL_FAMILY] != 0;
}

bool foreign_printer() {
    return edition_flags[EDITION_FOREIGN_PRINTER] != 0;
}

bool sorbelt_printer() {
    return edition_flags[EDITION_PRINTER_TITLE] != 0;
}

int edition_is_maker() {
    return !bravill_edition() && !foreign_printer() && !sorbelt_printer() ? 1 : 0;
}

int hw_project_family(uint32_t hw_project) {
    switch (hw_project) {
    case 283:
    case 284:
    case 297:
    case 298:
    case 302:
    case 304:
    case 306:
        return 1;
    default:
        return 0;
    }
}

const char* host_setting_text(const HostAddr& setting, int hide_zero) {
    // Fits four three-digit numbers, three dots and the terminator. The next call overwrites it,
    // so use or copy the result first.
    static char text[16];
    if (setting.name && setting.name[0]) return setting.name;
    if (setting.ipv6 || (hide_zero && setting.ipv4 == 0)) return "";
    const auto* bytes = reinterpret_cast<const uint8_t*>(&setting.ipv4);
    snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}
