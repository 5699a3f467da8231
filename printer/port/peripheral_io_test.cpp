/*
 * Exercises the base port through a test port: device ID parsing, the receive ring with its
 * helpers, the channel lock, and who owns a block after write. Most of the ring tests feed bytes
 * through receive, which stands for a subclass's poll, and read them back with take_all. The lock
 * and write tests run their bodies as tasks, which move only when the test runs the kernel, so the
 * order of spawn, run and post decides what each check sees.
 */
#include "printer/port/peripheral_io.h"

#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;

namespace {

class PeripheralIoTest : public PrinterTest {};

// The rows cover both spellings of each key, a last field with no closing semicolon, and an ID
// that has both MODEL and MDL, where MDL's value is expected. Keys are case-sensitive, so
// "mdl:lower" leaves the model empty, and an unknown maker gives FAMILY_NONE.
TEST_F(PeripheralIoTest, DeviceIdFields) {
    struct Case {
        const char* device_id;
        const char* manufacturer;
        const char* model;
        const char* command_set;
        int32_t family;
    };
    const Case cases[] = {
        {"MFG:hp;MDL:LaserJet 4;CMD:PJL,PCL;", "hp", "LaserJet 4", "PJL,PCL", FAMILY_HP},
        {"MANUFACTURER:Hewlett-Packard;MODEL:X;COMMAND SET:PCL;", "Hewlett-Packard", "X", "PCL",
         FAMILY_HP},
        {"MODEL:long;MDL:short;MFG:epson;", "epson", "short", "", FAMILY_EPSON},
        {"MFG:Tessaro;MDL:T", "Tessaro", "T", "", FAMILY_TESSARO},
        {"MFG:WENK_TA;", "WENK_TA", "", "", FAMILY_WENK},
        {"MFG:Acme;mdl:lower;", "Acme", "", "", FAMILY_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        TestPort device;
        device.device_id_set(c.device_id, strlen(c.device_id));
        device.scan_device_id();
        EXPECT_STREQ(device.manufacturer, c.manufacturer);
        EXPECT_STREQ(device.model, c.model);
        EXPECT_STREQ(device.command_set, c.command_set);
        EXPECT_EQ(device.family, c.family);
    }
}

// Lives outside the test because the hook function has no other way to report its calls; the test
// sets it to 0 before installing the hook.
int mib_switches;
void count_mib_switch(int code, int on) {
    EXPECT_EQ(code, 3);
    EXPECT_EQ(on, 1);
    ++mib_switches;
}

// A model of 100 characters is cut to 63, leaving one of the MODEL_SIZE bytes for the terminator,
// and the field after it must still be parsed. The maker also has side effects: one sets two
// edition flags, the other calls the MIB hook once.
TEST_F(PeripheralIoTest, DeviceIdLimitsAndEditionFlags) {
    std::string long_model = "MDL:" + std::string(100, 'm') + ";MFG:Sorbelt;";
    port().device_id_set(long_model.data(), long_model.size());
    port().scan_device_id();
    EXPECT_EQ(std::string(port().model), std::string(63, 'm'));
    EXPECT_EQ(port().family, FAMILY_LABEL);
    EXPECT_EQ(edition_flags[10], 1);
    EXPECT_EQ(edition_flags[11], 1);

    mib_switches = 0;
    PrinterHooks hooks;
    hooks.mib_edition_switch = count_mib_switch;
    printer_hooks_set(hooks);
    std::string epson = "MFG:EPSON;MDL:LQ;";
    port().device_id_set(epson.data(), epson.size());
    port().scan_device_id();
    EXPECT_EQ(mib_switches, 1);

    // The stop forgets the printer.
    port().stop();
    EXPECT_EQ(port().family, FAMILY_NONE);
    EXPECT_STREQ(port().model, "");
    EXPECT_EQ(port_device_id(0), "");
}

// Item 3 lies between two commas, so it is found but empty, while item 5 is past the end and not
// found. The list is written straight into command_set, with no device ID parsed.
TEST_F(PeripheralIoTest, CommandSetItems) {
    strcpy(port().command_set, "PJL,PCL,,PostScript");
    struct Case {
        int n;
        const char* expected; // nullptr: none
    };
    const Case cases[] = {{0, "Unknown"}, {1, "PJL"},        {2, "PCL"},
                          {3, ""},        {4, "PostScript"}, {5, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const char* start = nullptr;
        int length = 0;
        bool found = port().port_cmdset_item(c.n, &start, &length);
        ASSERT_EQ(found, c.expected != nullptr);
        if (found) {
            EXPECT_EQ(std::string(start, size_t(length)), c.expected);
        }
    }
}

// A helper that records what it sees and may keep only the first bytes.
class RecordingHelper final : public PortHelper {
public:
    std::string seen;
    // Negative means nothing is cut. The cut comes after recording, so seen holds the full stretch
    // even when the port gets less.
    int32_t keep = -1;
    void process_received(DataBlock* block) override {
        seen.append(reinterpret_cast<const char*>(block->data), size_t(block->length));
        if (keep >= 0 && block->length > keep) block->length = keep;
    }
};

// Each segment is copied before its release, because the block points into the ring and the
// release gives that space back for new data.
std::vector<std::string> take_all(PeripheralIO& device) {
    std::vector<std::string> segments;
    DataBlock block;
    while (device.backchannel_take(&block)) {
        segments.emplace_back(reinterpret_cast<const char*>(block.data), size_t(block.length));
        device.backchannel_release(&block);
    }
    return segments;
}

// The ASSERT leaves only this helper, not the test that called it, so a failed put skips the
// publish and the test goes on.
void receive(PeripheralIO& device, const std::string& bytes, int owner) {
    ASSERT_EQ(device.rx_ring.put(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())),
              int(bytes.size()));
    device.publish_received(owner);
}

TEST_F(PeripheralIoTest, BackChannelSegments) {
    const int owner = 3; // any id: the ring only posts to it
    receive(port(), "abc", owner);
    receive(port(), "de", owner);
    EXPECT_EQ(take_all(port()), std::vector<std::string>{"abcde"}) << "a continuing stretch "
                                                                      "lengthens its segment";
    EXPECT_EQ(port().rx_ring.unread(), 0);

    // Move the ring close to its end (one byte stays unread, so it is not reset), then
    // receive across the end.
    std::string filler(BackChannelRing::AREA - 100, 'f');
    receive(port(), filler, owner);
    DataBlock block;
    ASSERT_TRUE(port().backchannel_take(&block));
    // Shortening the block makes the release stop one byte early. With unread at 1 the ring is not
    // reset, so its write position stays 100 bytes before the end.
    --block.length;
    port().backchannel_release(&block);
    ASSERT_EQ(port().rx_ring.unread(), 1);
    std::string wrapped = std::string(100, 'x') + std::string(50, 'y');
    // 100 of the 150 bytes fit before the end of the area and 50 go to its start. One publish
    // covers only the first part, hence one waiting segment and a second call.
    ASSERT_EQ(port().rx_ring.put(reinterpret_cast<const uint8_t*>(wrapped.data()), 150), 150);
    port().publish_received(owner);
    EXPECT_EQ(port().rx_ring.segments_waiting(), 1);
    port().publish_received(owner);
    EXPECT_EQ(take_all(port()),
              (std::vector<std::string>{std::string(100, 'x'), std::string(50, 'y')}))
        << "published in two stretches";

    uint8_t read_back[16];
    EXPECT_EQ(port().read(HANDLE_WRITE, read_back, sizeof read_back), -1);
}

// The port owns the helper, and the raw pointer is kept only to inspect it. With owner -1 the
// helper still sees the bytes, but the ring must end up empty.
TEST_F(PeripheralIoTest, BackChannelHelpersAndNoOwner) {
    auto* helper = new RecordingHelper;
    port().helper_add(std::unique_ptr<PortHelper>(helper));
    receive(port(), "seen and dropped", -1);
    EXPECT_EQ(helper->seen, "seen and dropped");
    EXPECT_EQ(port().rx_ring.unread(), 0);
    EXPECT_TRUE(take_all(port()).empty());

    // "cut here" has 8 bytes, of which the helper keeps 4. Unread must reach 0 after the take, so
    // the 4 dropped bytes may not linger in the ring.
    helper->keep = 4;
    receive(port(), "cut here", 3);
    EXPECT_EQ(take_all(port()), std::vector<std::string>{"cut "});
    EXPECT_EQ(port().rx_ring.unread(), 0);

    EXPECT_TRUE(port().helper_remove(helper));
    // The first call has freed the helper; this one only compares its address with the list and
    // finds nothing.
    EXPECT_FALSE(port().helper_remove(helper));
}

// The ten bytes were published as one segment, yet read may take four of them and leave six
// unread.
TEST_F(PeripheralIoTest, ReadIgnoresSegments) {
    receive(port(), "0123456789", 3);
    uint8_t buffer[4];
    EXPECT_EQ(port().read(HANDLE_READ, buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    EXPECT_EQ(port().rx_ring.unread(), 6);
}

// The first task takes the lock and waits for EV_STOP, while the second blocks inside
// open_channel. Only the first one's close lets the second in, which the order list proves. The
// function objects are passed by address, so they must outlive both tasks.
TEST_F(PeripheralIoTest, ChannelLockQueuesTasksInOrder) {
    std::vector<std::string> order;
    int handles[2] = {};
    std::function<void()> first = [&] {
        handles[0] = port().open_channel(HANDLE_WRITE | HANDLE_READ, 0);
        order.push_back("first open");
        task_wait(EV_STOP, 0);
        order.push_back("first close");
        // The class bit is added by the caller at close; open_channel returns only the read and
        // write bits here.
        port().close_channel(handles[0] | HANDLE_CLASS_FLUSH);
    };
    std::function<void()> second = [&] {
        handles[1] = port().open_channel(HANDLE_WRITE, 0);
        order.push_back("second open");
        port().close_channel(handles[1]);
    };
    int first_task = spawn(&first);
    spawn(&second);
    kernel_test::run_ready();
    EXPECT_EQ(port().owner_task, first_task);
    // Bytes that nobody reads, so that the flush at close has something to empty.
    receive(port(), "left over", first_task);
    task_post(first_task, EV_STOP);
    kernel_test::run_ready();
    EXPECT_EQ(order, (std::vector<std::string>{"first open", "first close", "second open"}));
    EXPECT_EQ(handles[0], HANDLE_WRITE | HANDLE_READ);
    EXPECT_EQ(handles[1], HANDLE_WRITE);
    EXPECT_EQ(port().rx_ring.unread(), 0) << "a handle of class 1 empties the ring at close";
    EXPECT_EQ(port().owner_task, -1);
    EXPECT_EQ(port().lock.count, 0);

    // Outside a task no lock is taken.
    EXPECT_EQ(port().open_channel(HANDLE_WRITE, 0), HANDLE_WRITE | HANDLE_NO_TASK);
    EXPECT_EQ(port().lock.count, 0);
}

// One task makes four writes in turn: not connected, a wait that ends after 50 ticks, a no-task
// handle that may not wait, and a wait without limit. Running for 60 ticks passes the 50 and
// leaves the task in the fourth write, whose result is still -1.
TEST_F(PeripheralIoTest, WriteResults) {
    int results[4] = {-1, -1, -1, -1};
    DataBlock kept[4];
    std::function<void()> body = [&] {
        kept[0] = heap_block("not connected");
        port().connected = 0;
        results[0] = port().write(HANDLE_WRITE, &kept[0], 0);
        port().connected = 1;

        port().stalled = true;
        kept[1] = heap_block("times out");
        results[1] = port().write(HANDLE_WRITE, &kept[1], 50);

        kept[2] = heap_block("no task handle");
        results[2] = port().write(HANDLE_WRITE | HANDLE_NO_TASK, &kept[2], 0);

        DataBlock waits = heap_block("waits");
        results[3] = port().write(HANDLE_WRITE, &waits, 0);
    };
    int task = spawn(&body);
    kernel_test::run_for(clock, 60);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(results[3], -1) << "still waiting for queue space";
    // The handles are written by hand and no open_channel has set owner_task, so the test sets it
    // before queue space returns.
    port().owner_task = task;
    port().unstall();
    kernel_test::run_ready();
    EXPECT_EQ(results[3], 1);
    EXPECT_EQ(port().received, "waits");
    // A refused block stays the caller's.
    for (int i = 0; i < 3; ++i)
        data_block_release(&kept[i]);

    DataBlock no_write = heap_block("x");
    EXPECT_EQ(port().write(HANDLE_READ, &no_write, 0), 0);
    data_block_release(&no_write);
}

// The time limit of 0 never ends the wait, so only the cancel event can. The result is 0 and the
// block must be released here.
TEST_F(PeripheralIoTest, CancelEndsAWaitingWrite) {
    port().stalled = true;
    int result = -1;
    DataBlock block = heap_block("cancelled");
    std::function<void()> body = [&] { result = port().write(HANDLE_WRITE, &block, 0); };
    int task = spawn(&body);
    kernel_test::run_ready();
    task_post(task, EV_CANCEL);
    kernel_test::run_ready();
    EXPECT_EQ(result, 0);
    data_block_release(&block);
}

TEST_F(PeripheralIoTest, PortFreeOnlyFreesAllocatedPorts) {
    TestPort* made = port_alloc<TestPort>(1, "made");
    EXPECT_EQ(made->heap_marker, made);
    port_free(made); // a leak here shows in the sanitizer build
    TestPort on_stack;
    // This port's heap_marker is still null, so the call must leave it alone; reading its name
    // afterwards checks that it survived.
    port_free(&on_stack);
    EXPECT_STREQ(on_stack.name, "test");
}

// Uses a plain PeripheralIO, so no subclass can answer instead. The status query gives
// PRT_NO_SELECT although status_word is 0, and start puts the drain limit of 250 back to 0.
TEST_F(PeripheralIoTest, BaseAnswers) {
    PeripheralIO base(0, 0, "");
    uint32_t status = 0;
    PortQuery query;
    query.out = &status;
    EXPECT_EQ(base.query(0, QUERY_STATUS_WORD, query), 0);
    EXPECT_EQ(status, PRT_NO_SELECT);
    PortQuery drain;
    drain.value = 250;
    EXPECT_EQ(base.query(0, QUERY_CLOSE_DRAIN, drain), 0);
    EXPECT_EQ(base.close_drain_limit, 250);
    PortQuery other;
    EXPECT_EQ(base.query(0, QUERY_EPSON_STATUS, other), -1);
    EXPECT_EQ(base.qamp_capable(), 0);
    strcpy(base.command_set, "PJL,QAMP");
    EXPECT_EQ(base.qamp_capable(), 1);
    base.start();
    EXPECT_EQ(base.close_drain_limit, 0);
}

} // namespace
