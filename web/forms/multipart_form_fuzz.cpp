// Fuzz target: the certificate forms' reader (multipart_form_read) with the server
// certificate page's part list. The first byte chooses what the input is: a PEM certificate
// part, a PKCS#12 file part followed by its password part, or the whole request as a client
// sends it, delivered in pieces. The board root lives in memory.
#include "net/tls/cert_store.h"
#include "web/forms/multipart_form.h"
#include "web/forms/testing/fuzz_support.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

__attribute__((init_priority(101))) form_test::MemoryBoardRoot board_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string target = "config/cert_protect_en.html";
    std::string message;
    switch (data[0] % 3) {
    case 0:
        message = form_test::multipart_post(target, {{"cert_file", input, "c.pem"}});
        break;
    case 1:
        message = form_test::multipart_post(
            target, {{"pkcs12_req", input, "c.p12"}, {"PrivateKeyPWD", "secret", ""}});
        break;
    default:
        message = input;
    }
    form_test::fuzz_request(message, 1 + data[0] % 61, [](WebRequest& request) {
        char ttt[10] = {};
        char load[10] = {};
        const MultipartField fields[] = {
            {"not used", MultipartKind::Text, nullptr},   {"ttt", MultipartKind::Text, ttt},
            {"cert_file", MultipartKind::Certificate},    {"sub_load", MultipartKind::Text, load},
            {"sub_caload", MultipartKind::Text, nullptr}, {"pkcs12_req", MultipartKind::Pkcs12}};
        CertWork* certificate = nullptr;
        int result = multipart_form_read(request, 6, fields, &certificate);
        if (result < 0 || result > 1) abort();
        if (certificate && certificate != cert_work()) abort();
        cert_work_free();
        // A status line, so the runner sees an answer.
        memcpy(request.output_start, "HTTP/", 5);
        return 5;
    });
    return 0;
}
