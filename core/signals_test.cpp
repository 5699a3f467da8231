#include "core/signals.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIGNALS_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SIGNALS_TEST_ASAN 1
#endif

#if SIGNALS_TEST_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

namespace {

constexpr int ALLOCATED_IN_THE_DUMP = 7;

#if SIGNALS_TEST_ASAN
// In the sanitizer build the fatal signal is raised from inside an allocation (the
// allocator's hook): a handler that allocated would come back here, and the child ends with
// ALLOCATED_IN_THE_DUMP. (The allocator can hold its lock when a signal comes; the dump has
// to take none.)
volatile sig_atomic_t raise_on_allocation = 0;
volatile sig_atomic_t in_allocation = 0;

void on_allocation(const volatile void*, size_t) {
    if (!raise_on_allocation)
        return;
    if (in_allocation)
        syscall(SYS_exit_group, ALLOCATED_IN_THE_DUMP);
    in_allocation = 1;
    raise(SIGSEGV);
}
void on_free(const volatile void*) {}
#endif

[[noreturn]] void crash_child() {
    signal_handlers_install();
#if SIGNALS_TEST_ASAN
    __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
    raise_on_allocation = 1;
    std::string grown(4096, 'x'); // an allocation
#endif
    raise(SIGSEGV);
    syscall(SYS_exit_group, 3); // not reached: the handler ends the process
    for (;;) pause();
}

struct ChildEnd {
    int status = -1; // -1: not ended by the deadline
    std::string output;
};

// Runs crash_child in a child process and reads its output until it ends.
ChildEnd run_crash_child(int deadline_seconds) {
    ChildEnd end;
    int output[2];
    if (pipe(output) != 0)
        return end;
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        crash_child();
    }
    close(output[1]);
    pollfd readable{output[0], POLLIN, 0};
    char piece[4096];
    bool ended = false;
    while (poll(&readable, 1, deadline_seconds * 1000) == 1) {
        ssize_t length = read(output[0], piece, sizeof piece);
        if (length <= 0) {
            ended = true;
            break;
        }
        end.output.append(piece, size_t(length));
    }
    close(output[0]);
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (ended)
        end.status = status;
    return end;
}

// The dump prints the signal, the registers and the memory map and ends the process with
// status 0, and it does so without allocating: a crash can come while the allocator holds
// its lock.
TEST(CrashHandler, DumpsAndEndsWithoutAllocating) {
    ChildEnd end = run_crash_child(60);
    ASSERT_NE(end.status, -1) << "the child had not ended 60 s after its signal";
    ASSERT_TRUE(WIFEXITED(end.status)) << "ended by signal " << WTERMSIG(end.status);
    EXPECT_NE(WEXITSTATUS(end.status), ALLOCATED_IN_THE_DUMP) << "the dump allocated memory";
    EXPECT_EQ(WEXITSTATUS(end.status), 0);
    EXPECT_EQ(end.output.rfind("Signal 11, errno ", 0), 0u) << end.output.substr(0, 200);
    EXPECT_NE(end.output.find("rip       ="), std::string::npos);
    EXPECT_NE(end.output.find("\nStack: "), std::string::npos);
    EXPECT_NE(end.output.find("[stack]"), std::string::npos);
}

} // namespace
