// The socket object: one for every descriptor a task of the print server waits on (TCP
// listeners and connections, UDP, packet, UNIX datagram and netlink sockets, and device
// files opened by path), with its TCP operations.
//
// Objects live on the heap of whoever opens them; deleting one resets it (unlinks it from
// the connection manager and closes its descriptor). The task that owns a connection owns
// its object. The blocking transfers are in net/socket/sock_io.h.
#pragma once

#include "core/node.h"
#include "core/ticks.h"
#include "net/socket/sock_addr.h"

#include <net/if.h>

#include <cstdint>

struct NetSocket;

// Called by the connection manager instead of posting to an owner task: (descriptor,
// 1 readable / 0 writable, data). It runs in the main loop outside every task: post or do
// short work, never wait.
using SocketCallback = void (*)(int fd, int readable, void* data);

// The link of a socket object in the connection manager's socket list.
struct SocketLink : Node {
    NetSocket* socket = nullptr;
};

constexpr uint8_t SHUT_READ_DONE = 0x1;
constexpr uint8_t SHUT_WRITE_DONE = 0x2;

struct NetSocket {
    SocketLink link; // in the connection manager's socket list while registered
    int port = 0;    // local port given to sock_bind (host order)
    int family = 0;  // 0 until created
    int type = 0;    // SOCK_STREAM, SOCK_DGRAM or SOCK_RAW
    int fd = -1;
    int owner = -1;     // task posted when the descriptor is ready; -1 for none
    int open_flags = 0; // flags of a device opened with sock_open_path
    SocketCallback callback = nullptr;
    void* callback_data = nullptr;
    bool listening = false;
    char interface[IFNAMSIZ] = {}; // the active interface when the object was made
    bool connected = false;
    SockAddr local{};
    socklen_t local_length = 0;
    SockAddr remote{};
    socklen_t remote_length = sizeof(sockaddr_in6);
    uint8_t shutdown_bits = 0; // SHUT_READ_DONE, SHUT_WRITE_DONE
    bool nonblocking = false;  // O_NONBLOCK is set on the descriptor
    // What the chunk reader knows of the bytes queued on the socket: at least queued_known
    // (an earlier FIONREAD showed them and the reader has not taken them yet), or, with
    // queue_emptied, that its last read took all there was, so the next one need not ask
    // how much has come. Every other way of reading the socket clears both.
    int32_t queued_known = 0;
    bool queue_emptied = true;

    NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;
    // Resets the object (sock_reset).
    virtual ~NetSocket();
};

// An accepted TCP connection: also keeps the tick of its last activity.
struct ConnSocket final : NetSocket {
    Tick last_activity = 0;

    ~ConnSocket() override;
};

// socket(); an AF_INET6 request that fails is retried once as AF_INET. Records family and
// type and clears the shutdown bits. 1 on success, 0 on failure.
int sock_create(NetSocket* socket, int family, int type, int protocol);

// SO_REUSEADDR = 1, SO_BROADCAST = 1, O_NONBLOCK (once per descriptor): 1 on success, 0 on
// failure.
int sock_reuseaddr(NetSocket* socket);
int sock_broadcast(NetSocket* socket);
int sock_set_nonblock(NetSocket* socket);

// Where sock_bind binds an IPv4 socket: every address, or the device's own address.
enum class BindAddress { Own, Any };

// Binds to port: IPv6 to in6addr_any (or, with a scope record and a link-local remote
// address, to the record's address and scope); IPv4 to INADDR_ANY or the own address.
// Sets SO_REUSEADDR and reads the bound address back. 1 on success, 0 on failure.
int sock_bind(NetSocket* socket, int port, BindAddress address, const sockaddr_in6* scope);

// listen() for IPv4/IPv6 stream sockets (failure gives 0), then marks the object as
// listening whatever its type. 1 on success.
int sock_listen(NetSocket* socket, int backlog);

// Accepts one connection of the listening descriptor into this fresh object, non-blocking,
// confirming the boot on the first accept of the run, and takes both addresses. 1, or 0 on
// failure.
int sock_accept(NetSocket* socket, int listening_fd);

// Sets the remote address to an IPv4 address (network order) and port (host order).
void sock_set_remote_ipv4(NetSocket* socket, uint32_t address, int port);

// Connects to the remote address. A stream socket of a task, with timeout >= 0 ticks,
// retries a connect that is still in progress (yielding between tries) until it succeeds,
// fails, or timeout ticks have passed (0 = no limit); otherwise one plain connect()
// decides. Sets the connected flag; 1 on success, 0 on failure.
int sock_connect(NetSocket* socket, int32_t timeout);

// Opens a device path (through the board's device seam) into an object without a
// descriptor. Returns the connected flag: 1 when open, 0 on failure or when the object
// already has a descriptor.
int sock_open_path(NetSocket* socket, const char* path, int flags);

// Shuts down one direction once (SHUT_RD or SHUT_WR). After the write side, with drain and
// inside a task, what the peer still sends is read and dropped, for a bounded time and
// amount; when that reaches the peer's end, the read side counts as shut down too (there is
// nothing left to refuse). 0 without a descriptor, else 1.
enum class Drain { No, Yes };
int sock_shutdown(NetSocket* socket, int direction, Drain drain);

// Write side with drain, then read side: 1 when both succeeded, 0 without a descriptor.
int sock_shutdown_graceful(NetSocket* socket);

// Takes the descriptor out of the manager's sets, sets SO_LINGER {on, seconds} when
// linger_on is non-zero, and closes it. Always 1.
int sock_close(NetSocket* socket, int linger_on, int linger_seconds);

// Unlinks the object and closes its descriptor: abortively (the peer sees a reset) unless
// the write side was shut down first. Clears listening, connected and the owner.
void sock_reset(NetSocket* socket);

// For a remote IPv6 address that embeds an IPv4 address, stores that address (network
// order) in *address; otherwise leaves it unchanged. Always 1.
int sock_peer_ipv4(const NetSocket* socket, uint32_t* address);
