// Fuzz target: the association information of a driver's ASSOC event (supp_event_associnfo)
// over arbitrary Association Request, Association Response and Beacon elements, on an
// interface associating with a WPA2-PSK access point. The input is three element blocks, each
// after a length byte, and the frequency's two low bytes.
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/testing/psk_assoc_fixture.h"

#include <cstdlib>
#include <vector>

namespace {

wifi_test::PskAssocFixture* fixture = nullptr;

void finish() {
    delete fixture;
}

// The next block of the input: a length byte and that many bytes (fewer at the end).
std::vector<uint8_t> take_block(const uint8_t*& data, size_t& size) {
    if (size == 0) return {};
    size_t length = data[0];
    ++data;
    --size;
    if (length > size) length = size;
    std::vector<uint8_t> block(data, data + length);
    data += length;
    size -= length;
    return block;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture = new wifi_test::PskAssocFixture();
    wifi_test::record_events();
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    wifi_test::recorded_events().clear(); // the events of one input at a time
    if (!fixture->begin_attempt()) abort();
    // Each block in a buffer of its own size, so that a read past one is seen.
    std::vector<uint8_t> request = take_block(data, size);
    std::vector<uint8_t> response = take_block(data, size);
    std::vector<uint8_t> beacon = take_block(data, size);
    DriverEventData event{};
    event.assoc_info.req_ies = request.empty() ? nullptr : request.data();
    event.assoc_info.req_ies_len = request.size();
    event.assoc_info.resp_ies = response.empty() ? nullptr : response.data();
    event.assoc_info.resp_ies_len = response.size();
    event.assoc_info.beacon_ies = beacon.empty() ? nullptr : beacon.data();
    event.assoc_info.beacon_ies_len = beacon.size();
    event.assoc_info.freq = size >= 2 ? unsigned(data[0] | data[1] << 8) : 2437;
    if (supp_event_associnfo(fixture->iface, &event) == 0) {
        // What it accepted must carry the association that follows.
        supp_event_assoc(fixture->iface, &event);
    }
    return 0;
}
