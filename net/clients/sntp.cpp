/*
 * Keeps the device's clock in step with a time server from a single endless task. The task waits
 * for a device address and a resolvable server, then repeats a cycle of sending, receiving and
 * pausing. One static packet links the steps: sending stamps a transmit time into it, and a reply
 * is taken only if it echoes that stamp, so the packet must not change in between. The socket
 * belongs to one device address and is replaced when param_block.ip_addr changes.
 */
#include "net/clients/sntp.h"

#include "board/clock.h"
#include "core/big_endian.h"
#include "core/param_block.h"
#include "core/task.h"
#include "net/clients/time_clock.h"
#include "net/dns/host_resolve.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/net_socket.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int32_t RETRY_TICKS = 100;
constexpr int32_t RECEIVE_TICKS = 100;
constexpr int32_t FIRST_PAUSE = 100;
// FIRST_PAUSE doubled six times (100 * 64), so the growing pause lands exactly on this value and
// stays there.
constexpr int32_t LONGEST_PAUSE = 6400;
constexpr int SEND_TRIES = 3;
constexpr int CYCLES = 3;
constexpr char LOG_FORMAT[] = "%FT%T%z %Z";

uint8_t request_packet[SNTP_PACKET];

// The address and name are tested before resolving, so no lookup starts while the device has no
// address or no server is set.
bool server_known() {
    HostAddr& server = param_block.sntp_server;
    if (param_block.ip_addr == 0 || !server.name || server.name[0] == '\0') return false;
    host_resolve(&server);
    return server.ipv6 || server.ipv4 != 0;
}

// Waits sntp_update seconds in steps of 100 ticks; a new device address ends the wait.
void wait_interval(uint32_t address) {
    // An interval of 0 makes no steps and returns at once.
    uint32_t steps = param_block.sntp_update;
    for (uint32_t step = 0; step < steps && param_block.ip_addr == address; ++step)
        task_wait(0, TICKS_PER_SECOND);
}

void release(NetSocket*& socket) {
    delete socket; // resets: unlinks and closes
    socket = nullptr;
}

} // namespace

int sntp_request_send(uint8_t request[SNTP_PACKET], NetSocket* socket) {
    HostAddr& server = param_block.sntp_server;
    host_resolve(&server);
    // An IPv6 literal leaves no IPv4 address; 0.0.0.0 would reach the device itself.
    if (server.ipv4 == 0) return 0;
    sock_set_remote_ipv4(socket, server.ipv4, SNTP_PORT);
    timeval now = board::clock_now();
    uint32_t microseconds = uint32_t(now.tv_usec);
    put32(request + 40, uint32_t(now.tv_sec) + NTP_UNIX_OFFSET);
    // Converts microseconds to units of 1/2^32 second without 64-bit arithmetic. The exact factor
    // is 4294.967296; 1981/2048 supplies about 0.96729 of it. Half a second, 500000, gives
    // 2147000000 + 483642 = 2147483642, 6 short of 2^31.
    put32(request + 44, microseconds * 4294u + ((microseconds * 1981u) >> 11));
    if (!sock_connect(socket, 0)) return 0;
    return sock_send(socket, request, SNTP_PACKET, WriteMode::Wait) > 0 ? 1 : 0;
}

int sntp_reply_apply(const uint8_t request[SNTP_PACKET], const DataBlock* reply) {
    uint32_t seconds;
    uint32_t fraction;
    if (!sntp_reply_check(request, reply, &seconds, &fraction)) return 0;
    uint32_t unix_seconds = seconds - NTP_UNIX_OFFSET;
    time_clock_set(seconds, fraction, ticks_now(), unix_seconds);
    timeval value{time_t(unix_seconds), 0};
    // A failure here is only logged: time_clock already holds the new time, so the reply still
    // counts as applied.
    if (board::clock_set(value) != 0)
        fprintf(stderr, "settimeofday(%ld,%ld): %m\n", long(value.tv_sec), long(value.tv_usec));
    char text[64];
    if (time_format(text, sizeof text, time_clock().sync_tick, LOG_FORMAT) > 0)
        printf("ntpd: clock set to %s\n", text);
    return 1;
}

void ntpd_task(intptr_t, intptr_t) {
    ParamBlock& block = param_block;
    sntp_request_init(request_packet);
    int32_t pause = FIRST_PAUSE;
    while (!server_known()) {
        task_wait(0, pause);
        if (pause < LONGEST_PAUSE) pause *= 2;
    }

    int cycles = CYCLES;
    uint32_t address = 0;
    NetSocket* socket = nullptr;
    for (;;) {
        // True on the first pass too, as server_known needs a non-zero address and this one starts
        // at 0.
        if (block.ip_addr != address) {
            if (socket) release(socket);
            socket = new (std::nothrow) NetSocket;
            if (!socket || !sock_create(socket, AF_INET, SOCK_DGRAM, 0) ||
                !sock_set_nonblock(socket)) {
                release(socket);
                task_exit();
            }
            socket->owner = task_current();
            manager_link(socket);
            address = block.ip_addr;
        }

        // Up to three tries, 100 ticks apart. If all fail, a whole interval passes before the next
        // round, unless the address changes.
        for (;;) {
            bool sent = false;
            for (int attempt = 0; attempt < SEND_TRIES && !sent; ++attempt) {
                if (attempt > 0) task_wait(0, RETRY_TICKS);
                sent = sntp_request_send(request_packet, socket) == 1;
            }
            if (sent) break;
            wait_interval(address);
            if (block.ip_addr != address) break;
        }

        // Datagrams that do not answer this request are dropped while the receive time
        // lasts, so a forged one cannot push the answer out.
        Tick receive_start = ticks_now();
        for (;;) {
            int32_t remaining =
                RECEIVE_TICKS - int32_t(uint32_t(ticks_now()) - uint32_t(receive_start));
            if (remaining <= 0) break;
            DataBlock reply;
            int received = udp_receive(socket, &reply, remaining, nullptr);
            bool accepted = received > 0 && sntp_reply_apply(request_packet, &reply);
            data_block_release(&reply);
            // Makes the decrement below reach 0, so a success goes straight to the interval.
            // Without an answer the count runs 3, 2, 1, 0: three requests before the long wait.
            if (accepted) cycles = 1;
            if (accepted || received <= 0) break;
        }

        if (--cycles == 0) {
            wait_interval(address);
            cycles = CYCLES;
        }
    }
}
