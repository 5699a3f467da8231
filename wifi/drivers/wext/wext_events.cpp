// The wireless events of the wext back-end: association and its loss, scan ends, Michael MIC
// failures, the association elements and PMKSA candidates, read from the event stream of a
// link message's IFLA_WIRELESS attribute.
#include "wifi/drivers/wext/wext_internal.h"

#include "wifi/drivers/driver_report.h"
#include "wifi/drivers/wext/wext_stream.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>
#include <linux/wireless.h>
#include <string>
#include <vector>

namespace {

// An access point address of this value counts as a lost association, the same as the all-zero
// one; new_bssid compares with both.
const uint8_t LOST_ADDR[6] = {0x44, 0x44, 0x44, 0x44, 0x44, 0x44};

// The hex digits from *at up to the first other character (a blank, the closing
// parenthesis, the end): false for an odd count.
bool read_hex_word(const std::string& text, size_t* at, std::vector<uint8_t>* out) {
    size_t end = *at;
    while (end < text.size() && hex_digit(text[end]) >= 0)
        ++end;
    // For "4a6b)" two bytes are appended and *at ends on the parenthesis; an empty word succeeds
    // and appends nothing. With an odd count *at and out are left as they were.
    if ((end - *at) % 2) return false;
    for (size_t i = *at; i < end; i += 2)
        out->push_back(uint8_t(hex_byte_parse(text.c_str() + i)));
    *at = end;
    return true;
}

uint8_t* copy_of(const uint8_t* data, size_t length) {
    // At least one byte is allocated, so an empty element still gives a pointer and null means
    // that memory ran out. The copy is released with free.
    auto* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (copy && length) memcpy(copy, data, length);
    return copy;
}

void report_associnfo(WextDriver* drv, const uint8_t* req, size_t req_len, const uint8_t* resp,
                      size_t resp_len) {
    DriverEventData event{};
    event.assoc_info.req_ies = req;
    event.assoc_info.req_ies_len = req_len;
    event.assoc_info.resp_ies = resp;
    event.assoc_info.resp_ies_len = resp_len;
    driver_report(drv->ctx, DriverEvent::ASSOCINFO, &event);
}

void report_mic_failure(WextDriver* drv, bool unicast, const uint8_t* src) {
    DriverEventData event{};
    event.michael_mic_failure.unicast = unicast;
    event.michael_mic_failure.src = src;
    driver_report(drv->ctx, DriverEvent::MICHAEL_MIC_FAILURE, &event);
}

void custom_event(WextDriver* drv, const uint8_t* data, size_t length) {
    // The text need not end in a zero, so the event's length bounds the search for one.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), length));
    // The sender is not read from this text, so src is reported as null, and a failure without the
    // word unicast counts as one of the group key.
    if (text.rfind("MLME-MICHAELMICFAILURE.indication", 0) == 0) {
        report_mic_failure(drv, text.find(" unicast ") != std::string::npos, nullptr);
        return;
    }
    static const std::string ASSOCINFO = "ASSOCINFO(ReqIEs=";
    if (text.rfind(ASSOCINFO, 0) != 0) return;
    size_t at = ASSOCINFO.size();
    std::vector<uint8_t> req, resp;
    // In "ASSOCINFO(ReqIEs=3001 RespIEs=3002)" each word becomes two bytes. A missing response
    // part leaves resp empty, but an odd digit count in either part drops the whole event. These
    // elements are reported at once and not kept in the driver.
    if (!read_hex_word(text, &at, &req)) return;
    static const std::string RESP = " RespIEs=";
    if (text.compare(at, RESP.size(), RESP) == 0) {
        at += RESP.size();
        if (!read_hex_word(text, &at, &resp)) return;
    }
    report_associnfo(drv, req.data(), req.size(), resp.data(), resp.size());
}

void new_bssid(WextDriver* drv, const uint8_t* addr) {
    if (memcmp(addr, ZERO_ADDR, 6) == 0 || memcmp(addr, LOST_ADDR, 6) == 0) {
        // Elements still kept belong to the association that is gone; freeing them stops new_bssid
        // from reporting them with the next one.
        wext_assoc_ies_free(drv);
        driver_report(drv->ctx, DriverEvent::DISASSOC, nullptr);
        return;
    }
    // The elements go out before ASSOC, so the owner already has them when it handles the
    // association, and are then freed so that they are reported once.
    if (drv->assoc_req_ies || drv->assoc_resp_ies) {
        report_associnfo(drv, drv->assoc_req_ies, drv->assoc_req_ies_len, drv->assoc_resp_ies,
                         drv->assoc_resp_ies_len);
        wext_assoc_ies_free(drv);
    }
    driver_report(drv->ctx, DriverEvent::ASSOC, nullptr);
}

} // namespace

void wext_assoc_ies_free(WextDriver* drv) {
    free(drv->assoc_req_ies);
    drv->assoc_req_ies = nullptr;
    drv->assoc_req_ies_len = 0;
    free(drv->assoc_resp_ies);
    drv->assoc_resp_ies = nullptr;
    drv->assoc_resp_ies_len = 0;
}

void wext_wireless_events(WextDriver* drv, const uint8_t* data, size_t length) {
    const uint8_t* pos = data;
    WextEvent event;
    while (wext_stream_next(&pos, data + length, drv->we_version, &event)) {
        switch (event.cmd) {
        case SIOCGIWAP:
            // The value is a socket address: two bytes of family, then the six address bytes,
            // hence the minimum of 8.
            if (event.value_len >= 8) new_bssid(drv, event.value + 2);
            break;
        case SIOCGIWSCAN:
            drv->scan_complete_seen = true;
            // The timeout reports SCAN_RESULTS as well, so it is cancelled first; left armed, it
            // would report this scan a second time.
            eloop_remove_timeouts(wext_scan_timeout, drv, drv->ctx);
            driver_report(drv->ctx, DriverEvent::SCAN_RESULTS, nullptr);
            break;
        case IWEVCUSTOM:
            if (event.data) custom_event(drv, event.data, event.data_len);
            break;
        case IWEVMICHAELMICFAILURE: {
            iw_michaelmicfailure failure;
            if (!event.data || event.data_len < sizeof failure) break;
            // The structure is copied out because the event data need not be aligned for it. The
            // src pointer reported below points into this local copy and ends with the case.
            memcpy(&failure, event.data, sizeof failure);
            report_mic_failure(drv, !(failure.flags & IW_MICFAILURE_GROUP),
                               reinterpret_cast<const uint8_t*>(failure.src_addr.sa_data));
            break;
        }
        case IWEVASSOCREQIE:
        case IWEVASSOCRESPIE: {
            if (!event.data) break;
            const bool req = event.cmd == IWEVASSOCREQIE;
            // The references select the pair to replace, and a repeated event frees the former
            // copy. The elements then wait in the driver until new_bssid reports or drops them. If
            // the copy fails, the length is 0 to match the null pointer.
            uint8_t*& kept = req ? drv->assoc_req_ies : drv->assoc_resp_ies;
            size_t& kept_len = req ? drv->assoc_req_ies_len : drv->assoc_resp_ies_len;
            free(kept);
            kept = copy_of(event.data, event.data_len);
            kept_len = kept ? event.data_len : 0;
            break;
        }
        case IWEVPMKIDCAND: {
            iw_pmkid_cand candidate;
            if (!event.data || event.data_len < sizeof candidate) break;
            memcpy(&candidate, event.data, sizeof candidate);
            DriverEventData info{};
            memcpy(info.pmkid_candidate.bssid, candidate.bssid.sa_data, 6);
            info.pmkid_candidate.index = candidate.index;
            info.pmkid_candidate.preauth = candidate.flags & IW_PMKID_CAND_PREAUTH;
            driver_report(drv->ctx, DriverEvent::PMKID_CANDIDATE, &info);
            break;
        }
        default:
            break;
        }
    }
}
