// The printer pass-through (declared in web/printing/printing.h).
#include "web/printing/printing.h"

#include "core/events.h"
#include "core/fd_sets.h"
#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/http/basic_auth.h"
#include "net/socket/conn_manager.h"
#include "net/socket/sock_io.h"
#include "printer/dot4/dot4_engine.h"
#include "printer/port/ports.h"
#include "web/pieces/error_pages.h"
#include "web/server/httpd.h"
#include "web/server/web_request.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char PERIPHERAL[] = "peripheral";
constexpr int HEAD_SIZE = 128;
constexpr int32_t HEAD_WRITE_TICKS = 2000;
constexpr int RELAY_PIECE = 4096;
constexpr int RELAY_PIECE_LIMIT = 65536;
constexpr int32_t RELAY_CHECK_TICKS = 100;
// Selector of the printer's web service (the QAMP-HTTP channel) and the mode of its open.
constexpr int WEB_SELECTOR = 137;
constexpr int WEB_OPEN_MODE = HANDLE_READ | HANDLE_WRITE;

// One relay at a time: the printer's web server answers one connection at a time.
Semaphore relay_lock;

// One direction of a relay: what the partner end did not take yet goes first.
struct RelayDirection {
    bool from_client = false;
    DataBlock pending;
};

struct PassthroughRelay {
    WebRequest* request = nullptr;
    int task = -1;
    NetSocket* client = nullptr;
    TlsSession* tls = nullptr; // of the client's connection, when it has one
    NetSocket* channel = nullptr;
    RelayDirection to_printer{true, {}};
    RelayDirection to_client{false, {}};
    bool ended = false;
    Tick last_traffic = 0;
};

// The port a path names: the digit behind "peripheral" (1-8), else the first port.
int port_of_path(const char* path) {
    const char* at = strstr(path, PERIPHERAL);
    char digit = at ? at[sizeof PERIPHERAL - 1] : '\0';
    return digit >= '1' && digit <= '8' ? digit - '1' : 0;
}

// With the device password and access control on, the Basic credentials among the bytes
// received so far must carry the password.
bool request_authorized(WebRequest* request) {
    const char* password = param_block.passwd ? param_block.passwd : "";
    if (!password[0] || !param_block.access_control) return true;
    const DataBlock& buffer = request->stream.buffer;
    if (!request->credentials_checked && buffer.data && buffer.length > 0) {
        const uint8_t* start = buffer.base && buffer.base <= buffer.data ? buffer.base : buffer.data;
        auto length = size_t(buffer.data + buffer.length - start);
        basic_credentials_find(reinterpret_cast<const char*>(start), length,
                               request->credentials, sizeof request->credentials);
    }
    return http_authenticated(request) != 0;
}

// Writes a copy of the bytes into the channel.
void channel_write(PeripheralIO* port, int handle, const void* bytes, int length) {
    DataBlock block;
    if (length <= 0 || !data_block_alloc(&block, length)) return;
    memcpy(block.data, bytes, size_t(length));
    block.length = length;
    if (port->write(handle, &block, HEAD_WRITE_TICKS) != 1) data_block_release(&block);
}

// The start of the request as the parser read it (method and path; a longer text is cut),
// then the bytes it has not consumed: the rest of the request line, the headers and any
// body bytes that came with them.
void send_request_head(WebRequest* request, PeripheralIO* port, int handle, int method,
                       const char* path) {
    char head[HEAD_SIZE];
    int length = snprintf(head, sizeof head, "%s /%s", http_header_name(method), path);
    channel_write(port, handle, head, std::min(length, HEAD_SIZE - 1));
    DataBlock& unread = request->stream.buffer;
    if (unread.length > 0) {
        channel_write(port, handle, unread.data, unread.length);
        stream_skip(&request->stream, unread.length);
    }
    PortQuery flush;
    port->query(handle, QUERY_FLUSH_CHANNEL, flush);
}

int source_fd(const PassthroughRelay& relay, const RelayDirection& direction) {
    return direction.from_client ? relay.client->fd : relay.channel->fd;
}

int target_fd(const PassthroughRelay& relay, const RelayDirection& direction) {
    return direction.from_client ? relay.channel->fd : relay.client->fd;
}

void relay_end(PassthroughRelay* relay) {
    if (relay->ended) return;
    relay->ended = true;
    task_post(relay->task, EV_SOCKET_READABLE);
}

// What the source has ready: bytes (the block is the caller's), 0 for nothing now, -1 at
// its end or on an error.
int read_source(PassthroughRelay* relay, const RelayDirection& direction, DataBlock* block) {
    *block = DataBlock{};
    if (direction.from_client && relay->tls) {
        uint32_t word = 0;
        int count = tls_read(relay->tls, block, 0, &word);
        return count > 0 ? count : count == IO_WOKEN ? 0 : -1;
    }
    int fd = source_fd(*relay, direction);
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0 || available <= 0) available = RELAY_PIECE;
    available = std::min(available, RELAY_PIECE_LIMIT);
    if (!data_block_alloc(block, available)) return 0;
    ssize_t count = read(fd, block->data, size_t(available));
    if (count > 0) {
        block->length = int32_t(count);
        return int(count);
    }
    int error = errno;
    data_block_release(block);
    *block = DataBlock{};
    if (count < 0 && (error == EAGAIN || error == EINTR)) return 0;
    return -1;
}

// Sends what waits for the target as far as it takes it now: false when the target failed.
bool send_pending(PassthroughRelay* relay, RelayDirection& direction) {
    DataBlock& pending = direction.pending;
    while (pending.length > 0) {
        int written;
        if (!direction.from_client && relay->tls) {
            written = tls_write(relay->tls, pending.data, pending.length, WriteMode::NoWait);
        } else {
            ssize_t count = write(target_fd(*relay, direction), pending.data, size_t(pending.length));
            written = count >= 0 ? int(count) : errno == EAGAIN || errno == EINTR ? 0 : -1;
        }
        if (written < 0) return false;
        if (written == 0) return true;
        pending.data += written;
        pending.length -= written;
    }
    data_block_release(&pending);
    pending = DataBlock{};
    return true;
}

// One turn of a direction: what waits first, then what the source has, as far as the target
// takes it.
void relay_move(PassthroughRelay* relay, RelayDirection& direction) {
    if (!send_pending(relay, direction)) return relay_end(relay);
    if (direction.pending.length > 0) return;
    DataBlock block;
    int count = read_source(relay, direction, &block);
    if (count < 0) return relay_end(relay);
    if (count == 0) return;
    relay->last_traffic = ticks_now();
    direction.pending = block;
    if (!send_pending(relay, direction)) relay_end(relay);
}

// A direction with bytes waiting watches its target for room and leaves its source unread
// until they are gone; otherwise it watches its source.
void relay_watch(PassthroughRelay* relay) {
    for (RelayDirection* direction : {&relay->to_printer, &relay->to_client}) {
        int source = source_fd(*relay, *direction);
        int target = target_fd(*relay, *direction);
        if (relay->ended) {
            clr_readfds(&conn_manager, source);
            clr_writefds(&conn_manager, target);
        } else if (direction->pending.length > 0) {
            clr_readfds(&conn_manager, source);
            set_writefds(&conn_manager, target);
        } else {
            set_readfds(&conn_manager, source);
            clr_writefds(&conn_manager, target);
        }
    }
}

// Bytes the client's TLS session has decrypted already: no descriptor signals them.
void relay_tls_backlog(PassthroughRelay* relay) {
    while (!relay->ended && relay->tls && relay->to_printer.pending.length == 0 &&
           tls_pending(relay->tls) > 0)
        relay_move(relay, relay->to_printer);
}

// Relays between the client's connection and the channel's descriptor in the connection
// manager's callbacks; the task waits for the end (either side's, the idle limit of a
// request, or a cancel), then sends what the client has not taken yet.
void relay_through_callbacks(WebRequest* request, NetSocket* channel) {
    PassthroughRelay relay;
    relay.request = request;
    relay.task = task_current();
    relay.client = request->stream.socket;
    relay.tls = request->stream.tls;
    relay.channel = channel;
    relay.last_traffic = ticks_now();
    sock_set_nonblock(channel);
    channel->owner = relay.task;
    manager_link(channel);
    for (NetSocket* socket : {relay.client, channel}) {
        socket->callback = passthrough_relay_cb;
        socket->callback_data = &relay;
    }
    relay_tls_backlog(&relay);
    relay_watch(&relay);
    while (!relay.ended) {
        uint32_t fired = task_wait(EV_SOCKET_READABLE | EV_CANCEL, RELAY_CHECK_TICKS);
        if (fired & EV_CANCEL) break;
        if (tick_reached(ticks_now(), tick_add(relay.last_traffic, HTTP_REQUEST_TICKS))) break;
    }
    relay.ended = true;
    relay_watch(&relay);
    for (NetSocket* socket : {relay.client, channel}) {
        socket->callback = nullptr;
        socket->callback_data = nullptr;
    }
    manager_unlink(channel);
    channel->owner = -1;
    DataBlock& rest = relay.to_client.pending;
    if (rest.length > 0) stream_write(&request->stream, rest.data, rest.length);
    data_block_release(&rest);
    data_block_release(&relay.to_printer.pending);
}

} // namespace

void passthrough_relay_cb(int fd, int readable, void* record) {
    auto* relay = static_cast<PassthroughRelay*>(record);
    if (relay->ended) return;
    // Readable: that end is a source; writable: that end is a target with bytes waiting.
    bool client_end = fd == relay->client->fd;
    bool to_printer = readable ? client_end : !client_end;
    relay_move(relay, to_printer ? relay->to_printer : relay->to_client);
    relay_tls_backlog(relay);
    relay_watch(relay);
}

void peripheral_passthrough(WebRequest* request, int method, const char* path) {
    PeripheralIO* port = port_active(port_of_path(path));
    if (port->kind != PORT_OBJECT_DOT4 && !port->has_web_channel()) return;
    if (!request_authorized(request)) {
        int length = http_unauthorized(*request);
        if (length > 0) stream_write(&request->stream, request->output_start, length);
        request->stream.ended = true;
        return;
    }
    if (!sem_take(&relay_lock, 0)) return;
    // The label printers' 1284.4 engine relays in the connection's task; every other web
    // channel is a descriptor the connection manager watches.
    bool engine = port->kind == PORT_OBJECT_DOT4 && port->has_web_channel();
    int handle = port->open_channel(WEB_OPEN_MODE, WEB_SELECTOR);
    if (handle > 0) {
        NetSocket* channel = engine ? nullptr : port->channel_socket(handle);
        if (engine || channel) {
            send_request_head(request, port, handle, method, path);
            if (engine)
                dot4_http_relay(static_cast<Dot4Engine*>(port), &request->stream);
            else
                relay_through_callbacks(request, channel);
            request->stream.ended = true;
        }
        port->close_channel(handle);
    }
    sem_release(&relay_lock);
}
