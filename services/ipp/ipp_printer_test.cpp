/*
 * Drives the printer objects through the state they read: a test plants a status word, a device ID
 * or an address, asks an object and compares the answer with the expected row. The first two tests
 * use object 0 alone, whose port the fixture's helpers set up. Since product, port_states and
 * param_block are shared by the whole process, the order of planting, asking and putting back
 * matters.
 */
#include "services/ipp/ipp_printer.h"

#include "core/product_params.h"
#include "services/ipp/ipp_keywords.h"
#include "services/testing/ipp_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class IppPrinters : public ipp_test::IppTest {};

// The rows with several bits pin the order of the tests in ipp_printer_state_from_word: 0x9 holds
// paper out and cover open and reports the cover, and 0x14 keeps the idle state of bit 0x4 with
// the reason of bit 0x10.
TEST_F(IppPrinters, StateAndReasonFollowTheStatusWord) {
    const struct {
        uint32_t word;
        uint32_t project;
        int32_t state;
        int reason;
    } cases[] = {
        {0x0, 303, PRINTER_IDLE, kw::NONE},
        {0x1, 303, PRINTER_STOPPED, kw::MEDIA_EMPTY_ERROR},
        {0x2, 303, PRINTER_STOPPED, kw::MEDIA_EMPTY_ERROR},
        {0x4, 303, PRINTER_IDLE, kw::TONER_LOW_WARNING},
        {0x5, 303, PRINTER_IDLE, kw::TONER_LOW_WARNING},
        {0x9, 303, PRINTER_STOPPED, kw::COVER_OPEN_ERROR},
        {0x14, 303, PRINTER_IDLE, kw::TONER_EMPTY_ERROR},
        {0x1C, 303, PRINTER_IDLE, kw::COVER_OPEN_ERROR},
        {0x200, 303, PRINTER_STOPPED, kw::OTHER},
        {0x200, 298, PRINTER_STOPPED, kw::PAUSED_ERROR},
        {0x280, 298, PRINTER_STOPPED, kw::OTHER},
        {0x8000, 303, PRINTER_STOPPED, kw::OTHER},
    };
    // The project is kept here and put back after the loop. A failed EXPECT does not leave the
    // function, so the last line is reached even then.
    uint32_t project = product.hw_project;
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << test.word << " on " << std::dec << test.project);
        product.hw_project = test.project;
        port().status = test.word;
        IppPrinter& printer = ipp_printers[0];
        EXPECT_EQ(ipp_printer_refresh(&printer), test.state);
        EXPECT_EQ(printer.reason, test.reason);
        // An idle printer whose port holds a job is processing.
        port_states[0].owner_task = 3;
        EXPECT_EQ(ipp_printer_refresh(&printer),
                  test.state == PRINTER_IDLE ? PRINTER_PROCESSING : test.state);
        // Gives the port back, so that the next row's first refresh finds it without a job.
        port_states[0].owner_task = -1;
    }
    product.hw_project = project;
}

// The last row names pclxl alone, in lower case, and still expects PCL: the search ignores case
// and finds the shorter name inside the longer one.
TEST_F(IppPrinters, WhatThePrinterReportsComesFromItsDeviceId) {
    const struct {
        const char* device_id;
        const char* make_and_model;
        const char* name;
        std::vector<std::string> formats;
    } cases[] = {
        {"MDL:Nameless;CMD:ESC/P;", "", "Nameless", {"text/plain", "application/octet-stream"}},
        {"MFG:Hewlett-Packard;MDL:LaserJet 5;CMD:PJL,PCL;",
         "LaserJet 5",
         "LaserJet 5",
         {"text/plain", "application/octet-stream", "application/vnd.hp-PCL"}},
        {"MFG:ACME;MDL:Jet 9;CMD:PostScript,pclxl;",
         "ACME Jet 9",
         "Jet 9",
         {"text/plain", "application/octet-stream", "application/postscript",
          "application/vnd.hp-PCL", "application/vnd.hp-PCLXL"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.device_id);
        device_id(test.device_id);
        IppPrinter& printer = ipp_printers[0];
        EXPECT_EQ(ipp_make_and_model(printer), test.make_and_model);
        EXPECT_EQ(ipp_printer_name(printer), test.name);
        EXPECT_EQ(ipp_printer_info(printer), test.device_id);
        int16_t formats[6];
        ipp_document_formats(printer, formats);
        std::vector<std::string> texts;
        for (int n = 0; formats[n] != kw::END; ++n)
            texts.push_back(ipp_keyword_text(formats[n]));
        EXPECT_EQ(texts, test.formats);
    }
    // The port keeps 63 characters of each field: the whole text fits in 127.
    std::string long_id = "MFG:" + std::string(100, 'M') + ";MDL:" + std::string(100, 'm') + ";";
    device_id(long_id);
    EXPECT_EQ(ipp_make_and_model(ipp_printers[0]),
              std::string(63, 'M') + " " + std::string(63, 'm'));
    // The ID is 4 + 100 + 5 + 100 + 1 = 210 characters long, so this checks the cut.
    EXPECT_EQ(ipp_printer_info(ipp_printers[0]), long_id.substr(0, 127));
}

TEST_F(IppPrinters, UrisNameTheDevicesAddress) {
    param_block.ip_addr = inet_addr("10.1.2.3");
    // The URIs do not follow ip_addr by themselves; without this call they would not show the new
    // address.
    ipp_printer_uris_build();
    EXPECT_STREQ(ipp_printers[4].ipp_uri, "ipp://10.1.2.3/ipp/lp5");
    EXPECT_STREQ(ipp_printers[4].http_uri, "http://10.1.2.3:631/ipp/lp5");
    EXPECT_STREQ(ipp_printer_uri(ipp_printers[7], 0x0100), "http://10.1.2.3:631/ipp/lp8");
    EXPECT_STREQ(ipp_printer_uri(ipp_printers[7], 0x0101), "ipp://10.1.2.3/ipp/lp8");
}

} // namespace
