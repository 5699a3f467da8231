// Service discovery queries and answers handed to the engine, and the query TLVs built for
// the UPnP and P2PS forms of P2P_SERV_DISC_REQ.
#include "wifi/p2p/p2p_services.h"

#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_sd_gas.h"
#include "wifi/p2p/p2p_sd_tlv.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

namespace {

// Builds the query TLVs and passes queries, cancellations, responses and update notices on to the
// engine. The two typed request calls build a TLV, queue it through p2psup_sd_request and free
// their own buffer on return, which works because the engine keeps a copy. Each call into the
// engine goes through running_engine first, so with Wi-Fi Direct disabled or no engine present
// requests give 0, a cancel gives -1, and the other two calls do nothing.
constexpr size_t TLV_LENGTH_MAX = 0xffff;
constexpr size_t ASP_TEXT_MAX = 255;

// The engine while Wi-Fi Direct runs, else nullptr.
P2pEngine* running_engine(const SuppIface* iface) {
    const SuppGlobal* global = iface->global;
    return global->p2p_disabled ? nullptr : global->p2p;
}

} // namespace

ByteBuffer* p2psup_sd_upnp_query(uint8_t version, const char* search) {
    size_t text = strlen(search);
    // The length field also counts the protocol, transaction id and version bytes, so the longest
    // text is 65535 - 3 = 65532 bytes. Without this check the cast to uint16_t would drop the high
    // bits.
    if (text + 3 > TLV_LENGTH_MAX) return nullptr;
    ByteBuffer* tlv = bytebuf_new(2 + 3 + text);
    if (!tlv) return nullptr;
    // The field leaves out its own 2 bytes: a 3-byte text gives length 6 in an 8-byte buffer.
    p2p_put_le16(tlv, uint16_t(text + 3));
    p2p_put_u8(tlv, P2P_SD_PROTO_UPNP);
    p2p_put_u8(tlv, 1); // transaction id
    p2p_put_u8(tlv, version);
    bytebuf_put(tlv, search, text);
    return tlv;
}

ByteBuffer* p2psup_sd_asp_query(uint8_t transaction_id, const char* name, const char* info) {
    size_t name_length = strlen(name);
    // A null info still gets its length byte, which is then 0.
    size_t info_length = info ? strlen(info) : 0;
    // Each text is preceded by a one-byte length, hence the limit of 255. The largest TLV length
    // is then 255 + 255 + 4 = 514, so the 16-bit field needs no check of its own.
    if (name_length > ASP_TEXT_MAX || info_length > ASP_TEXT_MAX) return nullptr;
    ByteBuffer* tlv = bytebuf_new(2 + 4 + name_length + info_length);
    if (!tlv) return nullptr;
    p2p_put_le16(tlv, uint16_t(name_length + info_length + 4));
    p2p_put_u8(tlv, P2P_SD_PROTO_P2PS);
    p2p_put_u8(tlv, transaction_id);
    p2p_put_u8(tlv, uint8_t(name_length));
    bytebuf_put(tlv, name, name_length);
    p2p_put_u8(tlv, uint8_t(info_length));
    bytebuf_put(tlv, info, info_length);
    return tlv;
}

uint64_t p2psup_sd_request(SuppIface* iface, const uint8_t* dst, const ByteBuffer* tlvs) {
    P2pEngine* engine = running_engine(iface);
    if (!engine || !tlvs) return 0;
    // The reference is the query's address as an integer, so a null query becomes 0, the failure
    // value. p2psup_sd_cancel casts it back.
    return reinterpret_cast<uintptr_t>(p2pcore_sd_query_add(engine, dst, tlvs));
}

uint64_t p2psup_sd_request_upnp(SuppIface* iface, const uint8_t* dst, uint8_t version,
                                const char* search) {
    ByteBufferPtr tlv(p2psup_sd_upnp_query(version, search));
    return tlv ? p2psup_sd_request(iface, dst, tlv.get()) : 0;
}

uint64_t p2psup_sd_request_asp(SuppIface* iface, const uint8_t* dst, uint8_t transaction_id,
                               const char* name, const char* info) {
    ByteBufferPtr tlv(p2psup_sd_asp_query(transaction_id, name, info));
    return tlv ? p2psup_sd_request(iface, dst, tlv.get()) : 0;
}

int p2psup_sd_cancel(SuppIface* iface, uint64_t reference) {
    P2pEngine* engine = running_engine(iface);
    if (!engine) return -1;
    // The engine looks the query up in its queue before it touches it.
    return p2pcore_sd_query_cancel(engine,
                                   reinterpret_cast<P2pSdQuery*>(uintptr_t(reference)));
}

void p2psup_sd_response(SuppIface* iface, int freq, const uint8_t dst[6], uint8_t dialog_token,
                        const ByteBuffer* tlvs) {
    P2pEngine* engine = running_engine(iface);
    if (engine) p2pcore_sd_response(engine, freq, dst, dialog_token, tlvs);
}

void p2psup_sd_service_update(SuppIface* iface) {
    P2pEngine* engine = running_engine(iface);
    if (engine) p2pcore_sd_service_update(engine);
}
