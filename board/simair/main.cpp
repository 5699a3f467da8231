// simair: the simulated air of the simulated board, around the air library (air.h).
//
//   simair --root ROOT
//
// Takes commands on the datagram socket ROOT/sim/air (air_control.h), one per datagram,
// answering each to its sender, and writes every frame carried to ROOT/sim/air.pcap. Prints
// "ready" once it serves. SIGINT or SIGTERM ends it and removes the socket. Exits 1 when the
// socket cannot be made (another simair serves it, say), 2 on a usage error.
#include "board/simair/air_control.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t stopping = 0;

void on_stop(int) {
    stopping = 1;
}

constexpr size_t DATAGRAM_MAX = 65536;

// The air's clock: milliseconds of the monotonic clock.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sockaddr_un file_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Binds a datagram socket at the path; a stale file is replaced, a live one refused. The
// descriptor, or -1.
int bind_control(const std::string& path) {
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        fprintf(stderr, "simair: %s is too long for a socket address\n", path.c_str());
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address = file_address(path);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (bind(fd, raw, sizeof address) == 0) return fd;
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && connect(probe, raw, sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (live || unlink(path.c_str()) != 0 || bind(fd, raw, sizeof address) != 0) {
        fprintf(stderr, "simair: cannot bind %s%s\n", path.c_str(),
                live ? ": another simair serves it" : "");
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--root") != 0) {
        fprintf(stderr, "usage: simair --root ROOT\n");
        return 2;
    }
    std::string sim_directory = std::string(argv[2]) + "/sim";
    mkdir(sim_directory.c_str(), 0755);
    std::string socket_path = sim_directory + "/air";
    int control = bind_control(socket_path);
    if (control < 0) return 1;

    air::PcapWriter pcap;
    if (!pcap.open(sim_directory + "/air.pcap")) {
        fprintf(stderr, "simair: cannot write %s/air.pcap: %s\n", sim_directory.c_str(),
                strerror(errno));
        close(control);
        unlink(socket_path.c_str());
        return 1;
    }
    air::Air medium;
    air::AirControl commands(
        medium, &pcap, [control](const std::string& to, const std::string& line) {
            // A listener that does not read loses lines rather than stopping the air.
            sendto(control, line.data(), line.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(to.data()), socklen_t(to.size()));
        });

    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    printf("ready\n");
    fflush(stdout);
    static char datagram[DATAGRAM_MAX];
    while (!stopping) {
        commands.set_clock(now_ms());
        commands.run_timeouts();
        int64_t deadline = commands.next_deadline();
        int wait = deadline < 0 ? -1 : int(std::max<int64_t>(0, deadline - now_ms()));
        pollfd ready{control, POLLIN, 0};
        int events = poll(&ready, 1, wait);
        if (events < 0) {
            if (errno == EINTR) continue;
            perror("simair: poll");
            break;
        }
        if (events == 0) continue;
        commands.set_clock(now_ms());
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        ssize_t length = recvfrom(control, datagram, sizeof datagram, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length < 0) continue;
        // A client that did not bind its socket has no address to answer or deliver to.
        std::string sender;
        if (from_length > sizeof(sa_family_t))
            sender.assign(reinterpret_cast<const char*>(&from), from_length);
        std::string answer = commands.handle(std::string(datagram, size_t(length)), sender);
        if (!sender.empty())
            sendto(control, answer.data(), answer.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&from), from_length);
    }
    close(control);
    unlink(socket_path.c_str());
    return 0;
}
