/*
 * Runs print services as tasks on a test clock and checks who gets the printer, which bytes reach
 * the port and where the records end up. The tests of a busy printer start a holder task that
 * writes A1 and then waits for EV_STOP; a second job tries to claim meanwhile, and posting EV_STOP
 * lets the holder write A2 and finish. The order of the letters in port().received therefore shows
 * whether a job waited for its turn.
 */
#include "printer/job/job_road.h"

#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;

namespace {

// The client of a waiting job: lives for a number of waits of 10 ticks.
struct Client {
    int waits_left = 1000;
    int waits = 0;
};

// The count is tested before it is lowered, so waits_left = 2 gives two waits that return true and
// a third that returns false.
bool wait_for_client(void* context) {
    auto* client = static_cast<Client*>(context);
    task_wait(0, 10);
    ++client->waits;
    return client->waits_left-- > 0;
}

class JobRoadTest : public PrinterTest {
protected:
    // A job that holds the printer until it gets EV_STOP.
    int start_holder() {
        // The body is a member because the task goes on using it after start_holder has returned.
        holder_body = [this] {
            ServiceJob job({0, JOB_KIND_TCP, "holder", nullptr, "pc1"});
            ASSERT_EQ(job.claim(0, {}), ClaimResult::Claimed);
            holder = job.record();
            job.write_bytes("A1", 2);
            // Parks the task with the printer claimed until the test posts the event.
            task_wait(EV_STOP, 0);
            job.write_bytes("A2", 2);
            job.end();
        };
        int task = spawn(&holder_body);
        // Lets the holder run up to its wait, so the printer is already taken when the test goes
        // on.
        kernel_test::run_ready();
        return task;
    }

    std::function<void()> holder_body;
    PrintJob* holder = nullptr;
};

TEST_F(JobRoadTest, ABusyPrinterMakesTheSecondJobWait) {
    int holder_task = start_holder();
    Client client;
    ClaimResult result = ClaimResult::NoRecord;
    PrintJob* second = nullptr;
    std::function<void()> waiting = [&] {
        ServiceJob job({0, JOB_KIND_LPR, "second", "bob", "pc2"});
        second = job.record();
        result = job.claim(0, {ClaimRetry::WhileClientLives, wait_for_client, &client});
        job.write_bytes("B", 1);
        job.end();
    };
    spawn(&waiting);
    kernel_test::run_for(clock, 100);
    // 100 ticks at 10 a wait make about ten tries; nine leaves room for the one at the edge.
    EXPECT_GE(client.waits, 9);
    EXPECT_EQ(second->state, JOB_FREE) << "not even pending while the printer is busy";
    EXPECT_EQ(port().received, "A1");

    task_post(holder_task, EV_STOP);
    kernel_test::run_for(clock, 20);
    EXPECT_EQ(result, ClaimResult::Claimed);
    // B comes after A2, so the second job got nothing through before the holder had ended.
    EXPECT_EQ(port().received, "A1A2B");
    EXPECT_EQ(holder->state, JOB_COMPLETED);
    EXPECT_EQ(second->state, JOB_COMPLETED);
    EXPECT_EQ(second->id, holder->id + 1);
    EXPECT_STREQ(job_sender(second), "bob@pc2");
    EXPECT_EQ(second->kind, JOB_KIND_LPR);
}

TEST_F(JobRoadTest, AClientThatLeavesGivesTheRecordBack) {
    int holder_task = start_holder();
    Client client;
    client.waits_left = 2;
    ClaimResult result = ClaimResult::Claimed;
    PrintJob* record = nullptr;
    std::function<void()> waiting = [&] {
        ServiceJob job({0, JOB_KIND_TCP, nullptr, nullptr, "pc2"});
        record = job.record();
        result = job.claim(0, {ClaimRetry::WhileClientLives, wait_for_client, &client});
    };
    spawn(&waiting);
    kernel_test::run_for(clock, 100);
    EXPECT_EQ(result, ClaimResult::ClientGone);
    // The counter goes 2, 1, 0: two waits succeed and the third reports the client gone.
    EXPECT_EQ(client.waits, 3);
    EXPECT_EQ(record->state, JOB_FREE);
    // The list has no direct way to its tail here, so the test walks from the newest record to the
    // one without an older neighbour.
    PrintJob* oldest = job_newest();
    while (job_older(oldest))
        oldest = job_older(oldest);
    EXPECT_EQ(oldest, record) << "back at the tail";
    task_post(holder_task, EV_STOP);
    kernel_test::run_ready();
}

TEST_F(JobRoadTest, TryOnceAndFreshRecords) {
    int holder_task = start_holder();
    ClaimResult once = ClaimResult::Claimed;
    run_task([&] {
        ServiceJob job({0, JOB_KIND_FTP, "stor", nullptr, nullptr});
        // No wait function is given: a policy of one try returns before it would need one.
        once = job.claim(0, {ClaimRetry::Once});
    });
    EXPECT_EQ(once, ClaimResult::Busy);

    Client client;
    ClaimResult fresh = ClaimResult::NoRecord;
    std::function<void()> thinprint = [&] {
        ServiceJob job({0, JOB_KIND_THINPRINT, "tp", nullptr, nullptr});
        // The record named at construction is given back after a failed try, so the ticket must
        // describe the new one again. The name and kind checked below prove that it did.
        fresh = job.claim(0, {ClaimRetry::FreshRecordEachTry, wait_for_client, &client});
        job.write_bytes("T", 1);
        job.end();
    };
    spawn(&thinprint);
    kernel_test::run_for(clock, 50);
    task_post(holder_task, EV_STOP);
    kernel_test::run_for(clock, 20);
    EXPECT_EQ(fresh, ClaimResult::Claimed);
    EXPECT_EQ(port().received, "A1A2T");
    EXPECT_STREQ(job_newest()->name, "tp");
    EXPECT_EQ(job_newest()->kind, JOB_KIND_THINPRINT);
}

TEST_F(JobRoadTest, AJobCancelledWhileWaitingEnds) {
    int holder_task = start_holder();
    Client client;
    ClaimResult result = ClaimResult::Claimed;
    PrintJob* record = nullptr;
    // Shows that the service got past claim and end, and is not still waiting.
    bool ended = false;
    std::function<void()> waiting = [&] {
        ServiceJob job({0, JOB_KIND_IPP, "cancel me", nullptr, nullptr});
        record = job.record();
        result = job.claim(0, {ClaimRetry::WhileClientLives, wait_for_client, &client});
        // Ending a job that was cancelled must leave it cancelled, which the state check below
        // confirms.
        job.end();
        ended = true;
    };
    spawn(&waiting);
    kernel_test::run_for(clock, 30);
    // Between two tries: the record is free, and cancelling a record that is not yet a job
    // puts it into the history as cancelled.
    job_cancel(record);
    kernel_test::run_for(clock, 30);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, ClaimResult::Canceled);
    EXPECT_EQ(record->state, JOB_CANCELED);
    EXPECT_EQ(port_states[0].owner_task, holder_task) << "the printing job keeps its printer";
    task_post(holder_task, EV_STOP);
    kernel_test::run_ready();
    EXPECT_EQ(port().received, "A1A2");
}

TEST_F(JobRoadTest, NoFreeRecord) {
    // Making every record active leaves none to take, so the job below gets the dummy.
    for (int i = 0; i < JOB_RECORDS; ++i)
        job_init(job_take_free(), 0)->state = JOB_PROCESSING;
    ServiceJob job({0, JOB_KIND_LPR, nullptr, nullptr, nullptr});
    EXPECT_FALSE(job.has_record());
    EXPECT_EQ(job.claim(0, {}), ClaimResult::NoRecord);
    // The write returns 0 but still takes over the block and releases it, so the test does not.
    DataBlock block = heap_block("x");
    EXPECT_EQ(job.write(&block), 0);
    job.end();
}

TEST_F(JobRoadTest, AJobLeftUnopenedIsGivenBack) {
    PrintJob* record = nullptr;
    {
        // The inner scope makes the destructor run before the checks. The record was never opened
        // and is still free, so it is discarded and not ended.
        ServiceJob job({0, JOB_KIND_LPR, "never printed", nullptr, nullptr});
        record = job.record();
        EXPECT_EQ(job_newest(), record);
    }
    EXPECT_EQ(record->state, JOB_FREE);
    EXPECT_NE(job_newest(), record);
}

} // namespace
