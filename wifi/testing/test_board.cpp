/*
 * Resolves the board root once per process. If PRINTSRV_ROOT is unset, it makes a temporary
 * directory, exports the variable before board::root() is called, and registers its recursive
 * removal for exit.
 */
#include "wifi/testing/test_board.h"

#include "board/board_path.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wifi_test {

namespace {

std::string made_root;

int remove_entry(const char* path, const struct stat*, int, FTW*) {
    return remove(path);
}

void remove_root() {
    // Depth-first order empties a directory before remove() reaches it, and FTW_PHYS deletes
    // symbolic links instead of following them.
    if (!made_root.empty()) nftw(made_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

const std::string& board_root() {
    static const std::string& root = []() -> const std::string& {
        if (!getenv("PRINTSRV_ROOT")) {
            char pattern[] = "/tmp/pswXXXXXX";
            if (mkdtemp(pattern)) {
                made_root = pattern;
                setenv("PRINTSRV_ROOT", pattern, 1);
                atexit(remove_root);
            }
        }
        const std::string& value = board::root();
        mkdir((value + "/var").c_str(), 0755);
        mkdir((value + "/tmp").c_str(), 0755);
        return value;
    }();
    return root;
}

} // namespace wifi_test
