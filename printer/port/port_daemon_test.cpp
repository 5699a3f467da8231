/*
 * Runs the port daemon against a port whose printer and link the test controls, on a manual clock
 * where 200 ticks make one daemon pass. The daemon tests install that port in slot 0, let the
 * daemon run until it waits, then change the port's fields and count the starts and stops that the
 * next passes cause. Mode detection is checked from a table of device IDs without any daemon. The
 * port factory is checked by building real port objects from lists of port kinds and comparing
 * what ends up in each slot.
 */
#include "printer/port/port_daemon.h"

#include "printer/pjl/pjl_parser.h"
#include "printer/port/port_factory.h"
#include "printer/testing/printer_test_support.h"
#include "printer/usb/usb_port.h"

namespace {

// The token rows cover both sides of a match: in "XD4,D4PX,D4LX" the first D4 has a letter before
// it, the second a letter after it, and the third is no D4L3, so its L counts as a letter after
// D4.
TEST(Dot4ModeDetect, ByPortKindAndDeviceId) {
    struct {
        const char* name;
        int32_t kind;
        const char* device_id;
        int mode;
        // An HP printer without the key still gets 0x4D and 0x4E, because those are set before the
        // key is looked for. The parallel row returns before that point and keeps zeros.
        uint32_t link0, link1;
    } cases[] = {
        {"HP with both link values", PORT_OBJECT_USB, "MFG:hp;CMD:PCL;1284.4DL:4d,4e;", 1, 0x4D, 0x4E},
        {"HP with one link value", PORT_OBJECT_USB, "MFG:hp;CMD:PCL;1284.4DL:50;", 1, 0x50, 0x4E},
        {"HP without the key", PORT_OBJECT_USB, "MFG:hp;CMD:PCL;", 3, 0x4D, 0x4E},
        {"HP on a parallel port with _ecp off", PORT_OBJECT_PARALLEL,
         "MFG:hp;CMD:PCL;1284.4DL:4d,4e;", 3, 0, 0},
        {"EPSON listing D4", PORT_OBJECT_USB, "MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX;", 2, 0, 0},
        {"EPSON D4 first", PORT_OBJECT_USB, "MFG:EPSON;CMD:D4,ESCPL2;", 2, 0, 0},
        {"EPSON D4L3", PORT_OBJECT_USB, "MFG:EPSON;CMD:ESCPL2,D4L3;", 2, 0, 0},
        {"EPSON D4 only inside words", PORT_OBJECT_USB, "MFG:EPSON;CMD:XD4,D4PX,D4LX;", 3, 0, 0},
        {"label printer without QAMP", PORT_OBJECT_USB, "MFG:BRAVILL;CMD:ZPL;", 3, 0, 0},
        {"label printer with QAMP", PORT_OBJECT_USB, "MFG:BRAVILL;CMD:ZPL,QAMP;", 5, 0, 0},
        {"label printer's parallel port", PORT_OBJECT_PARALLEL, "MFG:BRAVILL;CMD:QAMP;", 4, 0, 0},
        {"a QAMP engine port", PORT_OBJECT_QAMP, "", 1, 0, 0},
        {"another maker", PORT_OBJECT_USB, "MFG:Acme;CMD:PCL,D4;", 3, 0, 0},
    };
    // The parallel HP row relies on the defaults leaving ecp off.
    params_defaults_reset();
    for (auto& test : cases) {
        PeripheralIO port(0, 0, "test");
        port.kind = test.kind;
        port.device_id_set(test.device_id, strlen(test.device_id));
        // Detection reads the family and the command set besides the raw ID, so the ID must be
        // scanned first.
        port.scan_device_id();
        EXPECT_EQ(dot4_mode_detect(&port), test.mode) << test.name;
        EXPECT_EQ(dot4_link_values[0], test.link0) << test.name;
        EXPECT_EQ(dot4_link_values[1], test.link1) << test.name;
    }
}

// A port whose printer and link the test controls.
class LinkPort final : public PeripheralIO {
public:
    // The USB kind sends detection past its QAMP and parallel branches, so the device ID alone
    // decides the mode.
    explicit LinkPort(int index) : PeripheralIO(0, index, "link") { kind = PORT_OBJECT_USB; }
    bool present = true;
    // Separate from present: present decides whether start() connects, link whether a port already
    // connected passes its link check.
    bool link = true;
    const char* id_on_check = nullptr; // a device ID that shows only at the link check
    int starts = 0;
    int stops = 0;
    // Stays -1 until the daemon prepares the port; then 1 means plain printing and 0 means 1284.4.
    int prepared_plain = -1;
    const char* id_on_start = nullptr;

    void start() override {
        ++starts;
        PeripheralIO::start();
        // Set after the base call so that the test's choice is the final one.
        connected = present;
        if (id_on_start) {
            device_id_set(id_on_start, strlen(id_on_start));
            scan_device_id();
        }
    }
    void stop() override {
        ++stops;
        PeripheralIO::stop();
    }
    int link_check() override {
        // The ID appears between the daemon's two looks at it, before and after the link check,
        // which is how a late ID is noticed.
        if (id_on_check) device_id_set(id_on_check, strlen(id_on_check));
        return link && connected;
    }
    int vendor_prepare(int plain) override {
        prepared_plain = plain;
        // Zero counts as success for the daemon; a negative result would keep it from stacking an
        // engine.
        return 0;
    }
};

class PortDaemonTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    LinkPort port{0};

    // One configured port makes the daemon visit slot 0 only. The tables are cleared before the
    // port is installed, since clearing afterwards would put the dummy back. Without an engine
    // factory a 1284.4 printer is driven plainly.
    void SetUp() override {
        params_defaults_reset();
        product.printer_ports = 1;
        ports_clear();
        port_install(0, &port);
        dot4_engine_factory_set(nullptr);
    }
    // The port is a member of the fixture, so the tables must stop pointing at it before it is
    // destroyed.
    void TearDown() override {
        ports_clear();
        product.printer_ports = 0;
    }

    // The first pass, with its probe and first link check, is over when this returns: the
    // countdown starts at 0 and drops to -1 at once.
    int start_daemon() {
        int id = task_create(port_daemon_task, 1024, 0, 0, "portd");
        kernel_test::run_ready();
        return id;
    }
    void passes(int count) { kernel_test::run_for(clock, 200 * count); }
};

TEST_F(PortDaemonTest, AttachesWatchesTheLinkAndTakesThePortDown) {
    int daemon = start_daemon();
    EXPECT_EQ(port_daemon_task_id(), daemon);
    EXPECT_EQ(port.starts, 1);
    EXPECT_EQ(port.prepared_plain, 1) << "no 1284.4 for this printer";
    EXPECT_EQ(port_active(0), &port);
    passes(2);
    EXPECT_EQ(port.starts, 1) << "an attached port is only watched";

    // The take-down resets the countdown to 0, so the following pass probes at once instead of
    // waiting for the third.
    port.link = false;
    passes(1);
    EXPECT_EQ(port.stops, 1);
    EXPECT_EQ(port_active(0), &port)
        << "the stopped port stays in the table: it refuses jobs rather than dropping them";
    EXPECT_FALSE(port_connected(0));
    port.link = true;
    passes(1);
    EXPECT_EQ(port.starts, 2) << "probed again in the pass right after";

    task_post(daemon, EV_STOP);
    kernel_test::run_ready();
    EXPECT_EQ(task_entry(daemon)->state, TaskState::Free);
    EXPECT_EQ(port_daemon_task_id(), -1);
}

// The first probe sets the countdown to 2. The next two passes lower it to 1 and 0, and the third
// reaches -1 and probes again.
TEST_F(PortDaemonTest, APrinterThatDoesNotConnectIsProbedEveryThirdPass) {
    port.present = false;
    start_daemon();
    EXPECT_EQ(port.starts, 1);
    EXPECT_EQ(port.stops, 1) << "a port that did not connect is stopped";
    passes(2);
    EXPECT_EQ(port.starts, 1);
    passes(1);
    EXPECT_EQ(port.starts, 2);
}

// The link stays up throughout; going from no device ID to some ID is reason enough for the
// take-down.
TEST_F(PortDaemonTest, ADeviceIdThatAppearsSetsThePortUpAgain) {
    start_daemon();
    ASSERT_EQ(port.starts, 1);
    port.id_on_check = "MFG:Acme;MDL:Late;";
    passes(1);
    EXPECT_EQ(port.stops, 1);
    passes(1);
    EXPECT_EQ(port.starts, 2);
}

// The last row has 1284.4 switched off, yet detection still finds the standard mode. The parser is
// told there is no engine because the active port is still the physical one.
TEST_F(PortDaemonTest, APjlPrinterGetsAParserThatKnowsWhetherAnEngineCarriesIt) {
    struct Case {
        const char* name;
        const char* device_id;
        bool pjl;
        bool dot4;
        bool parser;
        bool no_engine;
    } cases[] = {
        {"PJL printer", "MFG:Acme;CMD:PJL,PCL;", true, true, true, true},
        {"no PJL in the command set", "MFG:Acme;CMD:PCL;", true, true, false, false},
        {"_pjl off", "MFG:Acme;CMD:PJL,PCL;", false, true, false, false},
        {"a 1284.4 printer driven plainly", "MFG:hp;CMD:PJL;1284.4DL:4d,4e;", true, false, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        task_table_reset();
        port.id_on_start = c.device_id;
        param_block.pp[0].pjl = c.pjl;
        param_block.pp[0].ieee1284_4 = c.dot4;
        int daemon = start_daemon();
        ASSERT_EQ(port.pjl_parser != nullptr, c.parser);
        if (c.parser) { EXPECT_EQ(port.pjl_parser->no_engine(), c.no_engine); }
        task_post(daemon, EV_STOP);
        kernel_test::run_ready();
        // The daemon ends without stopping its ports, so the test stops this one before the next
        // case uses it again.
        port.stop();
    }
}

// The second instance finds the recorded task alive with the same body and exits before touching a
// port, so the start count stays at 1.
TEST_F(PortDaemonTest, ASecondDaemonEndsAtOnce) {
    int first = start_daemon();
    int second = start_daemon();
    EXPECT_EQ(task_entry(second)->state, TaskState::Free);
    EXPECT_EQ(port_daemon_task_id(), first);
    EXPECT_EQ(port.starts, 1);
    task_post(first, EV_STOP);
    kernel_test::run_ready();
}

TEST(PortFactory, MakesAPortOfEveryKindAndStartsTheUsbTaskOnlyWithOne) {
    kernel_test::ManualClock clock;
    params_defaults_reset();
    struct Slot {
        const char* name; // "" for the dummy port
        // Units count per kind, not per slot: the USB port in slot 2 is unit 1 because one USB
        // port comes before it.
        int unit;
    };
    struct {
        const char* name;
        std::vector<uint32_t> kinds;
        std::vector<Slot> slots;
        bool usb_task;
    } cases[] = {
        {"two USB ports around a parallel one",
         {PORT_KIND_USB, PORT_KIND_PARALLEL, PORT_KIND_USB},
         {{"usb", 0}, {"lpt", 0}, {"usb", 1}},
         true},
        {"no USB port",
         {PORT_KIND_PARALLEL, PORT_KIND_SERIAL, PORT_KIND_SERIAL, PORT_KIND_PARALLEL},
         {{"lpt", 0}, {"serial", 0}, {"serial", 1}, {"lpt", 1}},
         false},
        {"a LUVO port second in the list sits in slot 0",
         {PORT_KIND_NONE, PORT_KIND_LUVO},
         {{"luvo", 0}, {"", 0}},
         false},
    };
    for (auto& test : cases) {
        // Tasks of the previous case must be gone: the factory skips a task that already exists,
        // and a leftover USB task would spoil the case that expects none.
        task_table_reset();
        product.printer_ports = uint32_t(test.kinds.size());
        for (int n = 0; n < PRINTER_PORTS_MAX; ++n)
            port_kinds[n] = size_t(n) < test.kinds.size() ? test.kinds[size_t(n)] : PORT_KIND_NONE;
        // The factory installs nothing for a slot without a kind, so the dummy expected there has
        // to come from this call.
        ports_clear();
        EXPECT_EQ(ports_create(), 1);
        for (size_t n = 0; n < test.slots.size(); ++n) {
            PeripheralIO* object = physical_ports[n];
            const Slot& slot = test.slots[n];
            if (!*slot.name) {
                EXPECT_EQ(object, port_dummy()) << test.name << " slot " << n;
                continue;
            }
            EXPECT_STREQ(object->name, slot.name) << test.name << " slot " << n;
            EXPECT_EQ(object->unit, slot.unit) << test.name << " slot " << n;
            EXPECT_EQ(object->port_index, int(n)) << test.name << " slot " << n;
            if (test.kinds[n] == PORT_KIND_USB) {
                // The lookup goes by slot, so the second USB port is found at 2 and not at its
                // unit number 1.
                EXPECT_EQ(object, static_cast<PeripheralIO*>(usb_port_at(int(n)))) << test.name; }
        }
        EXPECT_EQ(task_find("usb_printer_portd") >= 0, test.usb_task) << test.name;
        EXPECT_GE(task_find("portd"), 0) << test.name;
        // The objects are reached through the table, so they are freed before it is cleared. The
        // dummy is not allocated and must not be freed.
        for (PeripheralIO* object : physical_ports)
            if (object != port_dummy()) port_free(object);
        ports_clear();
    }
    product.printer_ports = 0;
}

} // namespace
