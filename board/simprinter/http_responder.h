// A small HTTP server for a simulated printer's web channel: it gathers requests from the
// channel's bytes (the head and a Content-Length body), records each one whole in a file
// <directory>/<name>-http-NNNN.req and answers it with "200 OK", a Content-Length,
// "Connection: close" and a body of as many bytes as the target's "size=N" asks for (a
// short page without it). Byte i of such a body is ((i * 31) ^ (i >> 9)) & 0xff, so that a
// test can rebuild it.
#pragma once

#include "board/simprinter/recorder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace simprinter {

class HttpResponder {
public:
    HttpResponder(std::string directory, std::string name, EventLog* log)
        : m_directory(std::move(directory)), m_name(std::move(name)), m_log(log) {}

    // Takes bytes from the channel; returns the answers of the requests they completed.
    std::string receive(const uint8_t* bytes, size_t length);

private:
    std::string answer(const std::string& request, size_t head_length);

    std::string m_directory;
    std::string m_name;
    EventLog* m_log;
    std::string m_input;
    int m_requests = 0;
};

} // namespace simprinter
