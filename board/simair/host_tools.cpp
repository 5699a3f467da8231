/*
 * The caller's thread starts the program with a pipe as its standard input, writes the input,
 * closes the pipe and only then waits, so it is held up until the program ends.
 */
#include "board/simair/host_tools.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace air {

int run_program(const std::vector<std::string>& arguments, const std::string& input, bool quiet) {
    // A copy, because argv needs writable strings; it must outlive the spawn, as argv points into
    // it.
    std::vector<std::string> all = arguments;
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipe_ends[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open. The duplicate on standard input does not inherit the flag.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t child;
    const bool spawned =
        posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    // The input is a few lines: the pipe takes it whole. A program that ends without reading
    // it leaves the write failing (simair ignores SIGPIPE).
    for (size_t written = 0; spawned && written < input.size();) {
        ssize_t count = write(pipe_ends[1], input.data() + written, input.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += size_t(count);
    }
    // Gives the program its end of input; waiting first could block both sides forever.
    close(pipe_ends[1]);
    if (!spawned) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace air
