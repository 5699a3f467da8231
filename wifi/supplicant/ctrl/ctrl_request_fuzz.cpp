// Fuzz target: the request path of both control sockets. The input's first byte picks the
// socket, the rest goes in as one datagram from a client; the test dispatcher answers with
// the request and raises it as an event, so that replies and events carry outside text.
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/ctrl/ctrl_internal.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// These objects are filled in once by LLVMFuzzerInitialize and used again for each input, so state
// that one input leaves in them is there for the next.
SuppGlobal global{};
SuppConfig conf{};
SuppIface iface{};
int client = -1;
std::string root;

// The request passes through "%s", so percent signs in the input are printed and not read as
// conversions. The length stops at the first zero byte: "AB\0C" gives 2. An empty request gives a
// null reply with length 0.
char* echo(const char* request, size_t* reply_length) {
    event_msg(&iface, MSG_INFO, "%s", request);
    *reply_length = strlen(request);
    return *reply_length ? strdup(request) : nullptr;
}

char* iface_dispatch(SuppIface*, char* request, size_t* length) {
    return echo(request, length);
}
char* global_dispatch(SuppGlobal*, char* request, size_t* length) {
    return echo(request, length);
}

int remove_entry(const char* path, const struct stat*, int, FTW*) {
    return remove(path);
}

// FTW_DEPTH visits the contents before their directory, because remove() fails on a directory that
// is not empty. FTW_PHYS keeps the walk from following symbolic links out of the root.
void finish() {
    ctrl_iface_close(iface.ctrl_iface);
    ctrl_global_close(global.ctrl_iface);
    event_msg_set_sink(nullptr);
    eloop_teardown();
    close(client);
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/pswfuzzXXXXXX";
    // mkdtemp writes the final name into the array, so the pattern has to be writable storage.
    if (!mkdtemp(pattern)) abort();
    root = pattern;
    setenv("PRINTSRV_ROOT", pattern, 1);
    mkdir((root + "/var").c_str(), 0755);
    eloop_setup();
    global.ctrl_path = strdup("/var/wpactrl");
    global.ctrl_iface = ctrl_global_open(&global, global_dispatch);
    conf.ctrl_interface = strdup("/var/wifi");
    iface.global = &global;
    iface.conf = &conf;
    strcpy(iface.ifname, "wlan0");
    global.ifaces = &iface;
    // The global, conf and ifname fields have to be set before this call, since binding reads the
    // directory setting and the interface name through them.
    iface.ctrl_iface = ctrl_iface_open(&iface, iface_dispatch);
    if (!global.ctrl_iface || !iface.ctrl_iface) abort();
    client = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un own = address_of(root + "/client");
    // The client needs a name of its own, as a datagram from an unbound socket carries no address
    // to reply to.
    if (bind(client, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) abort();
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The low bit alone decides: 0x01 and 0x03 go to the global socket, 0x00 and 0x02 to the
    // interface's.
    bool to_global = data[0] & 1;
    sockaddr_un target = address_of(root + (to_global ? "/var/wpactrl" : "/var/wifi/wlan0"));
    if (sendto(client, data + 1, size - 1, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) <
        0)
        return 0;
    // The receive handler is called directly, without running the event loop, so the datagram is
    // handled before this function returns.
    if (to_global)
        ctrl_global_receive(global.ctrl_iface->fd, &global, global.ctrl_iface);
    else
        ctrl_iface_receive(iface.ctrl_iface->fd, &iface, iface.ctrl_iface);
    char buffer[8192];
    // An empty datagram makes recv return 0, so only a negative result, which the non-blocking
    // socket gives once it is drained, ends the loop.
    while (recv(client, buffer, sizeof buffer, 0) >= 0) {
    }
    // Keep the monitor lists from growing over the run.
    ctrl_socket_clear(iface.ctrl_iface);
    ctrl_socket_clear(global.ctrl_iface);
    return 0;
}
