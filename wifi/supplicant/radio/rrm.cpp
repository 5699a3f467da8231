// Radio measurement: the Neighbor Report exchange with its 1-second timeout, the LCI report
// and the link measurement report.
#include "wifi/supplicant/radio/rrm.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>
#include <new>

namespace {

// Runs a station's radio-measurement exchanges over Action frames on the associated channel. An
// outgoing neighbor request stores a callback and starts a timer; the matching response, the
// timeout or a reset takes the callback out and calls it once, so one request is open at a time.
// Incoming requests are answered directly from the stored location report or the received signal,
// and are dropped unless the connection is complete and the association uses radio measurement.
constexpr uint8_t ACTION_MEASUREMENT_REPORT = 1;
constexpr uint8_t ACTION_LINK_MEASUREMENT_REPORT = 3;
constexpr uint8_t ACTION_NEIGHBOR_REPORT_REQUEST = 4;
constexpr uint8_t EID_TPC_REPORT = 35;
constexpr uint8_t LOCATION_SUBJECT_REMOTE = 1;
constexpr uint8_t LCI_SUBELEM_MAX_AGE = 4;

struct RrmState {
    RrmNeighborCallback cb;
    void* context;
    uint8_t next_token;
};

// The first dialog token is 1. The result is null when the allocation fails.
RrmState* rrm_state_of(SuppIface* iface) {
    if (!iface->rrm) iface->rrm = new (std::nothrow) RrmState{nullptr, nullptr, 1};
    return static_cast<RrmState*>(iface->rrm);
}

void neighbor_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    auto* rrm = static_cast<RrmState*>(iface->rrm);
    if (!rrm || !rrm->cb) return;
    RrmNeighborCallback cb = rrm->cb;
    // Cleared before the call, so that the callback can start a new request without getting -16
    // for a pending one.
    rrm->cb = nullptr;
    cb(rrm->context, nullptr);
}

bool usable(SuppIface* iface) {
    return iface->wpa_state == WpaState::Completed && iface->sme.rrm_used;
}

int send_to(SuppIface* iface, const uint8_t* destination, const ByteBuffer* frame) {
    if (!iface->driver->action_frame_send) return -1;
    return iface->driver->action_frame_send(iface->drv_priv, unsigned(iface->assoc_freq), 0,
                                            destination, iface->own_addr, iface->bssid,
                                            frame->data, frame->used, 0);
}

// The age of the location report in tenths of a second.
long lci_age(SuppIface* iface) {
    OsTime now{};
    os_clock_now(&now);
    OsTime age = os_time_diff(now, iface->lci_time);
    // Tenths match the unit of the requested maximum age: 2 s and 350000 us give 20 + 3 = 23.
    return long(age.sec) * 10 + long(age.usec) / 100000;
}

} // namespace

uint8_t rrm_rcpi(int signal) {
    if (signal == 0) return 255;
    if (signal > 0) return 220;
    if (signal < -110) return 0;
    // For example, -110 gives 0, -50 gives 120 and -1 gives 218; the checks above keep the result
    // within a byte.
    return uint8_t(2 * (signal + 110));
}

void rrm_reset(SuppIface* iface) {
    // Cleared before the callback runs, so a new request made from inside it is refused instead of
    // surviving the reset.
    iface->sme.rrm_used = 0;
    eloop_remove_timeouts(neighbor_timeout, iface, nullptr);
    RrmState* rrm = rrm_state_of(iface);
    if (!rrm) return;
    if (rrm->cb) {
        RrmNeighborCallback cb = rrm->cb;
        rrm->cb = nullptr;
        cb(rrm->context, nullptr);
    }
    rrm->next_token = 1;
}

void rrm_deinit(SuppIface* iface) {
    // Without this check the reset would allocate a state only for it to be deleted.
    if (!iface->rrm) return;
    rrm_reset(iface);
    delete static_cast<RrmState*>(iface->rrm);
    iface->rrm = nullptr;
}

int rrm_neighbor_request_send(SuppIface* iface, const uint8_t* ssid, size_t ssid_len, int lci,
                              int civic, RrmNeighborCallback cb, void* context) {
    RrmState* rrm = rrm_state_of(iface);
    if (!rrm) return -12;
    if (iface->wpa_state != WpaState::Completed || !iface->current_ssid || !iface->current_bss)
        return -107;
    if (!iface->sme.rrm_used) return -95;
    const uint8_t* capab = wpa_bss_find_ie(iface->current_bss, EID_RRM_ENABLED_CAPABILITIES);
    // The element is id, length, then capability bytes. The length is tested before the first of
    // these is read, and its bit 0x02 is the access point's support for neighbor reports.
    if (!capab || capab[1] < 1 || !(capab[2] & 0x02) ||
        !(iface->current_bss->caps & CAPAB_RADIO_MEASUREMENT))
        return -95;
    if (!cb) return -22;
    if (rrm->cb) return -16;
    if (ssid && ssid_len > 32) return -22;
    // Room for the 3-byte head, the optional SSID element and both 10-byte measurement requests: a
    // 4-byte SSID gives 3 + 6 + 20 = 29.
    ByteBufferPtr frame(bytebuf_new(3 + (ssid ? 2 + ssid_len : 0) + 10 * 2));
    if (!frame) return -12;
    const uint8_t head[3] = {WLAN_ACTION_RADIO_MEASUREMENT, ACTION_NEIGHBOR_REPORT_REQUEST,
                             rrm->next_token};
    bytebuf_put(frame.get(), head, sizeof head);
    if (ssid) {
        const uint8_t element[2] = {EID_SSID, uint8_t(ssid_len)};
        bytebuf_put(frame.get(), element, 2);
        bytebuf_put(frame.get(), ssid, ssid_len);
    }
    if (lci) {
        // Length 8 counts what follows the first two bytes. The subelement's two 0xff bytes ask
        // for a location of any age, the value the request handler below also accepts without an
        // age check.
        const uint8_t request[10] = {EID_MEASURE_REQUEST, 8, 1, 0, MEASURE_TYPE_LCI,
                                     LOCATION_SUBJECT_REMOTE, LCI_SUBELEM_MAX_AGE, 2, 0xff,
                                     0xff};
        bytebuf_put(frame.get(), request, sizeof request);
    }
    if (civic) {
        const uint8_t request[10] = {EID_MEASURE_REQUEST, 8, 2, 0, 11, LOCATION_SUBJECT_REMOTE,
                                     0, 0, 0, 0};
        bytebuf_put(frame.get(), request, sizeof request);
    }
    // The token is used up even when the send fails. The callback and timer are set only after a
    // successful send, so on -125 nothing is pending and the callback is not called.
    ++rrm->next_token;
    if (send_to(iface, iface->bssid, frame.get()) != 0) return -125;
    rrm->cb = cb;
    rrm->context = context;
    eloop_add_timeout(1, 0, neighbor_timeout, iface, nullptr);
    return 0;
}

void rrm_neighbor_report_rx(SuppIface* iface, const uint8_t* body, size_t length) {
    // body[0] is the action code; the dialog token follows.
    auto* rrm = static_cast<RrmState*>(iface->rrm);
    // The open request's token is one below next_token. The cast makes this hold across the wrap:
    // after token 255 next_token is 0, and 0 - 1 becomes 255 again.
    if (!rrm || length < 2 || body[1] != uint8_t(rrm->next_token - 1)) return;
    eloop_remove_timeouts(neighbor_timeout, iface, nullptr);
    if (!rrm->cb) return;
    ByteBuffer* report = bytebuf_from_bytes(body + 2, length - 2);
    RrmNeighborCallback cb = rrm->cb;
    rrm->cb = nullptr;
    cb(rrm->context, report);
}

void rrm_measurement_request_rx(SuppIface* iface, const uint8_t* source, const uint8_t* body,
                                size_t length) {
    // After the action code: dialog token, 2 bytes of repetitions, the elements.
    if (length < 1) return;
    const uint8_t* request = body + 1;
    size_t request_len = length - 1;
    // Ensures the token and the two repetition bytes are present; with no elements after them the
    // loop below does not run.
    if (!usable(iface) || request_len <= 2) return;
    const ByteBuffer* lci = iface->lci;
    ByteBufferPtr report(bytebuf_new(3 + 255 * 4));
    if (!report) return;
    const uint8_t head[3] = {WLAN_ACTION_RADIO_MEASUREMENT, ACTION_MEASUREMENT_REPORT, request[0]};
    bytebuf_put(report.get(), head, sizeof head);
    bool any = false;
    const uint8_t* p = request + 3;
    size_t left = request_len > 3 ? request_len - 3 : 0;
    while (left >= 2) {
        size_t element_len = p[1];
        // A truncated element ends the walk, but reports already collected are still sent.
        if (element_len + 2 > left) break;
        const uint8_t* e = p + 2;
        // The element body is token, mode, type, subject, then subelements. The length tests guard
        // the bytes read here and leave room for a subelement header.
        if (p[0] == EID_MEASURE_REQUEST && element_len > 2 && e[2] == MEASURE_TYPE_LCI && lci &&
            lci->used > 0 && element_len > 6 && e[3] == LOCATION_SUBJECT_REMOTE) {
            // Without a maximum-age subelement the limit stays 0, so only a location less than a
            // tenth of a second old is reported.
            unsigned max_age = 0;
            const uint8_t* sub = e + 4;
            size_t sub_left = element_len - 4;
            while (sub_left >= 2 && size_t(sub[1]) + 2 <= sub_left) {
                if (sub[0] == LCI_SUBELEM_MAX_AGE && sub[1] == 2) {
                    // Little-endian tenths of a second: bytes 0x2c 0x01 give 300, which accepts a
                    // location up to 30 seconds old.
                    max_age = unsigned(sub[2] | (sub[3] << 8));
                    break;
                }
                sub_left -= size_t(sub[1]) + 2;
                sub += size_t(sub[1]) + 2;
            }
            if ((max_age == 0xffff || long(max_age) >= lci_age(iface)) &&
                report->capacity - report->used >= 2 + lci->used && lci->used <= 255) {
                // The request's token takes the place of the stored report's first byte, so the
                // length stays lci->used: 16 stored bytes make an 18-byte element, the 2 + 16
                // checked above.
                const uint8_t element[3] = {EID_MEASURE_REPORT, uint8_t(lci->used), e[0]};
                bytebuf_put(report.get(), element, 3);
                bytebuf_put(report.get(), lci->data + 1, lci->used - 1);
                any = true;
            }
        }
        left -= element_len + 2;
        p += element_len + 2;
    }
    // When nothing matched, no report goes out, not even an empty one.
    if (any) send_to(iface, source, report.get());
}

void rrm_link_measurement_request_rx(SuppIface* iface, const uint8_t* source,
                                     const uint8_t* body, size_t length, int signal) {
    if (length < 1) return;
    const uint8_t* request = body + 1;
    size_t request_len = length - 1;
    if (!usable(iface) || !iface->drv_rrm_flags.has(RrmFlag::TxPowerInsertion) ||
        request_len <= 2)
        return;
    ByteBufferPtr report(bytebuf_new(2 + 9));
    if (!report) return;
    // The TPC report's two bytes are left at 0, and the frame is built only for drivers that
    // announce TX power insertion. A signal of -60 puts 2 * 50 = 100 in the RCPI byte.
    const uint8_t frame[11] = {WLAN_ACTION_RADIO_MEASUREMENT,
                               ACTION_LINK_MEASUREMENT_REPORT,
                               request[0],
                               EID_TPC_REPORT,
                               2,
                               0,
                               0,
                               0,
                               0,
                               rrm_rcpi(signal),
                               255};
    bytebuf_put(report.get(), frame, sizeof frame);
    send_to(iface, source, report.get());
}
