/*
 * Checks the record format on byte images in memory, and the file handling of ParamPartition on a
 * real file. The PartitionTest cases open, change and close the partition, then compare its raw
 * bytes and mode with what the format demands. The handle's holder is one static value for the
 * whole process, so a case that kept it would make the next open() fail. A ParamPartition gives it
 * back in its destructor, even when an ASSERT ends a case early.
 */
#include "core/param_partition.h"

#include "core/params_test_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using params_test::Bytes;
using params_test::exists;
using params_test::file_mode;
using params_test::partition_image;
using params_test::records_of;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(PartitionRecords, WholeRecordsEndAtFreeSpaceOrACutOffRecord) {
    using namespace std::string_literals;
    struct {
        std::string image;
        // Where the walk must stop. In the first case "a", "one" and their two NULs take 6 bytes,
        // "bb", "two" and theirs 7, which gives 13.
        size_t end;
    } cases[] = {
        {"a\0one\0bb\0two\0\xff\xff"s, 13},
        {"a\0one\0\0bb\0two\0"s, 6},        // a record starting with 0x00 ends the records
        {"a\0\0b\0\0\xff"s, 6},             // empty values
        {"a\0one\0bb\0tw\xff\xff\xff"s, 6}, // power lost inside the value
        {"a\0one\0bb"s, 6},                 // power lost inside the name
        {"a\0one\0bb\0"s, 6},               // the value never started
        {"a\0one"s, 0},
        {""s, 0},
        {"\xff\xff"s, 0},
    };
    for (const auto& c : cases) {
        Bytes image = bytes_of(c.image);
        // For the empty image the offset check fails first (0 >= 0), so the data pointer is not
        // read.
        EXPECT_EQ(partition_records_end(image.data(), image.size()), c.end);
    }
    // Two literals, because in one the escape would swallow digits: "\04000" starts with the octal
    // escape \040, a space. The size is 7 + 1 + 4 + 1 = 13.
    Bytes image = bytes_of("tp_port\0"s + "4000\0"s);
    PartitionRecord record;
    ASSERT_TRUE(partition_record_at(image.data(), image.size(), 0, &record));
    EXPECT_STREQ(record.name, "tp_port");
    EXPECT_STREQ(record.value, "4000");
    EXPECT_EQ(record.size, 13u);
}

TEST(PartitionRecords, CompactionKeepsTheNewestRecordOfEachName) {
    Bytes image = partition_image({{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "4"}, {"b", "5"}});
    Bytes out(PARTITION_SIZE);
    size_t end = partition_compact_image(image.data(), PARTITION_SIZE, out.data());
    using Records = std::vector<std::pair<std::string, std::string>>;
    // The walk runs from the newest record back: b=5, c=4 and a=3 are copied, then b=2 and a=1 are
    // skipped because their names are already in out. Three records of 4 bytes end at 12.
    EXPECT_EQ(records_of(out), (Records{{"b", "5"}, {"c", "4"}, {"a", "3"}}));
    EXPECT_EQ(end, 12u);
    for (size_t i = end; i < PARTITION_SIZE; ++i)
        ASSERT_EQ(out[i], 0xFF) << i;
}

class PartitionTest : public params_test::ParamsTest {};

TEST_F(PartitionTest, OpenCreatesAnErasedOwnerOnlyFile) {
    ParamPartition partition;
    ASSERT_EQ(partition.open(), 0);
    partition.close();
    Bytes bytes = partition_bytes();
    EXPECT_EQ(bytes, Bytes(PARTITION_SIZE, 0xFF));
    EXPECT_EQ(file_mode(partition_path_text()), 0600u);
}

TEST_F(PartitionTest, AnOpenReadableByOthersIsTightened) {
    write_partition(partition_image({{"passwd", "secret"}}));
    chmod(partition_path_text().c_str(), 0644);
    ParamPartition partition;
    ASSERT_EQ(partition.open(), 0);
    EXPECT_EQ(file_mode(partition_path_text()), 0600u);
}

TEST_F(PartitionTest, TheHandleKeepsEveryOtherUserOut) {
    ParamPartition first;
    ASSERT_EQ(first.open(), 0);
    EXPECT_EQ(partition_holder(), PartitionUser::Parameters);
    ParamPartition second;
    EXPECT_EQ(second.open(), -1);
    // Refused by the object's own open flag, whereas second was refused by the handle.
    EXPECT_EQ(first.open(), -1);
    EXPECT_FALSE(partition_acquire(PartitionUser::ImageStream));
    partition_release(PartitionUser::ImageStream); // not the holder: no effect
    EXPECT_EQ(partition_holder(), PartitionUser::Parameters);
    first.close();

    ASSERT_TRUE(partition_acquire(PartitionUser::ImageStream));
    EXPECT_EQ(second.open(), -1);
    partition_release(PartitionUser::ImageStream);
    EXPECT_EQ(second.open(), 0);
}

TEST_F(PartitionTest, AppendCompactAndEraseKeepTheFormatAndTheMode) {
    ParamPartition partition;
    ASSERT_EQ(partition.open(), 0);
    const char record[] = "sys_name\0lab\0";
    // The array has a further NUL behind the written one. Storing it would put a 0x00 where the
    // next record starts and so end the records there.
    ASSERT_EQ(partition.append(reinterpret_cast<const uint8_t*>(record), sizeof record - 1), 0);
    ASSERT_EQ(partition.append(reinterpret_cast<const uint8_t*>("sys_name\0hall\0"), 14), 0);
    partition.close();
    using Records = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(records_of(partition_bytes()), (Records{{"sys_name", "lab"}, {"sys_name", "hall"}}));

    ASSERT_EQ(partition.open(), 0);
    ASSERT_EQ(partition.compact(), 0);
    partition.close();
    Bytes bytes = partition_bytes();
    EXPECT_EQ(bytes.size(), PARTITION_SIZE);
    EXPECT_EQ(records_of(bytes), (Records{{"sys_name", "hall"}}));
    EXPECT_EQ(file_mode(partition_path_text()), 0600u);
    EXPECT_FALSE(exists(partition_path_text() + ".new"));

    ASSERT_EQ(partition.open(), 0);
    ASSERT_EQ(partition.erase(), 0);
    EXPECT_EQ(partition.end(), 0u);
    partition.close();
    EXPECT_EQ(partition_bytes(), Bytes(PARTITION_SIZE, 0xFF));
    EXPECT_EQ(file_mode(partition_path_text()), 0600u);
}

TEST_F(PartitionTest, AppendNeverTakesTheLastFreeByte) {
    ParamPartition partition;
    ASSERT_EQ(partition.open(), 0);
    Bytes record(PARTITION_SIZE, 'x');
    record[10] = 0;
    record[PARTITION_SIZE - 1] = 0;
    EXPECT_EQ(partition.append(record.data(), PARTITION_SIZE), -1);
    // The record is now 8191 bytes long, so its last byte, index 8190, must be the NUL that ends
    // the value.
    record[PARTITION_SIZE - 2] = 0;
    EXPECT_EQ(partition.append(record.data(), PARTITION_SIZE - 1), 0);
    EXPECT_EQ(partition.end(), PARTITION_SIZE - 1);
    partition.close();
    EXPECT_EQ(partition_bytes()[PARTITION_SIZE - 1], 0xFF);
}

TEST_F(PartitionTest, AFileCutShortOrTornIsRewrittenWholeOnTheNextAppend) {
    using namespace std::string_literals;
    // The value "41" has no NUL, so the whole records end at 13 and append() has to rewrite the
    // file. The literal is split because "\041" would be one octal escape.
    std::string torn = "sys_name\0lab\0tp_port\0"s + "41";
    params_test::write_file(partition_path_text(), torn);
    ParamPartition partition;
    ASSERT_EQ(partition.open(), 0);
    EXPECT_EQ(partition.end(), 13u);
    ASSERT_EQ(partition.append(reinterpret_cast<const uint8_t*>("bonjour\0off\0"), 12), 0);
    partition.close();
    Bytes bytes = partition_bytes();
    EXPECT_EQ(bytes, partition_image({{"sys_name", "lab"}, {"bonjour", "off"}}));
}

} // namespace
