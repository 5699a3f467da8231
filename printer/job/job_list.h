// The persistent job list "/var/JobList.1": the 64 job records in the file form the device
// has always used, so that the job history survives a restart and a file moves between the
// device and this build unchanged.
//
// File: 23,568 bytes, little-endian: a 4-byte base address, the 12-byte list head (next,
// previous, owner mark 0) and 64 records of 368 bytes. Links are 32-bit addresses: the head
// at base + 4, record i at base + 16 + 368 i. In memory the links are the records' nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t JOB_RECORD_BYTES = 368;
constexpr size_t JOB_LIST_BYTES = 4 + 12 + 64 * JOB_RECORD_BYTES; // 23,568

// Start-up: loads "/var/JobList.1" (under the board root). A file that cannot be read is
// deleted and made anew; a file of the wrong size or with any link that does not fit the
// list is replaced by a fresh list. Jobs found active become aborted (reason 33); the next
// job id follows the highest id in the list. Without a file the list works in memory only.
void joblist_load();

// The same for a file at the given path (used as it stands).
void joblist_load_file(const char* path);

// Writes the image to the file; unless keep_open, closes the file (later changes stay in
// memory only). Nothing happens when no file is open.
void joblist_write(int keep_open);

// joblist_write(0); called at shutdown.
void joblist_close();

// A fresh list in memory: 64 free records, no file.
void joblist_fresh();

// The file image of the current list, and a list made from an image (false, leaving the
// list as it was, when the image is not a valid job list). Used by the load and by tests.
std::vector<uint8_t> joblist_image();
bool joblist_from_image(const uint8_t* image, size_t size);
