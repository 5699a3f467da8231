/*
 * Collects a firmware image in memory and hands it to the flash writer task. partition_open takes
 * the partition handle and resets the one shared stream; partition_write first fills a staging
 * header, has it checked, then copies the payload into a buffer sized from that header;
 * partition_close checks completeness and CRC. On success the image and the handle stay with the
 * writer, which reads the image through image_stream_image and gives both back with
 * image_stream_release. On failure partition_close frees both itself.
 */
#include "core/flash_stream.h"

#include "board/board_path.h"
#include "board/flash_partition.h"
#include "core/flash_image.h"
#include "core/flash_writer.h"
#include "core/param_partition.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>

namespace {

struct FreeDeleter {
    // The image buffer comes from malloc, so it must go back through free and not delete.
    void operator()(uint8_t* bytes) const { free(bytes); }
};

struct ImageStream {
    bool open = false;     // accepting writes
    bool accepted = false; // handed to the writer, which holds the handle
    int status = IMAGE_STATUS_GOOD;
    // Holds the header bytes until all 128 are there; the image buffer cannot be allocated before,
    // as its size is in the header.
    uint8_t staging[IMAGE_HEADER_SIZE] = {};
    size_t staged = 0;
    uint8_t header[IMAGE_HEADER_SIZE] = {};
    std::unique_ptr<uint8_t, FreeDeleter> image;
    size_t size = 0; // header and payload
    // Counts the header too, like size, so it starts at 128 once the header is accepted.
    size_t fill = 0;
};
ImageStream stream;

int state_word = FLASH_IDLE;
int progress = 0;
int update_state = 0;

void marker_create() {
    // O_EXCL leaves a marker that already exists as it is.
    UniqueFd fd(open(board::path(FIRMWARE_MARKER_FILE).c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

// Room for header and payload behind the partition's boot-status word.
uint64_t image_room() {
    return uint64_t(board::image_partition_size()) - 4;
}

// The stream stays open and keeps the partition handle after a refusal; the caller still has to
// call partition_close to release it.
int refuse() {
    stream.status = IMAGE_STATUS_REFUSED;
    return -1;
}

// The header is complete: check it, then take the buffer for the whole image.
int header_accept() {
    const uint8_t* header = stream.staging;
    uint8_t hw_version = device_hw_version();
    switch (image_header_check(header, product.hw_project, hw_version, image_room())) {
    case ImageHeaderCheck::BadMagic:
        fprintf(stderr, "incompatible\n");
        return refuse();
    case ImageHeaderCheck::BadType:
        fprintf(stderr, "incompatible type:%d\n", int32_t(image_type_word(header)));
        return refuse();
    case ImageHeaderCheck::Incompatible:
        fprintf(stderr, "incompatible software prj:%d hw:%#x\n", int(product.hw_project),
                unsigned(hw_version));
        return refuse();
    case ImageHeaderCheck::TooLarge:
        fprintf(stderr, "image too large: %u bytes, partition holds %llu\n",
                unsigned(image_payload_length(header)),
                (unsigned long long)(image_room() - IMAGE_HEADER_SIZE));
        return refuse();
    case ImageHeaderCheck::Ok:
        break;
    }
    ImageVersion version = image_version(header);
    fprintf(stderr, "%s ok Prj:%d HwV:%#x Version:%d.%d.%d\n", "check_sys", int(product.hw_project),
            unsigned(hw_version), version.first, version.second, version.third);
    marker_create();
    memcpy(stream.header, header, IMAGE_HEADER_SIZE);
    // Cannot wrap: the check above has limited header and payload together to the room in the
    // partition.
    size_t size = IMAGE_HEADER_SIZE + image_payload_length(header);
    stream.image.reset(static_cast<uint8_t*>(malloc(size)));
    if (!stream.image) return refuse();
    memcpy(stream.image.get(), header, IMAGE_HEADER_SIZE);
    stream.size = size;
    stream.fill = IMAGE_HEADER_SIZE;
    return 0;
}

void stream_discard() {
    stream.image.reset();
    stream.size = 0;
    stream.fill = 0;
    stream.accepted = false;
}

bool is_open_stream(int descriptor) {
    return stream.open && descriptor == IMAGE_STREAM_DESCRIPTOR;
}

} // namespace

int partition_open(int mode) {
    // The mode is tested first, so a wrong mode never takes the handle. The stream is reset only
    // after the handle is ours; otherwise an open during a flash would free the image the writer
    // is reading.
    if (mode != PARTITION_IMAGE_MODE || !partition_acquire(PartitionUser::ImageStream)) return -1;
    stream_discard();
    stream.open = true;
    stream.status = IMAGE_STATUS_GOOD;
    stream.staged = 0;
    memset(stream.staging, 0, sizeof stream.staging);
    memset(stream.header, 0, sizeof stream.header);
    return IMAGE_STREAM_DESCRIPTOR;
}

ssize_t partition_write(int descriptor, const uint8_t* data, size_t length, int) {
    if (!is_open_stream(descriptor) || stream.status != IMAGE_STATUS_GOOD) return -1;
    if (length == 0) return 0;
    size_t taken = 0;
    // No buffer yet means the header is still incomplete. One write can finish the header and
    // start the payload: with 120 bytes staged, a write of 10 gives 8 to the header and 2 to the
    // image.
    if (!stream.image) {
        taken = std::min(length, IMAGE_HEADER_SIZE - stream.staged);
        memcpy(stream.staging + stream.staged, data, taken);
        stream.staged += taken;
        // Still short of 128 bytes, so the whole write went into staging.
        if (stream.staged < IMAGE_HEADER_SIZE) return ssize_t(length);
        if (header_accept() < 0) return -1;
    }
    // Bytes past the announced size are dropped but reported as taken, so a sender that pads its
    // image sees no error.
    size_t count = std::min(length - taken, stream.size - stream.fill);
    memcpy(stream.image.get() + stream.fill, data + taken, count);
    stream.fill += count;
    return ssize_t(length);
}

int image_stream_ctl(int descriptor, int operation, uint8_t* buffer) {
    if (operation == 1) return 0;
    // The buffer must hold 128 bytes. Operation 1 has returned before this, so it succeeds even
    // without an open stream.
    if (operation != 2 || !is_open_stream(descriptor) || !stream.image) return -1;
    memcpy(buffer, stream.header, IMAGE_HEADER_SIZE);
    return 0;
}

int partition_close(int descriptor) {
    if (!is_open_stream(descriptor)) return -1;
    stream.open = false;
    if (stream.status == IMAGE_STATUS_GOOD && stream.image && stream.fill == stream.size) {
        size_t payload = stream.size - IMAGE_HEADER_SIZE;
        uint32_t crc = crc32_raw_update(0, stream.image.get() + IMAGE_HEADER_SIZE, payload);
        if (crc == image_crc(stream.header) && image_type_ok(stream.header)) {
            // Both are set before the task is created: the writer gets the image only while
            // accepted is true, and a state it sets later must not be overwritten here.
            stream.accepted = true;
            state_word = FLASH_WRITING;
            if (task_create(flash_writer_task, 2048, intptr_t(payload), descriptor,
                            "Zezez Uzadaz") >= 0)
                return 0;
            state_word = FLASH_FAILED;
        } else {
            fprintf(stderr, "image CRC %#x, header says %#x\n", unsigned(crc),
                    unsigned(image_crc(stream.header)));
        }
    } else if (stream.status == IMAGE_STATUS_GOOD) {
        fprintf(stderr, "image incomplete: %zu of %zu bytes\n",
                stream.image ? stream.fill : stream.staged,
                stream.image ? stream.size : IMAGE_HEADER_SIZE);
    }
    // Reached by every failure, including a task that could not be created; discarding also clears
    // accepted, so no image is offered to a writer that does not exist.
    stream.status = IMAGE_STATUS_REFUSED;
    stream_discard();
    partition_release(PartitionUser::ImageStream);
    return -1;
}

int image_stream_status() {
    return stream.status;
}

int flash_state() {
    return state_word;
}
void flash_state_set(int state) {
    state_word = state;
}
int flash_progress() {
    return progress;
}
void flash_progress_set(int percent) {
    progress = percent;
}
int image_update_state() {
    return update_state;
}
void image_update_state_set(int state) {
    update_state = state;
}

const uint8_t* image_stream_image(size_t* size) {
    // An image still being collected is not given out, only one that passed its CRC.
    if (!stream.accepted || !stream.image) {
        *size = 0;
        return nullptr;
    }
    *size = stream.size;
    return stream.image.get();
}

void image_stream_release() {
    // Does nothing unless an image was accepted, so a repeated call cannot release a handle that
    // someone else has taken since.
    if (!stream.accepted) return;
    stream_discard();
    partition_release(PartitionUser::ImageStream);
}
