// printsrvd-air's stop on SIGTERM. A user starts it by hand, and a program started so ends on
// SIGTERM; the print server itself does not (SIGTERM has no effect of its own, and once the
// supplicant thread runs it ends only the supplicant's loop). So before anything else starts,
// printsrvd-air splits: the child runs the daemon, and the parent stays as its keeper. SIGTERM
// to the keeper ends the daemon for good (SIGKILL, as tools/run-board ends printsrvd) and then
// the keeper by SIGTERM; the other signals a user sends (SIGINT's restart, SIGHUP's reread, the
// user signals) go on to the daemon; and the keeper ends as the daemon ended (its exit status,
// or its signal). The daemon is killed when its keeper dies, so a SIGKILL to the keeper ends both.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace {

volatile sig_atomic_t daemon_pid = 0;
volatile sig_atomic_t stop_asked = 0;

void pass_on(int signal_number) {
    if (daemon_pid > 0) kill(pid_t(daemon_pid), signal_number);
}

void stop_daemon(int) {
    stop_asked = 1;
    if (daemon_pid > 0) kill(pid_t(daemon_pid), SIGKILL);
}

[[noreturn]] void end_as(int signal_number) {
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(128 + signal_number);
}

[[noreturn]] void keep(pid_t daemon) {
    daemon_pid = daemon;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = pass_on;
    for (int signal_number : {SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
        sigaction(signal_number, &action, nullptr);
    action.sa_handler = stop_daemon;
    sigaction(SIGTERM, &action, nullptr);
    int status = 0;
    pid_t ended;
    do {
        ended = waitpid(daemon, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) _exit(1);
    if (stop_asked) end_as(SIGTERM);
    if (WIFSIGNALED(status)) end_as(WTERMSIG(status));
    _exit(WEXITSTATUS(status));
}

[[maybe_unused]] const bool split = [] {
    pid_t keeper = getpid();
    pid_t daemon = fork();
    if (daemon < 0) {
        perror("printsrvd-air: fork");
        _exit(1);
    }
    if (daemon > 0) keep(daemon);
    // The daemon: ended when its keeper ends, also when the keeper ended already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != keeper) _exit(1);
    return true;
}();

} // namespace
