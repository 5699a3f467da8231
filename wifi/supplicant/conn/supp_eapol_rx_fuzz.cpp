// Fuzz target: EAPOL frames into a station's interface (supp_rx_eapol), before its
// association (held and replayed by the association event) and after a completed 4-way
// handshake with a WPA2-PSK access point, run against the tests' authenticator model. The
// first input byte: bit 0 the first frame comes before the association, bit 1 the handshake
// completes first. Then frames, each after a control byte (bit 0: signed with the
// handshake's KCK, so that the key machine's handlers are reached; bit 1: from another
// address) and a length byte.
#include "wifi/security/keysm/testing/auth_model.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/eapol_glue.h"
#include "wifi/testing/psk_assoc_fixture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using wifi_test::Bytes;

constexpr size_t SIGNED_MIN = 4 + 95; // EAPOL header and the key descriptor up to its data
const uint8_t OTHER[6] = {0x02, 0, 0, 0, 0x09, 0};

wifi_test::PskAssocFixture* fixture = nullptr;
void finish() {
    delete fixture;
}

Bytes last_sent() {
    const std::vector<Bytes>& sent = wifi_test::psk_fixture_sent();
    return sent.empty() ? Bytes{} : sent.back();
}

void deliver(const uint8_t* source, const Bytes& frame) {
    supp_rx_eapol(fixture->iface, source, frame.data(), frame.size());
}

// Messages 1 to 4 with the model; true when the station reached COMPLETED.
bool handshake(wifi_test::AuthModel& model) {
    deliver(wifi_test::PSK_FIXTURE_AP, model.message_1_of_4());
    if (!model.take_message_2_of_4(last_sent())) return false;

    deliver(wifi_test::PSK_FIXTURE_AP, model.message_3_of_4());
    return model.take_message_4_of_4(last_sent()) &&
           fixture->iface->wpa_state == WpaState::Completed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture = new wifi_test::PskAssocFixture();
    wifi_test::record_events();
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    wifi_test::recorded_events().clear(); // the events of one input at a time
    if (!fixture->begin_attempt()) abort();
    wifi_test::AuthModelConfig config;
    config.pmk = wifi_test::psk_fixture_pmk();
    config.aa.assign(wifi_test::PSK_FIXTURE_AP, wifi_test::PSK_FIXTURE_AP + 6);
    config.spa.assign(fixture->iface->own_addr, fixture->iface->own_addr + 6);
    config.ap_ie.assign(std::begin(wifi_test::PSK_FIXTURE_RSN),
                        std::end(wifi_test::PSK_FIXTURE_RSN));
    wifi_test::AuthModel model(config);

    bool held = mode & 1;
    if (!held) fixture->associate();
    if ((mode & 2) && !held && !handshake(model)) abort(); // the model and the station agree
    while (size >= 2) {
        uint8_t control = data[0];
        size_t length = data[1];
        data += 2;
        size -= 2;
        if (length > size) length = size;
        Bytes frame(data, data + length);
        data += length;
        size -= length;
        if ((control & 1) && (mode & 2) && !held && frame.size() >= SIGNED_MIN) model.sign(frame);
        deliver(control & 2 ? OTHER : wifi_test::PSK_FIXTURE_AP, frame);
        if (held) {
            // The first frame waits for the association, which replays it.
            fixture->associate();
            held = false;
        }
    }
    if (held) fixture->associate();
    supp_auth_timeout_cancel(fixture->iface);
    return 0;
}
