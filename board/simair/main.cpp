// simair: the simulated air of the simulated board, around the air library (air.h).
//
//   simair --root ROOT [--netns DEVICE-NS LAN-NS | --gate LAN-NS]
//
// Takes commands on the datagram socket ROOT/sim/air (air_control.h), one per datagram,
// answering each to its sender, moves running scans on in time (scan_face.h), and writes
// every frame carried to ROOT/sim/air.pcap. With --netns it also runs the nl80211 kernel of
// the device namespace (fake_kernel.h), whose control commands come first. With either it
// keeps the data path of the Wi-Fi test network (lan0 of LAN-NS) shut but for what the air
// carries (data_gate.h). Prints "ready" once it serves. Radios answer within their own time, whatever else the machine runs, so
// simair raises its priority when it may. SIGINT or SIGTERM ends it and removes the socket.
// Exits 1 when the socket cannot be made (another simair serves it, say), the kernel cannot
// start or the gate cannot be laid out, 2 on a usage error.
#include "board/simair/air_control.h"
#include "board/simair/data_gate.h"
#include "board/simair/fake_kernel.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <string>
#include <vector>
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
// The scheduling priority of the air and of the scripted devices on it (nice value).
constexpr int AIR_PRIORITY = -10;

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
    const bool with_kernel = argc == 6 && strcmp(argv[3], "--netns") == 0;
    const bool gate_only = argc == 5 && strcmp(argv[3], "--gate") == 0;
    if ((argc != 3 && !with_kernel && !gate_only) || strcmp(argv[1], "--root") != 0) {
        fprintf(stderr, "usage: simair --root ROOT [--netns DEVICE-NS LAN-NS | --gate LAN-NS]\n");
        return 2;
    }
    // A host program the gate runs may end before it read its input.
    signal(SIGPIPE, SIG_IGN);
    // Without the right to (not root), it runs at the priority it was given.
    (void)setpriority(PRIO_PROCESS, 0, AIR_PRIORITY);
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
    // Before the commands, which refer to it to the end.
    air::DataGate gate;
    std::unique_ptr<air::FakeKernel> kernel;
    const std::string kernel_listener = air::FAKE_KERNEL_LISTENER;
    air::AirControl commands(
        medium, &pcap, [control, &kernel, &kernel_listener](const std::string& to, const std::string& line) {
            if (kernel && to.compare(0, kernel_listener.size(), kernel_listener) == 0) {
                kernel->air_line(to.substr(kernel_listener.size()), line);
                return;
            }
            // A listener that does not read loses lines rather than stopping the air.
            sendto(control, line.data(), line.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(to.data()), socklen_t(to.size()));
        });
    // The kernel refers to the commands (their off-channel face forgets its periods when it
    // goes): it is destroyed before them on every way out.
    struct KernelFirst {
        std::unique_ptr<air::FakeKernel>& kernel;
        ~KernelFirst() { kernel.reset(); }
    } kernel_first{kernel};
    if (with_kernel) {
        kernel = std::make_unique<air::FakeKernel>(medium, commands);
        if (!kernel->start(argv[2], argv[4], argv[5])) {
            close(control);
            unlink(socket_path.c_str());
            return 1;
        }
    }
    if (with_kernel || gate_only) {
        if (!gate.start(with_kernel ? argv[5] : argv[4])) {
            close(control);
            unlink(socket_path.c_str());
            return 1;
        }
        commands.set_gate(&gate);
    }

    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The stop signals come only while the loop waits: one that came between the check of
    // `stopping` and the wait would otherwise leave it waiting with no timeout.
    sigset_t stop_signals, while_waiting;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, &while_waiting);

    printf("ready\n");
    fflush(stdout);
    static char datagram[DATAGRAM_MAX];
    auto serve_datagram = [&]() {
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        ssize_t length = recvfrom(control, datagram, sizeof datagram, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length < 0) return;
        // A client that did not bind its socket has no address to answer or deliver to.
        std::string sender;
        if (from_length > sizeof(sa_family_t))
            sender.assign(reinterpret_cast<const char*>(&from), from_length);
        const std::string command(datagram, size_t(length));
        std::string answer;
        if (!kernel || !kernel->control(command, &answer)) answer = commands.handle(command, sender);
        if (!sender.empty())
            sendto(control, answer.data(), answer.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&from), from_length);
    };
    while (!stopping) {
        std::vector<pollfd> ready = {{control, POLLIN, 0}};
        if (kernel)
            for (int fd : kernel->descriptors())
                ready.push_back({fd, POLLIN, 0});
        // The sooner of the kernel's timers and the air's own next step (a scan moving on,
        // an association face's timeout).
        int wait = kernel ? kernel->next_timeout_ms() : -1;
        if (auto deadline = commands.next_deadline()) {
            air::Millis left = *deadline - air::AirControl::steady_millis();
            int air_wait = left < 0 ? 0 : int(left);
            if (wait < 0 || air_wait < wait) wait = air_wait;
        }
        const timespec timeout = {wait / 1000, long(wait % 1000) * 1000000};
        if (ppoll(ready.data(), ready.size(), wait < 0 ? nullptr : &timeout, &while_waiting) < 0) {
            if (errno == EINTR) continue;
            perror("simair: ppoll");
            break;
        }
        if (kernel) {
            kernel->run_timers();
            for (size_t i = 1; i < ready.size(); ++i)
                if (ready[i].revents) kernel->readable(ready[i].fd);
        }
        if (ready[0].revents & POLLIN) serve_datagram();
        // After the datagram: a frame that reached the air while a scan dwelt on a channel
        // is heard there before the scan moves on.
        commands.advance();
    }
    close(control);
    unlink(socket_path.c_str());
    return 0;
}
