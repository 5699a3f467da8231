// The 802.1X authenticator until it lands: no session exists.
#include "wifi/ap/auth/ieee8021x.h"

#include "wifi/ap/ap_records.h"
#include "wifi/helpers/byte_buffer.h"

// Fills in for the 802.1X calls with bodies that create no session: set-up reports success, and
// the status and MIB calls return 0. Only the release of a station does work.
int ap8021x_init(ApBss*) {
    return 0;
}

void ap8021x_deinit(ApBss*) {}

void ap8021x_receive(ApBss*, const uint8_t*, const uint8_t*, size_t) {}

void ap8021x_new_station(ApBss*, ApStation*) {}

void ap8021x_free_station(ApBss*, ApStation* sta) {
    // A saved early frame belongs to the station, so it is freed even without sessions.
    bytebuf_free(sta->pending_eapol_rx);
    sta->pending_eapol_rx = nullptr;
}

void ap8021x_set_port_authorized(ApBss*, ApStation*, int) {}

void ap8021x_port_enabled(EapolAuthSession*, int) {}

void ap8021x_port_valid(EapolAuthSession*, int) {}

void ap8021x_pre_auth(EapolAuthSession*, int) {}

int ap8021x_tx_status(ApBss*, ApStation*, const uint8_t*, size_t, int) {
    return 0;
}

int ap8021x_mib_sta(ApBss*, ApStation*, char*, size_t) {
    return 0;
}
