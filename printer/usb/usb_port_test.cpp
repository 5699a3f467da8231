/*
 * Runs a USB printer port against fake devices and checks what a maintainer can break: credits,
 * the shared record pool, status words, aborts and reconnection. A test usually plugs in a printer
 * with printer(), takes a port from port() or ready_port(), and submits blocks directly or through
 * job(). Completions are made with io.finish_writes() or io.finish(), and the port reacts to them
 * once pump() has run, so checks on port state come after it. Results are read from the port's own
 * fields, the fake kernel's counters and the log of each device path.
 */
#include "printer/usb/usb_port.h"

#include "core/timer.h"
#include "printer/port/port_factory.h"
#include "printer/testing/usb_port_fixture.h"

#include <algorithm>
#include <cerrno>

namespace {

using printer_test::heap_block;
using usb_test::UsbPortTest;

// Compares whole log entries, so "claim 0" is not found inside a longer entry.
bool logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST_F(UsbPortTest, StartClaimsReadsTheDeviceIdAndWaitsForThePreparation) {
    printer().device_id = "MFG:Acme;MDL:Jet 9;CMD:PCL,PS;";
    UsbPrinterPort& usb = port();
    EXPECT_EQ(port_status_word(0), 0x200) << "no printer yet";
    usb.start();
    ASSERT_TRUE(usb.connected);
    EXPECT_TRUE(usb.blocked) << "no data before the vendor preparation";
    EXPECT_EQ(port_device_id(0), "MFG:Acme;MDL:Jet 9;CMD:PCL,PS;");
    EXPECT_EQ(port_model(0), "Jet 9");
    // Endpoint addresses carry the direction in bit 7: 0x01 is endpoint 1 towards the device, 0x82
    // is endpoint 2 towards the host.
    EXPECT_EQ(usb.bulk_out, 0x01);
    EXPECT_EQ(usb.bulk_in, 0x82);
    auto& log = io.log(path());
    EXPECT_TRUE(logged(log, "claim 0"));
    EXPECT_TRUE(logged(log, "set-configuration 1"));
    EXPECT_TRUE(logged(log, "set-interface 0 0"));
    EXPECT_TRUE(conn_manager.in_read(usb.event_socket.fd)) << "completions show as readable";

    char text[2048] = "";
    PortQuery query;
    query.text = text;
    query.capacity = sizeof text;
    EXPECT_EQ(usb.query(0, QUERY_STATUS_TEXT, query), 0);
    // rfind() with start position 0 tests for a prefix; the text after "fd: " holds a number that
    // differs from run to run and is left out.
    EXPECT_EQ(std::string(text).rfind("USB1.1:  " + path() + ", devnum: 5, fd: ", 0), 0u) << text;

    // A refused block stays with the caller, which is why the same block can be offered again
    // after vendor_prepare().
    DataBlock refused = heap_block("data");
    int handle = HANDLE_WRITE | HANDLE_NO_TASK;
    EXPECT_EQ(usb.write(handle, &refused, 0), 0) << "a blocked port refuses data";
    EXPECT_EQ(usb.vendor_prepare(1), 0);
    EXPECT_FALSE(usb.blocked) << "a device of no known maker needs no preparation";
    EXPECT_EQ(usb.write(handle, &refused, 0), 1);
    EXPECT_EQ(io.writes_in_kernel(path()), 1);
}

TEST_F(UsbPortTest, ThirtyThirdBlockIsRefusedUntilAWriteCompletes) {
    printer();
    UsbPrinterPort& usb = ready_port();
    for (int n = 0; n < 32; ++n) {
        DataBlock block = heap_block("block");
        ASSERT_EQ(usb.submit_buffer(&block), 1) << n;
    }
    // The 32 accepted blocks are split into 8 in the kernel and 24 in the port's own queue. Both
    // kinds use up a credit, so block 33 is refused although the kernel could finish one at any
    // moment.
    EXPECT_EQ(io.writes_in_kernel(path()), 8);
    EXPECT_EQ(usb.write_queue.count, 24);
    DataBlock extra = heap_block("33rd");
    EXPECT_EQ(usb.submit_buffer(&extra), 0);
    EXPECT_EQ(usb.ready_check(HANDLE_WRITE, 0), 0);

    io.finish_writes(path(), 1);
    pump(1);
    EXPECT_EQ(io.writes_in_kernel(path()), 8) << "the freed credit sends the oldest queued write";
    EXPECT_EQ(usb.submit_buffer(&extra), 1);
    // Sending the oldest queued write left 23 in the queue, and the extra block brings it back to
    // 24.
    EXPECT_EQ(usb.write_queue.count, 24);
}

TEST_F(UsbPortTest, StatusWordFromThePortStatusByte) {
    usb_test::FakeDevice& device = printer();
    UsbPrinterPort& usb = ready_port();
    // The bits of the printer class status byte act independently. A set 0x20 (paper empty) gives
    // 0x0002, a clear 0x10 (selected) gives 0x0200 and a clear 0x08 (no error) gives 0x8000. So
    // 0x00 gives 0x8000 + 0x0200 = 0x8200, and 0x30 gives 0x8002.
    struct {
        uint8_t byte;
        uint16_t word;
    } cases[] = {{0x18, 0x0000}, {0x38, 0x0002}, {0x00, 0x8200}, {0x08, 0x0200}, {0x30, 0x8002}};
    for (auto& test : cases) {
        device.port_status = test.byte;
        // Makes the next poll due at once; otherwise status_poll() could skip the request and
        // leave the word of the previous case.
        usb.next_status_poll = ticks_now();
        EXPECT_EQ(usb.status_poll(), 1);
        EXPECT_EQ(port_status_word(0), test.word) << int(test.byte);
    }
    usb.next_status_poll = ticks_now();
    // Request 1 is the printer class request for the port status, so the hook fails just that one
    // with -1.
    device.control_hook = [](usbdevfs_ctrltransfer* transfer) {
        return transfer->bRequest == 1 ? -1 : -2;
    };
    EXPECT_EQ(usb.status_poll(), -1);
    // The hook would still fail request 1, so a result of 1 shows that no request was sent.
    EXPECT_EQ(usb.status_poll(), 1) << "a failed status request stops the poll";
    usb.disconnect();
    EXPECT_EQ(port_status_word(0), 0x200);
}

TEST_F(UsbPortTest, ProtocolErrorAbortsTheJobAndDisconnects) {
    printer();
    UsbPrinterPort& usb = ready_port();
    // 40 blocks are more than the 32 credits, so the job's task is sure to be waiting inside a
    // write when the error arrives.
    auto run = job(40);
    ASSERT_FALSE(ended(run->task)) << "the 33rd block waits";
    EXPECT_EQ(io.writes_in_kernel(path()), 8);
    int fd = usb.event_socket.fd;

    // On Linux -71 is -EPROTO. Unlike the stall tested further down, it costs the port its
    // connection.
    io.finish_writes(path(), 1, -71);
    pump();
    ASSERT_TRUE(ended(run->task));
    EXPECT_EQ(run->state, JOB_ABORTED);
    EXPECT_FALSE(usb.connected);
    EXPECT_TRUE(usb.blocked);
    EXPECT_EQ(usb.device, nullptr);
    EXPECT_EQ(usb_urb_pool_free(), URB_POOL_SIZE) << "every queued block was released";
    EXPECT_EQ(port_status_word(0), 0x200);
    EXPECT_EQ(io.open_count(path()), 0);
    auto& log = io.log(path());
    EXPECT_TRUE(logged(log, "reset"));
    EXPECT_TRUE(logged(log, "release 0"));
    EXPECT_FALSE(conn_manager.in_read(fd));
}

TEST_F(UsbPortTest, UnplugMidJobAbortsItAndTheNextStartFindsThePrinterAgain) {
    printer();
    UsbPrinterPort& usb = ready_port();
    auto run = job(40);
    ASSERT_FALSE(ended(run->task));
    int fd = usb.event_socket.fd;

    // Writes are still in the kernel here. Reaping then fails with ENODEV, and
    // urb_ready_callback() answers that with disconnect().
    tree.unplug(2, PRINTER);
    pump();
    ASSERT_TRUE(ended(run->task));
    EXPECT_EQ(run->state, JOB_ABORTED);
    EXPECT_FALSE(usb.connected);
    EXPECT_EQ(usb_urb_pool_free(), URB_POOL_SIZE);
    EXPECT_FALSE(conn_manager.in_read(fd));
    char text[2048] = "";
    PortQuery query;
    query.text = text;
    query.capacity = sizeof text;
    usb.query(0, QUERY_STATUS_TEXT, query);
    EXPECT_STREQ(text, "No printer device connected !!");

    usb_tree_scan(); // the file is gone: the record is retired
    EXPECT_EQ(usb_unit_device(0), nullptr);
    tree.printer(2, 9);
    // The hub has to list number 9 as well: usb_parent_hub() looks for the device number in the
    // hub's port list, and a printer without a parent hub gets no unit.
    tree.hub(2, 1, {9, 3, 0, 0});
    usb_tree_scan();
    usb.start();
    EXPECT_TRUE(usb.connected) << "replugged with a new device number";
    EXPECT_EQ(usb.device->devnum, 9);
}

TEST_F(UsbPortTest, StalledWriteAbortsTheJobClearsTheHaltAndThePortCarriesOn) {
    printer();
    UsbPrinterPort& usb = ready_port();
    auto run = job(20);
    // -EPIPE reports a stalled endpoint. The port clears the halt on endpoint 01 and stays
    // connected, but the job is lost.
    io.finish_writes(path(), 1, -EPIPE);
    pump();
    EXPECT_TRUE(logged(io.log(path()), "clear-halt 01"));
    finish_everything();
    ASSERT_TRUE(ended(run->task));
    EXPECT_EQ(run->state, JOB_ABORTED) << "data the printer did not take is not printed";
    EXPECT_TRUE(usb.connected);

    // A second job of the same size shows that the credits and the endpoint are usable again after
    // the stall.
    auto next = job(20);
    finish_everything();
    ASSERT_TRUE(ended(next->task));
    EXPECT_EQ(next->state, JOB_COMPLETED);
    EXPECT_EQ(next->written, 20);
}

TEST_F(UsbPortTest, JobOnAPortNotPreparedIsAbortedNotDropped) {
    printer();
    UsbPrinterPort& usb = port();
    usb.start();
    ASSERT_TRUE(usb.blocked);
    auto run = job(3);
    ASSERT_TRUE(ended(run->task));
    EXPECT_EQ(run->state, JOB_ABORTED);
    EXPECT_EQ(run->written, 0);
    EXPECT_EQ(io.writes_in_kernel(path()), 0);
}

TEST_F(UsbPortTest, UrbPoolExhaustionMakesAWriterWaitForAFreeRecord) {
    product.hw_project = 300; // four ports: a model without per-port LEDs
    for (int devnum : {5, 6, 7, 8})
        tree.printer(2, devnum, 0x1234, 1, {1});
    usb_tree_init();
    usb_tree_scan();
    for (int n = 0; n < 4; ++n)
        ready_port(n);
    // Three ports with 32 blocks each take 96 records and empty the pool. Port 3 has used none of
    // its own credits, so the pool alone can hold its writer back.
    for (int n = 0; n < 3; ++n)
        for (int block = 0; block < 32; ++block) {
            DataBlock data = heap_block("x");
            ASSERT_EQ(port(n).submit_buffer(&data), 1);
        }
    EXPECT_EQ(usb_urb_pool_free(), 0);

    testing::internal::CaptureStderr();
    // Starts at -1 to tell a writer that has not returned from one that was refused (0) or
    // accepted (1).
    int result = -1;
    int writer = spawn([&] {
        DataBlock data = heap_block("fourth port");
        result = port(3).write(HANDLE_WRITE, &data, 0);
        if (!result) data_block_release(&data);
    });
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PANIC: no more unused urbs !!"),
              std::string::npos);
    EXPECT_FALSE(ended(writer)) << "the writer waits for a record";
    EXPECT_TRUE(port(3).connected);

    // The write that completes belongs to another port, device number 5: the records are shared,
    // so one port's completion wakes a writer of another.
    io.finish_writes(path(5), 1);
    pump();
    ASSERT_TRUE(ended(writer));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(io.writes_in_kernel(path(8)), 1);
}

TEST_F(UsbPortTest, EmptyBlockWaitsUntilEveryWriteCompleted) {
    printer();
    UsbPrinterPort& usb = ready_port();
    int result = -1;
    int writer = spawn([&] {
        for (int n = 0; n < 3; ++n) {
            DataBlock data = heap_block("abc");
            usb.submit_buffer(&data);
        }
        // This block has memory but no data. submit_buffer() takes it as a request to wait for the
        // earlier writes, so it returns only after the third completion, with all 32 credits back.
        DataBlock flush;
        data_block_alloc(&flush, 1);
        result = usb.submit_buffer(&flush);
    });
    EXPECT_FALSE(ended(writer));
    io.finish_writes(path(), 2);
    pump();
    EXPECT_FALSE(ended(writer));
    io.finish_writes(path(), 1);
    pump();
    ASSERT_TRUE(ended(writer));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(usb.write_slots, 32);
}

// A job cancelled while its printer holds the data: the task closing the channel stops
// waiting, and what the printer has not taken is dropped, not printed later.
TEST_F(UsbPortTest, CancelDuringTheDrainDropsTheWritesThePrinterHasNotTaken) {
    printer();
    UsbPrinterPort& usb = ready_port();
    bool done = false;
    int closer = spawn([&] {
        for (int n = 0; n < 12; ++n) {
            DataBlock data = heap_block("held");
            usb.submit_buffer(&data);
        }
        usb.drain(0);
        done = true;
    });
    ASSERT_FALSE(ended(closer));
    // The 12 writes are 8 in the kernel and 4 in the queue, so the cancel has to clean up both
    // places.
    EXPECT_EQ(io.writes_in_kernel(path()), 8);
    EXPECT_EQ(usb.write_queue.count, 4);
    int free_records = usb_urb_pool_free();

    task_post(closer, EV_CANCEL);
    kernel_test::run_ready();
    ASSERT_TRUE(ended(closer));
    EXPECT_TRUE(done);
    EXPECT_EQ(io.writes_in_kernel(path()), 0);
    EXPECT_TRUE(usb.write_queue.empty());
    EXPECT_EQ(usb.write_slots, 32);
    EXPECT_EQ(usb_urb_pool_free(), free_records + 12) << "every write's record went back";
    // Only the 8 writes held by the kernel need a discard; the 4 queued ones are dropped inside
    // the port.
    EXPECT_EQ(std::count(io.log(path()).begin(), io.log(path()).end(), "discard"), 8);

    DataBlock next = heap_block("next job");
    EXPECT_EQ(usb.submit_buffer(&next), 1);
    EXPECT_EQ(io.writes_in_kernel(path()), 1) << "the credits came back with the writes";
}

TEST_F(UsbPortTest, DeviceIdReplies) {
    usb_test::FakeDevice& device = printer();
    device.zero_device_id = true;
    UsbPrinterPort& usb = port();
    usb.start();
    EXPECT_FALSE(usb.connected) << "a device ID of length 0 keeps the port unconnected";
    EXPECT_EQ(io.open_count(path()), 0) << "the printer is let go, for the next try";

    device.zero_device_id = false;
    usb.start();
    ASSERT_TRUE(usb.connected);
    EXPECT_EQ(port_device_id(0), device.device_id);

    // On a connected port a reply of length 0 gives 0 and a failed request gives -1, so a caller
    // can tell them apart.
    device.zero_device_id = true;
    EXPECT_EQ(usb.read_device_id(true), 0);
    EXPECT_EQ(port_device_id(0), device.device_id) << "an all-zero reply changes nothing";
    device.fail_device_id = true;
    EXPECT_EQ(usb.read_device_id(true), -1);
}

TEST_F(UsbPortTest, ReadIntervalFromTheCompatPollParameter) {
    // Milliseconds are rounded up to ticks of 10 ms: 1 gives 1 tick, 15 gives 2 and 1000 gives
    // 100, while 0 stays 0.
    struct {
        uint16_t milliseconds;
        int32_t ticks;
    } cases[] = {{0, 0}, {1, 1}, {15, 2}, {1000, 100}};
    for (auto& test : cases) {
        param_block.pp[5].compat_poll = test.milliseconds;
        // Built after the parameter is set, because the interval is checked right after
        // construction with no further call.
        UsbPrinterPort probe(5, 5);
        EXPECT_EQ(probe.read_interval, test.ticks) << test.milliseconds;
    }
}

TEST_F(UsbPortTest, BackChannelReadsAgainAtOnceAfterDataAndLaterAfterNothing) {
    printer();
    param_block.pp[0].compat_poll = 100; // 10 ticks
    UsbPrinterPort& usb = ready_port();
    usb.poll();
    ASSERT_EQ(io.finish(path(), 1, 0, "@PJL hello"), 1);
    pump(1);
    EXPECT_EQ(usb.rx_ring.unread(), 10);
    usb.poll();
    // The result counts the reads that could be completed: 1 means a read was waiting in the
    // kernel, 0 that none had been sent.
    EXPECT_EQ(io.finish(path(), 1, 0, ""), 1) << "after data the next read goes out at once";
    pump(1);
    usb.poll();
    EXPECT_EQ(io.finish(path(), 1, 0, ""), 0) << "after an empty read it waits";
    // No descriptor tells when the read is due: the main loop's wait must end by then.
    Tick due = 0;
    ASSERT_TRUE(timers_next_due(&due));
    EXPECT_FALSE(tick_before(usb.next_read, due));
    clock.advance(10);
    usb.poll();
    EXPECT_EQ(io.finish(path(), 1, 0, ""), 1);
}

TEST_F(UsbPortTest, StartAfterAStopClaimsThePrinterAgain) {
    printer();
    UsbPrinterPort& usb = ready_port();
    usb.stop();
    EXPECT_FALSE(usb.connected);
    EXPECT_EQ(port_device_id(0), "");
    usb.start();
    EXPECT_TRUE(usb.connected);
    // One open file after the restart shows that stop() had closed the first.
    EXPECT_EQ(io.open_count(path()), 1);
    EXPECT_EQ(port_device_id(0), io.devices[path()].device_id);
}

TEST_F(UsbPortTest, ShutdownLetsGoOfEveryPortEvenOneWhosePrinterWentUnnoticed) {
    printer();
    UsbPrinterPort& usb = ready_port();
    int fd = usb.event_socket.fd;
    io.devices[path()].present = false; // gone, and nothing reaped it yet
    // The shutdown tests port->device and not port->connected, so a port is let go whether or not
    // the loss of its printer was noticed.
    usb_ports_shutdown();
    EXPECT_EQ(usb.device, nullptr);
    EXPECT_FALSE(usb.event_socket.link.linked())
        << "the shutdown frees every socket the manager still lists";
    EXPECT_FALSE(conn_manager.in_read(fd));
}

} // namespace
