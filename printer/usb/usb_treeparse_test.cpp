/*
 * Each test lays out a fake device directory under the board root, gives the fake I/O a device
 * record for each entry, and then runs the discovery and the rescan over them. The fixture starts
 * every test from a forgotten tree and an empty directory, because the discovery keeps its first
 * result until it is reset. Connector maps are chosen after that reset and before the scan that
 * assigns units. A hub's port list ties a device number to a position, and that position decides
 * the unit a printer gets.
 */
#include "printer/usb/usb_treeparse.h"

#include "board/board_path.h"
#include "printer/testing/usb_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The printer tests run on a board root of their own (set before anything reads it): the
// USB code then never reaches the machine's /dev, and the mount seam does nothing.
struct TestBoardRoot {
    // Stays empty when the environment already names a root, so a directory supplied from outside
    // is not deleted at exit.
    std::string created;
    // A forked child that exits runs this destructor too; comparing process ids keeps it from
    // deleting the root the parent still uses.
    pid_t owner = getpid();
    TestBoardRoot() {
        const char* given = getenv("PRINTSRV_ROOT");
        if (given && *given) return;
        // mkdtemp writes the generated name into its argument, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/printsrv-printer-test.XXXXXX";
        if (!mkdtemp(pattern)) abort();
        created = pattern;
        setenv("PRINTSRV_ROOT", pattern, 1);
    }
    ~TestBoardRoot() {
        if (!created.empty() && getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(created, ignored);
        }
    }
};
// Priority 101 constructs this before globals of default priority in the program, whichever source
// they are in, so their constructors already see the root.
__attribute__((init_priority(101))) TestBoardRoot test_board_root;

constexpr const char* DEVFS = "/tmp/usbtree";

class UsbTreeTest : public ::testing::Test {
protected:
    usb_test::FakeUsbIo io;
    // Where the files really are. The environment variable gets DEVFS without the root in front.
    std::string dir = board::path(DEVFS);

    void SetUp() override {
        // Without a board root the discovery could mount on the machine's /dev.
        ASSERT_FALSE(board::root().empty()) << "the tests need a board root";
        // Project 303 with major 2 selects the first map, where bus 2, root position 0 is unit 0;
        // tests that don't call fresh themselves rely on this.
        fresh(303, 2);
    }
    void TearDown() override {
        usb_tree_reset_for_test();
        unsetenv("USB_DEVFS_PATH");
        std::filesystem::remove_all(dir);
    }

    // The reset must come before the choice of maps, since it forgets the maps as well.
    void fresh(uint32_t project, uint32_t major) {
        usb_tree_reset_for_test();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setenv("USB_DEVFS_PATH", DEVFS, 1);
        usb_connector_table_choose(project, major);
    }

    // The names use three digits: bus 2, device 5 becomes /002/005 below dir.
    std::string path_of(int bus, int devnum) {
        char name[32];
        snprintf(name, sizeof name, "/%03d/%03d", bus, devnum);
        return dir + name;
    }

    // The directory entry and the fake device share one path: the scan needs the entry to find the
    // device and the fake to read it. The returned reference lets a test alter the device before
    // the scan.
    usb_test::FakeDevice& plug(int bus, int devnum, usb_test::FakeDevice device) {
        std::string path = path_of(bus, devnum);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream{path};
        device.devnum = uint8_t(devnum);
        return io.add(path, std::move(device));
    }

    // ports[i] is the number of the device plugged into 0-based position i, and 0 means nothing is
    // there: {5, 0} puts device 5 on the first port.
    usb_test::FakeDevice& hub(int bus, int devnum, std::vector<uint8_t> ports) {
        usb_test::FakeDevice device;
        device.descriptors = usb_test::hub_descriptors();
        device.hub_ports = std::move(ports);
        return plug(bus, devnum, device);
    }

    usb_test::FakeDevice& printer(int bus, int devnum) {
        usb_test::FakeDevice device;
        device.descriptors = usb_test::printer_descriptors(0x1234, 0x0001);
        device.strings = {{1, u"Test"}, {2, u"Fake"}, {3, u"0001"}};
        return plug(bus, devnum, device);
    }

    void unplug(int bus, int devnum) {
        std::filesystem::remove(path_of(bus, devnum));
        io.unplug(path_of(bus, devnum));
    }

    // Searches what the tree holds, not the directory, so nullptr after a scan means the device
    // was removed or never added. The index is one below the bus number.
    static UsbDevice* find(int bus, int devnum) {
        for (UsbBus* entry = usb_buses(); entry; entry = entry->next)
            if (entry->index + 1 == bus)
                for (UsbDevice* device = entry->devices; device; device = device->next)
                    if (device->devnum == devnum) return device;
        return nullptr;
    }
};

TEST_F(UsbTreeTest, UnitsByConnector) {
    // Where the position expands, the hub port is added to the unit: root position 1 on bus 2 has
    // unit 1, and hub port 2 makes it 3. On bus 3 the same place doesn't expand, so the unit stays
    // 1.
    struct {
        const char* name;
        uint32_t project, major;
        int bus, root_position, hub_position; // hub_position -1: on the root hub itself
        int unit;
    } cases[] = {
        {"bus 1, first root port, on 297", 297, 2, 1, 0, -1, 0},
        {"bus 1, second root port, on 302", 302, 2, 1, 1, -1, 1},
        {"bus 1 on 303", 303, 2, 1, 0, -1, -1},
        {"bus 1 on 304", 304, 3, 1, 0, -1, -1},
        {"bus 2 on 302", 302, 2, 2, 0, -1, -1},
        {"bus 2, first root port, on 303", 303, 2, 2, 0, -1, 0},
        {"first map: behind a hub on bus 2 port 1, hub port 2", 303, 2, 2, 1, 2, 3},
        {"first map: behind a hub on bus 3 port 1 (no expand)", 298, 2, 3, 1, 2, 1},
        {"second map: behind a hub on bus 2 port 0", 303, 3, 2, 0, 1, 1},
        {"second map: bus 3 port 1 is not mapped", 304, 3, 3, 1, -1, -1},
        {"a project without a map", 100, 2, 2, 0, -1, -1},
    };
    for (auto& test : cases) {
        fresh(test.project, test.major);
        std::vector<uint8_t> root_ports(4, 0);
        if (test.hub_position < 0) {
            root_ports[size_t(test.root_position)] = 5;
        } else {
            // Device 3 is a second hub between the root hub and the printer, which is then listed
            // on that hub only.
            root_ports[size_t(test.root_position)] = 3;
            std::vector<uint8_t> hub_ports(4, 0);
            hub_ports[size_t(test.hub_position)] = 5;
            hub(test.bus, 3, hub_ports);
        }
        hub(test.bus, 1, root_ports);
        printer(test.bus, 5);
        ASSERT_EQ(usb_tree_init(), 0) << test.name;
        // Hubs count as added devices: root hub and printer make 2, the hub in between makes 3.
        EXPECT_EQ(usb_tree_scan(), test.hub_position < 0 ? 2 : 3) << test.name;
        UsbDevice* device = find(test.bus, 5);
        ASSERT_NE(device, nullptr) << test.name;
        EXPECT_EQ(device->unit, test.unit) << test.name;
        EXPECT_EQ(find(test.bus, 1)->unit, -1) << test.name << ": a hub gets no unit";
        EXPECT_EQ(usb_unit_device(0) == device, test.unit == 0) << test.name;
    }
}

TEST_F(UsbTreeTest, TwoPrintersOnOneUnitTakeTurns) {
    fresh(297, 2); // bus 1 port 0 and bus 3 port 0 both map to unit 0
    hub(1, 1, {5, 0});
    printer(1, 5);
    hub(3, 1, {6, 0});
    printer(3, 6);
    ASSERT_EQ(usb_tree_init(), 0);
    usb_tree_scan();
    // Either printer may have been read first, so the test takes whichever holds the unit and
    // calls the remaining one other.
    UsbDevice* holder = usb_unit_device(0);
    ASSERT_NE(holder, nullptr);
    UsbDevice* other = holder == find(1, 5) ? find(3, 6) : find(1, 5);
    EXPECT_EQ(other->unit, -1);
    EXPECT_FALSE(other->flags & USB_DEVICE_ASSIGNED) << "the newcomer waits for the unit";

    unplug(holder->bus->index + 1, holder->devnum);
    // Two passes let the waiting printer take the unit either in the pass that removes the holder
    // or in the next. The holder's record may be freed by then and must not be used again.
    usb_tree_scan();
    usb_tree_scan();
    EXPECT_EQ(usb_unit_device(0), other);
    EXPECT_EQ(other->unit, 0);
}

TEST_F(UsbTreeTest, RemovalTellsTheOwnerBeforeDroppingTheTreeReference) {
    hub(2, 1, {5, 0});
    printer(2, 5);
    ASSERT_EQ(usb_tree_init(), 0);
    usb_tree_scan();
    UsbDevice* device = usb_unit_device(0);
    ASSERT_NE(device, nullptr);
    struct Owner {
        UsbDevice* device;
        int calls = 0;
        int refs_seen = 0;
    } owner{device};
    // One reference is the tree's and one the owner's. The handler sees 2 and gives one back, then
    // the tree drops its own, which leaves the 0 checked below.
    EXPECT_EQ(usb_device_ref(device, +1), 2);
    // The lambda captures nothing, so the owner reaches it through the data pointer.
    device->on_disconnect = [](void* data) {
        auto* held = static_cast<Owner*>(data);
        ++held->calls;
        held->refs_seen = usb_device_ref(held->device, 0);
        usb_device_ref(held->device, -1);
    };
    device->on_disconnect_data = &owner;

    unplug(2, 5);
    usb_tree_scan();
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.refs_seen, 2) << "the tree still held its reference then";
    EXPECT_EQ(usb_unit_device(0), nullptr);
    EXPECT_EQ(find(2, 5), nullptr);
    // The record can still be read here because a removed device is freed by a later scan, not by
    // the one that removed it.
    EXPECT_EQ(usb_device_ref(device, 0), 0);
    EXPECT_EQ(usb_device_ref(device, +1), 0) << "a removed device takes no new reference";
    usb_tree_scan(); // frees the record (the sanitizer build checks it is not leaked)
}

TEST_F(UsbTreeTest, StringsAndARescanKeepsKnownDevices) {
    hub(2, 1, {5, 0});
    usb_test::FakeDevice& fake = printer(2, 5);
    // Replaces the helper's strings before the first scan reads them. The omega has no single-byte
    // form in the result and comes out as a question mark.
    fake.strings = {{1, u"Acme"}, {2, u"\u03a9-Jet"}}; // no serial number string
    ASSERT_EQ(usb_tree_init(), 0);
    EXPECT_EQ(usb_tree_scan(), 2);
    UsbDevice* device = find(2, 5);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->manufacturer, "Acme");
    EXPECT_EQ(device->product, "?-Jet");
    EXPECT_EQ(device->serial, "") << "a string that cannot be fetched is left out";
    EXPECT_EQ(device->fd, -1) << "the tree closes the file after reading";
    EXPECT_EQ(usb_tree_scan(), 0);
    // The pointer must survive a rescan, since a port keeps it for as long as it uses the device.
    EXPECT_EQ(find(2, 5), device);
    EXPECT_EQ(io.open_count(path_of(2, 5)), 0);
}

TEST_F(UsbTreeTest, EmptyDevfsPathFallsBackToTheDefault) {
    std::string empty = board::path("/tmp/usbempty");
    std::string fallback = board::path("/dev/bus/usb");
    // This directory exists but holds no bus, which makes it unusable and sends the discovery on
    // to the default.
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(fallback + "/002");
    std::ofstream{fallback + "/002/001"};
    setenv("USB_DEVFS_PATH", "/tmp/usbempty", 1);
    EXPECT_EQ(usb_tree_init(), 0);
    EXPECT_EQ(std::string(usb_devfs_dir()), fallback);
    ASSERT_NE(usb_buses(), nullptr);
    EXPECT_EQ(usb_buses()->index, 1);
    // Both directories lie outside dir, the only one TearDown removes.
    std::filesystem::remove_all(empty);
    std::filesystem::remove_all(fallback + "/002");
}

// The device file system is mounted on /dev only when none is, and only that mount is
// undone at shutdown: a /dev the daemon did not mount stays. (On the simulated board the
// mount seam itself does nothing.)
TEST_F(UsbTreeTest, UnmountsOnlyWhatItMounted) {
    std::string mounts = dir + "/mounts";
    std::string filesystems = dir + "/filesystems";
    // The list has to offer devtmpfs, or the discovery would have no device file system to mount
    // in the second case.
    std::ofstream{filesystems} << "nodev\tsysfs\nnodev\tdevtmpfs\n";
    hub(2, 1, {0, 0});
    struct {
        const char* name;
        const char* mounts;
        bool mounted;
    } cases[] = {
        {"devtmpfs already on /dev", "devtmpfs /dev devtmpfs rw 0 0\n", false},
        {"nothing on /dev", "proc /proc proc rw 0 0\n", true},
    };
    for (auto& test : cases) {
        // Without the reset the second case would just get the first case's discovery result back.
        usb_tree_reset_for_test();
        // Opening the file truncates it, and the temporary stream closes at the end of the
        // statement, so the discovery reads this case's line alone.
        std::ofstream{mounts} << test.mounts;
        usb_tree_proc_files_for_test(mounts.c_str(), filesystems.c_str());
        EXPECT_EQ(usb_tree_init(), 0) << test.name;
        EXPECT_EQ(usb_tree_mounted(), test.mounted) << test.name;
        usb_tree_free();
        EXPECT_FALSE(usb_tree_mounted()) << test.name;
    }
    // Restores the real files before the path strings of this test go out of scope.
    usb_tree_proc_files_for_test(nullptr, nullptr);
}

} // namespace
