/*
 * Writes small configuration files below the board root, reads them with supp_config_read and
 * checks either the structure that results or the null that reports failure. The reader is used in
 * two ways: with a null configuration it makes one of its own, and with an existing one it adds to
 * that and returns the same pointer. Networks and credentials are then inspected through their
 * linked lists, where ids show the order of reading and what a failed block leaves behind.
 */
#include "board/board_path.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/testing/supp_test_support.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace config_file_test {

namespace {

using wifi_test::Config;
using wifi_test::take;

// Follows the next links from the head, so it counts the blocks that were really linked in,
// whatever their ids; an empty list gives 0.
int count_networks(const SuppConfig* config) {
    int count = 0;
    for (const NetworkBlock* network = config->ssid; network; network = network->next)
        ++count;
    return count;
}

TEST(ConfigFile, ReadsSettingsNetworksCredentialsAndBlobs) {
    // The text mixes the cases a line reader must tell apart: a leading comment, blanks before a
    // name, a comment after a value, and a # inside quotes that belongs to the value.
    std::string path = wifi_test::write_board_file("full.conf", R"(# a comment
ctrl_interface=/var/wifi
   ap_scan=2   # trailing comment
device_name=Printer
network={
	ssid="Hash # inside"  # comment after the quote
	psk="password"
	priority=3
	key_mgmt=WPA-PSK
	pairwise=TKIP
	group=CCMP TKIP
}
network={
	ssid="Second"
	key_mgmt=NONE
}
cred={
	realm="example.com"
	username="user"
}
blob-base64-cert={
SGVsbG8s
IHdvcmxk
IQ==
}
)");
    Config config(supp_config_read(path.c_str(), nullptr));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->ap_scan, 2);
    EXPECT_STREQ(config->device_name, "Printer");
    ASSERT_EQ(count_networks(config.get()), 2);
    NetworkBlock* first = config->ssid;
    EXPECT_EQ(first->id, 0);
    EXPECT_EQ(take(supp_config_network_get(first, "ssid")), "\"Hash # inside\"");
    EXPECT_TRUE(first->psk_set); // derived from the passphrase
    // The group loses CCMP when the pairwise ciphers hold neither CCMP nor NONE.
    EXPECT_EQ(take(supp_config_network_get(first, "group")), "TKIP");
    EXPECT_EQ(config->ssid->next->id, 1);
    // pssid is ordered by priority, unlike the ssid list, which keeps file order.
    EXPECT_EQ(config->pssid[0], first); // priority 3 first
    ASSERT_NE(config->cred, nullptr);
    EXPECT_STREQ(config->cred->realm, "example.com");
    const ConfigBlob* blob = blob_by_name(config.get(), "cert");
    ASSERT_NE(blob, nullptr);
    // The three lines of the block form one Base64 text: 20 characters, two of them padding, give
    // the 13 bytes compared here.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob->data), blob->len), "Hello, world!");
}

TEST(ConfigFile, ABadBlockFailsTheFileAndTheCallerKeepsWhatWasRead) {
    // The middle passphrase has 7 characters, one fewer than WPA allows, so only that block is
    // bad.
    std::string path =
        wifi_test::write_board_file("bad.conf", "network={\n ssid=\"Good\"\n}\n"
                                                "network={\n ssid=\"Bad\"\n psk=\"1234567\"\n}\n"
                                                "network={\n ssid=\"After\"\n}\n");
    EXPECT_EQ(supp_config_read(path.c_str(), nullptr), nullptr);
    Config config(supp_config_new_empty(nullptr, nullptr));
    // The holder still owns the configuration after this null result, so the reader must not free
    // what it was given.
    EXPECT_EQ(supp_config_read(path.c_str(), config.get()), nullptr);
    // Reading goes on behind the bad block: "Good" and "After" are both present.
    ASSERT_EQ(count_networks(config.get()), 2);
    EXPECT_EQ(config->ssid->id, 0);
    // The failed block used up its id.
    EXPECT_EQ(config->ssid->next->id, 2);
}

TEST(ConfigFile, ASecondFileContinuesAfterTheHighestIds) {
    std::string first = wifi_test::write_board_file(
        "one.conf", "network={\n ssid=\"A\"\n}\ncred={\n realm=\"r\"\n}\n");
    std::string second = wifi_test::write_board_file(
        "two.conf", "network={\n ssid=\"B\"\n}\ncred={\n realm=\"s\"\n}\n");
    Config config(supp_config_read(first.c_str(), nullptr));
    ASSERT_NE(config, nullptr);
    // The result is the pointer passed in, so it must not get a second owner.
    ASSERT_EQ(supp_config_read(second.c_str(), config.get()), config.get());
    ASSERT_EQ(count_networks(config.get()), 2);
    EXPECT_EQ(config->ssid->next->id, 1);
    ASSERT_NE(config->cred->next, nullptr);
    // Credentials count their ids apart from networks: each list goes from 0 to 1.
    EXPECT_EQ(config->cred->next->id, 1);
}

// Lines longer than their buffer: a comment is skipped whole, anything else is an error of
// its block or of the file, never a value cut short.
TEST(ConfigFile, OverlongLines) {
    std::string long_ssid = "ssid=\"" + std::string(2100, 'a') + "\"";
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    // The fitting case is exact: "driver_param=" has 13 characters and 498 more make 511.
    const Case cases[] = {
        {"long comment at the top", "#" + std::string(600, 'x') + "\nap_scan=2\n", true},
        {"long comment in a network",
         "network={\n#" + std::string(2100, 'x') + "\n ssid=\"A\"\n}\n", true},
        {"line of 511 characters fits", "driver_param=" + std::string(498, 'n') + "\n", true},
        {"long setting", "driver_param=" + std::string(600, 'n') + "\n", false},
        {"long network line", "network={\n " + long_ssid + "\n}\n", false},
        {"long credential line", "cred={\n realm=\"" + std::string(300, 'r') + "\"\n}\n", false},
        {"long blob line", "blob-base64-b={\n" + std::string(300, 'Q') + "\n}\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = wifi_test::write_board_file("long.conf", c.text);
        Config config(supp_config_read(path.c_str(), nullptr));
        EXPECT_EQ(config != nullptr, c.read);
    }
}

TEST(ConfigFile, MalformedFiles) {
    // Each text has one mistake, and that is enough to lose the whole file. Three Base64
    // characters are no full group of four, and 300 is above the 255 that cred_set allows for
    // sp_priority.
    const std::pair<const char*, const char*> cases[] = {
        {"unknown setting", "no_such=1\n"},
        {"network without end", "network={\n ssid=\"A\"\n"},
        {"credential without end", "cred={\n realm=\"r\"\n"},
        {"blob without end", "blob-base64-b={\nQUJD\n"},
        {"bad Base64", "blob-base64-b={\nQUJ\n}\n"},
        {"network line without =", "network={\n ssid\n}\n"},
        {"value with one quote", "network={\n ssid=\"A\n}\n"},
        {"bad credential line", "cred={\n sp_priority=300\n}\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::string path = wifi_test::write_board_file("malformed.conf", text);
        EXPECT_EQ(supp_config_read(path.c_str(), nullptr), nullptr);
    }
}

TEST(ConfigFile, OnlyRegularFilesAreRead) {
    std::string path = wifi_test::write_board_file("regular.conf", "ap_scan=2\n");
    std::string fifo = "/tmp/config.fifo";
    // A FIFO left by an earlier run would make mkfifo fail.
    unlink(board::path(fifo).c_str());
    ASSERT_EQ(mkfifo(board::path(fifo).c_str(), 0600), 0);
    // A plain blocking open of a FIFO for reading waits for a writer, and none exists here, so
    // such a reader would hang the test.
    EXPECT_EQ(supp_config_read(fifo.c_str(), nullptr), nullptr); // returns at once
    std::string link = "/tmp/config.link";
    unlink(board::path(link).c_str());
    // The link leads to a readable regular file, which the last read confirms, so a null here can
    // only come from the link itself.
    ASSERT_EQ(symlink(board::path(path).c_str(), board::path(link).c_str()), 0);
    EXPECT_EQ(supp_config_read(link.c_str(), nullptr), nullptr);
    EXPECT_EQ(supp_config_read("/tmp/missing.conf", nullptr), nullptr);
    EXPECT_EQ(supp_config_read(nullptr, nullptr), nullptr);
    Config config(supp_config_read(path.c_str(), nullptr));
    ASSERT_NE(config, nullptr);
    unlink(board::path(fifo).c_str());
    unlink(board::path(link).c_str());
}

} // namespace

} // namespace config_file_test
