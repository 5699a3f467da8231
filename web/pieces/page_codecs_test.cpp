/*
 * Pins down the exact bytes and texts that the page codecs hand to the page generators. The
 * key-text test feeds the encoder's output back into the decoder, then tries loose input and both
 * size limits. The file tests create real files below the test board's root: the checks get device
 * paths, while the setup calls go through board::path. The edition test changes the global
 * edition_flags and has to restore them, since other tests read the same array.
 */
#include "web/pieces/page_codecs.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "net/testing/net_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

TEST(KeyText, EncodeAndDecode) {
    const uint8_t bytes[] = {'a', 'b', 1};
    char text[64];
    EXPECT_EQ(keytext_encode(bytes, 3, text, sizeof text), 7);
    // Two printable bytes share one quoted run and byte 1 becomes /1, so the length is 4 + 1 + 2 =
    // 7.
    EXPECT_STREQ(text, "\"ab\",/1");
    uint8_t decoded[KEYTEXT_BYTES];
    EXPECT_EQ(keytext_decode(text, decoded), KEYTEXT_BYTES);
    const uint8_t expected[KEYTEXT_BYTES] = {'a', 'b', 1};
    EXPECT_EQ(memcmp(decoded, expected, KEYTEXT_BYTES), 0);

    // Digits pair up from the left: "abc" gives 0xab, and the c left over gives 0x0c.
    keytext_decode("0a 1 ff,abc \"q\"", decoded);
    const uint8_t mixed[KEYTEXT_BYTES] = {0x0a, 0x01, 0xff, 0xab, 0x0c, 'q'};
    EXPECT_EQ(memcmp(decoded, mixed, KEYTEXT_BYTES), 0);
    // 40 characters exceed the 32 bytes kept, so the last byte still holds a z instead of padding.
    std::string long_text = "\"" + std::string(40, 'z') + "\"";
    keytext_decode(long_text.c_str(), decoded);
    EXPECT_EQ(decoded[31], 'z');
    // Size 4 leaves room for three characters and the terminator, and the return value is the cut
    // length.
    EXPECT_EQ(keytext_encode(bytes, 3, text, 4), 3);
    EXPECT_STREQ(text, "\"ab");
}

TEST(FileChecks, DeniedAndSymlinks) {
    std::string root = net_test::board_root();
    std::string open_file = "/tmp/web_open.txt";
    std::string closed_file = "/tmp/web_closed.txt";
    std::ofstream(board::path(open_file)) << "x";
    std::ofstream(board::path(closed_file)) << "x";
    chmod(board::path(open_file).c_str(), 0644);
    chmod(board::path(closed_file).c_str(), 0600);
    EXPECT_EQ(file_denied(open_file.c_str()), 0);
    EXPECT_EQ(file_denied(closed_file.c_str()), 1);
    EXPECT_EQ(file_denied("/dev/null"), 1);
    EXPECT_EQ(file_denied("/tmp/web_missing"), 1);
    // A status passed in replaces the stat call, so the path need not exist.
    struct stat fifo {};
    fifo.st_mode = S_IFIFO | 0644;
    EXPECT_EQ(file_denied("/whatever", &fifo), 1);

    std::string link = "/tmp/web_link";
    // A link left by an earlier run would make symlink fail.
    unlink(board::path(link).c_str());
    ASSERT_EQ(symlink(board::path(open_file).c_str(), board::path(link).c_str()), 0);
    EXPECT_EQ(symlink_points_to(link.c_str(), open_file.c_str()), 1);
    EXPECT_EQ(symlink_points_to(open_file.c_str(), open_file.c_str()), 0); // not a link
    EXPECT_EQ(symlink_points_to(link.c_str(), closed_file.c_str()), 0);
    unlink(board::path(link).c_str());
}

TEST(Editions, FlagsAndServerSettingText) {
    EXPECT_EQ(edition_is_maker(), 1);
    edition_flags[EDITION_LABEL_FAMILY] = 1;
    EXPECT_TRUE(bravill_edition());
    EXPECT_EQ(edition_is_maker(), 0);
    edition_flags[EDITION_LABEL_FAMILY] = 0;
    EXPECT_EQ(hw_project_family(298), 1);
    EXPECT_EQ(hw_project_family(303), 0);

    HostAddr server;
    // ipv4 is held in network byte order; 0xC0000205 is 192.0.2.5.
    server.ipv4 = htonl(0xC0000205);
    EXPECT_STREQ(host_setting_text(server, 1), "192.000.002.005");
    server.name = "mail.example";
    EXPECT_STREQ(host_setting_text(server, 1), "mail.example");
    server.name = "";
    server.ipv4 = 0;
    EXPECT_STREQ(host_setting_text(server, 1), "");
    EXPECT_STREQ(host_setting_text(server, 0), "000.000.000.000");
    // The IPv6 mark wins even with hide_zero 0, which gave the zero address just before.
    server.ipv6 = 1;
    EXPECT_STREQ(host_setting_text(server, 0), "");
}

} // namespace
