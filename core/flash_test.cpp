/*
 * Tests the way of a firmware image from its bytes to the image partition: header checks, stream
 * collection, the writer task and the boot status words. Images are built in memory, fed to
 * partition_write in pieces and closed; the writer runs only when a test drives the scheduler with
 * run_ready or run_for, so a test can look at the state between acceptance and writing. Partitions
 * are plain files below the test's board root. The stream, the flash state and the partition
 * handle are global, so the fixture resets the state before a test and checks that the handle is
 * free before and after it.
 */
#include "core/flash_stream.h"

#include "board/board_path.h"
#include "board/flash_partition.h"
#include "core/flash_image.h"
#include "core/flash_writer.h"
#include "core/param_partition.h"
#include "core/product_params.h"
#include "core/testing/board_file_support.h"
#include "core/testing/kernel_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

using board_file_test::board_file_exists;
using board_file_test::child_ends_in_exit;
using board_file_test::read_board_bytes;
using board_file_test::write_board_bytes;
using kernel_test::ManualClock;
using kernel_test::run_for;
using kernel_test::run_ready;

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture gives the device this identity and ImageSpec uses it by default, so an image built
// without options is accepted.
constexpr uint32_t PROJECT = 303;
constexpr uint8_t HW_VERSION = 0x20; // hardware 2.0

Bytes word_bytes(uint32_t word) {
    return {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

void put_be32(Bytes& bytes, size_t offset, uint32_t value) {
    Bytes word = word_bytes(value);
    std::copy(word.begin(), word.end(), bytes.begin() + long(offset));
}

// An image as the maker builds it: header "QVDF"/"RTFS", the payload's CRC and length, the
// version 10.4.17 and one compatibility entry at the given position.
struct ImageSpec {
    size_t payload_size = 40000;
    uint32_t project = PROJECT;
    uint8_t hw_version = HW_VERSION;
    // Position in the compatibility table, 0 to 14.
    int entry = 0;
};

Bytes payload_of(size_t size) {
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = uint8_t(i * 7 + i / 251);
    return payload;
}

Bytes build_image(const ImageSpec& spec = {}) {
    Bytes payload = payload_of(spec.payload_size);
    Bytes image(IMAGE_HEADER_SIZE, 0);
    memcpy(image.data(), "QVDFRTFS", 8);
    // Covers the payload alone, so a test can change a header field afterwards without making the
    // CRC wrong.
    put_be32(image, IMAGE_CRC_OFFSET, crc32_raw_update(0, payload.data(), payload.size()));
    put_be32(image, IMAGE_LENGTH_OFFSET, uint32_t(payload.size()));
    image[32] = 10;
    image[33] = 4;
    image[34] = 0;
    image[35] = 17;
    size_t entry = IMAGE_COMPAT_OFFSET + size_t(spec.entry) * 4;
    // The project is stored low byte first, while put_be32 writes the fields above high byte
    // first.
    image[entry] = uint8_t(spec.project);
    image[entry + 1] = uint8_t(spec.project >> 8);
    image[entry + 2] = uint8_t(spec.project >> 16);
    image[entry + 3] = spec.hw_version;
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

// Feeds bytes in pieces; returns the result of every write.
std::vector<ssize_t> feed(int descriptor, const Bytes& bytes, size_t piece) {
    std::vector<ssize_t> results;
    for (size_t offset = 0; offset < bytes.size(); offset += piece) {
        // The last piece may be shorter.
        size_t length = std::min(piece, bytes.size() - offset);
        results.push_back(partition_write(descriptor, bytes.data() + offset, length, 0));
    }
    return results;
}

class Flash : public ::testing::Test {
protected:
    void SetUp() override {
        // Only ever under the test's board root: "/dev" itself is the host's.
        ASSERT_FALSE(board::root().empty());
        GTEST_FLAG_SET(death_test_style, "threadsafe"); // see shutdown_test.cpp
        for (const char* directory : {"/dev", "/flash", "/etc", "/var", "/tmp"})
            std::filesystem::create_directories(board::root() + directory);
        // Each partition file starts out as just its 4-byte boot status word; the writer stores
        // the image behind that word.
        write_board_bytes(board::RUNNING_IMAGE_PARTITION, word_bytes(BS_OK));
        write_board_bytes(board::IMAGE_PARTITION, word_bytes(BS_BACKUP));
        std::filesystem::remove(board::path(FIRMWARE_MARKER_FILE));
        product.hw_project = PROJECT;
        product.hw_major = 2;
        product.hw_minor = 0;
        flash_state_set(FLASH_IDLE);
        flash_progress_set(0);
        // A handle left over from an earlier test would make every partition_open here return -1.
        ASSERT_EQ(partition_holder(), PartitionUser::None);
    }
    void TearDown() override {
        image_stream_release(); // an image a test accepted but never wrote
        ASSERT_EQ(partition_holder(), PartitionUser::None);
    }
};

TEST(FlashImage, CrcAndHeaderChecks) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc32_raw_update(0, abc, 3), 0xCA6598D0u);
    // Summing "a" and then "bc" must equal summing "abc" in one call.
    EXPECT_EQ(crc32_raw_update(crc32_raw_update(0, abc, 1), abc + 1, 2), 0xCA6598D0u);
    EXPECT_EQ(crc32_raw_update(0, abc, 0), 0u);

    Bytes good = build_image({.payload_size = 10});
    // Leaves 1000 - 128 = 872 bytes for the payload: a length of 872 fits and 873 does not. The
    // length 0xFFFFFF80 plus 128 is exactly 2^32, which would be 0 in a 32-bit sum and seem to
    // fit.
    uint64_t room = 1000;
    struct {
        const char* name;
        void (*mutate)(Bytes&);
        ImageHeaderCheck expected;
    } cases[] = {
        {"good", [](Bytes&) {}, ImageHeaderCheck::Ok},
        {"magic", [](Bytes& b) { b[3] = 'G'; }, ImageHeaderCheck::BadMagic},
        {"type", [](Bytes& b) { b[7] = 'T'; }, ImageHeaderCheck::BadType},
        {"project", [](Bytes& b) { b[IMAGE_COMPAT_OFFSET] ^= 1; }, ImageHeaderCheck::Incompatible},
        {"project high byte", [](Bytes& b) { b[IMAGE_COMPAT_OFFSET + 2] = 1; },
         ImageHeaderCheck::Incompatible},
        {"hardware version", [](Bytes& b) { b[IMAGE_COMPAT_OFFSET + 3] = 0x21; },
         ImageHeaderCheck::Incompatible},
        {"fills the room", [](Bytes& b) { put_be32(b, IMAGE_LENGTH_OFFSET, 1000 - 128); },
         ImageHeaderCheck::Ok},
        {"one byte more", [](Bytes& b) { put_be32(b, IMAGE_LENGTH_OFFSET, 1000 - 127); },
         ImageHeaderCheck::TooLarge},
        {"wraps 32 bits", [](Bytes& b) { put_be32(b, IMAGE_LENGTH_OFFSET, 0xFFFFFF80u); },
         ImageHeaderCheck::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy, so that each case differs from the good header in its own field only.
        Bytes header = good;
        c.mutate(header);
        EXPECT_EQ(image_header_check(header.data(), PROJECT, HW_VERSION, room), c.expected);
    }

    // Any of the 15 entries may name the device.
    Bytes last = build_image({.payload_size = 0, .entry = 14});
    // Entry 14 sits at 68 + 14 * 4 = 124, the last four bytes of the header, so a loop that stops
    // one entry early would miss it.
    EXPECT_EQ(image_compat_test(last.data(), PROJECT, HW_VERSION), 1);
    EXPECT_EQ(image_compat_test(last.data(), 304, HW_VERSION), 0);
    ImageVersion version = image_version(last.data());
    EXPECT_EQ(version.first, 10);
    EXPECT_EQ(version.second, 4);
    EXPECT_EQ(version.third, 17);

    uint8_t record[IMAGE_HEADER_SIZE];
    // Filled with a nonzero pattern first, so that bytes left uncleared would show up in the count
    // of zeros.
    memset(record, 0xAA, sizeof record);
    image_header_clear(record, 0x01020304, 0);
    EXPECT_EQ(Bytes(record, record + 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(std::count(record, record + IMAGE_HEADER_SIZE, 0), long(IMAGE_HEADER_SIZE) - 4);
}

TEST_F(Flash, HeaderCollectedAcrossWritesIsCheckedWhenComplete) {
    // One above the device's project 303; the rest of the header is valid, so the refusal can come
    // only from the compatibility check.
    Bytes image = build_image({.project = 304});
    int descriptor = partition_open(PARTITION_IMAGE_MODE);
    ASSERT_EQ(descriptor, IMAGE_STREAM_DESCRIPTOR);
    EXPECT_EQ(partition_open(PARTITION_IMAGE_MODE), -1); // one stream at a time
    uint8_t header[IMAGE_HEADER_SIZE];
    EXPECT_EQ(image_stream_ctl(descriptor, 2, header), -1); // nothing collected yet

    // 140 bytes in 14 writes: twelve of them stage 120 bytes, the 13th brings the 8 that are
    // missing and 2 of the payload.
    std::vector<ssize_t> results = feed(descriptor, Bytes(image.begin(), image.begin() + 140), 10);
    ASSERT_EQ(results.size(), 14u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(results[size_t(i)], 10) << i;
    EXPECT_EQ(results[12], -1); // the 13th write completes the header: not this device's
    EXPECT_EQ(results[13], -1); // and every later write is refused
    EXPECT_EQ(image_stream_status(), IMAGE_STATUS_REFUSED);
    // The marker is created only after the header has passed its checks.
    EXPECT_FALSE(board_file_exists(FIRMWARE_MARKER_FILE));
    // The close reports the refusal, but it is still needed: it is what releases the partition
    // handle.
    EXPECT_EQ(partition_close(descriptor), -1);

    // The handle is free again for the parameters.
    ParamPartition parameters;
    EXPECT_EQ(parameters.open(), 0);
    EXPECT_EQ(partition_open(PARTITION_IMAGE_MODE), -1); // busy while a setting is stored
    parameters.close();
    EXPECT_EQ(partition_open(0x82), -1); // the parameter mode is ParamPartition's
}

TEST_F(Flash, RefusedImagesFlashNothingAndFreeTheHandle) {
    Bytes good = build_image();
    struct {
        const char* name;
        Bytes bytes;
        // True when a write already fails because the header is refused; false when all writes
        // succeed and only partition_close finds the fault.
        bool refused_at_header;
    } cases[] = {
        {"wrong CRC",
         [&] {
             Bytes b = good;
             b[IMAGE_CRC_OFFSET + 3] ^= 0x40;
             return b;
         }(),
         false},
        {"payload changed",
         [&] {
             Bytes b = good;
             // Byte 5000 lies in the payload, so the stored CRC no longer matches.
             b[5000] ^= 1;
             return b;
         }(),
         false},
        {"truncated", Bytes(good.begin(), good.end() - 1), false},
        {"header only", Bytes(good.begin(), good.begin() + 100), false},
        {"wrong product", build_image({.project = 297}), true},
        {"wrong magic",
         [&] {
             Bytes b = good;
             b[0] = 'X';
             return b;
         }(),
         true},
        {"wrong type",
         [&] {
             Bytes b = good;
             std::copy_n("JFFS", 4, b.begin() + 4);
             return b;
         }(),
         true},
        {"oversized length",
         [&] {
             Bytes b = good;
             // With the header this makes the partition size minus 3, one byte more than the room
             // behind the 4-byte boot status word.
             put_be32(b, IMAGE_LENGTH_OFFSET, board::image_partition_size() - 131);
             return b;
         }(),
         true},
        {"length wraps",
         [&] {
             Bytes b = good;
             // In 32 bits, 0xFFFFFFFF + 128 would wrap to 127 and pass as a tiny image.
             put_be32(b, IMAGE_LENGTH_OFFSET, 0xFFFFFFFFu);
             return b;
         }(),
         true},
    };
    // Taken once before all cases: none of them may change a byte of the partition.
    Bytes flash_before = read_board_bytes(board::IMAGE_PARTITION);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int descriptor = partition_open(PARTITION_IMAGE_MODE);
        ASSERT_EQ(descriptor, 0);
        std::vector<ssize_t> results = feed(descriptor, c.bytes, 4096);
        bool any_refused = std::count(results.begin(), results.end(), -1) > 0;
        EXPECT_EQ(any_refused, c.refused_at_header);
        EXPECT_EQ(partition_close(descriptor), -1);
        EXPECT_EQ(image_stream_status(), IMAGE_STATUS_REFUSED);
        EXPECT_EQ(partition_holder(), PartitionUser::None);
        // The state stays idle and no writer task exists, because a refused image never gets as
        // far as creating one.
        EXPECT_EQ(flash_state(), FLASH_IDLE);
        EXPECT_EQ(task_find("Zezez Uzadaz"), -1);
        EXPECT_TRUE(read_board_bytes(board::IMAGE_PARTITION) == flash_before);
    }

    // A good image still goes through, also with bytes after its end.
    ManualClock clock;
    int descriptor = partition_open(PARTITION_IMAGE_MODE);
    Bytes padded = good;
    // The 300 extra bytes lie beyond the announced length; the stream must drop them, which the
    // size check further down confirms.
    padded.insert(padded.end(), 300, 0x55);
    feed(descriptor, padded, 999);
    uint8_t header[IMAGE_HEADER_SIZE];
    ASSERT_EQ(image_stream_ctl(descriptor, 2, header), 0);
    EXPECT_TRUE(std::equal(header, header + IMAGE_HEADER_SIZE, good.begin()));
    EXPECT_EQ(image_stream_ctl(descriptor, 1, nullptr), 0);
    EXPECT_EQ(image_stream_ctl(descriptor, 3, header), -1);
    EXPECT_TRUE(board_file_exists(FIRMWARE_MARKER_FILE));
    EXPECT_EQ(partition_close(descriptor), 0);
    EXPECT_EQ(image_stream_status(), IMAGE_STATUS_GOOD);
    // The scheduler has not run since the close, so the writer exists but has not started.
    // TearDown releases the image.
    EXPECT_EQ(flash_state(), FLASH_WRITING);
    EXPECT_GE(task_find("Zezez Uzadaz"), 0);
    size_t size = 0;
    ASSERT_NE(image_stream_image(&size), nullptr);
    EXPECT_EQ(size, good.size());
    EXPECT_EQ(partition_holder(), PartitionUser::ImageStream); // the writer's until it ends
}

// Records the progress every time it gets the processor while the writer works.
std::vector<int> progress_seen;
void progress_observer(intptr_t, intptr_t) {
    for (;;) {
        progress_seen.push_back(flash_progress());
        // Checked after recording, so the final progress value is still seen before the task ends.
        if (flash_state() != FLASH_WRITING) break;
        task_yield();
    }
    task_exit();
}

TEST_F(Flash, WriterStoresTheImageBehindBsUpdate) {
    ManualClock clock;
    Bytes image = build_image();
    progress_seen.clear();
    int descriptor = partition_open(PARTITION_IMAGE_MODE);
    feed(descriptor, image, 1460);
    ASSERT_EQ(partition_close(descriptor), 0);
    ParamPartition parameters;
    // The writer holds the partition handle from the close on, even before it has run for the
    // first time.
    EXPECT_EQ(parameters.open(), -1); // no setting is stored while the image is written
    task_create(progress_observer, 256, 0, 0, "observer");
    run_ready();

    EXPECT_EQ(flash_state(), FLASH_WRITTEN);
    EXPECT_EQ(flash_progress(), 101);
    // What the partition must hold in the end: the status word, then header and payload without a
    // gap.
    Bytes expected = word_bytes(BS_UPDATE);
    expected.insert(expected.end(), image.begin(), image.end());
    EXPECT_TRUE(read_board_bytes(board::IMAGE_PARTITION) == expected);
    EXPECT_FALSE(board_file_exists(FIRMWARE_MARKER_FILE));
    EXPECT_EQ(partition_holder(), PartitionUser::None);
    EXPECT_EQ(image_update_state(), 0);

    // Pieces of 16 KB: the observer runs between them and sees the progress rise.
    size_t size = image.size();
    std::vector<int> expected_progress;
    // 40000 bytes of payload and 128 of header make 40128. After 16384 bytes the sum is 100 - 59 =
    // 41, after 32768 it is 100 - 18 = 82; the remaining 7360 bytes bring 100, and 101 marks the
    // end.
    for (size_t written = 16384; written < size; written += 16384)
        expected_progress.push_back(int(100 - 100 * (size - written) / size));
    expected_progress.push_back(100);
    expected_progress.push_back(101);
    EXPECT_EQ(progress_seen, expected_progress);
    // The writer now waits 200 ticks before it stops the daemon (FlashDeathTest).
    EXPECT_GE(task_find("Zezez Uzadaz"), 0);
}

TEST_F(Flash, FailedFlashKeepsTheDaemonRunning) {
    ManualClock clock;
    // The partition cannot be opened: a directory stands in its place.
    std::string partition = board::path(board::IMAGE_PARTITION);
    // Makes sure that the path lies below the test root before it is removed; otherwise the host's
    // own device node could be hit.
    ASSERT_EQ(partition.rfind(board::root() + "/dev/", 0), 0u);
    std::filesystem::remove(partition);
    std::filesystem::create_directory(partition);
    int descriptor = partition_open(PARTITION_IMAGE_MODE);
    feed(descriptor, build_image({.payload_size = 100}), 1000);
    // Stands for an upload service that has marked an update as running; the stream functions do
    // not set this word themselves.
    image_update_state_set(3);
    // The image itself is good, so the close succeeds and the failure appears only when the writer
    // opens the partition.
    ASSERT_EQ(partition_close(descriptor), 0);
    // Longer than the 200 ticks the writer waits after a success, so a shutdown started by mistake
    // would show up in the checks below.
    run_for(clock, 500);
    // Takes the directory away again, so that the next SetUp can write a partition file at this
    // path.
    std::filesystem::remove(partition);

    EXPECT_EQ(flash_state(), FLASH_FAILED);
    EXPECT_FALSE(board_file_exists(FIRMWARE_MARKER_FILE));
    EXPECT_EQ(partition_holder(), PartitionUser::None);
    EXPECT_EQ(image_update_state(), 0); // a later upload is not kept out
    EXPECT_EQ(task_find("Zezez Uzadaz"), -1);
    EXPECT_EQ(task_find("shutdown"), -1);
}

// Images made by the build tool of the tests (tests/e2e/firmware_image.py), whose CRC comes
// from zlib: an independent check of the header layout and of the CRC.
TEST_F(Flash, ImagesOfTheBuildToolAreCheckedLikeTheMakersImages) {
    std::string tool =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/e2e/firmware_image.py";
    // The tool is optional: without it or the interpreter the test is skipped and does not fail.
    if (!std::filesystem::exists("/usr/bin/python3") || !std::filesystem::exists(tool))
        GTEST_SKIP() << "no /usr/bin/python3 or no " << tool;
    std::string product_file = board::root() + "/tmp/tool-product";
    // Describes the same device as the fixture, hardware 2.0 of project 303, in the form the tool
    // reads.
    std::ofstream(product_file) << "product_name=PS\nhw_project=303\nhw_major=2\nhw_minor=0\n";
    std::string image_file = board::root() + "/tmp/tool-image.bin";
    struct {
        const char* options;
        bool accepted;
    } cases[] = {
        {"--payload-size 50000", true},
        {"--payload-size 1", true},
        {"--payload-size 50000 --version 1.2.300", true},
        {"--payload-size 50000 --crc-xor 0x80000000", false},
        {"--payload-size 50000 --length 49999", false}, // CRC over fewer bytes than sent
        {"--payload-size 50000 --length 50001", false}, // one byte short
        {"--payload-size 50000 --length 0xFFFFFFFF", false},
        {"--payload-size 50000 --type JFFS", false},
        {"--payload-size 50000 --magic QVDG", false},
        {"--payload-size 50000 --project 303 --hw-version 0x21", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Cases that name a project themselves do without the product file; the others take their
        // compatibility entry from it.
        bool own_device = strstr(c.options, "--project") == nullptr;
        std::string command = "/usr/bin/python3 " + tool + " " + c.options +
                              (own_device ? " --product " + product_file : std::string()) + " -o " +
                              image_file;
        // A tool that fails must stop the test here, or the image file of the previous case would
        // be fed again.
        ASSERT_EQ(system(command.c_str()), 0) << command;
        Bytes image = read_board_bytes("/tmp/tool-image.bin");
        ASSERT_GE(image.size(), IMAGE_HEADER_SIZE);
        int descriptor = partition_open(PARTITION_IMAGE_MODE);
        feed(descriptor, image, 3000);
        EXPECT_EQ(partition_close(descriptor) == 0, c.accepted);
        size_t size = 0;
        if (c.accepted) {
            EXPECT_NE(image_stream_image(&size), nullptr);
            EXPECT_EQ(size, image.size());
        }
        // The writer never runs in this test, so the image and the handle have to be released in
        // its place. For a refused image this does nothing, since the close has freed both.
        image_stream_release();
        task_table_reset(); // the writer that an accepted image started
    }
}

using FlashDeathTest = Flash;

TEST_F(FlashDeathTest, GoodImageIsFlashedAndTheDaemonStops) {
    // 70128 bytes with the header, more than four pieces of 16 KB, fed below in writes of 10 bytes
    // so that the header spans several of them.
    Bytes image = build_image({.payload_size = 70000});
    // Present as if the daemon were running, so that its absence afterwards shows that the stop
    // removed it.
    write_board_bytes("/tmp/alive", {'1'});
    std::filesystem::remove(board::path("/var/warmstart"));
    EXPECT_EXIT(
        {
            child_ends_in_exit();
            ManualClock clock;
            int descriptor = partition_open(PARTITION_IMAGE_MODE);
            feed(descriptor, image, 10);
            partition_close(descriptor);
            run_for(clock, 1000);
            fprintf(stderr, "still running\n");
            _exit(99);
        },
        ::testing::ExitedWithCode(2), "check_sys ok Prj:303 HwV:0x20 Version:10.4.17");
    // The daemon's exit happens in a child process; this process reads the result from the files
    // they share.
    Bytes flash = read_board_bytes(board::IMAGE_PARTITION);
    ASSERT_EQ(flash.size(), image.size() + 4);
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 4), word_bytes(BS_UPDATE));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 4));
    EXPECT_FALSE(board_file_exists("/tmp/alive")); // a stop is not a crash
    EXPECT_FALSE(board_file_exists("/var/warmstart"));
}

TEST_F(Flash, BootStatusIsConfirmedOnce) {
    // Both words start out different from what a confirmed boot leaves, so that both transitions
    // can be observed.
    write_board_bytes(board::RUNNING_IMAGE_PARTITION, word_bytes(BS_FAIL));
    write_board_bytes(board::IMAGE_PARTITION, word_bytes(BS_OK));
    testing::internal::CaptureStdout();
    EXPECT_EQ(boot_status_confirm(), 0);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("SYSTEM_BOOT_OK"), std::string::npos);
    EXPECT_NE(output.find("/dev/mtdblock0 BS_FAIL->BS_OK"), std::string::npos);
    EXPECT_NE(output.find("/dev/mtdblock1 BS_OK->BS_BACKUP"), std::string::npos);
    // Read back from the partitions, because the printed text alone would not prove that the words
    // were stored.
    uint32_t word;
    ASSERT_EQ(boot_status_read(board::RUNNING_IMAGE_PARTITION, &word), 0);
    EXPECT_EQ(word, BS_OK);
    ASSERT_EQ(boot_status_read(board::IMAGE_PARTITION, &word), 0);
    EXPECT_EQ(word, BS_BACKUP);

    // Only the first call of a run acts.
    ASSERT_EQ(boot_status_write(board::RUNNING_IMAGE_PARTITION, BS_FAIL), 0);
    EXPECT_EQ(boot_status_confirm(), 0);
    ASSERT_EQ(boot_status_read(board::RUNNING_IMAGE_PARTITION, &word), 0);
    EXPECT_EQ(word, BS_FAIL);
}

} // namespace
