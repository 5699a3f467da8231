/*
 * Exchanges commands and replies with the supplicant, one datagram each way. ctrl_request does the
 * exchange; ctrl_command_answered judges the reply, ctrl_command reduces that to 0 or -1, and
 * ctrl_set_network formats a line for it. ctrl_query returns the reply itself and opens its own
 * socket on the interface stored by ctrl_set_interface, which must therefore be called first.
 */
#include "net/wifi/wifi_ctrl.h"

#include "core/task.h"
#include "net/socket/sock_io.h"
#include "net/socket/unix_socket.h"
#include "net/wifi/wifi_client.h"

#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Replies are only compared with "OK\n", so one cut off at this size is still recognised as a
// refusal.
constexpr int COMMAND_REPLY_SIZE = 32;
constexpr int STALE_DATAGRAMS_MAX = 64;
constexpr char OK_REPLY[] = "OK\n";

char supplicant_interface[64];

// A reply that came after its exchange had given up would otherwise answer the next command.
void drop_stale_datagrams(NetSocket* socket) {
    char byte;
    // Ends at the first failing read, normally an empty queue. The limit keeps a peer that sends
    // without pause from holding the loop.
    for (int n = 0; n < STALE_DATAGRAMS_MAX; ++n)
        if (recv(socket->fd, &byte, sizeof byte, MSG_DONTWAIT) < 0) return;
}

} // namespace

void ctrl_set_interface(const char* interface) {
    snprintf(supplicant_interface, sizeof supplicant_interface, "%s", interface);
}

const char* ctrl_interface() {
    return supplicant_interface;
}

int ctrl_request(NetSocket* socket, const char* command, int length, char* reply, int size) {
    drop_stale_datagrams(socket);
    if (sock_write_all(socket, command, length, WriteMode::Wait, CTRL_REPLY_TICKS) != length)
        return -1;
    return sock_read_wait(socket, reply, size, CTRL_REPLY_TICKS, nullptr);
}

int ctrl_command_answered(NetSocket* socket, const char* command, int length) {
    char reply[COMMAND_REPLY_SIZE];
    int got = ctrl_request(socket, command, length, reply, sizeof reply);
    // The length must match as well: 3 bytes, without the terminating zero that sizeof counts.
    if (got == int(sizeof OK_REPLY - 1) && memcmp(reply, OK_REPLY, sizeof OK_REPLY - 1) == 0)
        return 0;
    if (wifi_led_state() == WIFI_LED_SEARCHING) wifi_led_pattern(WIFI_LED_OFF);
    return got == IO_TIMEOUT ? CTRL_UNANSWERED : -1;
}

int ctrl_command_answered(NetSocket* socket, const char* command) {
    return ctrl_command_answered(socket, command, int(strlen(command)));
}

int ctrl_command(NetSocket* socket, const char* command, int length) {
    return ctrl_command_answered(socket, command, length) == 0 ? 0 : -1;
}

int ctrl_command(NetSocket* socket, const char* command) {
    return ctrl_command(socket, command, int(strlen(command)));
}

int ctrl_set_network(NetSocket* socket, const char* id, const char* format, ...) {
    char line[CTRL_LINE_SIZE];
    int prefix = snprintf(line, sizeof line, "SET_NETWORK %s ", id);
    if (prefix < 0 || prefix >= int(sizeof line)) return -1;
    va_list arguments;
    va_start(arguments, format);
    // Returns the length the whole text needs, even when it was cut. With a prefix of 14, a field
    // of 497 characters fits (511) and one of 498 is refused.
    int field = vsnprintf(line + prefix, sizeof line - size_t(prefix), format, arguments);
    va_end(arguments);
    if (field < 0 || prefix + field >= int(sizeof line)) {
        fprintf(stderr, "SET_NETWORK %s: line too long, not sent\n", id);
        return -1;
    }
    return ctrl_command(socket, line, prefix + field);
}

DataBlock ctrl_query(const char* command, int length) {
    DataBlock block;
    if (!supplicant_interface[0]) return block;
    NetSocket* socket = control_socket_open(supplicant_interface);
    if (!socket) return block;
    if (data_block_alloc(&block, CTRL_QUERY_SIZE)) {
        char* text = reinterpret_cast<char*>(block.data);
        // One byte is left for the terminating zero; a negative result becomes length 0 below.
        int got = ctrl_request(socket, command, length, text, CTRL_QUERY_SIZE - 1);
        block.length = got > 0 ? got : 0;
        text[block.length] = '\0';
    }
    control_socket_close(socket);
    return block;
}

int ctrl_receive(NetSocket* socket, char* buffer, int size, int32_t timeout) {
    int got = sock_read_wait(socket, buffer, size - 1, timeout, nullptr);
    if (got == IO_CLOSED) {
        // A datagram socket has no end of stream: this was an empty datagram.
        char byte;
        recv(socket->fd, &byte, sizeof byte, MSG_DONTWAIT);
        // Lets other tasks run before a caller that loops on timeouts comes back at once.
        if (task_current() >= 0) task_yield();
        got = IO_TIMEOUT;
    }
    buffer[got > 0 ? got : 0] = '\0';
    return got;
}
