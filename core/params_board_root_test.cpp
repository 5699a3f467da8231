// The core unit tests write board files (the parameter partition, the resolver file, the
// product description). The board root is read once, so it is set here, before any other
// initialiser of the program can read it: a fresh directory of this test process, removed
// again when this process exits (not when a death test's child does). A root given by the
// environment is used as it is and left alone.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct TestBoardRoot {
    std::string created;
    pid_t owner = getpid();
    TestBoardRoot() {
        if (getenv("PRINTSRV_ROOT")) return;
        char pattern[] = "/tmp/printsrv-core-test.XXXXXX";
        if (!mkdtemp(pattern)) abort();
        created = pattern;
        setenv("PRINTSRV_ROOT", pattern, 1);
    }
    ~TestBoardRoot() {
        if (!created.empty() && getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(created, ignored);
        }
    }
};

__attribute__((init_priority(101))) TestBoardRoot test_board_root;

} // namespace
