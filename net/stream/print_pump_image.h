// The firmware-image writer: feeds an image that arrives on a connection stream (FTP, the
// web upload, the update task) into the firmware image stream, which checks it and hands a
// good image to the flash writer.
#pragma once

#include "net/stream/conn_stream.h"

#include <cstddef>
#include <cstdint>

// Results beyond the image stream's own status (0 taken, 255 not valid for this device).
constexpr int IMAGE_WRITE_BUSY = 9;        // another image is being received or written
constexpr int IMAGE_WRITE_NOT_OPENED = 12; // the image stream could not be opened

// The caller's status word while the image is collected.
constexpr int IMAGE_WRITE_COLLECTING = 4;

// Copies size bytes of the stream (everything until it ends when size is 0 or less) into
// the image stream, starting with what the stream holds; with flag set the stream is told
// so first (image_stream_ctl operation 1). Stores IMAGE_WRITE_COLLECTING in *status_word
// once it starts. Returns 0 when the image was taken and is being flashed (the device stops
// afterwards), IMAGE_WRITE_BUSY, IMAGE_WRITE_NOT_OPENED, or the stream's failure status.
int image_write(ConnStream* stream, int* status_word, int64_t size, int flag);

// The same in pieces, for a service that decodes the image itself (a mail attachment).
// Open: 0, IMAGE_WRITE_BUSY or IMAGE_WRITE_NOT_OPENED (status_word as for image_write).
// Write: feeds the bytes while the stream is good; returns its status (0 good). Close:
// ends the stream; 0 when the image was taken and is being flashed, else its status.
int image_feed_open(int* status_word);
int image_feed_write(const uint8_t* data, size_t length);
int image_feed_close();
