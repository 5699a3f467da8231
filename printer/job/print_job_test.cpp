/*
 * Takes print jobs through their life on the test kernel and its test port, then checks the
 * record, the bytes the port received and the events a listener heard. A test that opens a job
 * does so inside a task, because the printer is claimed for a task and a write may wait; tests of
 * the record alone call straight from the test body. Events reach the heard list only when the
 * listener's task runs, so a test lets the kernel run before comparing them.
 */
#include "printer/job/print_job.h"

#include "printer/job/job_events.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;

namespace {

std::vector<JobEvent> heard;

// Declared ahead because the listener needs its body and the body takes from the listener.
void listener_body(intptr_t, intptr_t);
JobListener listener(listener_body, "ippn", 2048);

// One wake can stand for several queued events, so the ring is emptied before the next wait.
void listener_body(intptr_t, intptr_t) {
    for (;;) {
        task_wait(EV_MESSAGE, 0);
        JobEvent event;
        while (job_listener_take(&listener, &event))
            heard.push_back(event);
    }
}

class PrintJobTest : public PrinterTest {
protected:
    void SetUp() override {
        PrinterTest::SetUp();
        heard.clear();
        // The listener outlives a test, so the task number and ring of the previous one are
        // cleared before it is added; -1 means no task yet, and the first event starts one.
        listener.task_id = -1;
        listener.ring = {};
        job_listener_add(&listener);
    }

    static PrintJob* new_job(int logical_printer = 0) {
        PrintJob* job = job_take_free();
        EXPECT_NE(job, job_dummy());
        return job_init(job, logical_printer);
    }
};

// The 5 and 6 bytes make the 11 counted. Two writes give one processing event, because the second
// finds the job already processing.
TEST_F(PrintJobTest, StateMachineWithListeners) {
    PrintJob* job = nullptr;
    int results[3] = {};
    run_task([&] {
        job = new_job();
        job_set_name(job, "report.txt");
        job_set_user(job, "ann");
        job_set_host(job, "pc1");
        results[0] = job_open(job, 0);
        DataBlock block = heap_block("hello");
        results[1] = job_write(job, &block);
        DataBlock more = heap_block(" world");
        results[2] = job_write(job, &more);
        job_end(job);
    });
    EXPECT_EQ(results[0], JOB_OPEN_OK);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(port().received, "hello world");
    EXPECT_EQ(job->state, JOB_COMPLETED);
    EXPECT_EQ(job->id, 1);
    EXPECT_EQ(job->bytes, 11u);
    EXPECT_EQ(job_next_id(), 2);
    EXPECT_EQ(job_newest(), job);
    EXPECT_EQ(job_find(1), job);
    EXPECT_STREQ(job_sender(job), "ann@pc1");
    EXPECT_EQ(port_states[0].owner_task, -1);
    kernel_test::run_ready();
    EXPECT_EQ(heard,
              (std::vector<JobEvent>{{1, JOB_PENDING}, {1, JOB_PROCESSING}, {1, JOB_COMPLETED}}));
}

TEST_F(PrintJobTest, UnchangedStatesSendNothingAndAFullRingDrops) {
    PrintJob* job = new_job();
    // Set by hand, so no event goes out. Pending to pending is no change and a pending job does
    // not stall, so both calls below must stay silent.
    job->state = JOB_PENDING;
    job_pending(job);
    job_stalled(job);
    EXPECT_EQ(listener.task_id, -1) << "no event, so no listener task yet";
    // Ids 100 to 108 go out with no task running in between. The ring holds 8, so 107 is the last
    // one kept and 108 is lost.
    for (int i = 0; i < 9; ++i)
        job_state_broadcast(JOB_PROCESSING, JOB_STOPPED, 100 + i);
    kernel_test::run_ready();
    ASSERT_EQ(heard.size(), 8u) << "the ninth event found the ring full";
    EXPECT_EQ(heard.back().job_id, 107);
}

TEST_F(PrintJobTest, ACancelledJobWaitingForThePrinterEnds) {
    PrintJob* holder = nullptr;
    // The task gets the address of this function object, so the object must live until the task
    // has ended.
    std::function<void()> hold = [&] {
        holder = new_job();
        ASSERT_EQ(job_open(holder, 0), JOB_OPEN_OK);
        task_wait(EV_STOP, 0);
        job_end(holder);
    };
    int holder_task = spawn(&hold);
    kernel_test::run_ready();

    PrintJob* waiting = nullptr;
    int results[2] = {};
    run_task([&] {
        waiting = new_job();
        results[0] = job_open(waiting, 0);
        job_cancel(waiting);
        // The printer is still taken, but the cancel has to win over busy, or the service would go
        // on retrying.
        results[1] = job_open(waiting, 0);
        // Ending a job that did not get the printer must not release it for the task that did.
        job_end(waiting);
    });
    EXPECT_EQ(results[0], JOB_OPEN_BUSY);
    EXPECT_EQ(results[1], JOB_OPEN_CANCELED);
    EXPECT_EQ(waiting->state, JOB_CANCELED);
    EXPECT_EQ(port_states[0].owner_task, holder_task) << "the other job keeps its printer";

    task_post(holder_task, EV_STOP);
    kernel_test::run_ready();
    EXPECT_EQ(holder->state, JOB_COMPLETED);
    EXPECT_EQ(port_states[0].owner_task, -1);
}

// The cancel goes to the owner task, here the writer itself. job_end has to take it, or it would
// stay pending and hit the task's next job.
TEST_F(PrintJobTest, WritesIntoACancelledJobAreNotCounted) {
    PrintJob* job = nullptr;
    int results[2] = {-1, -1};
    run_task([&] {
        job = new_job();
        ASSERT_EQ(job_open(job, 0), JOB_OPEN_OK);
        job_cancel(job); // posts the cancel to this task
        DataBlock first = heap_block("first");
        results[0] = job_write(job, &first);
        DataBlock second = heap_block("second");
        results[1] = job_write(job, &second);
        job_end(job);
        EXPECT_EQ(task_poll_events(EV_CANCEL), 0u) << "the end takes the cancel";
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(job->bytes, 0u);
    EXPECT_EQ(job->state, JOB_CANCELED);
    EXPECT_EQ(port().received, "");
    EXPECT_EQ(port_states[0].owner_task, -1) << "the end still closes the printer";
}

TEST_F(PrintJobTest, ARefusedWriteAbortsTheJob) {
    PrintJob* job = nullptr;
    int result = -1;
    run_task([&] {
        job = new_job();
        ASSERT_EQ(job_open(job, 0), JOB_OPEN_OK);
        // Refused after the open, so the failure shows in the write; job_end then leaves the
        // aborted state alone.
        port().refuse();
        DataBlock block = heap_block("lost");
        result = job_write(job, &block);
        job_end(job);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(job->state, JOB_ABORTED);
    EXPECT_EQ(job->reason, JOB_REASON_ABORTED);
    EXPECT_EQ(job->bytes, 0u);
}

TEST_F(PrintJobTest, AStalledWriteShowsProcessingStopped) {
    PrintJob* job = nullptr;
    int results[2] = {-1, -1};
    std::function<void()> body = [&] {
        job = new_job();
        ASSERT_EQ(job_open(job, 0), JOB_OPEN_OK);
        DataBlock first = heap_block("first");
        results[0] = job_write(job, &first);
        DataBlock second = heap_block("second");
        results[1] = job_write(job, &second);
        job_end(job);
    };
    port().stalled = true;
    spawn(&body);
    // The stall shows between 499 and 501 on the test clock: the job is still processing at the
    // first check and stopped at the second.
    kernel_test::run_for(clock, 499);
    EXPECT_EQ(job->state, JOB_PROCESSING);
    kernel_test::run_for(clock, 2);
    EXPECT_EQ(job->state, JOB_STOPPED);
    // Once data moves again the job returns to processing before it completes, which gives the
    // second processing event below.
    port().unstall();
    kernel_test::run_ready();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(job->state, JOB_COMPLETED);
    EXPECT_EQ(job->bytes, 11u);
    EXPECT_EQ(heard, (std::vector<JobEvent>{{1, JOB_PENDING},
                                            {1, JOB_PROCESSING},
                                            {1, JOB_STOPPED},
                                            {1, JOB_PROCESSING},
                                            {1, JOB_COMPLETED}}));
}

TEST_F(PrintJobTest, RawJobsBypassTheFraming) {
    // Configured so that its absence from the received data proves that a raw job skips it.
    param_block.lp[0].job_start = "START";
    PrintJob* job = nullptr;
    run_task([&] {
        job = new_job();
        ASSERT_EQ(job_open(job, PORT_FLAG_RAW), JOB_OPEN_OK);
        EXPECT_EQ(job->raw, 1);
        DataBlock block = heap_block("raw");
        EXPECT_EQ(job_write(job, &block), 1);
        job_end(job);
    });
    EXPECT_EQ(port().received, "raw");
    EXPECT_EQ(job->bytes, 3u);
    EXPECT_EQ(port_states[0].owner_task, -1);
}

TEST_F(PrintJobTest, BinaryPostScriptJobsUseTbcp) {
    param_block.lp[0].binary_ps = 1;
    run_task([&] {
        PrintJob* job = new_job();
        ASSERT_EQ(job_open(job, 0), JOB_OPEN_OK);
        EXPECT_EQ(port_states[0].flags & (PORT_FLAG_TBCP | PORT_FLAG_EPSON_BINARY),
                  PORT_FLAG_TBCP | PORT_FLAG_EPSON_BINARY);
        // TBCP reserves 0x04, so it travels as 0x01 followed by 0x04 xor 0x40, which is 0x44. The
        // 0x01 M ahead of it switches the protocol on.
        DataBlock block = heap_block("\x04");
        EXPECT_EQ(job_write(job, &block), 1);
        job_end(job);
    });
    EXPECT_EQ(port().received, "\x1b%-12345X\x01M\x01\x44\x1b%-12345X");
}

TEST_F(PrintJobTest, RecordsAreReusedOldestFirst) {
    std::vector<PrintJob*> finished;
    for (int i = 0; i < JOB_RECORDS; ++i) {
        PrintJob* job = new_job();
        // New records go in at the head and free ones wait at the tail, so 64 rounds use 64
        // different records and leave the first one at the tail.
        job->state = JOB_COMPLETED;
        finished.push_back(job);
    }
    EXPECT_EQ(job_take_free(), finished.front());
    // Taking a record unlinks it; it goes back so that the list holds all 64 again.
    job_init(finished.front(), 0);

    for (PrintJob* job : finished)
        job->state = JOB_PROCESSING;
    EXPECT_EQ(job_take_free(), job_dummy()) << "every record is active";
}

TEST_F(PrintJobTest, SenderAndUri) {
    PrintJob* job = new_job();
    job_set_host(job, "pc1");
    EXPECT_STREQ(job_sender(job), "anonymous@pc1");
    job_set_user(job, "");
    EXPECT_STREQ(job_sender(job), "pc1");
    strcpy(job->printer_uri, "ipp://host/ipp/lp1");
    job->id = 42;
    EXPECT_STREQ(job_uri(job), "ipp://host/ipp/lp1/job42");
    // The cut at 127 leaves the last of the 128 bytes for the terminator.
    std::string long_name(300, 'n');
    job_set_name(job, long_name.c_str());
    EXPECT_EQ(strlen(job->name), 127u);
}

TEST_F(PrintJobTest, CountedBytesOfADirectPump) {
    PrintJob* job = new_job();
    // No open is needed: the counting goes by the job's state. 100 and 50 make 150, and the 10
    // after the cancel are not added.
    job->state = JOB_PENDING;
    EXPECT_EQ(job_count_bytes(job, 100, 1), 1);
    EXPECT_EQ(job->state, JOB_PROCESSING);
    job_idle_check(job);
    EXPECT_EQ(job->state, JOB_STOPPED);
    EXPECT_EQ(job_count_bytes(job, 50, 1), 1);
    EXPECT_EQ(job->state, JOB_PROCESSING) << "data flows again";
    EXPECT_EQ(job->bytes, 150u);
    job_cancel(job);
    EXPECT_EQ(job_count_bytes(job, 10, 1), 0);
    EXPECT_EQ(job->bytes, 150u);

    PrintJob* failing = new_job();
    failing->state = JOB_PROCESSING;
    EXPECT_EQ(job_count_bytes(failing, 10, 0), 0);
    EXPECT_EQ(failing->state, JOB_ABORTED);
}

TEST_F(PrintJobTest, TheTenthFinishedJobWakesTheAccountingTask) {
    param_block.nf_mAccHistCnt1 = 10;
    // Recipient 2 has a limit of 0, yet its counter rises too; the wake at ten comes from
    // recipient 1's limit.
    param_block.nf_mAccHistCnt2 = 0;
    std::function<void()> accounting = [] { task_wait(EV_MAIL, 0); };
    int accounting_task = task_create(task_body_function, 2048,
                                      reinterpret_cast<intptr_t>(&accounting), 0, "Accounting");
    kernel_test::run_ready();
    // The counters are global, and jobs ended by earlier tests may have raised them.
    job_accounting_pending[0] = job_accounting_pending[1] = 0;
    for (int i = 0; i < 9; ++i)
        job_end(new_job());
    EXPECT_EQ(task_entry(accounting_task)->pending & EV_MAIL, 0u);
    job_end(new_job());
    EXPECT_EQ(task_entry(accounting_task)->pending & EV_MAIL, EV_MAIL);
    EXPECT_EQ(job_accounting_pending[0], 10);
    EXPECT_EQ(job_accounting_pending[1], 10);
    // Lets the task take its event and return before its function object goes out of scope.
    kernel_test::run_ready();
}

} // namespace
