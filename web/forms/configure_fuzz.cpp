// Fuzz target: a configuration form through cgibin/configure. The first byte chooses how it
// comes: as the query of a GET (read into the query area as the resolver reads it), or as
// the urlencoded body of a POST on a connection. Every pair goes through the form applier
// into a parameter partition in memory, which starts empty for each input; the Wi-Fi rows
// are visible so that the WEP keys are applied too.
#include "core/params.h"
#include "net/http/http_request.h"
#include "web/forms/configure.h"
#include "web/forms/testing/fuzz_support.h"
#include "web/server/web_request.h"

#include <csignal>
#include <cstdint>
#include <string>

namespace {

__attribute__((init_priority(101))) form_test::MemoryBoardRoot board_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    board_root.clear_partition();
    params_defaults_reset();
    params_wifi_visibility(WIFI_STATE_ACTIVE);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    WebRequest request;
    if (!request.response) return 0;
    int peer = -1;
    if (data[0] & 1) {
        std::string message =
            "POST /cgibin/configure_en HTTP/1.1\r\nContent-Length: " + std::to_string(text.size()) +
            "\r\n\r\n" + text;
        stream_attach(&request.stream, fuzz_connection(message, data[0] >> 1, &peer), nullptr);
        http_request_reset(&request);
        http_request_parse(&request, nullptr);
    } else {
        http_request_reset(&request);
        request.method = HTTP_GET;
        request.page_index = 112;
        web_request_set_query(&request, text.c_str(), text.size());
    }
    int length = configure_submit(request);
    if (length < 0 || size_t(length) > WEB_PAGE_SIZE) abort();
    if (length > 0 && std::string(request.output_start, 5) != "HTTP/") abort();
    stream_close(&request.stream);
    if (peer >= 0) close(peer);
    return 0;
}
