// Test support for the printer code: a port test double that records what it is given and
// can refuse, stall and report a status, and a fixture that gives every test a clean port
// manager, job list and parameter block on a manual clock.
#pragma once

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/testing/kernel_test_support.h"
#include "printer/job/job_events.h"
#include "printer/job/job_list.h"
#include "printer/job/lprinter.h"
#include "printer/job/print_job.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "printer/port/status_poll.h"
#include "printer/port/tbcp.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace printer_test {

// The Universal Exit Language command that opens and closes a PJL job.
inline const std::string UEL_TEXT = "\x1b%-12345X";

// A printer port that keeps every byte written to it. It can refuse (its printer is gone),
// stall (its queue is full until the test frees it) and report a status word.
class TestPort final : public PeripheralIO {
public:
    explicit TestPort(int index = 0, const char* port_name = "test")
        : PeripheralIO(0, index, port_name) {
        kind = PORT_OBJECT_USB;
        connected = 1;
    }

    // Every byte the port accepted, in order, and the blocks it took.
    std::string received;
    int blocks = 0;
    // Queue full: submit_buffer answers 0 (a write waits for EV_PORT_DATA).
    bool stalled = false;
    // The printer takes nothing for now: the port says it cannot be written.
    bool not_ready = false;
    // The open of the print channel fails.
    bool open_fails = false;
    // The status word query 2 answers; with answer_status off the port does not answer.
    uint32_t status = 0;
    bool answer_status = true;
    // Bytes the printer "sends"; the next poll publishes them.
    std::string to_receive;
    int polls = 0;

    // The printer goes away: every write is refused.
    void refuse() { connected = 0; }
    // Frees the queue and wakes the task waiting to write.
    void unstall() {
        stalled = false;
        task_post(owner_task, EV_PORT_DATA);
    }

    int open_channel(int mode, intptr_t argument) override {
        if (open_fails) return -1;
        return PeripheralIO::open_channel(mode, argument);
    }
    int submit_buffer(DataBlock* block) override {
        if (stalled) return 0;
        received.append(reinterpret_cast<const char*>(block->data), size_t(block->length));
        ++blocks;
        write_buffer_release(block);
        return 1;
    }
    int query(int handle, int code, PortQuery& argument) override {
        if (code == QUERY_STATUS_WORD) {
            if (!answer_status) return -1;
            *static_cast<uint32_t*>(argument.out) = status;
            return 0;
        }
        return PeripheralIO::query(handle, code, argument);
    }
    int ready_check(int, intptr_t) override { return not_ready ? 0 : 1; }
    void poll() override {
        ++polls;
        if (to_receive.empty()) return;
        rx_ring.put(reinterpret_cast<const uint8_t*>(to_receive.data()), int(to_receive.size()));
        to_receive.clear();
        publish_received(port_states[port_index].owner_task);
    }
};

// Runs code as a task (arguments: a std::function) until it ends.
inline void task_body_function(intptr_t function, intptr_t) {
    (*reinterpret_cast<std::function<void()>*>(function))();
    task_exit();
}

inline int spawn(std::function<void()>* function, const char* name = "test") {
    return task_create(task_body_function, 2048, reinterpret_cast<intptr_t>(function), 0, name);
}

// Every test starts with the defaults: one or more test ports installed, a fresh job list in
// memory, no listeners or subscribers, a manual clock and an empty task table.
class PrinterTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    std::vector<std::unique_ptr<TestPort>> ports;

    void SetUp() override { use_ports(1); }

    void use_ports(int count) {
        params_defaults_reset();
        product.printer_ports = uint32_t(count);
        for (int n = 0; n < PRINTER_PORTS_MAX; ++n)
            port_kinds[n] = n < count ? PORT_KIND_USB : PORT_KIND_NONE;
        ports_clear();
        ports.clear();
        for (int n = 0; n < count; ++n) {
            ports.push_back(std::make_unique<TestPort>(n));
            port_install(n, ports.back().get());
            param_block.lp[n].prt_port = uint8_t(n);
        }
        joblist_fresh();
        job_listeners_clear_for_test();
        subscriptions_clear_for_test();
        printer_hooks_set({});
        for (LabelFlags& flags : lprinter_label_flags)
            flags = {};
    }

    void TearDown() override {
        ports_clear();
        ports.clear();
        job_listeners_clear_for_test();
        subscriptions_clear_for_test();
        joblist_fresh();
        product.printer_ports = 0;
        params_defaults_reset();
    }

    TestPort& port(int n = 0) { return *ports[size_t(n)]; }

    // Runs the function as a task and everything that becomes ready with it; the task is
    // expected to have ended then.
    void run_task(std::function<void()> function) {
        bodies.push_back(std::make_unique<std::function<void()>>(std::move(function)));
        int task = spawn(bodies.back().get());
        ASSERT_GE(task, 0);
        kernel_test::run_ready();
        EXPECT_EQ(task_entry(task)->state, TaskState::Free) << "the task still waits";
    }

    // The bodies of run_task live as long as the test.
    std::vector<std::unique_ptr<std::function<void()>>> bodies;
};

// A heap block holding a copy of the text.
inline DataBlock heap_block(const std::string& text) {
    DataBlock block;
    data_block_alloc(&block, int32_t(text.size()));
    memcpy(block.data, text.data(), text.size());
    block.length = int32_t(text.size());
    return block;
}

} // namespace printer_test
