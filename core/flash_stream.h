// The firmware image stream: an update arrives as a byte stream that is collected in
// memory, its header checked against this device as soon as it is complete and its payload
// against the CRC at the end; a good image goes to the flash writer (core/flash_writer.h).
//
// The stream uses the one partition handle (core/param_partition.h), so no setting can be
// stored from the open of a stream until the writer is done with the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// partition_open's mode for an image stream, and the stream's descriptor.
constexpr int PARTITION_IMAGE_MODE = 0x62;
constexpr int IMAGE_STREAM_DESCRIPTOR = 0;

// The stream's status: good so far, or refused.
constexpr int IMAGE_STATUS_GOOD = 0;
constexpr int IMAGE_STATUS_REFUSED = 255;

// The flash state word, shown by the update page.
enum FlashState : int {
    FLASH_IDLE = 0,
    FLASH_FAILED = 1,
    FLASH_COLLECTING = 2,
    FLASH_WRITING = 3,
    FLASH_WRITTEN = 4,
};

// Opens an image stream (mode PARTITION_IMAGE_MODE). Returns IMAGE_STREAM_DESCRIPTOR, or -1
// when the partition handle is held (a parameter change, the shutdown, another stream or
// the writer) or the mode is not the image mode.
int partition_open(int mode);

// Feeds the next bytes of the stream. The first 128 bytes are the header: once complete it
// is checked (magic, type, this hardware, and that header and payload fit the image
// partition) and the image buffer is allocated. Bytes beyond the image's length are
// ignored. Returns length, or -1 when the image is refused (now or before), memory runs
// out, or the descriptor is not an open stream.
ssize_t partition_write(int descriptor, const uint8_t* data, size_t length, int flag);

// Operation 2 copies the collected image's 128-byte header into buffer (0, or -1 when no
// image is being collected); operation 1 does nothing (0); others give -1.
int image_stream_ctl(int descriptor, int operation, uint8_t* buffer);

// Ends the stream. A complete image whose payload matches its CRC starts the task
// "Zezez Uzadaz", which keeps the handle until it has written the image (0). Anything else
// is refused: the status becomes IMAGE_STATUS_REFUSED, the image is freed and the handle
// released (-1). -1 as well when the descriptor is not an open stream.
int partition_close(int descriptor);

// The status of the current or last stream: IMAGE_STATUS_GOOD or IMAGE_STATUS_REFUSED.
int image_stream_status();

// The flash state word, and its progress in percent (0-100, 101 when the writer is done).
int flash_state();
void flash_state_set(int state);
int flash_progress();
void flash_progress_set(int percent);

// The update-state word of the upload services: 3 while an image stream is open or being
// written.
int image_update_state();
void image_update_state_set(int state);

// For the flash writer: the accepted image (header and payload), nullptr when there is none.
const uint8_t* image_stream_image(size_t* size);
// For the flash writer: frees the accepted image and releases the partition handle.
void image_stream_release();

// The marker file that exists while an image is being received or written.
constexpr const char* FIRMWARE_MARKER_FILE = "/flash/firmware.LCK";
