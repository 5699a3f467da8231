// Fuzz target: a peer's query TLVs answered from a fixed set of local services (the first
// byte chooses "force_long_sd"), and the same bytes as a peer's answer walked for its P2PS
// advertisements. An answer stays within its room and holds whole TLVs.
#include "wifi/p2p/p2p_sd_tlv.h"
#include "wifi/p2p/p2p_services.h"

#include "wifi/helpers/event_msg.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t IPP_QUERY[] = {0x04, '_', 'i', 'p', 'p', 0x04, '_', 't', 'c', 'p', 0x05, 'l',
                             'o',  'c', 'a', 'l', 0x00, 0x00, 0x0c, 0x01};
const uint8_t HTTP_QUERY[] = {0x05, '_', 'h', 't', 't', 'p', 0xc0, 0x0c, 0x00, 0x0c, 0x01};
const uint8_t RECORD[] = {0x07, 'P', 'r', 'i', 'n', 't', 'e', 'r', 0xc0, 0x27};

struct Fixture {
    Fixture() {
        ipp_query = bytebuf_from_bytes(IPP_QUERY, sizeof IPP_QUERY);
        http_query = bytebuf_from_bytes(HTTP_QUERY, sizeof HTTP_QUERY);
        record = bytebuf_from_bytes(RECORD, sizeof RECORD);
        if (!ipp_query || !http_query || !record) abort();
        bonjour[1] = {nullptr, http_query, record};
        bonjour[0] = {&bonjour[1], ipp_query, record};
        upnp[1] = {nullptr, 0x10, root_text};
        upnp[0] = {&upnp[1], 0x10, printer_text};
        services = {bonjour, upnp, adverts, 2};
    }
    ByteBuffer* ipp_query;
    ByteBuffer* http_query;
    ByteBuffer* record;
    P2pBonjourService bonjour[2];
    char root_text[32] = "uuid:1::upnp:rootdevice";
    char printer_text[64] = "uuid:1::urn:schemas-upnp-org:device:Printer:1";
    P2pUpnpService upnp[2];
    P2pSdAdvertView adverts[2] = {{0x101, 0x1108, 1, "org.wi-fi.wfds.print.tx", "ipp duplex"},
                                  {0x102, 0x0008, 0, "org.wi-fi.wfds.send.rx", nullptr}};
    P2pSdLocalServices services;
};

// Events must be text without a NUL inside.
void check_event(SuppIface*, int, EventKind, const char* text, size_t length) {
    if (strlen(text) != length) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size < 1) return 0;
    bool force_long = data[0] & 1;
    ByteBuffer* answer = p2psup_sd_answer(fixture.services, force_long, data + 1, size - 1);
    if (answer) {
        if (answer->used > P2P_SD_ANSWER_MAX) abort();
        size_t position = 0;
        while (position + 2 <= answer->used) {
            size_t length = size_t(answer->data[position] | answer->data[position + 1] << 8);
            if (length < 3) abort();
            position += 2 + length;
        }
        if (position != answer->used) abort();
        bytebuf_free(answer);
    }
    event_msg_set_sink(check_event);
    const uint8_t peer[6] = {0x02, 0, 0, 0, 0x02, 0x0a};
    p2psup_sd_response_cb(nullptr, peer, 1, data + 1, size - 1);
    event_msg_set_sink(nullptr);
    return 0;
}
