// simprinter: the simulated printer of the simulated board. It serves USB printers (and the
// root hub of each of their buses) as device files under the board's USB device directory,
// records every byte printed to them, one file per job, keeps an event log, and takes
// commands on a control socket. It can also drain a FIFO or a pty into the same recording
// code, so that another program can feed the very same sink.
//
//   simprinter --root ROOT [options]     (USB files under ROOT/dev/bus/usb, the rest under
//                                         ROOT/sim: control, events.log, capture/)
// Options: --usb-dir DIR, --sim-dir DIR, --job-gap MS (default 2000), --keep files|digest
//   (capture files, the default, or only each job's length and Adler-32 in its job-end line),
//   --printer NAME, and for the printer named last: --bus N (2), --position N (0),
//   --vendor HEX, --product HEX, --device-id TEXT, --protocols 2[,1...], --manufacturer T,
//   --model T, --serial T, --cut-packets on|off (the back channel in pieces of a few bytes);
//   --fifo PATH[=NAME], --pty LINK[=NAME];
//   printers on the board's other lines (board/simprinter/line_printer.h):
//   --serial-line LINK[=NAME] a serial printer on a pty linked at LINK (the board's
//     /dev/ttyS1; default name "serial"),
//   --parallel SOCKET[=NAME] a parallel printer serving the ppdev device at SOCKET (the
//     board's /dev/parport0; default name "parallel"), with --device-id TEXT and
//     --ieee1284 on|off (off: it answers no IEEE 1284 negotiation) after it,
//   --luvo DIR[=NAME] a LUVO printer with its channel ptys in DIR (the board's
//     /dev/dot4/luvo; default name "luvo"),
//   --typeb DIR[=NAME] an EPSON Type-B printer in the board's slot, its device sockets under
//     DIR/epsb and DIR/dot4/epsb (DIR the board's /dev; default name "typeb"), with
//     --personality plain|id|d4 (default id) and --device-id TEXT after it.
//
// Control commands (one line each; the answer is "ok ..." or "error ..."). A command may
// begin with a printer's name; without one it goes to the first printer:
//   unplug | plug | paper-out on|off | offline on|off | error on|off | port-status HEX
//   hold on|off | stall on|off | fail-next [STATUS, default -71] | device-id TEXT
//   back-channel TEXT | cut | status | quit
//   dot4 credit withhold|return | dot4 silent on|off | dot4 exit | dot4 error [HEX] |
//   dot4 malformed | dot4 stray | dot4 echo TEXT | dot4 busy N | dot4 cut on|off
//   pjl status CODE | pjl online on|off | pjl display TEXT | pjl pages N | pjl toner LEVEL |
//   pjl tray 1|2 STATE | epson silent on|off
// The serial, parallel and LUVO printers take their own commands (see their headers).
// A printer whose device ID names PJL answers PJL requests on its print stream; one that
// offers protocol 3 speaks IEEE 1284.4 there after an Init (EPSON: on protocol 2 after its
// "@EJL 1284.4" request). Their exchanges are logged as "dot4 ..." and "pjl ..." lines.
#include "board/simprinter/line_printer.h"
#include "board/simprinter/luvo_printer.h"
#include "board/simprinter/parallel_printer.h"
#include "board/simprinter/pty_link.h"
#include "board/simprinter/recorder.h"
#include "board/simprinter/serial_printer.h"
#include "board/simprinter/typeb_printer.h"
#include "board/simprinter/usb_device.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace simprinter {

namespace {

volatile sig_atomic_t stopping = 0;

struct Drain {
    std::string path;
    bool pty = false;
    int fd = -1;
    std::unique_ptr<PtyLink> link; // a pty's
    std::unique_ptr<Recorder> recorder;
};

struct ControlClient {
    int fd;
    std::string pending;
};

struct Simulator {
    std::string usb_dir;
    std::string sim_dir;
    RecordSettings recording;
    EventLog log;
    std::map<int, std::unique_ptr<RootHub>> hubs; // by bus
    std::vector<std::unique_ptr<UsbPrinter>> printers;
    std::map<int, int> next_devnum; // by bus
    std::vector<Drain> drains;
    std::vector<std::unique_ptr<LinePrinter>> lines; // serial, parallel and LUVO printers
    int control = -1;
    std::vector<ControlClient> clients;
    bool quit = false;

    bool plug(UsbPrinter* printer) {
        int bus = printer->bus();
        int devnum = next_devnum[bus]++;
        if (next_devnum[bus] > 127) next_devnum[bus] = 2;
        if (!printer->plug(usb_dir, devnum)) return false;
        hubs[bus]->set_port(printer->settings().position, devnum);
        log.line("plug %s %d", printer->name().c_str(), devnum);
        return true;
    }

    void unplug(UsbPrinter* printer) {
        printer->unplug();
        hubs[printer->bus()]->set_port(printer->settings().position, 0);
    }

    std::string command(const std::string& line);
    void serve_control(ControlClient* client);
};

std::string Simulator::command(const std::string& line) {
    std::vector<std::string> argv = words(line);
    if (argv.empty()) return "error empty";
    size_t first = 0;
    UsbPrinter* printer = printers.empty() ? nullptr : printers.front().get();
    for (auto& candidate : printers)
        if (candidate->name() == argv[0] && argv.size() > 1) {
            printer = candidate.get();
            first = 1;
        }
    // The other lines' printers: by name, or the first one when there is no USB printer.
    if (argv[0] != "quit" && first == 0) {
        for (auto& candidate : lines)
            if (candidate->name() == argv[0] && argv.size() > 1)
                return candidate->command(rest_after(line, 1));
        if (!printer && !lines.empty()) return lines.front()->command(line);
    }
    const std::string& verb = argv[first];
    std::string argument = argv.size() > first + 1 ? argv[first + 1] : "";
    bool on = argument == "on";
    if (verb == "quit") {
        quit = true;
        return "ok";
    }
    if (!printer) return "error no printer";
    if (verb == "unplug") {
        unplug(printer);
    } else if (verb == "plug") {
        if (printer->plugged()) return "error plugged";
        if (!plug(printer)) return "error plug failed";
    } else if (verb == "paper-out" || verb == "offline" || verb == "error") {
        printer->set_condition(verb, on);
    } else if (verb == "port-status") {
        printer->set_port_status(uint8_t(strtoul(argument.c_str(), nullptr, 16)));
        log.line("port-status %s %s", printer->name().c_str(), argument.c_str());
    } else if (verb == "hold") {
        printer->hold(on);
    } else if (verb == "stall") {
        printer->stall(on);
    } else if (verb == "fail-next") {
        int status = argument.empty() ? -71 : atoi(argument.c_str());
        printer->fail_next(status);
        log.line("fail-next %s %d", printer->name().c_str(), status);
    } else if (verb == "device-id") {
        printer->set_device_id(rest_after(line, first + 1));
        log.line("device-id %s", printer->name().c_str());
    } else if (verb == "back-channel") {
        printer->back_channel(rest_after(line, first + 1));
    } else if (verb == "dot4" || verb == "pjl") {
        std::vector<std::string> words(argv.begin() + long(first), argv.end());
        std::string rest = rest_after(line, first + 2);
        return verb == "dot4" ? printer->dot4_command(words, rest)
                              : printer->pjl_command(words, rest);
    } else if (verb == "epson") {
        return printer->epson_command(std::vector<std::string>(argv.begin() + long(first), argv.end()));
    } else if (verb == "cut") {
        printer->recorder().end_job("cut");
    } else if (verb == "status") {
        char text[200];
        snprintf(text, sizeof text, "ok %s plugged=%d devnum=%d status=%02x held=%zu jobs=%d",
                 printer->name().c_str(), printer->plugged() ? 1 : 0, printer->devnum(),
                 printer->port_status(), printer->held(), printer->recorder().jobs());
        return text;
    } else {
        return "error unknown command";
    }
    return "ok";
}

void Simulator::serve_control(ControlClient* client) {
    char buffer[1024];
    ssize_t count = read(client->fd, buffer, sizeof buffer);
    if (count <= 0) {
        close(client->fd);
        client->fd = -1;
        return;
    }
    client->pending.append(buffer, size_t(count));
    size_t end;
    while ((end = client->pending.find('\n')) != std::string::npos) {
        std::string line = client->pending.substr(0, end);
        client->pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string answer = command(line) + "\n";
        if (write(client->fd, answer.data(), answer.size()) < 0) break;
    }
}

int listen_unix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    strcpy(address.sun_path, path.c_str());
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool open_drain(Drain* drain) {
    if (!drain->pty) {
        if (mkfifo(drain->path.c_str(), 0600) != 0 && errno != EEXIST) return false;
        drain->fd = open(drain->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return drain->fd >= 0;
    }
    drain->link = std::make_unique<PtyLink>(drain->path);
    if (!drain->link->open()) return false;
    drain->fd = drain->link->master();
    return true;
}

void serve_drain(Drain* drain) {
    uint8_t buffer[16384];
    ssize_t count;
    // What the writer has sent so far, in one go, as for a USB printer's session.
    for (int round = 0; round < ROUND_BLOCKS; ++round) {
        count = read(drain->fd, buffer, sizeof buffer);
        if (count <= 0) break;
        drain->recorder->data(buffer, size_t(count));
    }
    if (count > 0 || (count < 0 && (errno == EAGAIN || errno == EINTR))) return;
    // The writer closed: the job is whole. A FIFO is opened again for the next writer.
    drain->recorder->end_job("closed");
    if (!drain->pty) {
        close(drain->fd);
        drain->fd = open(drain->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
}

// Device files a previous run left in a bus directory (sockets only) would look like
// devices that refuse every open.
void remove_stale_devices(const std::string& usb_dir, int bus) {
    char bus_dir[512];
    snprintf(bus_dir, sizeof bus_dir, "%s/%03d", usb_dir.c_str(), bus);
    DIR* directory = opendir(bus_dir);
    if (!directory) return;
    while (dirent* entry = readdir(directory)) {
        std::string path = std::string(bus_dir) + "/" + entry->d_name;
        struct stat status;
        if (entry->d_name[0] != '.' && lstat(path.c_str(), &status) == 0 &&
            S_ISSOCK(status.st_mode))
            unlink(path.c_str());
    }
    closedir(directory);
}

bool live(Device* device, Session* session) {
    auto& sessions = device->sessions();
    return std::any_of(sessions.begin(), sessions.end(),
                       [session](const auto& entry) { return entry.get() == session; });
}

int usage() {
    fprintf(stderr, "usage: simprinter --root ROOT | --usb-dir DIR --sim-dir DIR [options]\n");
    return 2;
}

int run(int argc, char** argv) {
    Simulator sim;
    std::vector<PrinterSettings> settings;
    std::vector<std::pair<std::string, bool>> drain_paths;
    // The other lines' printers: kind, then path and name.
    struct LineOption {
        std::string kind;
        std::string path;
        std::string name;
        ParallelSettings parallel;
        std::string personality = "id"; // a Type-B printer's
        std::string device_id = "MFG:EPSON;CMD:ESCPL2,BDC;MDL:LQ-2090;CLS:PRINTER;DES:EPSON LQ-2090;";
    };
    std::vector<LineOption> line_options;
    bool parallel_last = false; // --device-id and --ieee1284 go to the parallel printer
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (option == "--root") {
            sim.usb_dir = value + "/dev/bus/usb";
            sim.sim_dir = value + "/sim";
        } else if (option == "--usb-dir") {
            sim.usb_dir = value;
        } else if (option == "--sim-dir") {
            sim.sim_dir = value;
        } else if (option == "--job-gap") {
            sim.recording.gap_ms = atoi(value.c_str());
        } else if (option == "--keep") {
            if (value != "files" && value != "digest") return usage();
            sim.recording.keep = value == "digest" ? Keep::Digest : Keep::Files;
        } else if (option == "--printer") {
            settings.emplace_back();
            settings.back().name = value;
        } else if (option == "--fifo" || option == "--pty") {
            drain_paths.emplace_back(value, option == "--pty");
        } else if (!line_options.empty() && line_options.back().kind == "typeb" &&
                   (option == "--personality" || option == "--device-id")) {
            (option == "--personality" ? line_options.back().personality
                                       : line_options.back().device_id) = value;
        } else if (option == "--serial-line" || option == "--parallel" || option == "--luvo" ||
                   option == "--typeb") {
            std::string kind = option.substr(2);
            size_t equals = value.find('=');
            std::string name = equals == std::string::npos
                                   ? (kind == "serial-line" ? "serial" : kind)
                                   : value.substr(equals + 1);
            line_options.push_back({kind, value.substr(0, equals), name, {}});
            parallel_last = kind == "parallel";
        } else if (parallel_last && (option == "--device-id" || option == "--ieee1284")) {
            ParallelSettings& parallel = line_options.back().parallel;
            if (option == "--device-id")
                parallel.device_id = value;
            else
                parallel.ieee1284 = value == "on";
        } else {
            parallel_last = false;
            if (settings.empty()) settings.emplace_back();
            PrinterSettings& printer = settings.back();
            if (option == "--bus")
                printer.bus = atoi(value.c_str());
            else if (option == "--position")
                printer.position = atoi(value.c_str());
            else if (option == "--vendor")
                printer.vendor = uint16_t(strtoul(value.c_str(), nullptr, 16));
            else if (option == "--product")
                printer.product = uint16_t(strtoul(value.c_str(), nullptr, 16));
            else if (option == "--device-id")
                printer.device_id = value;
            else if (option == "--manufacturer")
                printer.manufacturer = value;
            else if (option == "--model")
                printer.model = value;
            else if (option == "--serial")
                printer.serial = value;
            else if (option == "--cut-packets")
                printer.cut_packets = value == "on";
            else if (option == "--protocols") {
                printer.protocols.clear();
                size_t start = 0;
                while (start <= value.size()) {
                    size_t comma = value.find(',', start);
                    printer.protocols.push_back(atoi(value.substr(start, comma - start).c_str()));
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            } else
                return usage();
        }
    }
    if (sim.usb_dir.empty() || sim.sim_dir.empty()) return usage();
    if (settings.empty() && drain_paths.empty() && line_options.empty()) settings.emplace_back();

    mkdir(sim.sim_dir.c_str(), 0755);
    sim.recording.directory = sim.sim_dir + "/capture";
    mkdir(sim.recording.directory.c_str(), 0755);
    if (!sim.log.open(sim.sim_dir + "/events.log")) {
        perror("simprinter: events.log");
        return 1;
    }
    sim.control = listen_unix(sim.sim_dir + "/control");
    if (sim.control < 0) {
        perror("simprinter: control socket");
        return 1;
    }
    for (const PrinterSettings& printer : settings) {
        if (!sim.hubs.count(printer.bus)) {
            remove_stale_devices(sim.usb_dir, printer.bus);
            auto hub = std::make_unique<RootHub>(printer.bus, &sim.log);
            if (!hub->plug(sim.usb_dir, 1)) {
                fprintf(stderr, "simprinter: cannot create the root hub of bus %d under %s\n",
                        printer.bus, sim.usb_dir.c_str());
                return 1;
            }
            sim.hubs[printer.bus] = std::move(hub);
            sim.next_devnum[printer.bus] = 2;
        }
        sim.printers.push_back(std::make_unique<UsbPrinter>(printer, sim.recording, &sim.log));
        if (!sim.plug(sim.printers.back().get())) {
            fprintf(stderr, "simprinter: cannot create the device file of %s\n",
                    printer.name.c_str());
            return 1;
        }
    }
    for (auto& [path, pty] : drain_paths) {
        Drain drain;
        size_t equals = path.find('=');
        drain.path = path.substr(0, equals);
        std::string name =
            equals == std::string::npos ? (pty ? "pty" : "fifo") : path.substr(equals + 1);
        drain.pty = pty;
        drain.recorder = std::make_unique<Recorder>(sim.recording, name, &sim.log);
        if (!open_drain(&drain)) {
            fprintf(stderr, "simprinter: cannot open %s: %s\n", drain.path.c_str(),
                    strerror(errno));
            return 1;
        }
        sim.drains.push_back(std::move(drain));
    }
    for (LineOption& option : line_options) {
        bool ready = false;
        if (option.kind == "serial-line") {
            auto printer =
                std::make_unique<SerialPrinter>(option.path, option.name, sim.recording, &sim.log);
            ready = printer->plug();
            sim.lines.push_back(std::move(printer));
        } else if (option.kind == "parallel") {
            option.parallel.path = option.path;
            option.parallel.name = option.name;
            auto printer =
                std::make_unique<ParallelPrinter>(option.parallel, sim.recording, &sim.log);
            ready = printer->open();
            sim.lines.push_back(std::move(printer));
        } else if (option.kind == "typeb") {
            auto printer = std::make_unique<TypeBPrinter>(option.path, option.name,
                                                          option.personality, option.device_id,
                                                          sim.recording, &sim.log);
            ready = printer->open();
            sim.lines.push_back(std::move(printer));
        } else {
            auto printer =
                std::make_unique<LuvoPrinter>(option.path, option.name, sim.recording, &sim.log);
            ready = printer->plug();
            sim.lines.push_back(std::move(printer));
        }
        if (!ready) {
            fprintf(stderr, "simprinter: cannot set up the %s printer at %s: %s\n",
                    option.kind.c_str(), option.path.c_str(), strerror(errno));
            return 1;
        }
    }
    sim.log.line("ready");
    printf("simprinter ready\n");
    fflush(stdout);

    while (!sim.quit && !stopping) {
        std::vector<pollfd> fds;
        std::vector<std::function<void(short)>> actions;
        auto watch = [&](int fd, short events, std::function<void(short)> action) {
            fds.push_back({fd, events, 0});
            actions.push_back(std::move(action));
        };
        watch(sim.control, POLLIN, [&](short) {
            int fd = accept4(sim.control, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) sim.clients.push_back({fd, {}});
        });
        for (size_t n = 0; n < sim.clients.size(); ++n)
            watch(sim.clients[n].fd, POLLIN,
                  [&sim, n](short) { sim.serve_control(&sim.clients[n]); });
        std::vector<Device*> devices;
        for (auto& [bus, hub] : sim.hubs)
            devices.push_back(hub.get());
        for (auto& printer : sim.printers)
            devices.push_back(printer.get());
        std::vector<std::pair<Device*, Session*>> ended;
        for (Device* device : devices) {
            if (!device->plugged()) continue;
            watch(device->listen_fd(), POLLIN, [device](short) {
                if (device->plugged()) device->accept_session();
            });
            for (auto& session : device->sessions()) {
                Session* s = session.get();
                // A control command earlier in the same round may have unplugged the device.
                watch(s->requests, POLLIN, [&ended, device, s](short) {
                    if (live(device, s) && !device->serve(s)) ended.emplace_back(device, s);
                });
                if (!s->outbox.empty() && s->events >= 0)
                    watch(s->events, POLLOUT, [&ended, device, s](short) {
                        if (live(device, s) && !device->flush(s)) ended.emplace_back(device, s);
                    });
            }
        }
        for (Drain& drain : sim.drains)
            if (drain.fd >= 0) watch(drain.fd, POLLIN, [&drain](short) { serve_drain(&drain); });
        for (auto& printer : sim.lines)
            printer->watch(watch);

        int ready = poll(fds.data(), fds.size(), 100);
        if (ready < 0 && errno != EINTR) break;
        for (size_t n = 0; ready > 0 && n < fds.size(); ++n)
            if (fds[n].revents) actions[n](fds[n].revents);
        for (auto& [device, session] : ended)
            if (live(device, session)) device->end_session(session);
        sim.clients.erase(std::remove_if(sim.clients.begin(), sim.clients.end(),
                                         [](const ControlClient& client) { return client.fd < 0; }),
                          sim.clients.end());
        int64_t now = now_ms();
        for (auto& printer : sim.printers)
            printer->tick(now);
        for (Drain& drain : sim.drains)
            drain.recorder->tick(now, false);
        for (auto& printer : sim.lines)
            printer->tick(now);
    }
    sim.lines.clear(); // a pty's link and a device's socket go with their printer
    unlink((sim.sim_dir + "/control").c_str());
    sim.log.line("exit");
    return 0;
}

} // namespace

} // namespace simprinter

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = [](int) { simprinter::stopping = 1; };
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return simprinter::run(argc, argv);
}
