#include "board/board_path.h"

#include <gtest/gtest.h>

namespace {

TEST(BoardPath, DeviceTreesMapUnderTheRootAndHostFilesStay) {
    struct {
        const char* device_path;
        const char* expected;
    } cases[] = {
        {"/etc/params.dat", "/b/etc/params.dat"},
        {"/etc", "/b/etc"},
        {"/var/tmp/httpd-temp.XXXXXX", "/b/var/tmp/httpd-temp.XXXXXX"},
        {"/tmp/alive", "/b/tmp/alive"},
        {"/flash/firmware.LCK", "/b/flash/firmware.LCK"},
        {"/proc/product_params", "/b/proc/product_params"},
        {"/dev/gpio", "/b/dev/gpio"},
        {"/dev/button0", "/b/dev/button0"},
        {"/dev/mtdblock1", "/b/dev/mtdblock1"},
        {"/proc/self/maps", "/proc/self/maps"},
        {"/proc/net/if_inet6", "/proc/net/if_inet6"},
        {"/sys/class/net/eth0/address", "/sys/class/net/eth0/address"},
        {"/dev/null", "/dev/null"},
        {"/etcetera", "/etcetera"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(board::path_under("/b", c.device_path), c.expected) << c.device_path;
        EXPECT_EQ(board::path_under("", c.device_path), c.device_path) << c.device_path;
    }
}

} // namespace
