// Fuzzes the web server's request handling: the input is a connection's bytes, delivered
// whole and then closed by the peer; the request is parsed, checked and answered as the
// connection task does (without a password, then with one), and its body is read. Every
// answer must begin with a status line.
#include "core/param_block.h"
#include "core/text_codecs.h"
#include "net/http/http_body.h"
#include "net/testing/fuzz_support.h"
#include "web/server/httpd.h"
#include "web/server/page_table.h"
#include "web/server/web_request.h"

#include <sys/socket.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The temporary response file lives under a board root of the fuzzer's own: nothing is
// written outside it.
__attribute__((init_priority(101))) FuzzBoardRoot board_root({"/var/tmp", "/etc/certs"});

std::string serve(const uint8_t* data, size_t size) {
    int peer = -1;
    NetSocket* socket = fuzz_connection(std::string(reinterpret_cast<const char*>(data), size),
                                        size, &peer, SOCK_STREAM);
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
    return fuzz_answer(peer);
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
