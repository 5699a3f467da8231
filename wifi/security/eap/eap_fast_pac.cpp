// The PAC list, its binary form, and the file and blob the store lives in; the text form is
// in eap_fast_pac_text.cpp.
#include "wifi/security/eap/eap_fast_pac.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_peer_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Converts a linked list of PACs to bytes and back, and moves those bytes between memory and a
// file or a configuration blob. Loading runs fastpac_read and then the parser, which appends
// entries so that the stored order survives; saving builds the whole image in memory and hands it
// to fastpac_write in one piece. An entry's byte fields are malloc copies made by
// fastpac_copy_field and released by fastpac_free_entry, so a parsed buffer can go as soon as
// parsing ends. The list functions relink through the address of the next pointer, which makes the
// head no special case.
constexpr char PAC_BLOB_PREFIX[] = "blob://";
constexpr uint8_t BINARY_MAGIC[] = {0x6A, 0xE4, 0x92, 0x0C};
constexpr size_t BINARY_HEADER = 6;         // the magic and version 0
constexpr size_t BINARY_ENTRY_MINIMUM = 38; // type, key, two empty lengths

const char* blob_name(const char* path) {
    return strncmp(path, PAC_BLOB_PREFIX, sizeof(PAC_BLOB_PREFIX) - 1) == 0 ? path + sizeof(PAC_BLOB_PREFIX) - 1
                                                                    : nullptr;
}

// Big-endian: 0x01 0x02 gives 258. The caller must have checked that two bytes are there.
uint16_t be16(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}

// Keeps the low 16 bits, so 65536 would come out as 0; lengths have to be checked before they get
// here.
void put_be16(std::vector<uint8_t>* out, size_t value) {
    out->push_back(uint8_t(value >> 8));
    out->push_back(uint8_t(value));
}

// A-ID and A-ID-Info copied out of the PAC-Info attributes; the walk stops at an attribute
// that overruns.
bool fields_from_info(FastPacEntry* entry) {
    // Tracks failed copies alone. The walk also returns false for an overrunning attribute, which
    // is tolerated here, so its own result is not used.
    bool memory = true;
    fastpac_walk_attributes(
        entry->pacInfo, entry->pacInfoLength, [&](uint16_t type, const uint8_t* value, size_t n) {
            if (type == FAST_PAC_ATTR_A_ID)
                memory = fastpac_copy_field(&entry->aId, &entry->aIdLength, value, n);
            else if (type == FAST_PAC_ATTR_A_ID_INFO)
                memory = fastpac_copy_field(&entry->aIdInfo, &entry->aIdInfoLength, value, n);
            return memory;
        });
    return memory;
}

void append(FastPacEntry** list, FastPacEntry* entry) {
    while (*list)
        list = &(*list)->next;
    *list = entry;
}

// A deep copy with next left null for the caller to link. A field absent in the source stays
// absent, while an empty one stays present.
FastPacEntry* copy_entry(const FastPacEntry* source) {
    auto* entry = new (std::nothrow) FastPacEntry;
    if (!entry) return nullptr;
    memcpy(entry->pacKey, source->pacKey, sizeof(entry->pacKey));
    entry->pacType = source->pacType;
    const struct {
        uint8_t* const* from;
        const size_t* from_length;
        uint8_t** to;
        size_t* to_length;
    } fields[] = {
        {&source->pacOpaque, &source->pacOpaqueLength, &entry->pacOpaque, &entry->pacOpaqueLength},
        {&source->pacInfo, &source->pacInfoLength, &entry->pacInfo, &entry->pacInfoLength},
        {&source->aId, &source->aIdLength, &entry->aId, &entry->aIdLength},
        {&source->iId, &source->iIdLength, &entry->iId, &entry->iIdLength},
        {&source->aIdInfo, &source->aIdInfoLength, &entry->aIdInfo, &entry->aIdInfoLength},
    };
    for (const auto& field : fields)
        if (*field.from &&
            !fastpac_copy_field(field.to, field.to_length, *field.from, *field.from_length)) {
            // Fields not reached yet are still nullptr, which free accepts, so a half-filled copy
            // can be released like a full one.
            fastpac_free_entry(entry);
            return nullptr;
        }
    return entry;
}

} // namespace

bool fastpac_copy_field(uint8_t** field, size_t* length, const uint8_t* data, size_t n) {
    // The old value goes first, so data must not point into *field, and a failed allocation leaves
    // the field absent instead of unchanged.
    free(*field);
    *field = static_cast<uint8_t*>(malloc(n ? n : 1));
    *length = *field ? n : 0;
    if (*field && n) memcpy(*field, data, n);
    return *field != nullptr;
}

void fastpac_free_entry(FastPacEntry* entry) {
    if (!entry) return;
    // The key lies inside the entry itself, so it must be wiped before delete gives the memory
    // back.
    os_wipe(entry->pacKey, sizeof(entry->pacKey));
    free(entry->pacOpaque);
    free(entry->pacInfo);
    free(entry->aId);
    free(entry->iId);
    free(entry->aIdInfo);
    delete entry;
}

void fastpac_free_list(FastPacEntry* list) {
    while (list) {
        FastPacEntry* next = list->next;
        fastpac_free_entry(list);
        list = next;
    }
}

// An entry without an A-ID does not match, not even for length 0. At that length memcmp is
// skipped, so a_id is not read.
FastPacEntry* fastpac_find(FastPacEntry* list, const uint8_t* a_id, size_t a_id_length,
                           uint16_t type) {
    for (FastPacEntry* entry = list; entry; entry = entry->next)
        if (entry->pacType == type && entry->aId && entry->aIdLength == a_id_length &&
            (a_id_length == 0 || memcmp(entry->aId, a_id, a_id_length) == 0))
            return entry;
    return nullptr;
}

// The stored match is freed before the new entry is copied, so entry must not itself be a member
// of this list. The caller keeps ownership of entry.
int fastpac_add(FastPacEntry** list, FastPacEntry** current, const FastPacEntry* entry) {
    if (!entry || !entry->aId) return -1;
    for (FastPacEntry** place = list; *place; place = &(*place)->next) {
        FastPacEntry* stored = *place;
        if (stored->pacType == entry->pacType && stored->aIdLength == entry->aIdLength &&
            memcmp(stored->aId, entry->aId, entry->aIdLength) == 0) {
            // The entry is about to be freed, so the caller's pointer to it would otherwise
            // dangle.
            if (current && *current == stored) *current = nullptr;
            *place = stored->next;
            fastpac_free_entry(stored);
            break;
        }
    }
    FastPacEntry* copy = copy_entry(entry);
    if (!copy) return -1;
    copy->next = *list;
    *list = copy;
    return 0;
}

// With three entries and maximum 1, place stops at the first entry's next and two are freed;
// maximum 0 empties the list. A pointer the caller holds to a dropped entry is not cleared here.
size_t fastpac_truncate(FastPacEntry** list, size_t maximum) {
    FastPacEntry** place = list;
    for (size_t kept = 0; *place && kept < maximum; ++kept)
        place = &(*place)->next;
    FastPacEntry* rest = *place;
    *place = nullptr;
    size_t freed = 0;
    while (rest) {
        FastPacEntry* next = rest->next;
        fastpac_free_entry(rest);
        rest = next;
        ++freed;
    }
    return freed;
}

int fastpac_parse_binary(FastPacEntry** list, const uint8_t* data, size_t length) {
    // No bytes at all count as an empty store, but 1 to 5 bytes are an error because the header is
    // incomplete.
    if (length == 0) return 0;
    if (length < BINARY_HEADER || memcmp(data, BINARY_MAGIC, sizeof(BINARY_MAGIC)) != 0 ||
        be16(data + 4) != 0)
        return -1;
    const uint8_t* at = data + BINARY_HEADER;
    size_t left = length - BINARY_HEADER;
    while (left > 0) {
        // The smallest entry is 2 + 32 + 2 + 2 = 38 bytes, so a shorter remainder cannot be one.
        // Entries already appended stay in the list.
        if (left < BINARY_ENTRY_MINIMUM) return -1;
        auto* entry = new (std::nothrow) FastPacEntry;
        if (!entry) return -1;
        entry->pacType = be16(at);
        memcpy(entry->pacKey, at + 2, FAST_PAC_KEY_LENGTH);
        at += 2 + FAST_PAC_KEY_LENGTH;
        left -= 2 + FAST_PAC_KEY_LENGTH;
        bool good = true;
        // Field 0 is PAC-Opaque and field 1 PAC-Info. In a 38-byte remainder, 4 bytes follow the
        // key; a PAC-Opaque length of 2 uses them up, so the PAC-Info length is missing and the
        // entry is refused.
        for (int field = 0; field < 2 && good; ++field) {
            const size_t n = left >= 2 ? be16(at) : 0;
            good = left >= 2 && n <= left - 2 &&
                   (field == 0
                        ? fastpac_copy_field(&entry->pacOpaque, &entry->pacOpaqueLength, at + 2, n)
                        : fastpac_copy_field(&entry->pacInfo, &entry->pacInfoLength, at + 2, n));
            if (good) {
                at += 2 + n;
                left -= 2 + n;
            }
        }
        // The entry is linked only once it is complete, so on failure it has no other owner and is
        // freed here.
        if (!good || !fields_from_info(entry)) {
            fastpac_free_entry(entry);
            return -1;
        }
        append(list, entry);
    }
    return 0;
}

int fastpac_load_binary(EapPeerMachine* sm, FastPacEntry** list, const char* path) {
    uint8_t* data = nullptr;
    size_t length = 0;
    int read = fastpac_read(sm, path, &data, &length);
    // A missing store (1) becomes success with nothing loaded; a read error stays -1.
    if (read != 0) return read > 0 ? 0 : -1;
    int result = fastpac_parse_binary(list, data, length);
    os_free_wiped(data, length);
    return result;
}

int fastpac_save_binary(EapPeerMachine* sm, const FastPacEntry* list, const char* path) {
    std::vector<uint8_t> out(BINARY_MAGIC, BINARY_MAGIC + sizeof(BINARY_MAGIC));
    put_be16(&out, 0);
    for (const FastPacEntry* entry = list; entry; entry = entry->next) {
        // The lengths are stored in 16 bits. Refusing here, before anything is written, leaves the
        // existing store as it was.
        if (entry->pacOpaqueLength > 0xFFFF || entry->pacInfoLength > 0xFFFF) {
            os_wipe(out.data(), out.size());
            return -1;
        }
        put_be16(&out, entry->pacType);
        out.insert(out.end(), entry->pacKey, entry->pacKey + FAST_PAC_KEY_LENGTH);
        put_be16(&out, entry->pacOpaqueLength);
        if (entry->pacOpaque)
            out.insert(out.end(), entry->pacOpaque, entry->pacOpaque + entry->pacOpaqueLength);
        // The A-ID and A-ID-Info fields are not written themselves: loading takes them from
        // PAC-Info. An absent field is written as length 0 and comes back present but empty.
        put_be16(&out, entry->pacInfoLength);
        if (entry->pacInfo)
            out.insert(out.end(), entry->pacInfo, entry->pacInfo + entry->pacInfoLength);
    }
    int result = fastpac_write(sm, path, out.data(), out.size());
    os_wipe(out.data(), out.size());
    return result;
}

int fastpac_read(EapPeerMachine* sm, const char* path, uint8_t** data, size_t* length) {
    *data = nullptr;
    *length = 0;
    if (!path) return -1;
    if (const char* name = blob_name(path)) {
        const ConfigBlob* blob = eappeer_find_blob(sm, name);
        if (!blob) return 1;
        *data = static_cast<uint8_t*>(malloc(blob->len ? blob->len : 1));
        if (!*data) return -1;
        if (blob->len) memcpy(*data, blob->data, blob->len);
        *length = blob->len;
        return 0;
    }
    const std::string file = board::path(path);
    struct stat status {};
    // Only ENOENT means that there is no store; after other stat errors the read below decides.
    if (stat(file.c_str(), &status) < 0 && errno == ENOENT) return 1;
    *data = reinterpret_cast<uint8_t*>(os_file_read_all(file.c_str(), length));
    return *data ? 0 : -1;
}

int fastpac_write(EapPeerMachine* sm, const char* path, const uint8_t* data, size_t length) {
    if (!path) return -1;
    if (const char* name = blob_name(path)) {
        auto* blob = new (std::nothrow) ConfigBlob{};
        if (!blob) return -1;
        blob->name = strdup(name);
        blob->data = static_cast<uint8_t*>(malloc(length ? length : 1));
        if (!blob->name || !blob->data) {
            free(blob->name);
            free(blob->data);
            delete blob;
            return -1;
        }
        if (length) memcpy(blob->data, data, length);
        blob->len = length;
        eappeer_store_blob(sm, blob);
        return 0;
    }
    // The PAC-Keys are secrets, and a cut during the write must not lose the PACs there are:
    // a private temporary file beside the old one, synced, then renamed over it.
    const std::string file = board::path(path);
    // The temporary name is in the target's own directory because rename cannot cross file
    // systems. mkstemp overwrites the six X's in place, so the string then holds the real name.
    std::string temporary = file + ".XXXXXX";
    UniqueFd fd(mkstemp(temporary.data()));
    if (!fd) return -1;
    bool good = fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0;
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // repeated, and a return of 0 counts as failure, which keeps the loop from spinning.
    for (size_t done = 0; good && done < length;) {
        ssize_t n = write(fd.get(), data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        good = n > 0;
        if (good) done += size_t(n);
    }
    // The data must reach the disk before the rename, or a power cut could leave the new name on
    // incomplete contents.
    good = good && fsync(fd.get()) == 0;
    // The close comes first in the expression so that it also runs after a failed write; release
    // keeps UniqueFd from closing the descriptor again.
    good = close(fd.release()) == 0 && good;
    if (!good || rename(temporary.c_str(), file.c_str()) < 0) {
        unlink(temporary.c_str());
        return -1;
    }
    // The rename itself lasts once the directory is synced.
    const size_t slash = file.rfind('/');
    // "/var/cert_pac" gives "/var", "/pac" gives "/" and a bare name gives ".".
    const std::string directory =
        slash == std::string::npos ? "." : file.substr(0, slash ? slash : 1);
    UniqueFd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported, since the new file is already in place.
    if (dir) fsync(dir.get());
    return 0;
}
