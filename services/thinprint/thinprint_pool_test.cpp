/*
 * Checks the holder count of a divided buffer and the admission of one job at a time. The fixture
 * routes released pool blocks back to the pool and sets it up with 1000-byte buffers. The tests
 * run their jobs as tasks and move them on with run_ready or a manual clock, so they can look at
 * the pool while a job is still blocked.
 */
#include "services/thinprint/thinprint_pool.h"

#include "core/testing/kernel_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The function arrives by address, so the std::function must outlive the task; both tests keep
// theirs as locals.
void run_function(intptr_t function, intptr_t) {
    (*reinterpret_cast<std::function<void()>*>(function))();
    task_exit();
}

class ThinPrintPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataBlockOwners owners;
        owners.thinprint_pool_return = [](DataBlock* block) { thinprint_pool_return(block); };
        data_block_set_owners(owners);
        thinprint_pool_init(1000);
    }
    void TearDown() override { data_block_set_owners({}); }

    int start(std::function<void()>* body) {
        return task_create(run_function, 1024, reinterpret_cast<intptr_t>(body), 0, "pool");
    }

    kernel_test::ManualClock clock;
};

TEST_F(ThinPrintPoolTest, ABufferWrittenInPiecesIsBackWithItsLastPiece) {
    DataBlock pieces[3];
    bool released = false;
    std::function<void()> job = [&] {
        ThinPrintPool* pool = thinprint_pool_acquire(0);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(thinprint_pool_free_count(), THINPRINT_POOL_BUFFERS);
        DataBlock buffer;
        ASSERT_EQ(thinprint_pool_take(pool, &buffer, nullptr, nullptr), 1);
        EXPECT_EQ(buffer.size, 1000);
        EXPECT_EQ(buffer.flags, DB_THINPRINT);
        pieces[0] = thinprint_pool_piece(buffer, buffer.data, 400);
        pieces[1] = thinprint_pool_piece(buffer, buffer.data + 400, 400);
        // The original record serves as the last piece: three holders cover 400 + 400 + 200 bytes,
        // and no further release is owed.
        pieces[2] = buffer;
        pieces[2].data += 800;
        pieces[2].length = 200;
        thinprint_pool_release(pool); // waits until every buffer is back
        released = true;
    };
    start(&job);
    kernel_test::run_ready();
    EXPECT_EQ(thinprint_pool_free_count(), THINPRINT_POOL_BUFFERS - 1);

    // The printer is done with the pieces in any order; the buffer comes back with the last.
    data_block_release(&pieces[2]);
    data_block_release(&pieces[0]);
    // Spans several of the release's 100-tick steps; with one holder left, it must keep waiting.
    kernel_test::run_for(clock, 300);
    EXPECT_FALSE(released);
    EXPECT_EQ(thinprint_pool_free_count(), THINPRINT_POOL_BUFFERS - 1);
    EXPECT_EQ(pieces[0].flags, 0u) << "a piece gives its share back once";
    // The flag is already clear, so this leaves the share of pieces[1] alone.
    data_block_release(&pieces[0]);
    EXPECT_EQ(thinprint_pool_free_count(), THINPRINT_POOL_BUFFERS - 1);

    data_block_release(&pieces[1]);
    kernel_test::run_ready();
    EXPECT_TRUE(released);

    DataBlock heap;
    ASSERT_EQ(data_block_alloc(&heap, 10), 1);
    EXPECT_EQ(thinprint_pool_return(&heap), 0);
    data_block_release(&heap);
}

TEST_F(ThinPrintPoolTest, OneJobAtATime) {
    int second_waits = 0;
    ThinPrintPool* second_pool = nullptr;
    ThinPrintPool* first_pool = nullptr;
    std::function<void()> first = [&] {
        first_pool = thinprint_pool_acquire(0);
        task_wait(EV_STOP, 0);
        thinprint_pool_release(first_pool);
    };
    std::function<void()> second = [&] {
        while (!(second_pool = thinprint_pool_acquire(3000)))
            ++second_waits;
        thinprint_pool_release(second_pool);
    };
    int first_task = start(&first);
    kernel_test::run_ready();
    start(&second);
    // The second job's waits time out at 3000 and 6000 ticks and the third is still running at
    // 6500, hence a count of 2 and no pool yet.
    kernel_test::run_for(clock, 6500);
    EXPECT_EQ(second_waits, 2) << "a waiting job hears of it every 3000 ticks";
    EXPECT_EQ(second_pool, nullptr);
    task_post(first_task, EV_STOP);
    kernel_test::run_ready();
    // Both jobs get the address of the one static pool; its buffers are allocated anew for each.
    EXPECT_EQ(second_pool, first_pool);
}

} // namespace
