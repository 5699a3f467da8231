#include "web/update/update_fetch.h"

#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "net/dns/dns.h"
#include "net/http/url_split.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_socket.h"
#include "net/socket/sock_io.h"
#include "net/stream/conn_stream.h"
#include "net/stream/print_pump_image.h"
#include "net/stream/reply_code.h"
#include "web/update/fetch_replies.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t ADDRESS_WAIT = 500; // ticks for DHCP or BOOTP to finish
constexpr int32_t REPLY_TICKS = 1000;
constexpr int COMMAND_SIZE = 600;
constexpr int PASSWORD_SIZE = 200;

using Socket = std::unique_ptr<NetSocket>; // deleting a socket object resets it

// A non-blocking TCP socket owned by the running task, in the connection manager.
Socket tcp_socket() {
    Socket socket(new NetSocket);
    if (!sock_create(socket.get(), AF_INET, SOCK_STREAM, 0) || !sock_set_nonblock(socket.get()))
        return nullptr;
    socket->owner = task_current();
    manager_link(socket.get());
    return socket;
}

// A setting that goes into a request line or a command must not carry line ends or other
// control characters, nor blanks: they would end the line and start another command.
bool fit_for_a_line(const char* text) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c <= ' ' || *c == 0x7F) return false;
    return true;
}

bool send_text(NetSocket* socket, const char* text, int length) {
    return length > 0 &&
           sock_write_all(socket, text, length, WriteMode::Wait, REPLY_TICKS) == length;
}

// The control connection's replies, read through one work buffer. It owns the socket.
struct Control {
    Socket socket;
    DataBlock replies;
    char line[REPLY_LINE_SIZE] = {};
    explicit Control(Socket control) : socket(std::move(control)) {}
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    ~Control() { data_block_release(&replies); }

    // The next reply's code, -1 on a timeout, a closed peer or an error.
    int reply() {
        return read_reply_code(socket.get(), &replies, REPLY_TICKS, nullptr, line, sizeof line);
    }
    // Sends a command and reads the reply: its code when it is one of the two, else -1.
    int command(const char* text, int code1, int code2) {
        return send_command_expect(socket.get(), text, int(strlen(text)), &replies, code1, code2,
                                   line, sizeof line);
    }
};

// Feeds what the connection brings after the head into the image writer.
int image_from(Socket socket, DataBlock* pre_read, int* action) {
    ConnStream stream;
    stream_attach(&stream, socket.release(), pre_read);
    stream.timeout = REPLY_TICKS;
    int result = image_write(&stream, action, 0, 1);
    stream_close(&stream);
    return result;
}

int http_exchange(Socket socket, const char* request_line, int* action) {
    if (!send_text(socket.get(), request_line, int(strlen(request_line)))) return -1;
    ReplyHead head;
    for (;;) {
        DataBlock chunk;
        if (sock_read_chunk(socket.get(), &chunk, REPLY_TICKS, nullptr) <= 0) return -1;
        size_t body = 0;
        ReplyHead::State state = head.feed(chunk.data, size_t(chunk.length), &body);
        if (state == ReplyHead::State::Accepted) {
            chunk.data += body;
            chunk.length -= int32_t(body);
            return image_from(std::move(socket), &chunk, action);
        }
        data_block_release(&chunk);
        if (state == ReplyHead::State::Refused) return -1;
    }
}

int ftp_exchange(Socket socket, const SplitUrl& url, int* action) {
    Control control(std::move(socket));
    if (control.reply() != 220) return -1;
    int login = control.command("USER anonymous\r\n", 230, 331);
    if (login < 0) return -1;
    char text[COMMAND_SIZE];
    if (login == 331) {
        char password[PASSWORD_SIZE];
        anonymous_ftp_password(password, sizeof password);
        if (!fit_for_a_line(password)) return -1;
        snprintf(text, sizeof text, "PASS %s\r\n", password);
        if (control.command(text, 230, 230) < 0) return -1;
    }
    if (control.command("TYPE I\r\n", 200, 200) < 0) return -1;
    if (control.command("PASV\r\n", 227, 227) < 0) return -1;
    // The data connection goes to the server the control connection reached, whatever
    // address the reply names.
    int port = pasv_port(control.line);
    uint32_t server = control.socket->remote.in.sin_addr.s_addr;
    if (port < 0) return -1;
    Socket data = tcp_socket();
    if (!data) return -1;
    sock_set_remote_ipv4(data.get(), server, port);
    if (!sock_connect(data.get(), REPLY_TICKS)) return -1;
    snprintf(text, sizeof text, "RETR %s\r\n", url.path ? url.path : "");
    if (control.command(text, 125, 150) < 0) return -1;
    int result = image_from(std::move(data), nullptr, action);
    control.reply();
    if (send_text(control.socket.get(), "QUIT\r\n", 6)) {
        sock_shutdown(control.socket.get(), SHUT_WR, Drain::No);
        control.reply();
    }
    return result;
}

} // namespace

void anonymous_ftp_password(char* buffer, size_t size) {
    const char* setting = param_block.dyn_ftp_passwd ? param_block.dyn_ftp_passwd : "";
    if (*setting)
        snprintf(buffer, size, "%s", setting);
    else
        snprintf(buffer, size, "%s@%s", param_block.sys_name ? param_block.sys_name : "",
                 ANONYMOUS_MAIL_DOMAIN);
}

int update_fetch() {
    const char* address = param_block.dyn_update_url ? param_block.dyn_update_url : "";
    SplitUrl url;
    if (!fit_for_a_line(address) || !url_split(&url, address)->text) return -1;
    if (param_block.ip_dhcp || param_block.ip_bootp) task_wait(0, ADDRESS_WAIT);

    Socket socket = tcp_socket();
    uint32_t host = 0;
    if (!socket || !dns_resolve(url.host, &host)) return -1;
    sock_set_remote_ipv4(socket.get(), host, url.port);
    const char* path = url.path ? url.path : "";
    char request_line[COMMAND_SIZE];
    int action = SHUTDOWN_NONE;
    int result;
    if (param_block.dyn_proxy) {
        // The proxy is spoken to in HTTP, whatever the URL's scheme.
        const char* proxy_address = param_block.dyn_proxy_url ? param_block.dyn_proxy_url : "";
        SplitUrl proxy;
        in_addr proxy_host{};
        if (!url_split(&proxy, proxy_address)->text ||
            inet_pton(AF_INET, proxy.host, &proxy_host) != 1)
            return -1;
        sock_set_remote_ipv4(socket.get(), proxy_host.s_addr, proxy.port);
        if (!sock_connect(socket.get(), REPLY_TICKS)) return -1;
        snprintf(request_line, sizeof request_line,
                 "GET %s//%s:%d/%s HTTP/1.0\r\nHost: %s:%d\r\n\r\n", url.scheme, url.host, url.port,
                 path, url.host, url.port);
        result = http_exchange(std::move(socket), request_line, &action);
    } else if (!strcmp(url.scheme, "http:")) {
        if (!sock_connect(socket.get(), REPLY_TICKS)) return -1;
        snprintf(request_line, sizeof request_line, "GET /%s HTTP/1.0\r\nHost: %s:%d\r\n\r\n", path,
                 url.host, url.port);
        result = http_exchange(std::move(socket), request_line, &action);
    } else {
        if (!sock_connect(socket.get(), REPLY_TICKS)) return -1;
        result = ftp_exchange(std::move(socket), url, &action);
    }
    if (result != 0) return -1;
    // The writer left the action at "nothing": the flash writer stops the device itself.
    shutdown_request(action);
    return 0;
}

void update(intptr_t, intptr_t) {
    update_fetch();
    task_exit();
}
