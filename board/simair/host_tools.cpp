#include "board/simair/host_tools.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace air {

int run_program(const std::vector<std::string>& arguments, const std::string& input, bool quiet) {
    std::vector<std::string> all = arguments;
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipe_ends[2];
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
    close(pipe_ends[1]);
    if (!spawned) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// How long tc may take for one batch of changes before it counts as stuck.
constexpr int TC_ANSWER_MS = 20000;

bool write_all(int fd, const std::string& text) {
    for (size_t written = 0; written < text.size();) {
        ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += size_t(count);
    }
    return true;
}

} // namespace

TcBatch::~TcBatch() {
    stop();
}

bool TcBatch::start(const std::string& netns) {
    int input[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    std::vector<std::string> all = {"tc", "-n", netns, "-force", "-batch", "-"};
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const bool spawned =
        posix_spawnp(&m_child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(errors[1]);
    if (!spawned) {
        m_child = -1;
        close(input[1]);
        close(errors[0]);
        return false;
    }
    m_input = input[1];
    m_errors = errors[0];
    return true;
}

void TcBatch::stop() {
    if (m_input >= 0) close(m_input);
    if (m_errors >= 0) close(m_errors);
    m_input = m_errors = -1;
    if (m_child < 0) return;
    // Its input ended: tc ends by itself unless it is stuck.
    int status = 0;
    pid_t ended = 0;
    for (int tries = 0; tries < 100 && (ended = waitpid(m_child, &status, WNOHANG)) == 0; ++tries)
        usleep(10000);
    if (ended == 0) {
        kill(m_child, SIGKILL);
        while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_child = -1;
}

bool TcBatch::run(const std::string& netns, const std::vector<std::string>& lines) {
    if (m_child < 0 && !start(netns)) return false;
    // The marker names a device that cannot exist (a name of more than IFNAMSIZ - 1 letters
    // is refused as well, so it stays short).
    const std::string marker = "airmark" + std::to_string(++m_marks % 100000000);
    std::string batch;
    for (const std::string& line : lines)
        batch += line + "\n";
    batch += "qdisc show dev " + marker + "\n";
    if (!write_all(m_input, batch)) {
        stop();
        return false;
    }
    const std::string end = "Cannot find device \"" + marker + "\"\nCommand failed";
    std::string reported;
    for (;;) {
        const size_t found = reported.find(end);
        if (found != std::string::npos && reported.find('\n', found + end.size()) != std::string::npos)
            return reported.find("Command failed") == found + end.size() - strlen("Command failed");
        pollfd readable = {m_errors, POLLIN, 0};
        int ready = poll(&readable, 1, TC_ANSWER_MS);
        if (ready < 0 && errno == EINTR) continue;
        char buffer[512];
        ssize_t count = ready > 0 ? read(m_errors, buffer, sizeof buffer) : 0;
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            fprintf(stderr, "simair: tc ended or stopped answering: %s\n", reported.c_str());
            stop();
            return false;
        }
        reported.append(buffer, size_t(count));
    }
}

} // namespace air
