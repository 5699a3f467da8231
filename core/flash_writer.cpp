/*
 * Writes an accepted image to flash and maintains the boot-status word in the first four bytes of
 * a partition. flash_writer_task fetches the image, has it written, records the outcome, releases
 * the stream and, after a good write, requests the stop. Other code influences it through two
 * file-level variables: the hooks called around the write and the hold flag polled before the
 * stop. boot_status_confirm works apart from the task and advances the words of both partitions.
 */
#include "core/flash_writer.h"

#include "board/board_path.h"
#include "board/flash_partition.h"
#include "core/flash_stream.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "core/write_all.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t PIECE_SIZE = 16384;
bool boot_confirmed = false;
FlashWriterHooks writer_hooks;
bool stop_held = false;
constexpr int32_t STOP_HOLD_STEP = 10;

bool write_word(int fd, uint32_t word) {
    // Most significant byte first, whatever the processor's own order: BS_UPDATE is stored as A0
    // FF FF F0.
    uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                        uint8_t(word)};
    return lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, bytes, sizeof bytes);
}

bool read_word(int fd, uint32_t* word) {
    uint8_t bytes[4];
    if (lseek(fd, 0, SEEK_SET) != 0 || read(fd, bytes, sizeof bytes) != ssize_t(sizeof bytes))
        return false;
    *word =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    return true;
}

UniqueFd open_partition(const char* device_path) {
    return UniqueFd(open(board::path(device_path).c_str(), O_RDWR | O_SYNC | O_CLOEXEC));
}

// Writes the image behind a blank boot-status word, then marks it for the boot loader.
bool image_write_to_flash(const uint8_t* image, size_t size) {
    const char* partition = board::IMAGE_PARTITION;
    UniqueFd fd(open(board::path(partition).c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644));
    if (!fd || !write_word(fd.get(), BS_NONE)) return false;
    // Writing the word left the file offset at 4, so the first piece lands right behind it.
    size_t written = 0;
    while (written < size) {
        size_t piece = std::min(PIECE_SIZE, size - written);
        if (!write_all(fd.get(), image + written, piece)) return false;
        written += piece;
        // The share still to go is rounded down, so progress rounds up: with 16384 of 40000 bytes
        // written, 59 percent remains and 41 is set.
        flash_progress_set(int(100 - (uint64_t(100) * (size - written)) / size));
        task_yield();
    }
    printf("QVPS_TYPE_INITRAMFS written to :%s size:%d \n", partition, int(size));
    // Must come last: a write that fails midway leaves BS_NONE in front of the partial image.
    if (!write_word(fd.get(), BS_UPDATE)) return false;
    printf("QVPS_TYPE_INITRAMFS write BootStatus %s = BS_UPDATE (%#x)\n", partition,
           unsigned(BS_UPDATE));
    return true;
}

} // namespace

void flash_stop_hold(bool held) {
    stop_held = held;
}

void flash_writer_task(intptr_t, intptr_t) {
    size_t size = 0;
    const uint8_t* image = image_stream_image(&size);
    if (writer_hooks.before_write) writer_hooks.before_write(0);
    bool written = image && image_write_to_flash(image, size);
    if (writer_hooks.after_write) writer_hooks.after_write(0);
    flash_state_set(written ? FLASH_WRITTEN : FLASH_FAILED);
    if (unlink(board::path(FIRMWARE_MARKER_FILE).c_str()) < 0) perror("unlink");
    image_stream_release();
    // A failed flash must not keep later uploads out until the next restart.
    image_update_state_set(0);
    if (written) {
        flash_progress_set(101);
        task_wait(0, 200);
        // Rereads the flag every 10 ticks, so a release ends the wait early; a hold that is not
        // released costs at most 1200 rounds.
        for (int32_t waited = 0; stop_held && waited < STOP_HOLD_LIMIT; waited += STOP_HOLD_STEP)
            task_wait(0, STOP_HOLD_STEP);
        shutdown_request(SHUTDOWN_STOP);
    }
    task_exit();
}

void flash_writer_hooks_set(const FlashWriterHooks& installed) {
    writer_hooks = installed;
}

int boot_status_read(const char* device_path, uint32_t* word) {
    UniqueFd fd = open_partition(device_path);
    return fd && read_word(fd.get(), word) ? 0 : -1;
}

int boot_status_write(const char* device_path, uint32_t word) {
    UniqueFd fd = open_partition(device_path);
    return fd && write_word(fd.get(), word) ? 0 : -1;
}

int boot_status_confirm() {
    if (boot_confirmed) return 0;
    // Set before any partition is touched, so a first call that fails is not retried: later calls
    // return 0 at once.
    boot_confirmed = true;
    puts("SYSTEM_BOOT_OK");
    const char* running = board::RUNNING_IMAGE_PARTITION;
    const char* other = board::IMAGE_PARTITION;

    UniqueFd fd = open_partition(running);
    uint32_t running_word;
    if (!fd || !read_word(fd.get(), &running_word)) return -1;
    if (running_word == BS_FAIL) {
        if (!write_word(fd.get(), BS_OK)) return -1;
        printf("%s BS_FAIL->BS_OK\n", running);
    } else if (running_word == BS_NONE || running_word == BS_UPDATE) {
        printf("ERROR: BOOT STATUS OF %s==%x not as EXPECTED\n", running, unsigned(running_word));
    }

    fd = open_partition(other);
    uint32_t other_word;
    if (!fd || !read_word(fd.get(), &other_word)) return -1;
    // running_word still holds the value read before the rewrite. With BS_FAIL there and BS_OK
    // here, the pair ends as BS_OK and BS_BACKUP; a running BS_BACKUP leaves this BS_OK alone.
    if (other_word == BS_OK && running_word != BS_BACKUP) {
        if (!write_word(fd.get(), BS_BACKUP)) return -1;
        printf("%s BS_OK->BS_BACKUP\n", other);
    }
    return 0;
}
