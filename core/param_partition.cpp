#include "core/param_partition.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "core/write_all.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t FREE_BYTE = 0xFF;
constexpr mode_t PARTITION_MODE = 0600; // it holds every password in the clear

PartitionUser holder = PartitionUser::None;

// The open partition: its descriptor and its contents. Only one ParamPartition is open at
// a time (the handle is a lock), so these live here rather than in the object.
struct OpenState {
    UniqueFd fd;
    uint8_t view[PARTITION_SIZE];
    uint8_t scratch[PARTITION_SIZE]; // images being built for a rewrite
    size_t end = 0;
    bool clean = true; // false when the file is short or holds a cut-off record
};
OpenState state;

const std::string& temporary_path() {
    static const std::string path = std::string(partition_path()) + ".new";
    return path;
}

void sync_directory(const char* file_path) {
    std::string directory(file_path);
    size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) fsync(fd.get());
}

UniqueFd open_partition_file() {
    return UniqueFd(::open(partition_path(), O_RDWR | O_DSYNC | O_CLOEXEC));
}

// Puts image in place of the partition: a new file beside it, synced, then renamed over
// it. On failure the partition keeps its old contents.
bool replace_file(const uint8_t* image) {
    const char* temporary = temporary_path().c_str();
    unlink(temporary);
    UniqueFd fd(
        ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, PARTITION_MODE));
    if (!fd) {
        perror("open");
        return false;
    }
    if (!write_all(fd.get(), image, PARTITION_SIZE) || fsync(fd.get()) < 0) {
        perror("write");
        unlink(temporary);
        return false;
    }
    fd.reset();
    if (rename(temporary, partition_path()) < 0) {
        perror("rename");
        unlink(temporary);
        return false;
    }
    sync_directory(partition_path());
    return true;
}

void recompute() {
    state.end = partition_records_end(state.view, PARTITION_SIZE);
    state.clean = true;
    for (size_t offset = state.end; offset < PARTITION_SIZE; ++offset)
        if (state.view[offset] != FREE_BYTE) state.clean = false;
}

// Replaces the partition with scratch and reopens it.
int install_scratch() {
    if (!replace_file(state.scratch)) return -1;
    memcpy(state.view, state.scratch, PARTITION_SIZE);
    recompute();
    state.fd = open_partition_file();
    if (!state.fd) {
        perror("open");
        return -1;
    }
    return 0;
}

} // namespace

const char* partition_path() {
    static const std::string path = board::path("/etc/params.dat");
    return path.c_str();
}

bool partition_acquire(PartitionUser user) {
    if (holder != PartitionUser::None || user == PartitionUser::None) return false;
    holder = user;
    return true;
}

void partition_release(PartitionUser user) {
    if (holder == user) holder = PartitionUser::None;
}

PartitionUser partition_holder() {
    return holder;
}

bool partition_record_at(const uint8_t* image, size_t size, size_t offset,
                         PartitionRecord* record) {
    if (offset >= size || image[offset] == 0x00 || image[offset] == FREE_BYTE) return false;
    const void* name_end = memchr(image + offset, 0, size - offset);
    if (!name_end) return false;
    size_t value_offset = size_t(static_cast<const uint8_t*>(name_end) - image) + 1;
    if (value_offset >= size) return false;
    const void* value_end = memchr(image + value_offset, 0, size - value_offset);
    if (!value_end) return false;
    size_t end = size_t(static_cast<const uint8_t*>(value_end) - image) + 1;
    *record =
        PartitionRecord{reinterpret_cast<const char*>(image + offset),
                        reinterpret_cast<const char*>(image + value_offset), offset, end - offset};
    return true;
}

size_t partition_records_end(const uint8_t* image, size_t size) {
    size_t offset = 0;
    PartitionRecord record;
    while (partition_record_at(image, size, offset, &record))
        offset += record.size;
    return offset;
}

size_t partition_compact_image(const uint8_t* image, size_t size, uint8_t* out) {
    memset(out, FREE_BYTE, PARTITION_SIZE);
    if (size > PARTITION_SIZE) size = PARTITION_SIZE;
    // Record starts, so that the walk can go from the newest to the oldest. A record takes
    // at least three bytes. Static: task stacks are small, and the handle lets only one
    // compaction run at a time.
    static uint16_t starts[PARTITION_SIZE / 3 + 1];
    size_t count = 0;
    PartitionRecord record;
    for (size_t offset = 0; partition_record_at(image, size, offset, &record);
         offset += record.size)
        starts[count++] = uint16_t(offset);

    size_t out_end = 0;
    while (count > 0) {
        partition_record_at(image, size, starts[--count], &record);
        bool kept = false;
        PartitionRecord newer;
        for (size_t offset = 0; partition_record_at(out, out_end, offset, &newer);
             offset += newer.size)
            if (!strcmp(newer.name, record.name)) {
                kept = true;
                break;
            }
        if (kept || out_end + record.size > PARTITION_SIZE) continue;
        memcpy(out + out_end, image + record.offset, record.size);
        out_end += record.size;
    }
    return out_end;
}

int ParamPartition::open() {
    if (m_open || !partition_acquire(PartitionUser::Parameters)) return -1;
    UniqueFd fd = open_partition_file();
    if (!fd && errno == ENOENT) {
        memset(state.scratch, FREE_BYTE, PARTITION_SIZE);
        if (replace_file(state.scratch)) fd = open_partition_file();
    }
    if (!fd) {
        perror("open");
        partition_release(PartitionUser::Parameters);
        return -1;
    }
    struct stat status {};
    if (fstat(fd.get(), &status) == 0 && (status.st_mode & 077)) fchmod(fd.get(), PARTITION_MODE);

    memset(state.view, FREE_BYTE, PARTITION_SIZE);
    size_t filled = 0;
    while (filled < PARTITION_SIZE) {
        ssize_t count =
            pread(fd.get(), state.view + filled, PARTITION_SIZE - filled, off_t(filled));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += size_t(count);
    }
    recompute();
    if (filled != PARTITION_SIZE || status.st_size != off_t(PARTITION_SIZE)) state.clean = false;
    state.fd = std::move(fd);
    m_open = true;
    return 0;
}

void ParamPartition::close() {
    if (!m_open) return;
    state.fd.reset();
    m_open = false;
    partition_release(PartitionUser::Parameters);
}

const uint8_t* ParamPartition::view() const {
    return state.view;
}

size_t ParamPartition::end() const {
    return state.end;
}

int ParamPartition::append(const uint8_t* record, size_t length) {
    if (!m_open || length == 0 || state.end + length >= PARTITION_SIZE) return -1;
    if (state.clean) {
        ssize_t count = pwrite(state.fd.get(), record, length, off_t(state.end));
        if (count == ssize_t(length)) {
            memcpy(state.view + state.end, record, length);
            state.end += length;
            return 0;
        }
        perror("write");
        state.clean = false; // the failed write may have left part of the record behind
    }
    // Rewrite the whole partition with the record: this also drops a cut-off record or a
    // partly written one, which would otherwise hide every record behind it.
    memcpy(state.scratch, state.view, state.end);
    memcpy(state.scratch + state.end, record, length);
    memset(state.scratch + state.end + length, FREE_BYTE, PARTITION_SIZE - state.end - length);
    return install_scratch();
}

int ParamPartition::compact() {
    if (!m_open) return -1;
    partition_compact_image(state.view, state.end, state.scratch);
    return install_scratch();
}

int ParamPartition::erase() {
    if (!m_open) return -1;
    memset(state.scratch, FREE_BYTE, PARTITION_SIZE);
    return install_scratch();
}
