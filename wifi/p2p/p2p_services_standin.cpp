// Wi-Fi Direct services until the engine is built: no query goes out and no service is kept.
#include "wifi/p2p/p2p_services.h"

// Answers the service calls with fixed results: query requests give reference 0, cancel and the
// add and delete calls give -1, and the response, update and flush calls have no effect. The one
// argument looked at is the advertisement id, where 0 counts as taken and any other as free. The
// Bonjour add still takes over its two buffers, so a caller no longer has them after the -1.
uint64_t p2psup_sd_request(SuppIface*, const uint8_t*, const ByteBuffer*) {
    return 0;
}

uint64_t p2psup_sd_request_upnp(SuppIface*, const uint8_t*, uint8_t, const char*) {
    return 0;
}

uint64_t p2psup_sd_request_asp(SuppIface*, const uint8_t*, uint8_t, const char*, const char*) {
    return 0;
}

int p2psup_sd_cancel(SuppIface*, uint64_t) {
    return -1;
}

void p2psup_sd_response(SuppIface*, int, const uint8_t*, uint8_t, const ByteBuffer*) {}

void p2psup_sd_service_update(SuppIface*) {}

void p2psup_service_flush(SuppIface*) {}

int p2psup_bonjour_service_add(SuppIface*, ByteBufferPtr, ByteBufferPtr) {
    return -1;
}

int p2psup_bonjour_service_del(SuppIface*, const ByteBuffer*) {
    return -1;
}

int p2psup_upnp_service_add(SuppIface*, uint8_t, const char*) {
    return -1;
}

int p2psup_upnp_service_del(SuppIface*, uint8_t, const char*) {
    return -1;
}

bool p2psup_asp_adv_id_in_use(SuppIface*, uint32_t adv_id) {
    return adv_id == 0;
}

int p2psup_asp_service_add(SuppIface*, const P2pAspServiceRequest&) {
    return -1;
}

int p2psup_asp_service_del(SuppIface*, uint32_t) {
    return -1;
}

void p2psup_asp_service_flush(SuppIface*) {}
