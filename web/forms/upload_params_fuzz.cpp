// Fuzz target: the parameter-file upload (cgibin/load_params). The first byte chooses what
// the input is: the uploaded file, sent inside a well-formed multipart body (its lines go
// through the reader and params_store), or the whole request as a client sends it. The
// request is read from a connection that delivers it in pieces; the parameter partition
// lives in memory and starts empty for each input.
#include "core/params.h"
#include "net/http/http_request.h"
#include "web/forms/testing/fuzz_support.h"
#include "web/forms/uploads.h"
#include "web/server/web_request.h"

#include <csignal>
#include <cstdint>
#include <string>

namespace {

__attribute__((init_priority(101))) form_test::MemoryBoardRoot board_root;

std::string wrapped(const std::string& file) {
    const std::string boundary = "----psfuzzboundary";
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"parameters\"; "
                       "filename=\"p.txt\"\r\nContent-Type: text/plain\r\n\r\n" +
                       file + "\r\n--" + boundary + "--\r\n";
    return "POST /cgibin/load_params_en HTTP/1.1\r\nContent-Type: multipart/form-data; "
           "boundary=" +
           boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    board_root.clear_partition();
    params_defaults_reset();
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string message = data[0] & 1 ? input : wrapped(input);
    int peer = -1;
    {
        WebRequest request;
        if (!request.response) abort();
        // Pieces of the sizes the input's own bytes give, so reads end anywhere.
        stream_attach(&request.stream, fuzz_connection(message, 1 + data[0] % 61, &peer), nullptr);
        http_request_reset(&request);
        http_request_parse(&request, nullptr);
        int length = upload_params(request);
        if (length <= 0 || std::string(request.output_start, 5) != "HTTP/") abort();
        stream_close(&request.stream);
    }
    close(peer);
    return 0;
}
