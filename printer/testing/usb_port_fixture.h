// A fixture for the USB printer port's tests: a manual clock, the scripted back-end, a USB
// tree on bus 2 of a 303 board (a printer at the root hub's first port: unit 0; a hub at
// its second port whose ports give units 1 to 3), the URB pool, the connection manager and
// the port manager with the job list, and USB ports made on demand.
#pragma once

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/testing/kernel_test_support.h"
#include "net/socket/conn_manager.h"
#include "printer/job/job_events.h"
#include "printer/job/job_list.h"
#include "printer/job/job_road.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "printer/port/status_poll.h"
#include "printer/testing/printer_test_support.h"
#include "printer/testing/usb_test_support.h"
#include "printer/usb/usb_port.h"
#include "printer/usb/usb_treeparse.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace usb_test {

class UsbPortTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    FakeUsbIo io;
    FakeTree tree{io, "/tmp/usbport"};
    std::vector<std::unique_ptr<UsbPrinterPort>> ports;
    std::vector<std::unique_ptr<std::function<void()>>> bodies;

    // Devices: unit 0 at root position 0 (devnum 5), units 1-3 behind the hub (6, 7, 8).
    static constexpr int PRINTER = 5;

    void SetUp() override {
        // Without a board root the discovery could mount on the machine's /dev.
        ASSERT_FALSE(board::root().empty()) << "the tests need a board root";
        params_defaults_reset();
        product.hw_project = 303;
        product.hw_major = 2;
        product.printer_ports = 4;
        for (int n = 0; n < PRINTER_PORTS_MAX; ++n)
            port_kinds[n] = n < 4 ? PORT_KIND_USB : PORT_KIND_NONE;
        ports_clear();
        joblist_fresh();
        job_listeners_clear_for_test();
        subscriptions_clear_for_test();
        printer_hooks_set({});
        conn_manager_init();
        usb_urb_pool_init();
        usb_vendor_reset_for_test();
        usb_tree_reset_for_test();
        tree.fresh();
        usb_connector_table_choose(303, 2);
        tree.hub(2, 1, {PRINTER, 3, 0, 0});
        tree.hub(2, 3, {6, 7, 8, 0});
    }

    void TearDown() override {
        for (auto& port : ports) {
            finish_everything();
            port->disconnect();
        }
        ports_clear();
        ports.clear();
        usb_tree_reset_for_test();
        conn_manager_init();
        joblist_fresh();
        job_listeners_clear_for_test();
        product = ProductParams{};
        params_defaults_reset();
        unsetenv("USB_DEVFS_PATH");
    }

    std::string path(int devnum = PRINTER) const { return tree.path_of(2, devnum); }

    // A printer at the devnum, the tree scanned.
    FakeDevice& printer(int devnum = PRINTER, uint16_t vendor = 0x1234, uint16_t product_id = 1,
                        std::vector<int> protocols = {2}) {
        FakeDevice& device = tree.printer(2, devnum, vendor, product_id, std::move(protocols));
        usb_tree_init();
        usb_tree_scan();
        return device;
    }

    // The USB port of slot n (unit n), installed in the port tables.
    UsbPrinterPort& port(int n = 0) {
        while (int(ports.size()) <= n) {
            int index = int(ports.size());
            ports.push_back(std::make_unique<UsbPrinterPort>(index, index));
            port_install(index, ports.back().get());
            param_block.lp[index].prt_port = uint8_t(index);
        }
        return *ports[size_t(n)];
    }

    // Started and prepared: the port carries data.
    UsbPrinterPort& ready_port(int n = 0) {
        UsbPrinterPort& usb = port(n);
        usb.start();
        EXPECT_TRUE(usb.connected);
        EXPECT_EQ(usb.vendor_prepare(1), 0);
        EXPECT_FALSE(usb.blocked);
        return usb;
    }

    // Runs the code as a task until it waits or ends; the task id.
    int spawn(std::function<void()> body) {
        bodies.push_back(std::make_unique<std::function<void()>>(std::move(body)));
        int id = printer_test::spawn(bodies.back().get());
        kernel_test::run_ready();
        return id;
    }

    static bool ended(int task) { return task_entry(task)->state == TaskState::Free; }

    // The connection manager's poll reaps what finished, then the woken tasks run.
    static void pump(int rounds = 4) {
        for (int n = 0; n < rounds; ++n) {
            conn_manager.poll(0);
            kernel_test::run_ready();
        }
    }

    // Every write in the kernel of every port finishes well, until none is left.
    void finish_everything() {
        for (int round = 0; round < 200; ++round) {
            int finished = 0;
            for (auto& [file, device] : io.devices)
                finished += io.finish_writes(file, -1);
            pump(1);
            if (!finished && !io.unreaped()) break;
        }
    }

    // A job through logical printer 0 writing blocks of bytes; its record.
    struct JobRun {
        int task = -1;
        int written = 0;
        int32_t id = 0;
        int32_t state = 0;
    };
    std::shared_ptr<JobRun> job(int blocks, size_t block_size = 1000) {
        auto run = std::make_shared<JobRun>();
        run->task = spawn([run, blocks, block_size] {
            ServiceJob job({0, JOB_KIND_TCP, "usb", "user", "host"});
            if (job.claim(0, {}) != ClaimResult::Claimed) return;
            run->id = job.record()->id;
            std::string data(block_size, 'x');
            for (int n = 0; n < blocks; ++n) {
                if (!job.write_bytes(data.data(), data.size())) break;
                ++run->written;
            }
            job.end();
            run->state = job.record()->state;
        });
        return run;
    }
};

} // namespace usb_test
