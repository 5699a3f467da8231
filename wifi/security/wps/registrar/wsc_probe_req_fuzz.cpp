// Fuzz target: the registrar's Probe Request intake. The input is a series of requests,
// each a byte (sender, clock step, P2P wildcard flag and whether the button is pressed
// before it), a length byte and that many bytes of WPS payload.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"

#include <cstring>

namespace {

OsTime fake_now{100, 0};
int fake_clock(OsTime* now) {
    *now = fake_now;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    os_clock_set_source(fake_clock);
    eloop_setup();
    WscContext* wps = wsc_context_new();
    wps->ap = 1;
    wps->config_methods = 0x2388;
    WscRegistrarConfig config{};
    config.enrollee_seen_cb = [](void*, const uint8_t*, const uint8_t*, const uint8_t*, uint16_t,
                                 uint16_t, uint8_t, const char* name) {
        if (name) (void)strlen(name);
    };
    config.set_ie_cb = [](void*, ByteBuffer* beacon, ByteBuffer* probe_resp) {
        bytebuf_free(beacon);
        bytebuf_free(probe_resp);
        return 0;
    };
    WscRegistrar* reg = wps->registrar = wsc_registrar_init(wps, &config);
    while (size >= 2) {
        const uint8_t control = data[0];
        const size_t length = data[1] < size - 2 ? data[1] : size - 2;
        const uint8_t addr[6] = {2, 0, 0, 0, 0, uint8_t(control & 3)};
        fake_now.sec += (control >> 2) & 0x1F;
        if (control & 0x80) wsc_registrar_button_pushed(reg, nullptr);
        ByteBuffer* payload = bytebuf_from_bytes(data + 2, length);
        wsc_registrar_probe_req_rx(reg, addr, payload, control & 0x40);
        bytebuf_free(payload);
        data += 2 + length;
        size -= 2 + length;
    }
    wsc_registrar_pbc_overlap(reg, nullptr, nullptr);
    wsc_context_free(wps);
    eloop_teardown();
    os_clock_set_source(nullptr);
    return 0;
}
