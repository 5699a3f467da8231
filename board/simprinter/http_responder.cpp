/*
 * Turns a byte stream into whole requests and answers each at once. receive() keeps unfinished
 * input in m_input between calls, so a request may come in pieces or several may come together;
 * answer() then files, logs and replies to one complete request. The answers come back joined in
 * the order of the requests, and the caller sends them.
 */
#include "board/simprinter/http_responder.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace simprinter {

namespace {

constexpr size_t SIZE_LIMIT = 64 * 1024 * 1024;
const char PAGE[] = "<HTML><BODY>Simulated LUVO printer</BODY></HTML>\n";

// The Content-Length of a request head, 0 without one.
size_t content_length(const std::string& head) {
    // The search moves from one line end to the next, so the request line itself is never tested;
    // the first matching header wins, whatever its case.
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0)
            return strtoul(head.c_str() + at + 15, nullptr, 10);
    }
    return 0;
}

} // namespace

std::string HttpResponder::receive(const uint8_t* bytes, size_t length) {
    m_input.append(reinterpret_cast<const char*>(bytes), length);
    std::string answers;
    for (;;) {
        size_t head_end = m_input.find("\r\n\r\n");
        if (head_end == std::string::npos) break;
        size_t head_length = head_end + 4;
        size_t total = head_length + content_length(m_input.substr(0, head_length));
        // An incomplete body leaves everything in m_input, and the head is parsed anew on the next
        // call. A head of 40 bytes with Content-Length 10 waits for 50.
        if (m_input.size() < total) break;
        answers += answer(m_input.substr(0, total), head_length);
        m_input.erase(0, total);
    }
    return answers;
}

std::string HttpResponder::answer(const std::string& request, size_t head_length) {
    ++m_requests;
    char file[64];
    snprintf(file, sizeof file, "-http-%04d.req", m_requests);
    std::ofstream(m_directory + "/" + m_name + file, std::ios::binary) << request;

    std::string line = request.substr(0, request.find("\r\n"));
    // Cuts the HTTP version off at the last blank but keeps the method: "GET /a?size=10 HTTP/1.1"
    // becomes "GET /a?size=10".
    std::string target = line.substr(0, line.rfind(' '));
    m_log->line("http %s request %d %s body %zu", m_name.c_str(), m_requests, target.c_str(),
                request.size() - head_length);
    std::string body;
    size_t at = target.find("size=");
    if (at != std::string::npos) {
        size_t size = std::min<size_t>(strtoul(target.c_str() + at + 5, nullptr, 10), SIZE_LIMIT);
        body.resize(size);
        // The shifted term changes every 512 bytes; without it the pattern would repeat every 256.
        // Byte 0 is 0, byte 512 is 1.
        for (size_t i = 0; i < size; ++i)
            body[i] = char(((i * 31) ^ (i >> 9)) & 0xff);
    } else {
        body = PAGE;
    }
    return "HTTP/1.1 200 OK\r\nContent-Type: " +
           std::string(at != std::string::npos ? "application/octet-stream" : "text/html") +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace simprinter
