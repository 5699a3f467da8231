// For the fuzz targets of the forms: a board root of their own in memory, and a connection
// that delivers a request.
#pragma once

#include "net/socket/net_socket.h"
#include "web/http/http_request.h"
#include "web/server/web_request.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace form_test {

// A board root in /dev/shm (where it exists), named in PRINTSRV_ROOT before any static
// initialiser reads it and removed at exit, so the parameter partition a target writes never
// reaches a disk or the machine's /etc. Define one object of it with
// __attribute__((init_priority(101))).
struct MemoryBoardRoot {
    std::string path;
    MemoryBoardRoot() {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/psform.XXXXXX"
                                                                        : "/tmp/psform.XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        path = pattern;
        setenv("PRINTSRV_ROOT", path.c_str(), 1);
        for (const char* directory : {"/etc", "/var/tmp", "/flash"})
            std::filesystem::create_directories(path + directory);
    }
    ~MemoryBoardRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The next input starts with an empty parameter partition.
    void clear_partition() const { std::filesystem::remove(path + "/etc/params.dat"); }
};

// The reading end of a connection that has delivered the bytes in pieces of step bytes (at
// most 150 pieces, so the queue takes them all before anything reads) and then ended: a
// socket object for a stream. The peer's descriptor goes to *peer, for the caller to close.
inline NetSocket* fuzz_connection(const std::string& bytes, size_t step, int* peer) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) abort();
    step = std::max<size_t>({step, bytes.size() / 150 + 1, 1});
    for (size_t sent = 0; sent < bytes.size(); sent += step)
        if (send(fds[1], bytes.data() + sent, std::min(step, bytes.size() - sent), MSG_NOSIGNAL) <=
            0)
            abort();
    shutdown(fds[1], SHUT_WR);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto* socket = new NetSocket;
    socket->fd = fds[0];
    socket->family = AF_UNIX;
    socket->type = SOCK_SEQPACKET;
    socket->connected = true;
    *peer = fds[1];
    return socket;
}

// A POST of target whose multipart/form-data body holds the parts, each a field name and
// its data (a file part when the data follows a file name: {"name", "data", "file.txt"}).
struct FormPart {
    std::string name;
    std::string data;
    std::string file_name;
};
inline std::string multipart_post(const std::string& target, const std::vector<FormPart>& parts) {
    const std::string boundary = "----psfuzzboundary";
    std::string body;
    for (const FormPart& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.file_name.empty())
            body +=
                "; filename=\"" + part.file_name + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + part.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return "POST /" + target +
           " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs handle(request) on a request read from a connection that delivers message in pieces
// of step bytes, after its head has been parsed; aborts unless the handler answered with a
// status line (handle returns the answer's length).
template <typename Handle>
void fuzz_request(const std::string& message, size_t step, Handle handle) {
    int peer = -1;
    {
        WebRequest request;
        if (!request.response) abort();
        stream_attach(&request.stream, fuzz_connection(message, step, &peer), nullptr);
        http_request_reset(&request);
        http_request_parse(&request, nullptr);
        int length = handle(request);
        if (length <= 0 || std::string(request.output_start, 5) != "HTTP/") abort();
        stream_close(&request.stream);
    }
    close(peer);
}

} // namespace form_test
