/*
 * Reads the product description, lines of key=value, into a ProductParams record and answers
 * questions about the device's ports from it. product_params_read resets the record and passes the
 * lines to read_line, which finds the first matching rule in KEYS and lets apply convert the
 * value. The port functions ask port_hooks once these are set and until then the shared product
 * and port_kinds, which must be filled first. A version text and a helper that writes a whole text
 * file complete it.
 */
#include "core/product_params.h"

#include "board/board_path.h"
#include "core/text_codecs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

constinit ProductParams product = {};
constinit uint32_t port_kinds[PRINTER_PORTS_MAX] = {};

namespace {

// With both hooks null, kinds come from port_kinds and units are counted.
constinit PortObjectHooks port_hooks = {};

// Start wants the key at the beginning of the line; Anywhere searches the whole line, so other
// text may stand before the key.
enum class Match { Start, Anywhere };

struct KeyRule {
    const char* key;
    Match match;
};

// The keys in the order they are tried on each line.
constexpr KeyRule KEYS[] = {
    {"product_name", Match::Start},
    {"default_name", Match::Start},
    {"ethaddr0", Match::Anywhere},
    {"network_type", Match::Start},
    {"phy0_addr", Match::Start},
    {"printer_ports", Match::Start},
    {"usb_ports_phy", Match::Start},
    {"hw_major", Match::Start},
    {"hw_minor", Match::Start},
    {"hw_project", Match::Start},
    {"year", Match::Start},
    {"month", Match::Start},
    {"serial_no", Match::Start},
    {"creation_time", Match::Start},
    {"device_types", Match::Anywhere},
};

// Reading stops at the first character that is no digit, and a value without digits gives 0.
uint32_t read_number(const char* value) {
    return uint32_t(strtoul(value, nullptr, 10));
}

// Taking the array by reference keeps sizeof at the array's size; a plain pointer would give the
// pointer's. Longer text is cut and still ends in a NUL.
void copy_text(char (&field)[PRODUCT_TEXT_SIZE], const char* value) {
    snprintf(field, sizeof field, "%s", value);
}

// Two-digit hex groups at every third character; a group that does not read as hex leaves
// its byte alone.
void read_mac(uint8_t mac[6], const char* value) {
    size_t length = strlen(value);
    for (size_t group = 0; group < 6; ++group) {
        // Groups start at 0, 3, 6 up to 15, and the separator between them is never looked at.
        size_t position = group * 3;
        if (position >= length) break;
        int high = hex_digit(value[position]);
        if (high < 0) continue;
        int low = position + 1 < length ? hex_digit(value[position + 1]) : -1;
        // A lone digit counts as the whole byte: 1a gives 1 * 16 + 10 = 26, while a single a gives
        // 10.
        mac[group] = uint8_t(low < 0 ? high : high * 16 + low);
    }
}

void apply(ProductParams* record, const char* key, const char* value) {
    if (!strcmp(key, "product_name")) {
        copy_text(record->product_name, value);
    } else if (!strcmp(key, "default_name")) {
        copy_text(record->default_name, value);
    } else if (!strcmp(key, "ethaddr0")) {
        read_mac(record->mac, value);
    } else if (!strcmp(key, "network_type")) {
        record->network_type = read_number(value);
    } else if (!strcmp(key, "phy0_addr")) {
        record->phy0_addr = read_number(value);
    } else if (!strcmp(key, "printer_ports")) {
        // The port tables have eight slots; a larger count would run past them.
        uint32_t count = read_number(value);
        record->printer_ports = count > PRINTER_PORTS_MAX ? PRINTER_PORTS_MAX : count;
    } else if (!strcmp(key, "usb_ports_phy")) {
        record->usb_ports_phy = read_number(value);
    } else if (!strcmp(key, "hw_major")) {
        record->hw_major = read_number(value);
    } else if (!strcmp(key, "hw_minor")) {
        record->hw_minor = read_number(value);
    } else if (!strcmp(key, "hw_project")) {
        record->hw_project = read_number(value);
    } else if (!strcmp(key, "year")) {
        record->year = read_number(value);
    } else if (!strcmp(key, "month")) {
        record->month = read_number(value);
    } else if (!strcmp(key, "serial_no")) {
        record->serial_no = read_number(value);
    } else if (!strcmp(key, "creation_time")) {
        record->creation_time = read_number(value);
    } else if (!strcmp(key, "device_types")) {
        copy_text(record->device_types, value);
        uint32_t letters = 0;
        uint32_t usb = 0;
        for (const char* letter = record->device_types; *letter && letters < PRINTER_PORTS_MAX;
             ++letter, ++letters)
            usb += *letter == 'U';
        // One letter stands for one port, so UCS gives three ports, one of them USB. This replaces
        // a count from an earlier printer_ports line; a later such line replaces this one.
        record->printer_ports = letters;
        record->usb_ports = usb;
    }
}

void read_line(ProductParams* record, char* line) {
    char* equals = strchr(line, '=');
    if (!equals) return;
    char* value = equals + 1;
    size_t length = strlen(value);
    // The last line of the file may have no newline, so it is removed only where present.
    if (length > 0 && value[length - 1] == '\n') value[length - 1] = '\0';
    for (const KeyRule& rule : KEYS) {
        size_t key_length = strlen(rule.key);
        bool found = rule.match == Match::Start ? !strncmp(line, rule.key, key_length)
                                                : strstr(line, rule.key) != nullptr;
        if (found) {
            apply(record, rule.key, value);
            // One line sets one key; further rules are not tried.
            return;
        }
    }
}

// The port's kind and unit, from the port objects once they exist.
int slot_kind(int index) {
    if (port_hooks.kind) return port_hooks.kind(index);
    // The cast makes a negative index a huge number, so one comparison rejects both ends of the
    // range.
    if (uint32_t(index) >= product.printer_ports) return -1;
    return int(port_kinds[index]);
}

int slot_unit(int index) {
    if (port_hooks.unit) return port_hooks.unit(index);
    int kind = slot_kind(index);
    int unit = 0;
    // Counts the earlier ports of the same kind: for USB, parallel, USB, index 2 has unit 1 and is
    // shown as USB2.
    for (int earlier = 0; earlier < index; ++earlier)
        unit += slot_kind(earlier) == kind;
    return unit;
}

} // namespace

// The record is cleared before the file is opened, so a missing file leaves zeros and not the
// values of an earlier read.
void product_params_read_file(ProductParams* record, const char* path) {
    *record = ProductParams{};
    FILE* file = fopen(path, "r");
    if (!file) return;
    char* line = nullptr;
    size_t capacity = 0;
    // getline reuses and enlarges one buffer for all lines, so it is freed once, after the loop.
    while (getline(&line, &capacity, file) >= 0)
        read_line(record, line);
    free(line);
    fclose(file);
}

void product_params_read(ProductParams* record) {
    product_params_read_file(record, board::path("/proc/product_params").c_str());
}

void port_object_hooks_set(const PortObjectHooks& hooks) {
    port_hooks = hooks;
}

// An index out of range, an unknown kind and PORT_KIND_TYPE_B all give -1, so -1 does not mean
// that the port is absent.
int port_kind_code(int index) {
    if (index < 0 || index >= PRINTER_PORTS_MAX) return -1;
    switch (slot_kind(index)) {
    case PORT_KIND_USB:
        return 7;
    case PORT_KIND_PARALLEL:
        return 0;
    case PORT_KIND_SERIAL:
        return 1;
    case PORT_KIND_LUVO:
        return 9;
    default:
        return -1;
    }
}

// The text lies in one static buffer that the next call overwrites, so copy it before asking for a
// second port. An unknown port gives an empty text, not null.
const char* port_display_name(int index) {
    static char text[16];
    text[0] = '\0';
    if (index < 0 || index >= PRINTER_PORTS_MAX) return text;
    switch (slot_kind(index)) {
    case PORT_KIND_USB:
        snprintf(text, sizeof text, "USB%d", slot_unit(index) + 1);
        break;
    case PORT_KIND_PARALLEL:
        // Parallel ports are numbered by their slot, USB and serial ports by their unit: with UCS
        // the names are USB1, LPT2 and COM1.
        snprintf(text, sizeof text, "LPT%d", index + 1);
        break;
    case PORT_KIND_SERIAL:
        snprintf(text, sizeof text, "COM%d", slot_unit(index) + 1);
        break;
    case PORT_KIND_TYPE_B:
        snprintf(text, sizeof text, "Epson Typ-B");
        break;
    case PORT_KIND_LUVO:
        snprintf(text, sizeof text, "LUVO");
        break;
    default:
        break;
    }
    return text;
}

int hw_version_text(char* buffer, size_t size) {
    if (size == 0) return 0;
    int length = snprintf(buffer, size, "/%d/%d/-/0/0.0/0.0", int(product.hw_project),
                          int(SOFTWARE_RELEASE));
    if (length < 0) return 0;
    // snprintf returns the length the full text would need; after a cut, the length really in the
    // buffer is size - 1.
    return size_t(length) >= size ? int(size - 1) : length;
}

int file_write_text(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror(path);
        return 0;
    }
    size_t length = strlen(text);
    size_t written = 0;
    // write may take only part of the text, so the loop goes on from where it stopped.
    while (written < length) {
        ssize_t count = write(fd, text + written, length - written);
        if (count < 0 && errno == EINTR) continue;
        // A count of zero also ends in failure, as retrying without progress could loop forever.
        // perror comes before close, which may change errno.
        if (count <= 0) {
            perror(path);
            close(fd);
            return 0;
        }
        written += size_t(count);
    }
    close(fd);
    return 1;
}
