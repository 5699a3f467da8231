// The local Bonjour and UPnP services that Wi-Fi Direct service discovery offers: the records
// of the two lists the global context holds (newest first), and a view of every local service,
// P2PS advertisements included, as the answer to a query reads it.
#pragma once

#include "wifi/helpers/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SuppGlobal;

// A Bonjour service: the query it answers (DNS name, 2-byte type, version byte) and the
// response data; both owned.
struct P2pBonjourService {
    P2pBonjourService* next;
    ByteBuffer* query;
    ByteBuffer* response;
};

// A UPnP service: its version and service text (owned).
struct P2pUpnpService {
    P2pUpnpService* next;
    uint8_t version;
    char* service;
};

// The heads of the global context's lists, nullptr when empty.
P2pBonjourService* p2psup_bonjour_services(const SuppGlobal* global);
P2pUpnpService* p2psup_upnp_services(const SuppGlobal* global);

// A P2PS advertisement as an answer reads it; the texts belong to the advertisement.
struct P2pSdAdvertView {
    uint32_t id;
    uint16_t config_methods;
    uint8_t state;
    const char* name;
    const char* info; // nullptr: none
};

// Everything an answer may offer.
struct P2pSdLocalServices {
    const P2pBonjourService* bonjour;
    const P2pUpnpService* upnp;
    const P2pSdAdvertView* adverts;
    size_t advert_count;
};

struct SuppIface;

// Views of the engine's P2PS advertisements (none without an engine), valid until the
// advertisements change.
std::vector<P2pSdAdvertView> p2psup_sd_advert_views(SuppIface* iface);
