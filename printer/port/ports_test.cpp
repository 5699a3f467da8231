/*
 * Exercises the port interface by slot index, first with the dummy port in the slots, then with
 * test ports whose fields the tests set and read directly. Tests that open the print channel do so
 * inside run_task and keep the return values in locals for checks after it. The tables behind the
 * interface are global, so a test that puts a local port object into a slot must take it out again
 * before that object goes out of scope.
 */
#include "printer/port/ports.h"

#include "printer/port/port_factory.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;

namespace {

class PortsTest : public PrinterTest {};

TEST_F(PortsTest, EveryIndexAnswersFromTheDummyBeforeTheFactory) {
    ports_clear();
    EXPECT_EQ(port_status_word(0), PRT_NO_SELECT);
    EXPECT_EQ(port_model(0), "");
    EXPECT_EQ(port_device_id(0), "");
    EXPECT_EQ(port_pjl_serial(0), "");
    EXPECT_EQ(port_data_socket(0), nullptr);
    EXPECT_FALSE(port_connected(0));
    testing::internal::CaptureStdout();
    DataBlock block = heap_block("dropped");
    // Result 1 means the block has changed hands, so it is not released here even though the dummy
    // port drops the data.
    EXPECT_EQ(port_write(0, &block), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DummyWrite\n");

    EXPECT_EQ(port_model(8), "");
    EXPECT_EQ(port_manufacturer(-1), "");
    EXPECT_EQ(port_device_id(8), "");
    EXPECT_EQ(port_can_write(8), 0);
    // An index past the table gives 0, while a valid slot holding the dummy port gives
    // PRT_NO_SELECT.
    EXPECT_EQ(port_status_word(8), 0);
}

TEST_F(PortsTest, TextsAreCopiesOfTheActivePort) {
    strcpy(port().model, "Model");
    strcpy(port().manufacturer, "EPSON Inc");
    strcpy(port().command_set, "ESCPL2");
    port().device_id_set("MFG:x;", 6);
    EXPECT_EQ(port_model(0), "Model");
    EXPECT_EQ(port_manufacturer(0), "EPSON Inc");
    EXPECT_EQ(port_command_set(0), "ESCPL2");
    EXPECT_EQ(port_device_id(0), "MFG:x;");
    // The manufacturer only has to contain "EPSON", so "EPSON Inc" in slot 0 is a match.
    EXPECT_EQ(epson_port_find(), 0);
    EXPECT_EQ(port_type_code(0), 7) << "USB";

    TestPort engine(0, "dot4");
    strcpy(engine.model, "Engine");
    port_set_active(0, &engine);
    EXPECT_EQ(port_model(0), "Engine");
    // A null port puts the physical port back as the active one, which is why "Model" returns. It
    // also removes the pointer to engine, a local that dies at the end of this test.
    port_set_active(0, nullptr);
    EXPECT_EQ(port_model(0), "Model");
}

TEST_F(PortsTest, StatusWordFallsBackToThePolledWord) {
    port().status = PRT_OFFLINE;
    EXPECT_EQ(port_status_word(0), PRT_OFFLINE);
    // With the port's own answer switched off, the word stored in the row by the last poll is used
    // instead.
    port().answer_status = false;
    port_states[0].status_word = PRT_COVER_OPEN;
    EXPECT_EQ(port_status_word(0), PRT_COVER_OPEN);
}

TEST_F(PortsTest, OpenCloseAndFailedOpen) {
    int opened[2] = {};
    // Opening waits for the channel lock, so it has to run in a task.
    run_task([&] {
        opened[0] = port_open_channel(0);
        EXPECT_EQ(channel_handles[0], HANDLE_WRITE);
        port_close_channel(0);
        EXPECT_EQ(channel_handles[0], -1);
        port().open_fails = true;
        opened[1] = port_open_channel(0);
    });
    EXPECT_EQ(opened[0], 1);
    EXPECT_EQ(opened[1], 0);
    EXPECT_EQ(channel_handles[0], -1);
}

TEST_F(PortsTest, WriteQuotesForATbcpJob) {
    int results[2] = {};
    DataBlock refused{};
    run_task([&] {
        ASSERT_EQ(port_open_channel(0), 1);
        port_states[0].flags = PORT_FLAG_TBCP;
        // The literal is split because a hex escape takes every hex digit that follows: "\x1bb" in
        // one piece would be a single, too large character instead of ESC and "b".
        DataBlock block = heap_block("a\x1b"
                                     "b");
        results[0] = port_write(0, &block);
        port().refuse();
        refused = heap_block("kept");
        results[1] = port_write(0, &refused);
        port_close_channel(0);
    });
    EXPECT_EQ(results[0], 1);
    // TBCP sends a control byte as 0x01 followed by the byte XOR 0x40, so ESC becomes 0x1b ^ 0x40
    // = 0x5b. The plain letters pass unchanged.
    EXPECT_EQ(port().received, "a\x01\x5b"
                               "b");
    EXPECT_EQ(results[1], 0);
    ASSERT_NE(refused.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(refused.data), 4), "kept")
        << "a refused block stays the caller's, untouched";
    data_block_release(&refused);
}

TEST_F(PortsTest, ReceivePendingBits) {
    EXPECT_EQ(port_rx_pending_bits(0, 0xFFFFFFFF), 0u);
    port().rx_ring.put(reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_EQ(port_rx_pending_bits(0, 0xFFFFFFFF), EV_SOCKET_READABLE);
    // A byte is still waiting, but this mask leaves out EV_SOCKET_READABLE, so the result is 0.
    EXPECT_EQ(port_rx_pending_bits(0, EV_TBCP_END), 0u);
    port_backchannel_flush(0);
}

TEST_F(PortsTest, StartAndStop) {
    use_ports(3);
    ports_start();
    EXPECT_EQ(port_configuration, 3);
    int portd = task_find("portd");
    ASSERT_GE(portd, 0);
    kernel_test::run_ready();
    port(1).device_id_set("MFG:hp;", 7);
    port(1).scan_device_id();
    ports_shutdown(0);
    EXPECT_EQ(port(1).family, FAMILY_NONE) << "every real port is stopped";
    // The daemon can only end when it gets to run, so the ready tasks must run once more before
    // the lookup.
    kernel_test::run_ready();
    EXPECT_LT(task_find("portd"), 0) << "the port daemon ends at the stop event";
}

// A connected port that answers the status-text query with "Ready" and, once epson_answers is set,
// the EPSON status query with a fixed reply. Other codes go to the base class, so with the flag
// off the table shows the EPSON status as not accessible.
class StatusPort final : public PeripheralIO {
public:
    StatusPort() : PeripheralIO(0, 0, "epson") { connected = 1; }
    bool epson_answers = false;
    int query(int handle, int code, PortQuery& argument) override {
        if (code == QUERY_STATUS_TEXT) {
            snprintf(argument.text, argument.capacity, "Ready");
            return 0;
        }
        if (code == QUERY_EPSON_STATUS && epson_answers) {
            auto* block = static_cast<DataBlock*>(argument.out);
            const char status[] = "@BDC ST2;<x>\x01";
            // The array ends in a terminator that is not part of the reply: sizeof is 14, so 13
            // bytes are copied and reported as the length.
            memcpy(block->data, status, sizeof status - 1);
            block->length = int32_t(sizeof status - 1);
            return 0;
        }
        return PeripheralIO::query(handle, code, argument);
    }
};

TEST_F(PortsTest, StatusTable) {
    use_ports(2);
    StatusPort epson;
    strcpy(epson.manufacturer, "EPSON");
    const char device_id[] = "MFG:EPSON;MDL:<script>;";
    epson.device_id_set(device_id, strlen(device_id));
    port_install(1, &epson);

    char page[8192];
    int length = printer_status_html(page, sizeof page);
    std::string html(page, size_t(length));
    EXPECT_EQ(html.rfind("<HR><H3>Printer status information </H3>\n<TABLE BORDER=\"0\" "
                         "CELLPADDING=\"2\"><tbody valign=\"top\">\n<TR><TH WIDTH=180><TH "
                         "WIDTH=520></TR><TR><TH ALIGN=LEFT>USB1\n",
                         0),
              0u);
    // The device ID is broken into a new row after each ";". The ID ends in ";", which leaves the
    // empty last row expected here.
    EXPECT_NE(html.find("MFG:EPSON;\n<TR><TD><TD>MDL:&lt;script&gt;;\n<TR><TD><TD>\n"),
              std::string::npos)
        << "printer text is escaped";
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<TR><TD>Device status:<TD>Ready\n"), std::string::npos);
    EXPECT_NE(html.find("<TR><TD>Device state:<TD>connected"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>pp2_port_mode</td><td>Bidirectional</td></tr>\n"),
              std::string::npos);
    EXPECT_NE(html.find("<TR><TD>Sp mode(1):<TD>ASCII (0)\n"), std::string::npos);
    EXPECT_NE(html.find("<TR><TD>EnpcStatus:<TD>not accessible<TR>\n"), std::string::npos);
    // The first and last occurrence are the same, so the text appears once although two ports are
    // listed.
    EXPECT_EQ(html.find("EnpcStatus"), html.rfind("EnpcStatus")) << "only the EPSON port";
    EXPECT_NE(html.find("<TR><TD>PrivateCounter:<TD> 0,0\n"), std::string::npos);
    // The closing tags are 8 characters each and the newline makes 17.
    EXPECT_EQ(html.substr(html.size() - 17), "</tbody></TABLE>\n");

    epson.epson_answers = true;
    length = printer_status_html(page, sizeof page);
    html.assign(page, size_t(length));
    // The reply is also broken after ";", its angle brackets are escaped, and the control byte
    // 0x01 is shown as "[01]".
    EXPECT_NE(html.find("<TR><TD>EnpcStatus:<TD>@BDC ST2;\n<TR><TD><TD>&lt;x&gt;[01]\n"),
              std::string::npos);

    // Bounded by its buffer, whatever the ports hold.
    char small[300];
    // The table is far longer than 300 bytes, so the text is cut at 299 characters to leave room
    // for the terminator.
    length = printer_status_html(small, sizeof small);
    EXPECT_EQ(length, int(sizeof small - 1));
    EXPECT_EQ(strlen(small), sizeof small - 1);
    // Takes the pointer to the local epson object out of the tables before the object is
    // destroyed.
    ports_clear();
}

} // namespace
