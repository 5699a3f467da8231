// Probe Requests the engine receives: the peer table learns from each, a P2P request that
// passes the filters is answered with a Probe Response while this device listens (or, for a
// P2PS seek that matches a local service, even outside Listen), and the awaited peer of a GO
// Negotiation or Invitation wakes that exchange. Also the Probe Response frame itself and
// the template for a driver that answers Probe Requests on its own.
#include "wifi/p2p/p2p_rx.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

constexpr char WILDCARD_SSID[] = "DIRECT-";
// The array also holds a terminating zero. This length leaves it out, so both the SSID compare and
// the SSID element of the response cover 7 bytes.
constexpr size_t WILDCARD_SSID_LEN = 7;
// Spare bytes on top of the P2P and WPS elements. The fixed part takes 58 of them: 36 up to the
// capability field, then 9 for the SSID, 10 for the rates and 3 for the channel element.
constexpr size_t PROBE_RESP_ROOM = 200;
constexpr uint16_t BEACON_INTERVAL_TU = 100;
constexpr uint16_t PROBE_RESP_CAPAB = 0x0430; // privacy, short preamble, short slot time
constexpr uint8_t OFDM_RATES[] = {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C};
constexpr char WFDS_PREFIX[] = "org.wi-fi.wfds";

bool is_broadcast_addr(const uint8_t* addr) {
    return memcmp(addr, BROADCAST, 6) == 0;
}

// Parsed P2P and WPS attributes, freed with the holder.
struct ParsedAttrs {
    P2pMessage msg{};
    ~ParsedAttrs() { p2pcore_parse_free(&msg); }
};

// The local advertisement a seek hash names, logged; false when none.
bool seek_matches(P2pEngine* engine, const uint8_t* hashes, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const uint8_t* hash = hashes + i * P2P_SERVICE_HASH_LEN;
        p2pcore_debug(engine, "ASP find - ASP list: %p", static_cast<void*>(engine->p2ps_adv_list));
        bool wildcard = memcmp(hash, engine->wild_card_hash, P2P_SERVICE_HASH_LEN) == 0;
        for (const P2psAdvertisement* adv = engine->p2ps_adv_list; adv; adv = adv->next) {
            // A service matches by its own hash. When the seek carries the wildcard hash, a name
            // that begins with the 14 characters of the prefix is enough, so
            // "org.wi-fi.wfds.print" matches.
            bool match = memcmp(adv->hash, hash, P2P_SERVICE_HASH_LEN) == 0 ||
                         (wildcard && strncmp(adv->svc_name, WFDS_PREFIX, sizeof WFDS_PREFIX - 1) == 0);
            if (!match) continue;
            p2pcore_debug(engine, "Service Hash match found: " MAC_FMT, MAC_ARGS(hash));
            return true;
        }
    }
    p2pcore_debug(engine, "No Service Hash match found");
    return false;
}

// A null peer gives false, so callers can pass an engine pointer that may be unset and read the
// peer's flags only after this returned true.
bool same_addr(const P2pPeer* peer, const uint8_t* addr) {
    return peer && memcmp(peer->info.p2p_device_addr, addr, 6) == 0;
}

// The old timeout is cancelled first, so repeated probes leave one pending start and not a queue
// of them. The zero delay runs the handler from the event loop, after the receive path has
// returned.
void rearm_now(P2pEngine* engine, void (*handler)(void*, void*)) {
    eloop_remove_timeouts(handler, engine, nullptr);
    eloop_add_timeout(0, 0, handler, engine, nullptr);
}

} // namespace

// The filters run in order and the first that fails picks the result. The code matters to
// p2pcore_probe_req_rx: after NOT_PROCESSED it may still wake a waiting exchange, after MALFORMED,
// NOT_P2P or NOT_LISTEN it returns at once.
int p2pcore_reply_probe(P2pEngine* engine, const uint8_t* src, const uint8_t* dst,
                        const uint8_t* bssid, const uint8_t* ies, size_t length,
                        unsigned int rx_freq) {
    const P2pEngineConfig* cfg = engine->cfg;
    ParsedElements elems;
    if (ieee80211_elements_parse(ies, length, &elems) == PARSE_FAILED) {
        p2pcore_debug(engine, "Could not parse Probe Request frame - ignore it");
        return P2P_PREQ_MALFORMED;
    }
    if (!elems.p2p) {
        p2pcore_debug(engine, "Not a P2P probe - ignore it");
        return P2P_PREQ_NOT_P2P;
    }
    // A null destination or BSSID skips its check, so a caller that does not know the address can
    // still get an answer.
    if (dst && !is_broadcast_addr(dst) && memcmp(dst, cfg->dev_addr, 6) != 0) {
        p2pcore_debug(engine, "Probe Req DA " MAC_FMT " not ours - ignore it", MAC_ARGS(dst));
        return P2P_PREQ_NOT_PROCESSED;
    }
    if (bssid && !is_broadcast_addr(bssid)) {
        p2pcore_debug(engine, "Probe Req BSSID " MAC_FMT " not wildcard - ignore it", MAC_ARGS(bssid));
        return P2P_PREQ_NOT_PROCESSED;
    }
    // The length must match exactly: "DIRECT-ab" names one group and an empty SSID asks for any
    // network, and both are left unanswered here.
    if (!elems.ssid || elems.ssid_len != WILDCARD_SSID_LEN ||
        memcmp(elems.ssid, WILDCARD_SSID, WILDCARD_SSID_LEN) != 0) {
        p2pcore_debug(engine, "Probe Req not using P2P Wildcard SSID - ignore it");
        return P2P_PREQ_NOT_PROCESSED;
    }
    if (ieee80211_is_11b_only(&elems)) {
        p2pcore_debug(engine, "Probe Req with 11b rates only supported - ignore it");
        return P2P_PREQ_NOT_P2P;
    }
    // Declared before parsing so that every return below, the parse failure included, releases the
    // attributes. The service hashes are read from it until the response elements are built.
    ParsedAttrs parsed;
    const P2pMessage& msg = parsed.msg;
    if (p2pcore_parse_ies(ies, length, &parsed.msg) < 0) {
        p2pcore_debug(engine, "Could not parse P2P attributes in Probe Req - ignore it");
        return P2P_PREQ_NOT_P2P;
    }

    size_t hash_count = msg.service_hash ? msg.service_hash_count : 0;
    if (hash_count) {
        p2pcore_debug(engine,
                      "in_listen=%d drv_in_listen=%d when received P2PS Probe Request at %u MHz; own Listen channel %u, pending listen freq %u MHz",
                      engine->in_listen, engine->drv_in_listen, rx_freq, cfg->channel,
                      unsigned(engine->pending_listen_freq));
        // A seek is refused only when both Listen flags are off and Listen is due on another
        // frequency: received on 2437 with 2412 pending stops here. An unknown rx_freq of 0, or no
        // pending frequency, goes on to the hash check.
        if (!engine->in_listen && !engine->drv_in_listen && rx_freq &&
            engine->pending_listen_freq && rx_freq != unsigned(engine->pending_listen_freq)) {
            p2pcore_debug(engine,
                          "Do not reply to Probe Request frame that was received on %u MHz while waiting to start Listen state on %u MHz",
                          rx_freq, unsigned(engine->pending_listen_freq));
            return P2P_PREQ_NOT_LISTEN;
        }
        if (!seek_matches(engine, msg.service_hash, hash_count)) return P2P_PREQ_NOT_PROCESSED;
    } else {
        p2pcore_debug(engine, "No P2PS Hash in Probe Request");
        // Without a service hash both flags must be set. One alone means that the engine and the
        // driver do not agree on Listen, and the request is refused.
        if (!engine->in_listen || !engine->drv_in_listen) {
            p2pcore_debug(engine, "Not in Listen state (in_listen=%d drv_in_listen=%d) - ignore Probe Request",
                          engine->in_listen, engine->drv_in_listen);
            return P2P_PREQ_NOT_LISTEN;
        }
    }
    if (msg.device_id && memcmp(msg.device_id, cfg->dev_addr, 6) != 0) {
        p2pcore_debug(engine, "Probe Req requested Device ID " MAC_FMT " did not match - ignore it",
                      MAC_ARGS(msg.device_id));
        return P2P_PREQ_NOT_PROCESSED;
    }
    if (msg.wps_attributes && !p2pcore_wps_req_dev_type_match(engine, msg.wps_attributes)) {
        p2pcore_debug(engine, "Probe Req requestred Device Type did not match - ignore it");
        return P2P_PREQ_NOT_PROCESSED;
    }
    // Tested after the filters, so a request that fails one of them still returns its own code
    // when there is no send callback.
    if (!cfg->send_probe_resp) {
        p2pcore_debug(engine, "Probe Resp generated elsewhere - do not generate additional response");
        return P2P_PREQ_NOT_PROCESSED;
    }

    p2pcore_debug(engine, "Reply to P2P Probe Request in Listen state");
    // The count travels in 8 bits. It is capped and not just cast, because 300 hashes would
    // otherwise become 44; capped, the first 255 are passed on.
    uint8_t query_count = uint8_t(hash_count < 255 ? hash_count : 255);
    ByteBufferPtr resp_ies(p2pcore_probe_resp_ies(engine, query_count ? msg.service_hash : nullptr,
                                                  query_count));
    if (!resp_ies) return P2P_PREQ_NOT_PROCESSED;
    ByteBufferPtr frame(bytebuf_new(resp_ies->used + PROBE_RESP_ROOM));
    if (!frame || p2pcore_probe_resp_frame(engine, frame.get(), resp_ies.get(), src, rx_freq) < 0)
        return P2P_PREQ_NOT_PROCESSED;
    // The frame is freed when this function returns, so the callback must copy what it wants to
    // keep.
    cfg->send_probe_resp(cfg->cb_ctx, frame.get(), rx_freq);
    return P2P_PREQ_PROCESSED;
}

int p2pcore_probe_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* dst,
                         const uint8_t* bssid, const uint8_t* ies, size_t length,
                         unsigned int rx_freq, int driver_answers) {
    // Done before any filter, so a request that is refused or answered by the driver can still add
    // to the peer table.
    p2pcore_peer_from_probe_req(engine, src, ies, length);
    if (driver_answers) {
        p2pcore_debug(engine, "Probe Response is offloaded, do not reply Probe Request");
        return P2P_PREQ_PROCESSED;
    }
    int result = p2pcore_reply_probe(engine, src, dst, bssid, ies, length, rx_freq);
    // NOT_PROCESSED goes on: a request that was well formed but not for this device still shows
    // that the sender is there to be reached.
    if (result != P2P_PREQ_NOT_PROCESSED && result != P2P_PREQ_PROCESSED) return result;

    bool connecting = engine->state == P2P_CONNECT || engine->state == P2P_CONNECT_LISTEN;
    bool inviting = engine->state == P2P_INVITE || engine->state == P2P_INVITE_LISTEN;
    P2pPeer* go_neg_peer = engine->go_neg_peer;
    P2pPeer* invite_peer = engine->invite_peer;
    // The two exchanges read their flag in opposite ways. A negotiation is restarted only while
    // the peer is not waiting for the confirm, an invitation only while its request still waits
    // for an acknowledgement.
    if (connecting && same_addr(go_neg_peer, src) &&
        !(go_neg_peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM)) {
        p2pcore_debug(engine, "Found GO Negotiation peer - try to start GO negotiation from timeout");
        rearm_now(engine, p2pcore_go_neg_start);
    } else if (inviting && same_addr(invite_peer, src) &&
               (invite_peer->flags & P2P_DEV_WAIT_INV_REQ_ACK)) {
        p2pcore_debug(engine, "Found Invite peer - try to start Invite from timeout");
        rearm_now(engine, p2pcore_invite_start);
    }
    return result;
}

// Appends the whole management frame to a buffer that must already have room for the fixed part
// and the given elements. A bad frequency returns -1 before anything is written. The elements
// start at offset 36: a 24-byte header, 8 bytes of timestamp, then interval and capability.
int p2pcore_probe_resp_frame(P2pEngine* engine, ByteBuffer* out, const ByteBuffer* ies,
                             const uint8_t* dst, unsigned int freq) {
    const P2pEngineConfig* cfg = engine->cfg;
    uint8_t channel = cfg->channel;
    // A frequency of 0 keeps the configured Listen channel. Otherwise the conversion replaces it,
    // so 2437 MHz gives channel 6.
    if (freq != 0 && ieee80211_channel_of_freq(int(freq), &channel) == HwModeType::NotSupported) {
        p2pcore_error(engine, "Failed to convert freq to channel");
        return -1;
    }
    p2p_put_u8(out, 0x50); // Probe Response
    p2p_put_u8(out, 0x00);
    p2p_put_le16(out, 0); // duration
    bytebuf_put(out, dst, 6);
    bytebuf_put(out, cfg->dev_addr, 6);
    bytebuf_put(out, cfg->dev_addr, 6);
    // Sequence control and timestamp are the driver's.
    memset(bytebuf_put_space(out, 2 + 8), 0, 2 + 8);
    p2p_put_le16(out, BEACON_INTERVAL_TU);
    p2p_put_le16(out, PROBE_RESP_CAPAB);

    p2p_put_u8(out, EID_SSID);
    p2p_put_u8(out, WILDCARD_SSID_LEN);
    bytebuf_put(out, WILDCARD_SSID, WILDCARD_SSID_LEN);
    p2p_put_u8(out, EID_SUPP_RATES);
    p2p_put_u8(out, sizeof OFDM_RATES);
    bytebuf_put(out, OFDM_RATES, sizeof OFDM_RATES);
    p2p_put_u8(out, EID_DS_PARAMS);
    p2p_put_u8(out, 1);
    p2p_put_u8(out, channel);
    bytebuf_put(out, ies->data, ies->used);
    return 0;
}

// There is no request to answer here, so the destination is broadcast and no service hashes are
// passed. The caller owns the returned buffer; null means that an allocation failed or the
// frequency is no channel.
ByteBuffer* p2pcore_probe_resp_template(P2pEngine* engine, unsigned int freq) {
    ByteBufferPtr ies(p2pcore_probe_resp_ies(engine, nullptr, 0));
    if (!ies) return nullptr;
    ByteBufferPtr frame(bytebuf_new(ies->used + PROBE_RESP_ROOM));
    if (!frame || p2pcore_probe_resp_frame(engine, frame.get(), ies.get(), BROADCAST, freq) < 0)
        return nullptr;
    return frame.release();
}
