// Radio measurement: measurement reports ending our requests, and neighbour report requests
// answered from the neighbour database.
#include "wifi/ap/ctrl/ap_ctrl.h"

#include "wifi/ap/drv/ap_drv.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

// Handles radio measurement Action frames from stations. A report whose type and dialog token
// match an outstanding LCI or range request clears that request's flag and cancels its timeout; if
// no report comes, the timeout clears the flag instead. A neighbour report request is parsed for
// an SSID and for LCI or civic requests, then answered with the matching entries of nr_db. The
// request flags and tokens live in the BSS, and aprrm_handle checks the minimum frame length that
// the other handlers rely on.
constexpr uint8_t RRM_MEASUREMENT_REPORT = 1;
constexpr uint8_t RRM_NEIGHBOR_REPORT_REQUEST = 4;
constexpr uint8_t MEASURE_TYPE_LOCATION_CIVIC = 11;
constexpr uint8_t MEASURE_TYPE_FTM_RANGE = 16;
constexpr uint8_t LCI_REQ_SUBELEM_MAX_AGE = 4;
constexpr size_t RRM_FRAME_MIN = 27; // header, category, action, dialog token
constexpr size_t RESPONSE_ROOM = 3 + 2304;

void report_received(ApBss* bss, const uint8_t* frame, size_t length) {
    // The token sits at offset 26, after the 24-byte header, category and action. It belongs to
    // the whole frame, so each report element in it is compared against the same value.
    uint8_t token = frame[26];
    const uint8_t* pos = frame + RRM_FRAME_MIN;
    const uint8_t* end = frame + length;
    while (end - pos >= 2) {
        uint8_t id = pos[0];
        uint8_t elen = pos[1];
        // An element claiming more bytes than remain ends the walk. With 10 bytes left, the
        // largest accepted elen is 8.
        if (size_t(end - pos - 2) < elen) break;
        if (id == EID_MEASURE_REPORT) {
            if (elen < 5) break;
            // The element body starts with token, mode and type, so the type is the third byte
            // after the two-byte element header.
            uint8_t type = pos[2 + 2];
            // LCI and range requests are tracked separately, so ending one leaves the other's flag
            // and timer alone. A late report, after the timeout cleared the flag, is ignored.
            if (type == MEASURE_TYPE_LCI && (bss->rrm_flags & AP_RRM_LCI_REQ_ACTIVE) &&
                token == bss->lci_req_token) {
                bss->rrm_flags &= uint8_t(~AP_RRM_LCI_REQ_ACTIVE);
                eloop_remove_timeouts(aprrm_lci_req_timeout, bss, nullptr);
            } else if (type == MEASURE_TYPE_FTM_RANGE &&
                       (bss->rrm_flags & AP_RRM_RANGE_REQ_ACTIVE) &&
                       token == bss->range_req_token) {
                bss->rrm_flags &= uint8_t(~AP_RRM_RANGE_REQ_ACTIVE);
                eloop_remove_timeouts(aprrm_range_req_timeout, bss, nullptr);
            }
        }
        pos += 2 + elen;
    }
}

// The maximum age of an LCI request element's body (0 when it names none).
uint16_t lci_max_age(const uint8_t* body, uint8_t length) {
    // Eight bytes are the least that can hold a maximum age: token, mode, type and one more byte
    // before the subelements, then a four-byte subelement.
    if (length < 8) return 0;
    const uint8_t* pos = body + 4;
    const uint8_t* end = body + length;
    while (end - pos >= 2) {
        uint8_t id = pos[0];
        uint8_t slen = pos[1];
        if (size_t(end - pos - 2) < slen) break;
        // The value is little-endian: bytes 0x2C 0x01 give 0x012C, 300 tenths or 30 seconds.
        if (id == LCI_REQ_SUBELEM_MAX_AGE && slen == 2) return uint16_t(pos[2] | (pos[3] << 8));
        pos += 2 + slen;
    }
    return 0;
}

// True when the entry's LCI is young enough for the request's maximum age (tenths of
// seconds, 0xFFFF any age).
bool lci_young_enough(const ApNeighbor* entry, uint16_t max_age) {
    if (max_age == 0xFFFF) return true;
    if (max_age == 0) return false;
    OsTime now;
    if (os_wallclock_now(&now) < 0) return false;
    OsTime age = os_time_diff(now, entry->lci_date);
    // A negative age means the wall clock was set back after the LCI was stored; the LCI then
    // counts as too old.
    if (age.sec < 0 || age.sec > 65535) return false;
    int64_t tenths = age.sec * 10 + age.usec / 100000;
    // The comparison is strict: with a maximum of 50, an age of 4.9 seconds (49) passes and 5.0
    // seconds (50) does not.
    return max_age > tenths;
}

void put_report(ByteBuffer* response, const ByteBuffer* report, uint8_t token) {
    uint8_t* pos = bytebuf_put_space(response, 2 + report->used);
    pos[0] = EID_MEASURE_REPORT;
    // The length fits one byte because the caller skips entries whose elements total more than
    // 255.
    pos[1] = uint8_t(report->used);
    memcpy(pos + 2, report->data, report->used);
    // The stored body's first byte is overwritten in the response only, so the database copy stays
    // usable for other requests.
    if (report->used) pos[2] = token; // the measurement token of the request
}

void neighbor_request(ApBss* bss, const uint8_t* frame, size_t length) {
    if (!(bss->conf->radio_measurements[0] & RRM_CAPA_NEIGHBOR_REPORT)) return;
    uint8_t dialog_token = frame[26];
    // The BSS's own SSID is the default filter; an SSID element in the request replaces it. The
    // pointer then refers into the frame, which must outlive the search below.
    const uint8_t* ssid = bss->conf->ssid;
    size_t ssid_len = bss->conf->ssid_len;
    bool lci_asked = false;
    bool civic_asked = false;
    uint8_t lci_token = 0;
    uint8_t civic_token = 0;
    uint16_t max_age = 0;

    const uint8_t* pos = frame + RRM_FRAME_MIN;
    const uint8_t* end = frame + length;
    bool requests_done = false;
    while (end - pos >= 2) {
        uint8_t id = pos[0];
        uint8_t elen = pos[1];
        if (size_t(end - pos - 2) < elen) break;
        const uint8_t* body = pos + 2;
        // An empty or overlong SSID element is ignored and the current filter stays.
        if (id == EID_SSID && elen >= 1 && elen <= AP_SSID_MAX_LEN) {
            ssid = body;
            ssid_len = elen;
        } else if (id == EID_MEASURE_REQUEST && !requests_done) {
            if (elen < 3) {
                // Only measurement requests stop being considered; the loop goes on, so a later
                // SSID element still counts.
                requests_done = true; // a short request ends the walk over the requests
            } else if (body[2] == MEASURE_TYPE_LCI) {
                lci_asked = true;
                lci_token = body[0];
                max_age = lci_max_age(body, elen);
            } else if (body[2] == MEASURE_TYPE_LOCATION_CIVIC) {
                civic_asked = true;
                civic_token = body[0];
            }
        }
        pos += 2 + elen;
    }

    ByteBufferPtr response(bytebuf_new(RESPONSE_ROOM));
    if (!response) return;
    uint8_t* head = bytebuf_put_space(response.get(), 3);
    head[0] = WLAN_ACTION_RADIO_MEASUREMENT;
    head[1] = RRM_NEIGHBOR_REPORT_RESPONSE;
    head[2] = dialog_token;
    for (ApNeighbor* entry = bss->nr_db.head; entry; entry = entry->next) {
        if (entry->ssid_len != ssid_len || memcmp(entry->ssid, ssid, ssid_len) != 0) continue;
        bool send_lci = lci_asked && entry->lci && lci_young_enough(entry, max_age);
        bool send_civic = civic_asked && entry->civic;
        // The LCI and civic reports are nested inside the neighbour element, so their two-byte
        // headers count towards its length. A report of 18 bytes with an LCI of 20 gives 18 + 22 =
        // 40.
        size_t total = entry->nr->used + (send_lci ? 2 + entry->lci->used : 0) +
                       (send_civic ? 2 + entry->civic->used : 0);
        // An entry too long for the one-byte length is skipped and the walk goes on, whereas a
        // full response below ends it.
        if (total > 255) continue;
        if (response->capacity - response->used < 2 + total) break;
        uint8_t* element = bytebuf_put_space(response.get(), 2);
        element[0] = EID_NEIGHBOR_REPORT;
        element[1] = uint8_t(total);
        bytebuf_put(response.get(), entry->nr->data, entry->nr->used);
        if (send_lci) put_report(response.get(), entry->lci, lci_token);
        if (send_civic) put_report(response.get(), entry->civic, civic_token);
    }
    // The answer goes to the transmitter address at offset 10 of the request. It is sent even when
    // no entry matched, then holding just the three head bytes.
    apdrv_send_action(bss, unsigned(bss->iface->freq), 0, frame + 10, response->data,
                      response->used);
}

} // namespace

void aprrm_handle(ApBss* bss, const uint8_t* frame, size_t length) {
    // This one check covers the fixed offsets 10, 25 and 26 read here and in both handlers.
    if (length < RRM_FRAME_MIN) return;
    uint8_t action = frame[25];
    if (action == RRM_MEASUREMENT_REPORT)
        report_received(bss, frame, length);
    else if (action == RRM_NEIGHBOR_REPORT_REQUEST)
        neighbor_request(bss, frame, length);
}

void aprrm_lci_req_timeout(void* context, void*) {
    static_cast<ApBss*>(context)->rrm_flags &= uint8_t(~AP_RRM_LCI_REQ_ACTIVE);
}

void aprrm_range_req_timeout(void* context, void*) {
    static_cast<ApBss*>(context)->rrm_flags &= uint8_t(~AP_RRM_RANGE_REQ_ACTIVE);
}

void aprrm_clean(ApBss* bss) {
    apnbr_free_all(bss);
    // The timeouts carry the BSS as their context, so they are cancelled here along with the flags
    // they would clear.
    eloop_remove_timeouts(aprrm_lci_req_timeout, bss, nullptr);
    eloop_remove_timeouts(aprrm_range_req_timeout, bss, nullptr);
    bss->rrm_flags &= uint8_t(~(AP_RRM_LCI_REQ_ACTIVE | AP_RRM_RANGE_REQ_ACTIVE));
}
