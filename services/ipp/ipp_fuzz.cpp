// Fuzzes the IPP server's reader and answer builder: the first input byte chooses a plain or
// a chunked body and the sizes of the pieces in which the connection delivers it, the rest
// is the IPP message (and document) of a POST to ipp/lp1. The request is read, carried out
// and answered as on port 631; every answer must begin with a status line.
#include "core/param_block.h"
#include "core/params.h"
#include "net/testing/fuzz_support.h"
#include "printer/job/job_list.h"
#include "services/ipp/ipp_request.h"
#include "services/ipp/ipp_server.h"
#include "services/ipp/ipp_subscriptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// The temporary response file lives under a board root of the fuzzer's own: nothing is
// written outside it.
__attribute__((init_priority(101))) FuzzBoardRoot board_root({"/var/tmp"});

std::string message(const uint8_t* data, size_t size, bool chunked, std::mt19937& random) {
    std::string body(reinterpret_cast<const char*>(data), size);
    std::string head = "POST /ipp/lp1 HTTP/1.1\r\nContent-Type: application/ipp\r\n";
    if (!chunked) return head + "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    std::string text = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < size;) {
        size_t piece = std::min(size - at, size_t(random() % 64 + 1));
        char line[16];
        snprintf(line, sizeof line, "%zx\r\n", piece);
        text += line + body.substr(at, piece) + "\r\n";
        at += piece;
    }
    return text + "0\r\n\r\n";
}

std::string serve(const std::string& text, std::mt19937& random) {
    int peer = -1;
    NetSocket* socket = fuzz_connection(text, random() % 200 + 1, &peer);
    {
        IppRequest request;
        stream_attach(&request.stream, socket, nullptr);
        request.status = STATUS_NOT_FOUND;
        http_request_parse(&request, "ipp/lp1");
        if (request.status == STATUS_OK) {
            request.permitted = true;
            ipp_dispatch(&request);
        }
        ipp_answer_send(&request);
        // What the request left unread goes first: outside a task the close does not
        // drain it, and a socket closed over unread bytes resets its peer.
        char rest[4096];
        while (stream_read(&request.stream, rest, sizeof rest) > 0) {
        }
        stream_close(&request.stream);
    }
    return fuzz_answer(peer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    params_defaults_reset();
    param_block.ip_addr = inet_addr("192.0.2.10");
    joblist_fresh();
    ipp_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    std::mt19937 random(data[0]);
    std::string text = message(data + 1, size - 1, data[0] & 1, random);
    std::string answer = serve(text, random);
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0) abort();
    ipp_subscriptions_clear();
    return 0;
}
