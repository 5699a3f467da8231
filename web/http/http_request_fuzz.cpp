// Fuzzes the web server's request handling: the input is a connection's bytes, delivered
// whole and then closed by the peer; the request is parsed, checked and answered as the
// connection task does (without a password, then with one), and its body is read. Every
// answer must begin with a status line.
#include "core/param_block.h"
#include "web/http/http_body.h"
#include "web/http/page_codecs.h"
#include "web/server/httpd.h"
#include "web/server/page_table.h"
#include "web/server/web_request.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The temporary response file lives under a board root of the fuzzer's own: nothing is
// written outside it.
struct BoardRoot {
    std::string path;
    BoardRoot() {
        char pattern[] = "/tmp/pswebfuzz.XXXXXX";
        if (!mkdtemp(pattern)) abort();
        path = pattern;
        setenv("PRINTSRV_ROOT", path.c_str(), 1);
        std::filesystem::create_directories(path + "/var/tmp");
        std::filesystem::create_directories(path + "/etc/certs");
    }
    ~BoardRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
__attribute__((init_priority(101))) BoardRoot board_root;

std::string serve(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
    for (size_t sent = 0; sent < size;) {
        ssize_t count = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (count <= 0) abort();
        sent += size_t(count);
    }
    shutdown(fds[1], SHUT_WR);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);

    auto* socket = new NetSocket;
    socket->fd = fds[0];
    socket->family = AF_UNIX;
    socket->type = SOCK_STREAM;
    socket->connected = true;
    {
        WebRequest request;
        stream_attach(&request.stream, socket, nullptr);
        http_request_serve(&request);
        char body[256];
        while (http_body_read(&request, body, sizeof body) > 0) {
        }
        if (request.query) {
            std::string query = request.query;
            url_decode(query.data());
            page_number_html(query.c_str());
        }
        stream_close(&request.stream);
    }
    std::string answer;
    char piece[4096];
    ssize_t count;
    while ((count = recv(fds[1], piece, sizeof piece, MSG_DONTWAIT)) > 0)
        answer.append(piece, size_t(count));
    close(fds[1]);
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    for (const char* password : {"", "pw"}) {
        param_block.passwd = password;
        param_block.access_control = 1;
        std::string answer = serve(data, size);
        if (!answer.empty() && answer.compare(0, 5, "HTTP/") != 0) abort();
    }
    param_block.passwd = "";
    return 0;
}
