#include "board/board_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PathCase {
    const char* device_path;
    const char* expected; // under the board root "/b"
};

// On a board each path maps as the case says; on the device it stays as given.
template <size_t N> void expect_paths(const PathCase (&cases)[N]) {
    for (const auto& c : cases) {
        EXPECT_EQ(board::path_under("/b", c.device_path), c.expected) << c.device_path;
        EXPECT_EQ(board::path_under("", c.device_path), c.device_path) << c.device_path;
    }
}

TEST(BoardPath, DeviceTreesMapUnderTheRootAndHostFilesStay) {
    const PathCase cases[] = {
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
    expect_paths(cases);
}

TEST(BoardPath, DotsAndSlashesAreResolvedBeforeThePathIsMapped) {
    const PathCase cases[] = {
        // The request that once read the host's file: it is the board's /etc/passwd.
        {"/etc/../../../etc/passwd", "/b/etc/passwd"},
        {"/etc/../etc/passwd", "/b/etc/passwd"},
        {"/tmp/./alive", "/b/tmp/alive"},
        {"//etc//params.dat", "/b/etc/params.dat"},
        {"/etc/certs/", "/b/etc/certs"},
        {"/etc/", "/b/etc"},
        {"/var/tmp/../../tmp/alive/.", "/b/tmp/alive"},
        {"/dev/../dev/gpio", "/b/dev/gpio"},
        {"/dev/./button0", "/b/dev/button0"},
        {"etc/params.dat", "/b/etc/params.dat"}, // from the root directory
        {"../etc/params.dat", "/b/etc/params.dat"},
        // Out of a mapped tree into the host's: a host path, resolved, never a board one
        // that points back out.
        {"/etc/../proc/net/dev", "/proc/net/dev"},
        {"/tmp/..", "/"},
        {"/proc/net/../../etc/passwd", "/b/etc/passwd"},
        {"/sys/class/net/eth0/../lo/address", "/sys/class/net/lo/address"},
        {"/..", "/"},
        {"/", "/"},
        {"/etcetera/../etc", "/b/etc"},
        {"/etc/..etc", "/b/etc/..etc"},
        {"/etc/...", "/b/etc/..."},
    };
    expect_paths(cases);
}

TEST(BoardPath, NoMappedPathLeavesTheRoot) {
    // Every mix of the parts below, up to four deep: a path in a mapped tree is under the
    // root and has no "." or ".." part left; any other path has no ".." part left.
    const char* parts[] = {"..", ".", "", "etc", "tmp", "dev", "gpio", "proc", "x"};
    std::vector<std::string> paths = {""};
    for (int depth = 0; depth < 4; ++depth) {
        std::vector<std::string> longer;
        for (const std::string& path : paths)
            for (const char* part : parts)
                longer.push_back(path + "/" + part);
        paths.insert(paths.end(), longer.begin(), longer.end());
    }
    for (const std::string& path : paths) {
        std::string mapped = board::path_under("/b", path);
        EXPECT_EQ(mapped.find("/../"), std::string::npos) << path;
        EXPECT_FALSE(mapped.ends_with("/..")) << path;
        if (mapped.starts_with("/b/")) {
            EXPECT_TRUE(board::is_mapped(mapped.substr(2))) << path;
            EXPECT_EQ(mapped.find("/./"), std::string::npos) << path;
        } else {
            EXPECT_FALSE(board::is_mapped(mapped)) << path;
        }
    }
}

} // namespace
