#include "board/flash_partition.h"

namespace board {

namespace {
// The device's second flash partition: 8 MiB.
constexpr uint32_t IMAGE_PARTITION_BYTES = 8u * 1024 * 1024;
} // namespace

uint32_t image_partition_size() {
    return IMAGE_PARTITION_BYTES;
}

} // namespace board
