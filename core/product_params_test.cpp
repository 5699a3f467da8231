/*
 * Checks how the product description is read from text, how ports are named and classified, and
 * how the version text and small files are written. The reading tests put a description under the
 * test's board root and read it into a local record, so the global one plays no part in them. The
 * port and version tests skip the reading and set `product` and `port_kinds` directly, because the
 * functions they call take no record and answer from those globals.
 */
#include "core/product_params.h"

#include "core/params_test_fixture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using params_test::board_file;
using params_test::write_file;

class ProductParamsTest : public params_test::ParamsTest {};

TEST_F(ProductParamsTest, ReadsEveryKeyOfARealisticDescription) {
    // Two keys follow other words on their line ("board:", "kernel"), and must be found all the
    // same. A value keeps its inner spaces, as product_name shows.
    write_file(board_file("/proc/product_params"),
               "product_name=Print Server PS-1104\n"
               "default_name=PS-0A1B2C\n"
               "board: ethaddr0=00:11:22:33:44:55\n"
               "network_type=7\n"
               "phy0_addr=1\n"
               "usb_ports_phy=2\n"
               "hw_major=3\n"
               "hw_minor=1\n"
               "hw_project=304\n"
               "year=2021\n"
               "month=11\n"
               "serial_no=12345\n"
               "creation_time=1637000000\n"
               "comment without an equals sign\n"
               "unknown_key=7\n"
               "kernel device_types=UUC"); // the last line has no newline
    ProductParams record;
    product_params_read(&record);
    EXPECT_STREQ(record.product_name, "Print Server PS-1104");
    EXPECT_STREQ(record.default_name, "PS-0A1B2C");
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(memcmp(record.mac, mac, 6), 0);
    EXPECT_EQ(record.network_type, 7u);
    EXPECT_EQ(record.phy0_addr, 1u);
    EXPECT_EQ(record.usb_ports_phy, 2u);
    EXPECT_EQ(record.hw_major, 3u);
    EXPECT_EQ(record.hw_minor, 1u);
    EXPECT_EQ(record.hw_project, 304u);
    EXPECT_EQ(record.year, 2021u);
    EXPECT_EQ(record.month, 11u);
    EXPECT_EQ(record.serial_no, 12345u);
    EXPECT_EQ(record.creation_time, 1637000000u);
    EXPECT_STREQ(record.device_types, "UUC");
    // Neither count is in the text: both come from the letters "UUC", three ports of which two are
    // U.
    EXPECT_EQ(record.printer_ports, 3u);
    EXPECT_EQ(record.usb_ports, 2u);
}

// The order of lines matters: a later printer_ports line replaces the count taken from
// device_types but leaves the USB count alone, while a later device_types line sets both again. So
// "UUC" followed by printer_ports=1 gives 1 and 2, and the reverse order gives 3 and 2.
TEST_F(ProductParamsTest, PortCountsFollowDeviceTypesAndALaterCountLine) {
    struct {
        const char* text;
        uint32_t ports;
        uint32_t usb;
    } cases[] = {
        {"device_types=UUC\n", 3, 2},
        {"device_types=UUC\nprinter_ports=1\n", 1, 2},
        {"printer_ports=1\ndevice_types=UUC\n", 3, 2},
        // The port tables have eight slots: more letters or a larger count are cut to 8.
        {"device_types=UUUUCCCCSS\n", 8, 4},
        {"printer_ports=12\n", 8, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        write_file(board_file("/proc/product_params"), c.text);
        ProductParams record;
        product_params_read(&record);
        EXPECT_EQ(record.printer_ports, c.ports) << c.text;
        EXPECT_EQ(record.usb_ports, c.usb) << c.text;
    }
}

TEST_F(ProductParamsTest, MissingFileLeavesEverythingZero) {
    ProductParams record;
    // A non-zero fill makes the zeros below proof that the read clears the record even without a
    // file.
    memset(&record, 0x5A, sizeof record);
    product_params_read(&record);
    EXPECT_EQ(record.hw_project, 0u);
    EXPECT_EQ(record.printer_ports, 0u);
    EXPECT_STREQ(record.product_name, "");
    EXPECT_STREQ(record.device_types, "");
    const uint8_t zero[6] = {};
    EXPECT_EQ(memcmp(record.mac, zero, 6), 0);
}

TEST_F(ProductParamsTest, LongTextsAndOddMacGroupsStayInTheirFields) {
    std::string long_name(300, 'n');
    write_file(board_file("/proc/product_params"),
               "product_name=" + long_name + "\nethaddr0=0a:zz:1\n");
    ProductParams record;
    product_params_read(&record);
    // Of the 300 letters 127 fit, as the last byte holds the terminator.
    EXPECT_EQ(strlen(record.product_name), size_t(PRODUCT_TEXT_SIZE - 1));
    EXPECT_EQ(record.mac[0], 0x0a);
    EXPECT_EQ(record.mac[1], 0x00); // "zz" does not read as hex
    EXPECT_EQ(record.mac[2], 0x01); // one digit left before the end
    EXPECT_EQ(record.mac[3], 0x00);
}

TEST_F(ProductParamsTest, PortNamesAndKindCodesByKind) {
    product.printer_ports = 7;
    const uint32_t kinds[] = {PORT_KIND_USB,    PORT_KIND_USB,    PORT_KIND_PARALLEL,
                              PORT_KIND_SERIAL, PORT_KIND_TYPE_B, PORT_KIND_LUVO,
                              PORT_KIND_NONE};
    for (int index = 0; index < 7; ++index)
        port_kinds[index] = kinds[index];
    // USB and serial names count earlier ports of the same kind, but LPT uses the slot: the only
    // parallel port sits in slot 2 and is "LPT3", while the only serial port in slot 3 is "COM1".
    // Slot 7 lies inside the table but past the seven ports.
    struct {
        int index;
        const char* name;
        int code;
    } cases[] = {
        {0, "USB1", 7}, {1, "USB2", 7}, {2, "LPT3", 0}, {3, "COM1", 1}, {4, "Epson Typ-B", -1},
        {5, "LUVO", 9}, {6, "", -1},    {7, "", -1},    {8, "", -1},    {9, "", -1},
        {-1, "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(port_display_name(c.index), c.name) << c.index;
        EXPECT_EQ(port_kind_code(c.index), c.code) << c.index;
    }
}

TEST_F(ProductParamsTest, PortObjectsAnswerOnceRegistered) {
    product.printer_ports = 2;
    port_kinds[0] = PORT_KIND_USB;
    port_kinds[1] = PORT_KIND_USB;
    // Unit 4 gives "COM5". The -1 for slot 1 must win over the USB kind still in port_kinds.
    port_object_hooks_set(
        {[](int index) { return index == 0 ? int(PORT_KIND_SERIAL) : -1; }, [](int) { return 4; }});
    EXPECT_STREQ(port_display_name(0), "COM5");
    EXPECT_EQ(port_kind_code(0), 1);
    EXPECT_STREQ(port_display_name(1), "");
    // Empty hooks bring back the answers from port_kinds, where slot 1 has one USB port before it.
    port_object_hooks_set({});
    EXPECT_STREQ(port_display_name(1), "USB2");
}

TEST_F(ProductParamsTest, HardwareVersionTextIsBounded) {
    product.hw_project = 304;
    char buffer[64];
    EXPECT_EQ(hw_version_text(buffer, sizeof buffer), 26);
    // 168034321 is SOFTWARE_RELEASE, 0x0A040011, printed as one decimal number.
    EXPECT_STREQ(buffer, "/304/168034321/-/0/0.0/0.0");
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // With size 4, three characters and the terminator fit; the result is the length written, not
    // the 26 of the full text. The fifth byte shows that nothing lands past the given size.
    EXPECT_EQ(hw_version_text(small, 4), 3);
    EXPECT_STREQ(small, "/30");
    EXPECT_EQ(small[4], 'x');
}

TEST_F(ProductParamsTest, FileWriteTextCreatesAndTruncates) {
    std::string path = board_file("/var/product-test.txt");
    EXPECT_EQ(file_write_text(path.c_str(), "a longer first text"), 1);
    // Without truncation the shorter text would leave "shortger first text" behind.
    EXPECT_EQ(file_write_text(path.c_str(), "short"), 1);
    auto bytes = params_test::read_file(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "short");
    std::string missing = board_file("/var/no-such-directory/file");
    EXPECT_EQ(file_write_text(missing.c_str(), "x"), 0);
}

} // namespace
