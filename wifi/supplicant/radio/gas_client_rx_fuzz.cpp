// Fuzz target: the GAS query client fed arbitrary answers. Each input starts an exchange
// and runs it until its Initial Request is out; then the input is cut into frames (a length
// byte, a category byte, the body) that arrive in turn, with the exchange's dialog token
// written into each, and the due timers run between them. The exchange ends at teardown at
// the latest.
#include "wifi/supplicant/radio/gas_query.h"

#include "wifi/supplicant/radio/gas_frames.h"
#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/scan/radio_work.h"

#include <cstdlib>
#include <vector>

namespace {

const uint8_t PEER[6] = {0x02, 0, 0, 0, 5, 0};
radio_test::RadioFixture* fixture = nullptr;

void finish() {
    delete fixture;
}

void on_done(void*, const uint8_t*, uint8_t, int, const ByteBuffer*, const ByteBuffer*,
             uint16_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fixture) {
        fixture = new radio_test::RadioFixture();
        atexit(finish);
        fixture->iface->assoc_freq = 2412;
    }
    SuppIface* iface = fixture->iface;
    int token = gas_query_start(iface->gas, PEER, 2412,
                                gas_anqp_initial_request_build(0, 0), on_done, nullptr);
    if (token < 0) abort();
    radio_test::run_due();
    radio_test::run_due();
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = data[at];
        uint8_t category = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> body(data + at, data + at + length);
        at += length;
        if (body.size() >= 2) body[1] = uint8_t(token);
        gas_client_rx(iface->gas, iface->own_addr, PEER, PEER, category, body.data(),
                      body.size(), 2412);
        radio_test::advance_ms(200);
        radio_test::run_due();
    }
    radio_work_remove_all(iface, "gas-query", 0);
    radio_test::RadioFixture::forget_recorded();
    return 0;
}
