// Fuzz target: the VENDOR and VENDOR_ELEM_* argument parsers through the dispatcher. The
// input is one request text after a command word picked by its first byte.
#include "wifi/supplicant/commands/ctrl_radio_cmds.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/supplicant/radio/radio_test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

radio_test::RadioFixture* fixture = nullptr;

void finish() {
    delete fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fixture) {
        fixture = new radio_test::RadioFixture();
        atexit(finish);
        radio_test::records().vendor_result = 0;
        radio_test::records().vendor_answer = "ok";
    }
    if (size < 1) return 0;
    static const char* const WORDS[] = {"VENDOR ", "VENDOR_ELEM_ADD ", "VENDOR_ELEM_GET ",
                                        "VENDOR_ELEM_REMOVE "};
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.resize(strlen(text.c_str()));
    std::string reply = wifi_test::SuppRun::command(fixture->iface, WORDS[data[0] & 3] + text);
    if (reply.empty() && (data[0] & 3) != 2) abort();

    unsigned id = 0, sub = 0;
    ByteBuffer* bytes = nullptr;
    if (ctrl_vendor_args_parse(text.c_str(), &id, &sub, &bytes) != 0 && bytes) abort();
    bytebuf_free(bytes);
    return 0;
}
