#include "net/ipsec/setkey.h"

#include "board/board_path.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

constexpr size_t READ_PIECE = 128;

// Waits for the child; its exit status, or -1.
int child_wait(const char* caller, pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno == EINTR) continue;
        fprintf(stderr, "%s() waitpid(%d): %m\n", caller, int(child));
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int setkey_run(const char* caller, const char* argument1, const char* argument2) {
    std::string program = board::path(SETKEY_PROGRAM);
    pid_t child = vfork();
    if (child < 0) {
        fprintf(stderr, "%s() vfork(): %m\n", caller);
        return -1;
    }
    if (child == 0) {
        execl(program.c_str(), program.c_str(), argument1, argument2, static_cast<char*>(nullptr));
        _exit(255);
    }
    return child_wait(caller, child);
}

int call_setkey(char* buffer, size_t size, const char* option) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) {
        fprintf(stderr, "%s() pipe(): %m\n", "call_setkey");
        return 0;
    }
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    std::string program = board::path(SETKEY_PROGRAM);
    pid_t child = vfork();
    if (child < 0) {
        fprintf(stderr, "%s() vfork(): %m\n", "call_setkey");
        return 0;
    }
    if (child == 0) {
        // dup2 clears close-on-exec on the copy, so only the standard output stays open.
        // The child shares the parent's memory until it runs the program: no stdio here.
        static constexpr char DUP2_FAILED[] = "call_setkey() dup2(): cannot redirect\n";
        if (dup2(write_end.get(), STDOUT_FILENO) < 0) {
            ssize_t ignored = write(STDERR_FILENO, DUP2_FAILED, sizeof DUP2_FAILED - 1);
            (void)ignored;
            _exit(255);
        }
        execl(program.c_str(), program.c_str(), option, static_cast<char*>(nullptr));
        _exit(255);
    }
    write_end.reset();
    size_t length = 0;
    while (length + 1 < size) {
        size_t room = size - 1 - length;
        ssize_t count =
            read(read_end.get(), buffer + length, room < READ_PIECE ? room : READ_PIECE);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        length += size_t(count);
        buffer[length] = '\0';
    }
    // A dump longer than the buffer: the rest is read and dropped, so the tool can end.
    char rest[READ_PIECE];
    while (read(read_end.get(), rest, sizeof rest) > 0) {
    }
    read_end.reset();
    child_wait("call_setkey", child);
    return int(length);
}
