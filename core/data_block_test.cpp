/*
 * Checks which owner callbacks data_block_release calls for given flag bits, what it leaves in the
 * flags, and how a PoolRing keeps its order and total. The fixture installs two callbacks that
 * append a word to a shared string, so a test reads from it which owners got the block and in what
 * order; the string is cleared before a test starts.
 */
#include "core/data_block.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

std::string returned;

void to_frame_ring(DataBlock*) { returned += "frame "; }
void to_pool(DataBlock*) { returned += "pool "; }

class DataBlockRelease : public testing::Test {
protected:
    void SetUp() override {
        returned.clear();
        data_block_set_owners({to_frame_ring, to_pool});
    }
    void TearDown() override { data_block_set_owners({}); }
};

TEST_F(DataBlockRelease, PoolAndFrameRingBothGetTheirShare) {
    DataBlock block;
    block.flags = DB_THINPRINT | DB_FRAME_RING;
    data_block_release(&block);
    EXPECT_EQ(returned, "pool frame ");
    EXPECT_EQ(block.flags, 0u);
}

TEST_F(DataBlockRelease, AlignedBufferIsFreedThroughItsBoundaryNotBase) {
    DataBlock block;
    // data lies 100 bytes behind a 2048-byte boundary, so the address to free has to be found by
    // rounding data down to that boundary.
    block.data = static_cast<uint8_t*>(aligned_alloc(2048, 4096)) + 100;
    block.base = reinterpret_cast<uint8_t*>(&block); // must not be freed
    block.flags = DB_ALIGNED_2K | DB_HEAP;
    data_block_release(&block);
    EXPECT_EQ(block.flags, DB_HEAP);
    EXPECT_EQ(returned, "");
}

TEST_F(DataBlockRelease, HeapBlockFromAlloc) {
    DataBlock block;
    ASSERT_EQ(data_block_alloc(&block, 100), 1);
    EXPECT_EQ(block.data, block.base);
    EXPECT_EQ(block.size, 100);
    EXPECT_EQ(block.flags, DB_HEAP);
    data_block_release(&block);
    EXPECT_EQ(block.flags, 0u);
}

TEST(BlockRing, WrapsAndKeepsTheTotal) {
    PoolRing ring;
    DataBlock block;
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 8; ++i) {
            block.length = i;
            ring.push(block);
        }
        EXPECT_TRUE(ring.full());
        // 1 + 2 + ... + 8 = 36.
        EXPECT_EQ(ring.total, 36);
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ(block_ring_pop(&ring)->length, i);
        EXPECT_EQ(ring.total, 0);
    }
}

} // namespace
