// The flash writer and the boot-status words: an accepted image is written to the second
// flash partition and marked for the boot loader, after which the daemon stops so that
// the device boots it; the next run confirms the boot on its first connection.
#pragma once

#include <cstdint>

// Boot-status words, big-endian in the first 4 bytes of a flash partition.
constexpr uint32_t BS_UPDATE = 0xA0FFFFF0; // a new image waits to be booted
constexpr uint32_t BS_FAIL = 0xA0FFFF00;
constexpr uint32_t BS_OK = 0xA0FFF000;
constexpr uint32_t BS_BACKUP = 0xA0FF0000;
constexpr uint32_t BS_NONE = 0xFFFFFFFF; // erased, or an image being written

// Body of the task "Zezez Uzadaz" (2048 stack units), started by partition_close with the
// payload length. Writes the accepted image behind the word 0xFFFFFFFF in pieces of at most
// 16 KB (yielding after each), then sets BS_UPDATE, removes the marker file, releases the
// image and the partition handle, and after 200 ticks stops the daemon (exit status 2). A
// failed write leaves the flash state FLASH_FAILED and the daemon running.
void flash_writer_task(intptr_t payload_length, intptr_t descriptor);

// Calls the flash writer makes just before and just after writing an image (the Wi-Fi
// client's wifi_stop_hook and wifi_start_hook). main installs them; an empty slot is skipped.
struct FlashWriterHooks {
    int (*before_write)(int value) = nullptr;
    int (*after_write)(int value) = nullptr;
};
void flash_writer_hooks_set(const FlashWriterHooks& hooks);

// A service whose own dialogue must end before the daemon stops (a mail that carried the
// image: QUIT commits its deletion) holds the stop after a good flash while held is set;
// the writer stops the daemon once it is released, or after STOP_HOLD_LIMIT ticks.
constexpr int32_t STOP_HOLD_LIMIT = 12000;
void flash_stop_hold(bool held);

// Confirms a successful boot on both partitions (BS_FAIL -> BS_OK on the running one,
// BS_OK -> BS_BACKUP on the other). Acts only on its first call in a process; returns 0,
// or -1 when a partition cannot be opened, read or written.
int boot_status_confirm();

// Reads or rewrites the boot-status word of a partition (device path). 0 or -1.
int boot_status_read(const char* device_path, uint32_t* word);
int boot_status_write(const char* device_path, uint32_t word);
