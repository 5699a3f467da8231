// drv-probe's start: the arguments, opening the back-end by name, standard input on the
// event loop, and closing it all at the end of input.
#include "wifi/tools/drv_probe/drv_probe.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/eloop.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Runs one driver back-end under the event loop and answers each line of standard input with the
// result of drv_probe_command. The back-end is looked up by name, opened and announced with
// "ready", after which read_line does the work from inside eloop_main. End of input stops the
// loop, and main then closes what it opened. The exit status is 2 for bad arguments or an unknown
// driver, 1 if the interface does not open, and 0 otherwise.
int owner_context; // the back-end's owner: only its address is used

void read_line(int fd, void* context, void*) {
    auto* probe = static_cast<DrvProbe*>(context);
    // Keeps an unfinished line between calls: after "a\nb" the command "a" runs and "b" waits for
    // its newline. What is still unfinished at the end of input is dropped.
    static std::string pending;
    char chunk[4096];
    ssize_t got = read(fd, chunk, sizeof chunk);
    // End of input and a read error are treated alike; the stop request lets eloop_main return so
    // that main can close the interface.
    if (got <= 0) {
        eloop_drop_read_sock(fd);
        eloop_request_stop();
        return;
    }
    pending.append(chunk, size_t(got));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        printf("%s\n", drv_probe_command(*probe, line).c_str());
        fflush(stdout);
    }
}

const DriverOps* driver_named(const char* name) {
    // Empty table slots are skipped, and the first entry with the name wins.
    for (size_t i = 0; i < driver_table_count(); ++i)
        if (driver_table[i] && strcmp(driver_table[i]->name, name) == 0) return driver_table[i];
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || strcmp(argv[1], "--driver") != 0) {
        fprintf(stderr, "usage: drv-probe --driver NAME IFNAME\n");
        return 2;
    }
    DrvProbe probe;
    probe.ops = driver_named(argv[2]);
    probe.ifname = argv[3];
    if (!probe.ops) {
        fprintf(stderr, "drv-probe: no driver %s\n", argv[2]);
        return 2;
    }
    // Must come before the first output; it makes each line leave at its newline even when stdout
    // is a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    eloop_setup();
    drv_probe_watch_events();
    const DriverOps& ops = *probe.ops;
    if (ops.global_open) probe.global = ops.global_open(&owner_context);
    // The variant with a global context is used only if that context was really opened; otherwise
    // the plain open is tried.
    if (ops.iface_open_with_global && probe.global)
        probe.priv = ops.iface_open_with_global(&owner_context, argv[3], probe.global);
    else if (ops.iface_open)
        probe.priv = ops.iface_open(&owner_context, argv[3]);
    int status = 0;
    if (!probe.priv) {
        printf("fail open\n");
        status = 1;
    } else {
        if (ops.apply_params) ops.apply_params(probe.priv, "");
        DriverCapa capa{};
        if (ops.query_capabilities && ops.query_capabilities(probe.priv, &capa) == 0)
            printf("capa flags=%#llx max_stations=%u\n",
                   static_cast<unsigned long long>(capa.flags.word()), capa.max_stations);
        printf("ready\n");
        fflush(stdout);
        eloop_add_read_sock(STDIN_FILENO, read_line, &probe, nullptr);
        eloop_main();
        ops.iface_close(probe.priv);
    }
    // The global context goes last because the interface may have been opened on top of it.
    if (probe.global && ops.global_close) ops.global_close(probe.global);
    eloop_teardown();
    return status;
}
