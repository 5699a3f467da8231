// WMM admission control: requests, responses, DELTS, the driver's traffic streams, the
// request timeout, the save and restore across a reassociation and the status text.
#include "wifi/supplicant/radio/wmm_ac.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/supplicant/radio/wmm_ac_assoc.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Keeps one WmmAcAssoc per association, created by wmm_ac_notify_assoc and freed by
// wmm_ac_on_disassoc; requests, received frames, saving and restoring do nothing without it.
// wmm_ac_addts sends a request that stays pending until rx_addts_response matches it or
// request_timeout drops it. An accepted answer first removes the streams it replaces, then
// add_stream sets up the driver and stores a heap copy of the TSPEC. To carry streams over,
// wmm_ac_save_streams runs before the teardown and wmm_ac_restore_streams after the new state
// exists.
constexpr uint8_t ACTION_ADDTS_REQ = 0;
constexpr uint8_t ACTION_ADDTS_RESP = 1;
constexpr uint8_t ACTION_DELTS = 2;
constexpr size_t ACTION_FRAME_LEN = 4 + WMM_TSPEC_LEN; // category, action, token, status
constexpr size_t RX_MIN_LEN = 65;                         // from the action code on
constexpr const char* AC_NAMES[WMM_AC_COUNT] = {"BE", "BK", "VI", "VO"};
constexpr const char* DIR_NAMES[4] = {"Uplink", "Downlink", "N/A", "Bi-directional"};

// These readers count from the element id, so they need the whole element and not its payload. In
// byte 8, 0xea gives TSID 5 (bits 1 to 4) and direction 3 (bits 5 and 6).
uint8_t tspec_tsid(const uint8_t* e) {
    return (e[8] >> 1) & 0xf;
}
int tspec_dir(const uint8_t* e) {
    return (e[8] >> 5) & 0x3;
}
int tspec_up(const uint8_t* e) {
    return (e[9] >> 3) & 0x7;
}
uint16_t tspec_medium_time(const uint8_t* e) {
    return uint16_t(e[61] | (e[62] << 8));
}

// The slot of a direction: uplink 0, downlink 1, bidirectional 2; -1 for direct link.
int slot_of(int direction) {
    switch (direction) {
    case WMM_DIR_UPLINK: return 0;
    case WMM_DIR_DOWNLINK: return 1;
    case WMM_DIR_BIDI: return 2;
    default: return -1;
    }
}

void put_le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

// Sends an ADDTS request or DELTS with the element to the current BSSID: 0 or -1.
int send_action(SuppIface* iface, uint8_t action, uint8_t token, const uint8_t* tspec) {
    if (!iface->driver->action_frame_send) return -1;
    uint8_t frame[ACTION_FRAME_LEN];
    frame[0] = WLAN_ACTION_WMM;
    frame[1] = action;
    frame[2] = token;
    frame[3] = 0;
    memcpy(frame + 4, tspec, WMM_TSPEC_LEN);
    return iface->driver->action_frame_send(iface->drv_priv, unsigned(iface->assoc_freq), 0,
                                            iface->bssid, iface->own_addr, iface->bssid, frame,
                                            sizeof frame, 0) == 0
               ? 0
               : -1;
}

// Callers have already removed the stream or failed to set it up, so a send failure changes no
// local state and the result is dropped.
void send_delts(SuppIface* iface, const uint8_t* tspec) {
    send_action(iface, ACTION_DELTS, 0, tspec);
}

// An empty slot returns without an event, which lets the teardown loop call this for each slot.
// The driver call and the event read iface->bssid, so it must still name the access point of the
// stream.
void remove_stream(SuppIface* iface, int ac, int slot) {
    WmmAcAssoc* wmm = iface->wmm_ac;
    uint8_t* tspec = wmm->streams[ac][slot];
    if (!tspec) return;
    if (tspec_dir(tspec) != WMM_DIR_DOWNLINK && iface->driver->tx_ts_del)
        iface->driver->tx_ts_del(iface->drv_priv, tspec_tsid(tspec), iface->bssid);
    const uint8_t* a = iface->bssid;
    event_msg(iface, MSG_INFO, "TSPEC-REMOVED tsid=%d addr=%02x:%02x:%02x:%02x:%02x:%02x",
              tspec_tsid(tspec), a[0], a[1], a[2], a[3], a[4], a[5]);
    // Freed last because the event still reads the TSID from it. A pointer that a caller took from
    // the slot is dead after this.
    free(tspec);
    wmm->streams[ac][slot] = nullptr;
}

// Refuses an occupied slot, so a caller that replaces streams removes them first. The element is
// copied, so it may lie in a received frame or in the saved array.
int add_stream(SuppIface* iface, const uint8_t* address, const uint8_t* tspec) {
    WmmAcAssoc* wmm = iface->wmm_ac;
    int ac = wmm_ac_of_up(tspec_up(tspec));
    int slot = slot_of(tspec_dir(tspec));
    if (slot < 0 || wmm->streams[ac][slot]) return -1;
    uint16_t admitted = tspec_medium_time(tspec);
    // A downlink stream is recorded without the driver, and remove_stream skips the driver for it
    // in the same way. For the other directions a missing tx_ts_add counts as a failure.
    if (tspec_dir(tspec) != WMM_DIR_DOWNLINK &&
        (!iface->driver->tx_ts_add ||
         iface->driver->tx_ts_add(iface->drv_priv, tspec_tsid(tspec), address,
                                  uint8_t(tspec_up(tspec)), admitted) != 0))
        return -1;
    auto* copy = static_cast<uint8_t*>(malloc(WMM_TSPEC_LEN));
    if (!copy) return -1;
    memcpy(copy, tspec, WMM_TSPEC_LEN);
    wmm->streams[ac][slot] = copy;
    const uint8_t* a = address;
    event_msg(iface, MSG_INFO,
              "TSPEC-ADDED tsid=%d addr=%02x:%02x:%02x:%02x:%02x:%02x admitted_time=%d",
              tspec_tsid(tspec), a[0], a[1], a[2], a[3], a[4], a[5], admitted);
    return 0;
}

// Runs as the timer handler and is also called directly by wmm_ac_on_disassoc. It does nothing
// when no request is pending.
void request_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    WmmAcAssoc* wmm = iface->wmm_ac;
    if (!wmm || !wmm->pending) return;
    uint8_t tsid = tspec_tsid(wmm->pending->tspec);
    delete wmm->pending;
    wmm->pending = nullptr;
    event_msg(iface, MSG_INFO, "TSPEC-REQ-FAILED tsid=%u", tsid);
}

void rx_addts_response(SuppIface* iface, const uint8_t* source, uint8_t token, uint8_t status,
                       const uint8_t* tspec) {
    WmmAcAssoc* wmm = iface->wmm_ac;
    WmmAddtsRequest* req = wmm->pending;
    // An answer that differs in token, sender, TSID, priority or direction is ignored and the
    // timer keeps running, so a late answer to an older request does not end the current one.
    if (!req || req->dialog_token != token || memcmp(req->address, source, 6) != 0 ||
        tspec_tsid(tspec) != tspec_tsid(req->tspec) || tspec_up(tspec) != tspec_up(req->tspec) ||
        tspec_dir(tspec) != tspec_dir(req->tspec))
        return;
    // Handler and arguments must equal those given to eloop_add_timeout; a timer left behind would
    // fail a later request too early.
    eloop_remove_timeouts(request_timeout, iface, nullptr);
    delete req;
    wmm->pending = nullptr;
    uint8_t tsid = tspec_tsid(tspec);
    if (status == 0) {
        int ac = wmm_ac_of_up(tspec_up(tspec));
        // Worked out again here because a DELTS may have changed the streams since wmm_ac_addts
        // checked them.
        int set = wmm_ac_replace_set(wmm, tsid, ac, tspec_dir(tspec));
        if (set >= 0) {
            for (int slot = 0; slot < WMM_AC_SLOTS; ++slot)
                if (set & (1 << slot)) remove_stream(iface, ac, slot);
            if (add_stream(iface, source, tspec) == 0) return;
        }
        // The access point granted a stream that could not be set up here, so it is told to drop
        // it. A refusal (status other than 0) skips this and leaves the existing streams alone.
        send_delts(iface, tspec);
    }
    event_msg(iface, MSG_INFO, "TSPEC-REQ-FAILED tsid=%u", tsid);
}

size_t append(char* buf, size_t size, size_t used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
size_t append(char* buf, size_t size, size_t used, const char* format, ...) {
    // Keeps size - used from wrapping round once the buffer is full.
    if (used >= size) return used;
    va_list arguments;
    va_start(arguments, format);
    used += text_format_bounded(buf + used, size - used, format, arguments);
    va_end(arguments);
    return used;
}

} // namespace

int wmm_ac_of_up(int user_priority) {
    // Priorities 1 and 2 map to BK (1), 0 and 3 to BE (0), 4 and 5 to VI, 6 and 7 to VO. The mask
    // keeps the index inside the table.
    static const int MAP[8] = {0, 1, 1, 0, 2, 2, 3, 3};
    return MAP[user_priority & 7];
}

void wmm_ac_tspec_build(const WmmTsParams* params, int uapsd, uint8_t* e) {
    // Fields not written below stay zero, among them the medium time at bytes 61 and 62, which
    // add_stream later takes from the answer.
    memset(e, 0, WMM_TSPEC_LEN);
    const uint8_t head[8] = {221, 61, 0x00, 0x50, 0xF2, 2, 2, 1};
    memcpy(e, head, sizeof head);
    // TSID 5 with direction 3 gives 0x80 | 0x0a | 0x60 = 0xea.
    e[8] = uint8_t(0x80 | ((params->tsid & 0xf) << 1) | ((params->direction & 3) << 5));
    e[9] = uint8_t((uapsd ? 0x04 : 0) | ((params->user_priority & 7) << 3));
    // Bit 15 flags a fixed size, which leaves 15 bits for the size itself: a fixed 1500 (0x05dc)
    // becomes 0x85dc.
    uint32_t nominal = uint32_t(params->nominal_msdu_size) & 0x7fff;
    if (params->fixed_nominal_msdu) nominal |= 0x8000;
    put_le16(e + 11, nominal);
    put_le32(e + 39, uint32_t(params->mean_data_rate));
    put_le32(e + 55, uint32_t(params->min_phy_rate));
    put_le16(e + 59, uint32_t(params->surplus_bw_allowance));
}

int wmm_ac_replace_set(const WmmAcAssoc* wmm, uint8_t tsid, int ac, int direction) {
    int set = 0;
    for (int other = 0; other < WMM_AC_COUNT; ++other)
        for (int slot = 0; slot < WMM_AC_SLOTS; ++slot) {
            const uint8_t* tspec = wmm->streams[other][slot];
            if (!tspec || tspec_tsid(tspec) != tsid) continue;
            if (other != ac) return -1;
            // A stream with the same TSID is replaced even when its direction would not clash.
            set |= 1 << slot;
        }
    const uint8_t* const* streams = wmm->streams[ac];
    // A bidirectional stream clashes with either single direction. An uplink request with slots 0
    // and 2 taken gives 1 | 4 = 5; a result of 0 means allowed with nothing to replace.
    switch (direction) {
    case WMM_DIR_UPLINK:
        if (streams[0]) set |= 1;
        if (streams[2]) set |= 4;
        break;
    case WMM_DIR_DOWNLINK:
        if (streams[1]) set |= 2;
        if (streams[2]) set |= 4;
        break;
    case WMM_DIR_BIDI:
        for (int slot = 0; slot < WMM_AC_SLOTS; ++slot)
            if (streams[slot]) set |= 1 << slot;
        break;
    default:
        return -1;
    }
    return set;
}

void wmm_ac_notify_assoc(SuppIface* iface, const uint8_t* resp_ies, size_t length,
                         uint8_t params_info, uint8_t uapsd_queues) {
    // Existing state is kept as it is, so a new association needs wmm_ac_on_disassoc first.
    if (iface->wmm_ac || !resp_ies || !(params_info & 1)) return;
    ParsedElements elements;
    if (ieee80211_elements_parse(resp_ies, length, &elements) == PARSE_FAILED ||
        !elements.wmm || elements.wmm_len != 24 || elements.wmm[4] != 1)
        return;
    // The parentheses zero the structure; the null checks on streams and pending depend on it.
    auto* wmm = new (std::nothrow) WmmAcAssoc();
    if (!wmm) return;
    for (int ac = 0; ac < WMM_AC_COUNT; ++ac) {
        // The 24-byte payload checked above is 8 bytes of header and four 4-byte records, at
        // offsets 8, 12, 16 and 20. They are taken by position as BE, BK, VI, VO.
        const uint8_t* record = elements.wmm + 8 + 4 * ac;
        if (record[0] & 0x10) wmm->ac_flags[ac] |= WMM_AC_ACM;
        if (uapsd_queues & (1 << ac)) wmm->ac_flags[ac] |= WMM_AC_UAPSD;
    }
    iface->wmm_ac = wmm;
}

void wmm_ac_on_disassoc(SuppIface* iface) {
    WmmAcAssoc* wmm = iface->wmm_ac;
    if (!wmm) return;
    for (int ac = 0; ac < WMM_AC_COUNT; ++ac)
        for (int slot = 0; slot < WMM_AC_SLOTS; ++slot) remove_stream(iface, ac, slot);
    // Must run while iface->wmm_ac is still set, since the handler finds the request through it.
    // The timer is cancelled next, so it cannot fire into a later association.
    if (wmm->pending) request_timeout(iface, nullptr);
    eloop_remove_timeouts(request_timeout, iface, nullptr);
    delete wmm;
    iface->wmm_ac = nullptr;
}

int wmm_ac_addts(SuppIface* iface, const WmmTsParams* p) {
    WmmAcAssoc* wmm = iface->wmm_ac;
    if (!wmm || wmm->pending) return -1;
    if (p->direction != WMM_DIR_DOWNLINK && !iface->wmm_ac_supported) return -1;
    // The upper limits match the element: 32767 fits the 15-bit size and 0xffff the 16-bit surplus
    // field, so wmm_ac_tspec_build cuts nothing off.
    if (p->tsid < 0 || p->tsid > 7 || p->user_priority < 0 || p->user_priority > 7 ||
        p->nominal_msdu_size < 1 || p->nominal_msdu_size > 32767 || p->mean_data_rate <= 0 ||
        p->min_phy_rate <= 0 || p->surplus_bw_allowance < 0x2000 ||
        p->surplus_bw_allowance > 0xffff || slot_of(p->direction) < 0)
        return -1;
    int ac = wmm_ac_of_up(p->user_priority);
    if (!(wmm->ac_flags[ac] & WMM_AC_ACM)) return -1;
    // Just the refusal counts here; no stream is removed until the access point accepts.
    if (wmm_ac_replace_set(wmm, uint8_t(p->tsid), ac, p->direction) < 0) return -1;
    // Runs from 1 to 255 and wraps to 1, so a request does not carry 0, the token used for DELTS.
    // A failed send still uses up its token.
    wmm->last_token = wmm->last_token == 255 ? 1 : uint8_t(wmm->last_token + 1);
    auto* req = new (std::nothrow) WmmAddtsRequest();
    if (!req) return -1;
    req->dialog_token = wmm->last_token;
    memcpy(req->address, iface->bssid, 6);
    wmm_ac_tspec_build(p, wmm->ac_flags[ac] & WMM_AC_UAPSD, req->tspec);
    if (send_action(iface, ACTION_ADDTS_REQ, req->dialog_token, req->tspec) != 0) {
        delete req;
        return -1;
    }
    // Set after the send succeeded, so a failed one leaves neither a pending request nor a timer.
    wmm->pending = req;
    eloop_add_timeout(1, 0, request_timeout, iface, nullptr);
    return 0;
}

int wmm_ac_delts(SuppIface* iface, uint8_t tsid) {
    WmmAcAssoc* wmm = iface->wmm_ac;
    if (!wmm) return -1;
    for (int ac = 0; ac < WMM_AC_COUNT; ++ac)
        for (int slot = 0; slot < WMM_AC_SLOTS; ++slot) {
            const uint8_t* tspec = wmm->streams[ac][slot];
            if (!tspec || tspec_tsid(tspec) != tsid) continue;
            // remove_stream frees the stored element, and the DELTS still needs its bytes.
            uint8_t copy[WMM_TSPEC_LEN];
            memcpy(copy, tspec, sizeof copy);
            remove_stream(iface, ac, slot);
            send_delts(iface, copy);
            return 0;
        }
    return -1;
}

void wmm_ac_rx_action(SuppIface* iface, const uint8_t* destination, const uint8_t* source,
                      const uint8_t* body, size_t length) {
    // The minimum length also makes body[0] to body[2] readable and keeps length - 3 from
    // wrapping.
    if (!iface->wmm_ac || length < RX_MIN_LEN) return;
    uint8_t action = body[0];
    if (action != ACTION_ADDTS_RESP && action != ACTION_DELTS) return;
    if (memcmp(destination, iface->own_addr, 6) != 0 || memcmp(source, iface->bssid, 6) != 0)
        return;
    ParsedElements elements;
    if (ieee80211_elements_parse(body + 3, length - 3, &elements) == PARSE_FAILED ||
        !elements.wmm_tspec || elements.wmm_tspec_len != 61)
        return;
    // The parser points at the payload; stepping back over id and length gives the 63-byte element
    // that the tspec readers expect.
    const uint8_t* tspec = elements.wmm_tspec - 2;
    if (action == ACTION_DELTS) {
        uint8_t tsid = tspec_tsid(tspec);
        for (int ac = 0; ac < WMM_AC_COUNT; ++ac)
            for (int slot = 0; slot < WMM_AC_SLOTS; ++slot) {
                const uint8_t* stream = iface->wmm_ac->streams[ac][slot];
                if (stream && tspec_tsid(stream) == tsid) {
                    // Matched by TSID alone, and no DELTS is sent back.
                    remove_stream(iface, ac, slot);
                    return;
                }
            }
        return;
    }
    rx_addts_response(iface, source, body[1], body[2], tspec);
}

size_t wmm_ac_status_text(SuppIface* iface, char* buf, size_t size) {
    if (size == 0) return 0;
    buf[0] = '\0';
    const WmmAcAssoc* wmm = iface->wmm_ac;
    if (!wmm) return append(buf, size, 0, "Not associated to a WMM AP, WMM AC is Disabled\n");
    size_t used = append(buf, size, 0, "WMM AC is Enabled\n");
    const uint8_t* a = iface->bssid;
    for (int ac = 0; ac < WMM_AC_COUNT; ++ac) {
        used = append(buf, size, used, "%s: acm=%d uapsd=%d\n", AC_NAMES[ac],
                      (wmm->ac_flags[ac] & WMM_AC_ACM) ? 1 : 0,
                      (wmm->ac_flags[ac] & WMM_AC_UAPSD) ? 1 : 0);
        bool any = false;
        for (int slot = 0; slot < WMM_AC_SLOTS; ++slot) {
            const uint8_t* t = wmm->streams[ac][slot];
            if (!t) continue;
            any = true;
            // The name is indexed by the raw direction, not by the slot. Streams store no address,
            // so the current BSSID is printed.
            used = append(buf, size, used,
                          "\tTSID=%u UP=%u\n\tAddress = %02x:%02x:%02x:%02x:%02x:%02x\n"
                          "\tWMM AC dir = %s\n\tTotal admitted time = %u\n\n",
                          tspec_tsid(t), unsigned(tspec_up(t)), a[0], a[1], a[2], a[3], a[4],
                          a[5], DIR_NAMES[tspec_dir(t)], unsigned(tspec_medium_time(t)));
        }
        if (!any) used = append(buf, size, used, "\t(No Traffic Stream)\n\n");
    }
    return used;
}

// Copies the elements into one flat array and leaves the streams and the driver untouched. A
// result of 0 can also mean that the allocation failed.
int wmm_ac_save_streams(SuppIface* iface) {
    const WmmAcAssoc* wmm = iface->wmm_ac;
    if (!wmm) return 0;
    int count = 0;
    for (int ac = 0; ac < WMM_AC_COUNT; ++ac)
        for (int slot = 0; slot < WMM_AC_SLOTS; ++slot)
            if (wmm->streams[ac][slot]) ++count;
    if (count == 0) return 0;
    auto* saved = static_cast<uint8_t*>(malloc(size_t(count) * WMM_TSPEC_LEN));
    if (!saved) return 0;
    int n = 0;
    for (int ac = 0; ac < WMM_AC_COUNT; ++ac)
        for (int slot = 0; slot < WMM_AC_SLOTS; ++slot)
            if (wmm->streams[ac][slot])
                memcpy(saved + WMM_TSPEC_LEN * size_t(n++), wmm->streams[ac][slot],
                       WMM_TSPEC_LEN);
    // Comes before the assignments because it also clears the pointer and the count.
    wmm_ac_saved_free(iface);
    iface->wmm_ac_saved_tspecs = saved;
    iface->wmm_ac_saved = count;
    return count;
}

// Uses the BSSID current at this moment, so it must already be the new access point. A stream that
// fails does not stop the rest, and the saved array stays until wmm_ac_saved_free.
void wmm_ac_restore_streams(SuppIface* iface) {
    if (!iface->wmm_ac) return;
    for (int i = 0; i < iface->wmm_ac_saved; ++i)
        add_stream(iface, iface->bssid, iface->wmm_ac_saved_tspecs + WMM_TSPEC_LEN * size_t(i));
}

// Can be called repeatedly, as free accepts null. The zero count keeps a later restore from
// reading the freed array.
void wmm_ac_saved_free(SuppIface* iface) {
    free(iface->wmm_ac_saved_tspecs);
    iface->wmm_ac_saved_tspecs = nullptr;
    iface->wmm_ac_saved = 0;
}
