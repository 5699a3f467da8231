// The PAC file's text form: a header line, then per PAC "START", "PAC-Type=N", one
// "FIELD=hex" line per field (and a "-txt=" line of characters after I-ID and A-ID-Info),
// "END".
#include "wifi/security/eap/eap_fast_pac.h"

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view PAC_FILE_HEADER = "supplicant EAP-FAST PAC file - version 1";
constexpr size_t PAC_LINE_MAX = 2047;

// A hex value into a new heap field (replacing the old one): false for odd length, a
// non-hex digit or no memory.
bool hex_field(std::string_view value, uint8_t** field, size_t* length) {
    if (value.size() % 2) return false;
    const size_t n = value.size() / 2;
    auto* bytes = static_cast<uint8_t*>(malloc(n ? n : 1));
    if (!bytes) return false;
    const std::string text(value);
    if (n && hex_parse_bytes(text.c_str(), bytes, n) < 0) {
        free(bytes);
        return false;
    }
    free(*field);
    *field = bytes;
    *length = n;
    return true;
}

// One line of an open entry: false for a bad value.
bool entry_line(FastPacEntry* entry, std::string_view key, std::string_view value) {
    if (key == "PAC-Type") {
        if (value != "1" && value != "2" && value != "3") return false;
        entry->pacType = uint16_t(value[0] - '0');
        return true;
    }
    if (key == "PAC-Key") {
        if (value.size() != 2 * FAST_PAC_KEY_LENGTH) return false;
        const std::string text(value);
        return hex_parse_bytes(text.c_str(), entry->pacKey, FAST_PAC_KEY_LENGTH) == 0;
    }
    if (key == "PAC-Opaque") return hex_field(value, &entry->pacOpaque, &entry->pacOpaqueLength);
    if (key == "A-ID") return hex_field(value, &entry->aId, &entry->aIdLength);
    if (key == "I-ID") return hex_field(value, &entry->iId, &entry->iIdLength);
    if (key == "A-ID-Info") return hex_field(value, &entry->aIdInfo, &entry->aIdInfoLength);
    return true; // PAC-Info and the "-txt" lines are not read back
}

void put_hex(std::string* out, const char* name, const uint8_t* bytes, size_t n) {
    *out += name;
    *out += '=';
    const size_t at = out->size();
    out->resize(at + 2 * n + 1);
    hex_to_text(out->data() + at, 2 * n + 1, bytes, n);
    out->resize(at + 2 * n);
    *out += '\n';
}

// The characters of a value for a person to read; a byte that could break the file's lines
// (a server's text) is shown as "_".
void put_text(std::string* out, const char* name, const uint8_t* bytes, size_t n) {
    *out += name;
    *out += "-txt=";
    for (size_t i = 0; i < n; ++i)
        *out += bytes[i] >= 32 && bytes[i] < 127 ? char(bytes[i]) : '_';
    *out += '\n';
}

} // namespace

int fastpac_parse_text(FastPacEntry** list, const char* data, size_t length) {
    FastPacEntry** tail = list;
    while (*tail)
        tail = &(*tail)->next;
    FastPacEntry* open = nullptr;
    bool header_seen = false;
    bool error = false;
    size_t position = 0;
    while (position < length && !error) {
        const char* start = data + position;
        const void* newline = memchr(start, '\n', length - position);
        const size_t raw =
            newline ? size_t(static_cast<const char*>(newline) - start) : length - position;
        position += raw + (newline ? 1 : 0);
        std::string_view line(start, raw);
        line = line.substr(0, line.find('\r'));
        if (line.size() > PAC_LINE_MAX) {
            error = true;
        } else if (!header_seen) {
            header_seen = line == PAC_FILE_HEADER;
            error = !header_seen;
        } else if (line == "START") {
            error = open != nullptr;
            if (!error) open = new (std::nothrow) FastPacEntry;
            error = !open;
        } else if (line == "END") {
            error = !open;
            if (!error) {
                *tail = open;
                tail = &open->next;
                open = nullptr;
            }
        } else {
            const size_t equals = line.find('=');
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
            error = !open || !entry_line(open, line.substr(0, equals), value);
        }
    }
    // No header, a bad line, or an entry still open at the end: what was closed stays.
    if (open) error = true;
    fastpac_free_entry(open);
    return error || !header_seen ? -1 : 0;
}

int fastpac_load_text(EapPeerMachine* sm, FastPacEntry** list, const char* path) {
    uint8_t* data = nullptr;
    size_t length = 0;
    int read = fastpac_read(sm, path, &data, &length);
    if (read != 0) return read > 0 ? 0 : -1;
    int result = fastpac_parse_text(list, reinterpret_cast<const char*>(data), length);
    os_free_wiped(data, length);
    return result;
}

int fastpac_save_text(EapPeerMachine* sm, const FastPacEntry* list, const char* path) {
    std::string out;
    out.reserve(1024);
    out += PAC_FILE_HEADER;
    out += '\n';
    for (const FastPacEntry* entry = list; entry; entry = entry->next) {
        out += "START\nPAC-Type=" + std::to_string(entry->pacType) + "\n";
        put_hex(&out, "PAC-Key", entry->pacKey, FAST_PAC_KEY_LENGTH);
        if (entry->pacOpaque) put_hex(&out, "PAC-Opaque", entry->pacOpaque, entry->pacOpaqueLength);
        if (entry->pacInfo) put_hex(&out, "PAC-Info", entry->pacInfo, entry->pacInfoLength);
        if (entry->aId) put_hex(&out, "A-ID", entry->aId, entry->aIdLength);
        if (entry->iId) {
            put_hex(&out, "I-ID", entry->iId, entry->iIdLength);
            put_text(&out, "I-ID", entry->iId, entry->iIdLength);
        }
        if (entry->aIdInfo) {
            put_hex(&out, "A-ID-Info", entry->aIdInfo, entry->aIdInfoLength);
            put_text(&out, "A-ID-Info", entry->aIdInfo, entry->aIdInfoLength);
        }
        out += "END\n";
    }
    int result = fastpac_write(sm, path, reinterpret_cast<const uint8_t*>(out.data()), out.size());
    os_wipe(out.data(), out.size());
    return result;
}
