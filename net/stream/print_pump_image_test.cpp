/*
 * Runs image_write in a task over a socket pair and checks its result together with the update and
 * flash states it leaves behind. build_image makes an image that fits the device SetUp describes,
 * and the refusal cases damage that image in one place each. The image stream and both states are
 * global, so every test starts from idle and TearDown frees an image that was accepted.
 */
#include "net/stream/print_pump_image.h"

#include "board/board_path.h"
#include "core/flash_image.h"
#include "core/flash_stream.h"
#include "core/product_params.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using net_test::PiecePair;

// Most significant byte first: 0x12345678 is stored as 12 34 56 78.
void put_be32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char(value >> (24 - 8 * i));
}

// An image for hardware project 303, version 2.0.
std::string build_image(size_t payload_size) {
    std::string payload(payload_size, '\0');
    for (size_t i = 0; i < payload_size; ++i)
        payload[i] = char(i * 13 + i / 253);
    std::string image(IMAGE_HEADER_SIZE, '\0');
    memcpy(image.data(), "QVDFRTFS", 8);
    // Checksum and length cover the payload alone, not the header in front of it.
    put_be32(image, IMAGE_CRC_OFFSET,
             crc32_raw_update(0, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    put_be32(image, IMAGE_LENGTH_OFFSET, uint32_t(payload.size()));
    image[32] = 10;
    image[33] = 4;
    image[35] = 17;
    // The project number goes low byte first, unlike the two fields above: 303 is 0x12F, stored as
    // 2F 01.
    image[IMAGE_COMPAT_OFFSET] = char(303 & 0xFF);
    image[IMAGE_COMPAT_OFFSET + 1] = char(303 >> 8);
    image[IMAGE_COMPAT_OFFSET + 3] = 0x20;
    return image + payload;
}

class ImageWrite : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;

    void SetUp() override {
        // An empty root would put the directory below at /flash of the machine that runs the test.
        ASSERT_FALSE(board::root().empty());
        std::filesystem::create_directories(board::root() + "/flash");
        // Matches build_image, so a refusal can only come from the damage a case adds.
        product.hw_project = 303;
        product.hw_major = 2;
        product.hw_minor = 0;
        image_update_state_set(0);
        flash_state_set(FLASH_IDLE);
    }
    void TearDown() override {
        image_stream_release(); // an image accepted here is never flashed
        std::filesystem::remove(board::path(FIRMWARE_MARKER_FILE));
        image_update_state_set(0);
        flash_state_set(FLASH_IDLE);
    }

    // Runs image_write in a task over the pieces (the peer closes after them); stops as
    // soon as it returns, so that an accepted image is never written.
    int write_image(const std::vector<std::string>& pieces, int64_t size, int* status,
                    const std::string& behind = "") {
        PiecePair pair;
        pair.send(pieces);
        if (!behind.empty()) pair.send(behind);
        pair.close_peer();
        ConnStream stream;
        net_test::attach(&stream, pair, 0);
        // No status used here is negative, so a task that never finished cannot look like a taken
        // image.
        int result = -1;
        bool done = false;
        std::function<void()> body = [&] {
            result = image_write(&stream, status, size, 1);
            done = true;
        };
        stream.socket->owner = net_test::start_task(&body);
        EXPECT_TRUE(net_test::run_until(
            clock, [&] { return done; }, 1000));
        return result;
    }
};

TEST_F(ImageWrite, GoodImageIsTakenAndASecondUploadIsBusy) {
    std::string image = build_image(50000);
    int status = 0;
    // A sized upload stops at its size: what follows belongs to someone else.
    EXPECT_EQ(write_image(net_test::random_pieces(image, 5, 4000), int64_t(image.size()), &status,
                          "trailing bytes"),
              0);
    EXPECT_EQ(status, IMAGE_WRITE_COLLECTING);
    EXPECT_EQ(image_update_state(), 3);
    size_t size = 0;
    ASSERT_NE(image_stream_image(&size), nullptr);
    EXPECT_EQ(size, image.size());

    // The first image is still held and the state still open, so this upload is turned away by the
    // state check; the untouched status word shows that it got no further.
    int second_status = 0;
    EXPECT_EQ(write_image({image}, 0, &second_status), IMAGE_WRITE_BUSY);
    EXPECT_EQ(second_status, 0); // refused before anything was read
}

TEST_F(ImageWrite, ImageUntilTheEndOfTheStream) {
    std::string image = build_image(3000);
    int status = 0;
    EXPECT_EQ(write_image(net_test::random_pieces(image, 9, 500), 0, &status), 0);
    EXPECT_EQ(image_update_state(), 3);
}

TEST_F(ImageWrite, RefusedImagesLeaveTheUpdateStateIdle) {
    std::string good = build_image(20000);
    std::string wrong_crc = good;
    wrong_crc[IMAGE_CRC_OFFSET] ^= 1;
    std::string wrong_magic = good;
    wrong_magic[0] = 'X';
    struct {
        const char* name;
        std::string image;
    } cases[] = {
        {"wrong CRC", wrong_crc},
        {"wrong magic", wrong_magic},
        {"cut short by the client", good.substr(0, 9000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        EXPECT_EQ(write_image(net_test::random_pieces(c.image, 1, 3000), 0, &status),
                  IMAGE_STATUS_REFUSED);
        EXPECT_EQ(image_update_state(), 0);
        EXPECT_EQ(flash_state(), FLASH_IDLE);
        // Opening succeeds only if the refused upload gave the descriptor back. It is closed again
        // at once, or the next case would find it held.
        EXPECT_EQ(partition_open(PARTITION_IMAGE_MODE), IMAGE_STREAM_DESCRIPTOR); // free again
        partition_close(IMAGE_STREAM_DESCRIPTOR);
        image_update_state_set(0);
        flash_state_set(FLASH_IDLE);
    }
}

TEST_F(ImageWrite, StreamThatCannotOpenFails) {
    // The update state is still idle here, so image_feed_open passes its busy check and fails at
    // partition_open, which is what marks both states failed.
    ASSERT_EQ(partition_open(PARTITION_IMAGE_MODE), IMAGE_STREAM_DESCRIPTOR); // held elsewhere
    int status = 0;
    EXPECT_EQ(write_image({build_image(100)}, 0, &status), IMAGE_WRITE_NOT_OPENED);
    EXPECT_EQ(image_update_state(), 1);
    EXPECT_EQ(flash_state(), FLASH_FAILED);
    partition_close(IMAGE_STREAM_DESCRIPTOR);
}

} // namespace
