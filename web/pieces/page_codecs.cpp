#include "web/pieces/page_codecs.h"

#include "board/board_path.h"
#include "core/param_block.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int BASE64_LINE = 60;

int base64_value(char c) {
    if (c == '\0') return -1;
    const char* found = strchr(ALPHABET, c);
    return found ? int(found - ALPHABET) : -1;
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

int base64_encode(const char* text, char* buffer, int n) {
    if (n <= 0) return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(text ? text : "");
    int out = 0;
    int line = 0;
    while (*in && n - 1 - out >= 4) {
        uint32_t group = uint32_t(in[0]) << 16;
        int count = 1;
        if (in[1]) {
            group |= uint32_t(in[1]) << 8;
            ++count;
            if (in[2]) {
                group |= in[2];
                ++count;
            }
        }
        in += count;
        buffer[out++] = ALPHABET[group >> 18 & 0x3F];
        buffer[out++] = ALPHABET[group >> 12 & 0x3F];
        buffer[out++] = count > 1 ? ALPHABET[group >> 6 & 0x3F] : '=';
        buffer[out++] = count > 2 ? ALPHABET[group & 0x3F] : '=';
        line += 4;
        if (line == BASE64_LINE && n - 1 - out >= 2) {
            buffer[out++] = '\r';
            buffer[out++] = '\n';
            line = 0;
        }
    }
    buffer[out] = '\0';
    return out;
}

int base64_decode(const char* text, char* buffer, int size) {
    if (size <= 0) return 0;
    int out = 0;
    uint32_t bits = 0;
    int held = 0;
    buffer[0] = '\0';
    for (const char* c = text ? text : ""; out < size - 1; ++c) {
        int value = base64_value(*c);
        if (value < 0) break;
        bits = (bits << 6 | uint32_t(value)) & 0xFFFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            buffer[out++] = char(bits >> held & 0xFF);
            buffer[out] = '\0';
        }
    }
    return out;
}

void url_decode(char* text) {
    if (!text) return;
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (*in == '+') {
            *out++ = ' ';
        } else if (*in == '%') {
            if (!in[1] || !in[2]) break; // nothing complete follows: the text ends here
            int high = hex_value(static_cast<unsigned char>(in[1]));
            int low = hex_value(static_cast<unsigned char>(in[2]));
            *out++ = char((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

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
        int high = hex_value(static_cast<unsigned char>(*c));
        if (high < 0) {
            ++c; // a separator
            continue;
        }
        int low = hex_value(static_cast<unsigned char>(c[1]));
        if (low >= 0) {
            bytes[count++] = uint8_t(high << 4 | low);
            c += 2;
        } else {
            bytes[count++] = uint8_t(high);
            ++c;
        }
    }
    return KEYTEXT_BYTES;
}

int keytext_encode(const uint8_t* bytes, int count, char* text, int size) {
    if (size <= 0) return 0;
    int out = 0;
    auto put = [&](char c) {
        if (out < size - 1) text[out++] = c;
    };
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

int num_in_list(const char* list, int n) {
    if (!list) return 0;
    for (const char* item = list; *item;) {
        char* end = nullptr;
        long value = strtol(item, &end, 10);
        if (end != item && value == n) return 1;
        const char* comma = strchr(item, ',');
        if (!comma) break;
        item = comma + 1;
    }
    return 0;
}

int file_denied(const char* path, const struct stat* status) {
    struct stat own;
    if (!status) {
        if (!path || stat(board::path(path).c_str(), &own) != 0) return 1;
        status = &own;
    }
    mode_t mode = status->st_mode;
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
    return target.st_ino == wanted.st_ino && target.st_dev == wanted.st_dev && S_ISLNK(link.st_mode)
               ? 1
               : 0;
}

int glob_err(const char* path, int error) {
    fprintf(stderr, "% 4d %s(%s,%d) %s\n", 7993, "glob_err", path, error, strerror(error));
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
    static char text[16];
    if (setting.name && setting.name[0]) return setting.name;
    if (setting.ipv6 || (hide_zero && setting.ipv4 == 0)) return "";
    const auto* bytes = reinterpret_cast<const uint8_t*>(&setting.ipv4);
    snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}
