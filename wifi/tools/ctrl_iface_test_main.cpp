// ctrl-iface-test: the supplicant's event loop and control-interface transport with a test
// dispatcher, for driving the transport from outside.
//
//   ctrl-iface-test DIR IFNAME GLOBAL
//
// DIR is the control directory and GLOBAL the global socket path, device paths resolved under
// PRINTSRV_ROOT (GLOBAL may also be "@abstract:NAME"); the interface socket is DIR/IFNAME.
// Both sockets answer "PING" with "PONG\n" and "EMIT LEVEL KIND TEXT" (kind 0 interface,
// 1 global, 2 local) by raising that event on interface IFNAME and answering "OK\n"; anything
// else is answered "FAIL\n". ATTACH, DETACH and LEVEL are the transport's own. SIGINT and
// SIGTERM stop it as they stop the supplicant: the sockets and the directory are removed.
// Prints "ready" once both sockets serve; exits 1 when a socket cannot be made (another
// instance serves it, say), 2 on a usage error.
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/supplicant/ctrl/ctrl_iface.h"
#include "wifi/supplicant/supp_context.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char* fail_reply(size_t* reply_length) {
    *reply_length = 1;
    return nullptr;
}

// "EMIT LEVEL KIND TEXT": raises the event; 0, or -1 when the request is malformed.
int emit(SuppIface* iface, const char* arguments) {
    char* end = nullptr;
    errno = 0;
    long level = strtol(arguments, &end, 10);
    if (end == arguments || *end != ' ' || errno) return -1;
    const char* kind_text = end + 1;
    long kind = strtol(kind_text, &end, 10);
    if (end == kind_text || *end != ' ' || kind < 0 || kind > 2) return -1;
    const char* text = end + 1;
    switch (kind) {
    case 0:
        event_msg(iface, int(level), "%s", text);
        break;
    case 1:
        event_msg_global(iface, int(level), "%s", text);
        break;
    default:
        event_msg_local(iface, int(level), "%s", text);
        break;
    }
    return 0;
}

char* dispatch(SuppIface* iface, const char* request, size_t* reply_length) {
    if (strcmp(request, "PING") == 0) {
        char* reply = strdup("PONG\n");
        if (!reply) return fail_reply(reply_length);
        *reply_length = strlen(reply);
        return reply;
    }
    if (strncmp(request, "EMIT ", 5) == 0 && iface && emit(iface, request + 5) == 0) {
        *reply_length = 2;
        return nullptr;
    }
    return fail_reply(reply_length);
}

char* iface_dispatch(SuppIface* iface, char* request, size_t* reply_length) {
    return dispatch(iface, request, reply_length);
}

char* global_dispatch(SuppGlobal* global, char* request, size_t* reply_length) {
    return dispatch(global->ifaces, request, reply_length);
}

void stop(int, void*) {
    eloop_request_stop();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || strlen(argv[2]) == 0 || strlen(argv[2]) > SUPP_IFNAME_MAX) {
        fprintf(stderr, "usage: ctrl-iface-test DIR IFNAME GLOBAL\n");
        return 2;
    }
    eloop_setup();
    SuppGlobal global{};
    global.ctrl_path = argv[3];
    global.ctrl_iface = ctrl_global_open(&global, global_dispatch);
    if (!global.ctrl_iface) {
        fprintf(stderr, "ctrl-iface-test: cannot open the global control socket %s\n", argv[3]);
        eloop_teardown();
        return 1;
    }
    SuppConfig conf{};
    conf.ctrl_interface = argv[1];
    SuppIface iface{};
    iface.global = &global;
    iface.conf = &conf;
    strcpy(iface.ifname, argv[2]);
    global.ifaces = &iface;
    iface.ctrl_iface = ctrl_iface_open(&iface, iface_dispatch);
    int status = 0;
    if (!iface.ctrl_iface) {
        fprintf(stderr, "ctrl-iface-test: cannot open the control socket %s/%s\n", argv[1],
                argv[2]);
        status = 1;
    } else if (eloop_add_stop_signals(stop, nullptr) < 0) {
        status = 1;
    } else {
        printf("ready\n");
        fflush(stdout);
        eloop_main();
        event_msg(&iface, MSG_INFO, "CTRL-EVENT-TERMINATING ");
    }
    ctrl_iface_close(iface.ctrl_iface);
    iface.ctrl_iface = nullptr;
    ctrl_global_close(global.ctrl_iface);
    global.ctrl_iface = nullptr;
    event_msg_set_sink(nullptr);
    eloop_teardown();
    return status;
}
