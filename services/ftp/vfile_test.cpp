/*
 * Exercises the FTP server's virtual files over a connected socket pair: which names exist, how
 * the directory listing looks and what a retrieval delivers. The fixture resets parameters and
 * remembered file sizes and attaches a stream to one end of the pair; helpers run a vfile call on
 * that stream and collect the bytes that arrived at the other end. Parameters, product data and
 * port kinds are process-wide, so what a test changes there has to be put back before the next one
 * runs.
 */
#include "services/ftp/vfile.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

class VirtualFiles : public ::testing::Test {
protected:
    void SetUp() override {
        params_defaults_reset();
        // Listed sizes outlive a retrieval, so without this reset an earlier test's download would
        // show up where a test expects 0.
        vfile_sizes_reset();
        net_test::attach(&stream, pair, 0);
    }
    void TearDown() override {
        stream_destroy(&stream);
        product.printer_ports = 0;
        params_defaults_reset();
    }

    // What the stream sent to its peer.
    std::string sent() {
        std::string bytes;
        char buffer[65536];
        ssize_t count;
        while ((count = recv(pair.peer(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            bytes.append(buffer, size_t(count));
        return bytes;
    }

    // Reads straight after vfile_send, with no flush of its own, so the tests rely on vfile_send
    // having pushed its data out. A failed EXPECT does not stop the helper.
    std::string retrieve(const char* name) {
        EXPECT_EQ(vfile_send(&stream, name), 1) << name;
        return sent();
    }

    std::string listing(int long_form) {
        EXPECT_EQ(vfile_list(&stream, long_form), 1);
        // The listing needs this explicit flush; otherwise sent() could find nothing to read yet.
        EXPECT_EQ(stream_temp_flush(&stream, 0), 0);
        return sent();
    }

    net_test::PiecePair pair;
    ConnStream stream;
};

TEST_F(VirtualFiles, ExistsForEveryRowButThePrinterNames) {
    for (const char* name : {"aix.sh", "bsd.sh", "sys5.sh", "parameters", "hidden", "binfile",
                             "imgfile", "statuspage", "servicepage", "printerport",
                             "printerports", "netstat"})
        EXPECT_EQ(vfile_exists(name), 1) << name;
    // Names match exactly: a capital letter, a leading slash or a trailing blank is enough to
    // miss. The lpn row is shown in listings but is no file that can be opened.
    for (const char* name : {"lpn (n=1,..,8)", "lp1", "Parameters", "/parameters", "", "hidden "})
        EXPECT_EQ(vfile_exists(name), 0) << name;
}

TEST_F(VirtualFiles, ListingShowsTheNineVisibleFilesInOrder) {
    std::string names = listing(0);
    EXPECT_EQ(names, "aix.sh\r\nbsd.sh\r\nsys5.sh\r\nlpn (n=1,..,8)\r\nparameters\r\nbinfile\r\n"
                     "statuspage\r\nservicepage\r\nprinterport\r\n");

    std::istringstream lines(listing(1));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    // One "total" row plus nine files. ASSERT stops the test here if rows are missing, before they
    // are indexed below; getline cuts at the line feed, so each row keeps its carriage return.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "total 9\r");
    char expected[128];
    // A script's size is known without any retrieval, unlike that of the produced files, which
    // start at 0.
    snprintf(expected, sizeof expected, "-r--r--r--   1 root     root     %8zu Jul  3  1998 bsd.sh\r",
             vfile_script("bsd.sh").size());
    EXPECT_EQ(rows[2], expected);
    EXPECT_EQ(rows[4], "--w--w--w-   1 root     root            0 Jul  3  1998 lpn (n=1,..,8)\r");
    EXPECT_EQ(rows[6], "-rw-rw-rw-   1 root     root            0 Jul  3  1998 binfile\r");
}

TEST_F(VirtualFiles, AProducedFileListsTheLengthOfItsLastRetrieval) {
    auto statuspage_row = [&] {
        std::string rows = listing(1);
        // The match includes the blank before the name, and the row is cut there, so the returned
        // text ends with the date.
        size_t end = rows.find(" statuspage\r\n");
        size_t start = rows.rfind("\n", end) + 1;
        return rows.substr(start, end - start);
    };
    EXPECT_EQ(statuspage_row(), "-r--r--r--   1 root     root            0 Jul  3  1998");
    std::string page = retrieve("statuspage");
    EXPECT_NE(page.find("Status Page"), std::string::npos);
    char expected[80];
    snprintf(expected, sizeof expected, "-r--r--r--   1 root     root     %8zu Jul  3  1998",
             page.size());
    EXPECT_EQ(statuspage_row(), expected);
}

TEST_F(VirtualFiles, RetrievedContent) {
    param_block.passwd = "geheim";
    param_block.sys_name = "PS-VFILE";
    std::string parameters = retrieve("parameters");
    EXPECT_NE(parameters.find("sys_name = PS-VFILE\n"), std::string::npos);
    EXPECT_NE(parameters.find("passwd = *****\n"), std::string::npos);
    EXPECT_EQ(parameters.find("geheim"), std::string::npos);

    // The hidden listing holds the ordinary rows and those only it shows.
    std::string hidden = retrieve("hidden");
    // rfind with position 0 can match only at the start, which makes this a prefix test: the
    // ordinary rows come first, unchanged.
    EXPECT_EQ(hidden.rfind(parameters, 0), 0u);
    EXPECT_GT(hidden.size(), parameters.size());
    EXPECT_EQ(hidden.find("geheim"), std::string::npos);

    // An empty file is still a successful retrieval: vfile_send returns 1 and no bytes follow. An
    // unknown name returns 0 instead.
    EXPECT_EQ(retrieve("binfile"), "");
    EXPECT_EQ(retrieve("imgfile"), "");
    EXPECT_EQ(retrieve("printerport"), retrieve("printerports"));
    EXPECT_NE(retrieve("servicepage").find("Service Page"), std::string::npos);
    EXPECT_EQ(retrieve("bsd.sh"), std::string(vfile_script("bsd.sh")));
    EXPECT_EQ(vfile_send(&stream, "lp1"), 0);
}

TEST_F(VirtualFiles, TheFullListingOfTheLargestDeviceFitsTheWorkBuffer) {
    product.printer_ports = PRINTER_PORTS_MAX;
    for (int n = 0; n < PRINTER_PORTS_MAX; ++n)
        port_kinds[n] = n % 2 ? PORT_KIND_SERIAL : PORT_KIND_PARALLEL;
    // Runs after the ports are set up, so that the defaults are made for the enlarged device.
    params_defaults_reset();
    std::vector<char> whole(1 << 20);
    size_t length = size_t(params_list(whole.data(), whole.size(), ParamListing::Ordinary));
    // The extended rows are written directly behind the ordinary ones, the same layout that
    // "hidden" must deliver below.
    length += size_t(params_list(whole.data() + length, whole.size() - length,
                                 ParamListing::Extended));
    EXPECT_LT(length, VFILE_BUFFER_SIZE);
    EXPECT_EQ(retrieve("hidden"), std::string(whole.data(), length));
    // TearDown resets the port count but not the kinds, so they are cleared here. The checks above
    // are EXPECTs, so a failure still reaches this loop; an ASSERT would skip it.
    for (int n = 0; n < PRINTER_PORTS_MAX; ++n)
        port_kinds[n] = PORT_KIND_NONE;
}

TEST_F(VirtualFiles, ClientScriptsAreValidShellWithTheirMarkers) {
    for (const char* name : {"aix.sh", "bsd.sh", "sys5.sh"}) {
        std::string script(vfile_script(name));
        EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u) << name;
        for (const char* marker : {"HOST=\"_HOST_\"", "lp1,lp2,lp3,lp4,lp5,lp6,lp7,lp8",
                                   "226 Transfer complete", "mktemp", "bin\n", "quit\n"})
            EXPECT_NE(script.find(marker), std::string::npos) << name << ": " << marker;
        // mkstemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char path[] = "/tmp/vfile-script.XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
        close(fd);
        // With -n the shell only parses the script and runs none of it; a syntax error gives a
        // nonzero exit status.
        std::string command = std::string("sh -n ") + path;
        EXPECT_EQ(system(command.c_str()), 0) << name;
        unlink(path);
    }
    EXPECT_TRUE(vfile_script("lp1").empty());
}

} // namespace
