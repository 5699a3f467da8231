// The board's flash partitions: "/dev/mtdblock0" holds the running image, "/dev/mtdblock1"
// takes a new one. Each begins with a 32-bit boot-status word; the image follows it.
//
// The image partition's size is a property of the board, not of the file: the image writer
// truncates the partition file (on the simulated board a plain file), so its length says
// nothing about how much the device can hold.
#pragma once

#include <cstdint>

namespace board {

constexpr const char* RUNNING_IMAGE_PARTITION = "/dev/mtdblock0";
constexpr const char* IMAGE_PARTITION = "/dev/mtdblock1";

// Bytes of the image partition: the boot-status word plus the largest image (header and
// payload) it holds.
uint32_t image_partition_size();

} // namespace board
