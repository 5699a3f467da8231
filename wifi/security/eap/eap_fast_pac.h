// EAP-FAST's PAC store: the Protected Access Credentials a server provisioned, each a
// PAC-Key (a secret) with the PAC-Opaque only the server reads, kept newest first in a PAC
// file of text or binary form, or in a configuration blob ("blob://NAME"). A file is
// replaced whole: written to a temporary file of mode 0600 beside it, synced, then renamed
// over it, so that a cut leaves the old file or the new one. Paths resolve through the
// board root. Supplicant thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct EapPeerMachine;

constexpr size_t FAST_PAC_KEY_LENGTH = 32;

// PAC types.
constexpr uint16_t FAST_PAC_TYPE_TUNNEL = 1;
constexpr uint16_t FAST_PAC_TYPE_MACHINE_AUTHENTICATION = 2;
constexpr uint16_t FAST_PAC_TYPE_USER_AUTHORIZATION = 3;

// PAC attribute types (inside a PAC TLV and inside PAC-Info).
constexpr uint16_t FAST_PAC_ATTR_PAC_KEY = 1;
constexpr uint16_t FAST_PAC_ATTR_PAC_OPAQUE = 2;
constexpr uint16_t FAST_PAC_ATTR_CRED_LIFETIME = 3;
constexpr uint16_t FAST_PAC_ATTR_A_ID = 4;
constexpr uint16_t FAST_PAC_ATTR_I_ID = 5;
constexpr uint16_t FAST_PAC_ATTR_A_ID_INFO = 7;
constexpr uint16_t FAST_PAC_ATTR_PAC_ACKNOWLEDGEMENT = 8;
constexpr uint16_t FAST_PAC_ATTR_PAC_INFO = 9;
constexpr uint16_t FAST_PAC_ATTR_PAC_TYPE = 10;

// One PAC; the byte fields are heap copies the entry owns (nullptr: absent).
struct FastPacEntry {
    FastPacEntry* next = nullptr;
    uint8_t pacKey[FAST_PAC_KEY_LENGTH] = {}; // secret
    uint8_t* pacOpaque = nullptr;
    size_t pacOpaqueLength = 0;
    uint8_t* pacInfo = nullptr;
    size_t pacInfoLength = 0;
    uint8_t* aId = nullptr;
    size_t aIdLength = 0;
    uint8_t* iId = nullptr;
    size_t iIdLength = 0;
    uint8_t* aIdInfo = nullptr;
    size_t aIdInfoLength = 0;
    uint16_t pacType = FAST_PAC_TYPE_TUNNEL;
};

// Frees an entry (its key wiped) / a whole list.
void fastpac_free_entry(FastPacEntry* entry);
void fastpac_free_list(FastPacEntry* list);

// Loads the PAC file (or blob) in text or binary form, appending to *list: 0, also for a
// file or blob that does not exist (nothing appended); -1 on a read or format error, with the
// entries read before the error kept.
int fastpac_load_text(EapPeerMachine* sm, FastPacEntry** list, const char* path);
int fastpac_load_binary(EapPeerMachine* sm, FastPacEntry** list, const char* path);

// The same from bytes in memory (the loaders' parsers).
int fastpac_parse_text(FastPacEntry** list, const char* data, size_t length);
int fastpac_parse_binary(FastPacEntry** list, const uint8_t* data, size_t length);

// Writes the list to the PAC file (or blob): 0 or -1. The binary form refuses a PAC-Opaque or
// PAC-Info above 65535 bytes.
int fastpac_save_text(EapPeerMachine* sm, const FastPacEntry* list, const char* path);
int fastpac_save_binary(EapPeerMachine* sm, const FastPacEntry* list, const char* path);

// The first entry of the type whose A-ID equals the bytes, or nullptr.
FastPacEntry* fastpac_find(FastPacEntry* list, const uint8_t* a_id, size_t a_id_length,
                           uint16_t type);

// Puts a copy of the entry first, after removing a stored one of the same type and A-ID
// (*current cleared when it was that one): 0, or -1 for an entry without A-ID or no memory.
int fastpac_add(FastPacEntry** list, FastPacEntry** current, const FastPacEntry* entry);

// Keeps the first maximum entries: the number freed.
size_t fastpac_truncate(FastPacEntry** list, size_t maximum);

// A heap copy of n bytes (one byte at least, so that an empty value is still present) in
// place of *field: false when out of memory (*field then nullptr).
bool fastpac_copy_field(uint8_t** field, size_t* length, const uint8_t* data, size_t n);

// Calls visit(type, value, length) for each PAC attribute (a 4-byte header, the type in its
// low 15 bits) in order: false when one overruns the data or visit returns false.
template <typename Visit>
bool fastpac_walk_attributes(const uint8_t* data, size_t length, Visit visit) {
    while (data && length >= 4) {
        const uint16_t type = uint16_t((data[0] << 8 | data[1]) & 0x7FFF);
        const size_t n = size_t(data[2] << 8 | data[3]);
        if (n > length - 4 || !visit(type, data + 4, n)) return false;
        data += 4 + n;
        length -= 4 + n;
    }
    return true;
}

// The stored bytes of a PAC file or blob: 0 with *data (free with free()) and *length; 1 when
// the file or blob does not exist; -1 when it cannot be read.
int fastpac_read(EapPeerMachine* sm, const char* path, uint8_t** data, size_t* length);

// Replaces the PAC file (temporary file of mode 0600, synced, renamed) or the blob with the
// bytes: 0 or -1.
int fastpac_write(EapPeerMachine* sm, const char* path, const uint8_t* data, size_t length);
