// net_fixture: the task kernel and the connection manager with test services, run inside the
// device namespace of the test network by tests/e2e/test_net.py. It reports what its
// services see on standard output, one line per event, and takes commands on standard input
// (itself a socket object with a callback): "cancel", "control <interface>", "netlink",
// "multicast", "packet", "quit".
//
// Services: TCP 9000 "hold" (8 connections, held until the peer closes), 9001 "commands"
// (line mode 0: a command word, its argument words), 9002 "headers" (line mode 1: header
// lines with folds, up to the empty line), 9003 "timed" (raw reads, the first with a
// 200-tick timeout, ended by a cancel), UDP 9004 "echo"; a multicast listener on 224.0.0.251:5353 on request.
#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "core/timer.h"
#include "net/link/net_poll.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/net_state.h"
#include "net/socket/netlink_socket.h"
#include "net/socket/service_table.h"
#include "net/socket/sock_io.h"
#include "net/socket/unix_socket.h"
#include "net/stream/conn_stream.h"
#include "net/stream/stream_text.h"
#include "tests/fixture/fixture_support.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

bool quit = false;
int accepted = 0;
char control_interface[IFNAMSIZ];

void hold(intptr_t argument, intptr_t) {
    auto* socket = reinterpret_cast<ConnSocket*>(argument);
    fixture_report("accepted %d %s", ++accepted, sock_ntop(&socket->remote.sa, WithPort::No));
    DataBlock block{};
    int result;
    while ((result = sock_read_chunk(socket, &block, 0, nullptr)) > 0)
        data_block_release(&block);
    fixture_report("hold ended %d", result);
    delete socket;
    task_exit();
}

void commands(intptr_t argument, intptr_t) {
    ConnStream stream;
    stream_attach(&stream, reinterpret_cast<NetSocket*>(argument), nullptr);
    stream.timeout = 1000;
    char word[64];
    while (stream_read_word(&stream, word, sizeof word, WordMode::Word)) {
        std::string line = std::string("command ") + word;
        char argument_word[64];
        while (stream_read_word(&stream, argument_word, sizeof argument_word, WordMode::Word))
            line += std::string(" [") + argument_word + "]";
        // A command counts only with its line end: a peer that leaves mid-line sent none.
        if (!stream_skip_line(&stream, Fold::No)) {
            fixture_report("partial %s", line.c_str());
            break;
        }
        fixture_report("%s", line.c_str());
    }
    fixture_report("commands ended %d", stream.ended ? 1 : 0);
    stream_close(&stream);
    task_exit();
}

void headers(intptr_t argument, intptr_t) {
    ConnStream stream;
    stream_attach(&stream, reinterpret_cast<NetSocket*>(argument), nullptr);
    stream.timeout = 1000;
    stream.line_mode = 1;
    char name[64];
    char value[256];
    for (;;) {
        if (stream_at_eol(&stream)) {
            stream_skip_line(&stream, Fold::No);
            fixture_report("headers done");
            break;
        }
        if (!stream_read_token(&stream, name, sizeof name) ||
            !stream_read_word(&stream, value, sizeof value, WordMode::Header)) {
            fixture_report("headers broken");
            break;
        }
        stream_skip_line(&stream, Fold::No);
        // Show the fold's line end as it stands.
        std::string shown;
        for (const char* c = value; *c; ++c)
            shown += *c == '\r'   ? std::string("\\r")
                     : *c == '\n' ? std::string("\\n")
                                  : std::string(1, *c);
        fixture_report("header %s=%s", name, shown.c_str());
    }
    stream_close(&stream);
    task_exit();
}

void timed(intptr_t argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(argument);
    // The first read shows the timeout; once data has come, the reads wait long enough for
    // the test's cancel to reach them on a busy machine.
    Tick timeout = 200;
    for (;;) {
        DataBlock block{};
        uint32_t word = EV_CANCEL;
        Tick started = ticks_now();
        int result = sock_read_chunk(socket, &block, timeout, &word);
        fixture_report("timed %d word %x after %d", result, word, int(ticks_now() - started));
        data_block_release(&block);
        if (result <= 0) break;
        timeout = 6000;
    }
    delete socket;
    task_exit();
}

void echo(intptr_t argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(argument);
    for (;;) {
        DataBlock block{};
        int count = udp_receive(socket, &block, 0, nullptr);
        if (count > 0) {
            std::string reply =
                "echo:" + std::string(reinterpret_cast<char*>(block.data), size_t(count));
            fixture_report("udp from %s", sock_ntop(&socket->remote.sa, WithPort::No));
            sock_send(socket, reply.data(), int(reply.size()), WriteMode::Wait);
        }
        data_block_release(&block);
    }
}

void control_client(intptr_t, intptr_t) {
    NetSocket* control = control_socket_open(control_interface);
    if (!control) {
        fixture_report("control failed");
        task_exit();
    }
    fixture_report("control connected %s", control->remote.un.sun_path);
    int sent = sock_send(control, "PING", 4, WriteMode::Wait);
    char reply[128] = {};
    // The peer (socat running a shell per datagram) may answer late on a busy machine.
    int count = sock_read_wait(control, reply, sizeof reply - 1, 6000, nullptr);
    if (count > 0) {
        fixture_report("control reply %d %s", count, reply);
    } else {
        // What the test needs to tell a lost request, a silent peer and a missed wake-up
        // apart: the send's result and what is waiting in the socket now.
        int waiting = -1;
        ioctl(control->fd, FIONREAD, &waiting);
        fixture_report("control reply %d (sent %d, %d bytes waiting)", count, sent, waiting);
    }
    control_socket_close(control);
    task_exit();
}

int link_message(const sockaddr_nl*, const nlmsghdr* message) {
    if (message->nlmsg_type == RTM_NEWLINK || message->nlmsg_type == RTM_DELLINK) {
        auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
        char name[IF_NAMESIZE] = "?";
        if_indextoname(unsigned(info->ifi_index), name);
        fixture_report("link %s %s", message->nlmsg_type == RTM_NEWLINK ? "new" : "del", name);
    }
    return 0;
}

void link_monitor(intptr_t, intptr_t) {
    auto* socket = new (std::nothrow) NetlinkSocket;
    if (!socket || !netlink_socket_init(socket, link_message) ||
        !sock_create(socket, AF_NETLINK, SOCK_RAW, NETLINK_ROUTE) ||
        !netlink_bind(socket, RTMGRP_LINK)) {
        fixture_report("netlink failed");
        delete socket;
        task_exit();
    }
    manager_link(socket);
    fixture_report("netlink ready");
    int result;
    while ((result = netlink_receive(socket)) == 0) {
    }
    fixture_report("netlink ended %d", result);
    delete socket;
    task_exit();
}

void multicast_listener(intptr_t, intptr_t) {
    NetSocket* socket = multicast_socket_open(in_addr{inet_addr("224.0.0.251")}, 5353);
    if (!socket) {
        fixture_report("multicast failed");
        task_exit();
    }
    fixture_report("multicast ready");
    for (;;) {
        DataBlock block{};
        int count = udp_receive(socket, &block, 0, nullptr);
        if (count > 0)
            fixture_report("multicast %.*s from %s", count, reinterpret_cast<char*>(block.data),
                   sock_ntop(&socket->remote.sa, WithPort::No));
        data_block_release(&block);
    }
}

uint16_t ip_checksum(const uint8_t* header, int length) {
    uint32_t sum = 0;
    for (int i = 0; i < length; i += 2)
        sum += uint32_t(header[i] << 8 | header[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// A link-level socket as the DHCP client uses it: IPv4 frames in, a hand-built IPv4/UDP
// broadcast out.
void packet_user(intptr_t, intptr_t) {
    auto* socket = new NetSocket;
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!sock_create(socket, AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)) ||
        !sock_set_nonblock(socket) || !packet_bind(socket, packet_ifindex(socket), broadcast)) {
        fixture_report("packet failed");
        delete socket;
        task_exit();
    }
    socket->owner = task_current();
    manager_link(socket);
    fixture_report("packet ready");
    for (;;) {
        DataBlock block{};
        int count = packet_read(socket, &block, 0, nullptr);
        if (count >= 20 && block.data[9] == IPPROTO_UDP && block.data[22] == 0x27 &&
            block.data[23] == 0x0F) { // UDP to port 9999
            in_addr source;
            memcpy(&source, block.data + 12, 4);
            fixture_report("packet udp from %s", inet_ntoa(source));
            data_block_release(&block);
            break;
        }
        data_block_release(&block);
    }
    // Answer with a broadcast to port 9998 of the subnet.
    uint8_t frame[28 + 5] = {};
    frame[0] = 0x45;
    frame[3] = sizeof frame;
    frame[8] = 64;
    frame[9] = IPPROTO_UDP;
    uint32_t from = param_block.ip_addr;
    uint32_t to = inet_addr("192.0.2.255");
    memcpy(frame + 12, &from, 4);
    memcpy(frame + 16, &to, 4);
    uint16_t checksum = ip_checksum(frame, 20);
    frame[10] = uint8_t(checksum >> 8);
    frame[11] = uint8_t(checksum);
    frame[20] = 0x27; // source port 9998
    frame[21] = 0x0E;
    frame[22] = 0x27; // destination port 9998
    frame[23] = 0x0E;
    frame[25] = 8 + 5;
    memcpy(frame + 28, "hello", 5);
    fixture_report("packet sent %d", packet_send(socket, frame, sizeof frame, WriteMode::Wait));
    delete socket;
    task_exit();
}

void post_cancel(const char* name) {
    for (int id = 0; id < TASK_MAX; ++id) {
        Task* task = task_entry(id);
        if (task->state != TaskState::Free && task->name && strcmp(task->name, name) == 0)
            task_post(id, EV_CANCEL);
    }
}

// One command line of the test driver.
void command_line(const std::string& line) {
    if (line == "cancel") {
        post_cancel("timed");
    } else if (line.rfind("control ", 0) == 0) {
        snprintf(control_interface, sizeof control_interface, "%s", line.c_str() + 8);
        task_create(control_client, 1024, 0, 0, "control");
    } else if (line == "netlink") {
        task_create(link_monitor, 512, 0, 0, "NetPlugger");
    } else if (line == "packet") {
        task_create(packet_user, 1024, 0, 0, "bootp");
    } else if (line == "multicast") {
        task_create(multicast_listener, 1024, 0, 0, "mcast");
    } else if (line == "quit") {
        quit = true;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!fixture_in_test_namespace()) {
        fprintf(stderr, "net_fixture: refusing to run in the machine's own network namespace\n");
        return 2;
    }
    if (!getenv("PRINTSRV_ROOT")) {
        fprintf(stderr, "net_fixture: PRINTSRV_ROOT must name a board root\n");
        return 2;
    }
    const char* address = argc > 1 ? argv[1] : "192.0.2.10";
    ticks_init();
    task_table_reset();
    conn_manager_init();

    service_add("hold", 9000, SOCK_STREAM, SERVICE_CONNECTIONS, hold, 0, 1024);
    service_add("commands", 9001, SOCK_STREAM, SERVICE_CONNECTIONS, commands, 0, 2048);
    service_add("headers", 9002, SOCK_STREAM, SERVICE_CONNECTIONS, headers, 0, 2048);
    service_add("timed", 9003, SOCK_STREAM, SERVICE_CONNECTIONS, timed, 0, 1024);
    service_add("echo", 9004, SOCK_DGRAM, 0, echo, 0, 1024);

    fixture_commands_attach(command_line, &quit);
    fixture_serve(address, &quit);
    fixture_report("fixture done");
    return 0;
}
