// Fuzz target: the IPsec file upload (cgibin/ipsec_files). The first byte chooses what the
// input is: the uploaded file inside a well-formed part of one of the three fields (or of
// another name), or the whole request as a client sends it, delivered in pieces. The board
// root lives in memory.
#include "web/forms/ipsec_files.h"
#include "web/forms/testing/fuzz_support.h"

#include <csignal>
#include <cstdint>
#include <string>

namespace {

__attribute__((init_priority(101))) form_test::MemoryBoardRoot board_root;

constexpr const char* FIELDS[] = {"setkey_conf", "racoon_conf", "psk_txt", "other"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string message =
        data[0] & 1 ? input
                    : form_test::multipart_post("cgibin/ipsec_files_en",
                                                {{FIELDS[(data[0] >> 1) % 4], input, "f.conf"}});
    form_test::fuzz_request(message, 1 + data[0] % 61, get_cgibin_ipsec_files);
    return 0;
}
