// For the fuzz targets of the forms: their board root, the multipart posts, and a request
// served from a connection that delivers it.
#pragma once

#include "net/testing/fuzz_support.h"
#include "net/http/http_request.h"
#include "web/server/web_request.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace form_test {

// The board root of the forms' targets, with what the forms write to.
struct MemoryBoardRoot : FuzzBoardRoot {
    MemoryBoardRoot() : FuzzBoardRoot({"/etc", "/var/tmp", "/flash"}) {}
    // The next input starts with an empty parameter partition.
    void clear_partition() const { std::filesystem::remove(path + "/etc/params.dat"); }
};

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
