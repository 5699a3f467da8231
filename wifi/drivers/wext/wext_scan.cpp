// Scanning through wireless extensions: the scan request with its timeout, and the kernel's
// scan stream read into scan results.
#include "wifi/drivers/wext/wext_internal.h"

#include "board/wext_io.h"
#include "wifi/drivers/driver_report.h"
#include "wifi/drivers/wext/wext_stream.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A scan has two halves. wext_scan_start sends the request and arms a timeout that reports
// SCAN_RESULTS by itself if no scan end arrives; later wext_scan_results_fetch reads the kernel's
// stream into a growing buffer and passes it to wext_scan_parse. The parser opens a Pending at
// each SIOCGIWAP event, lets the following events fill it, and stores it at the next SIOCGIWAP or
// at the end of the stream. The results are calloc blocks that belong to the caller.
constexpr size_t SCAN_BUFFER_FIRST = 4096;
// The largest size that the request's 16-bit length field can carry.
constexpr size_t SCAN_BUFFER_MAX = 65535;
// Bits of the 802.11 capability field, rebuilt here from the mode and encryption events.
constexpr uint16_t CAP_ESS = 0x0001;
constexpr uint16_t CAP_IBSS = 0x0002;
constexpr uint16_t CAP_PRIVACY = 0x0010;
constexpr uint8_t ELEM_SSID = 0;
constexpr uint8_t ELEM_SUPP_RATES = 1;
constexpr uint8_t ELEM_EXT_SUPP_RATES = 50;

// One result while its events are read.
struct Pending {
    ScanResult result{};
    std::vector<uint8_t> ies;
    std::vector<uint8_t> ssid;
    bool has_ssid = false;
    int max_rate = 0; // 500 kbit/s
};

// Appends the bytes of an even number of hex digits: false (nothing appended) otherwise.
bool append_hex(std::vector<uint8_t>* out, const char* text, size_t length) {
    if (length % 2) return false;
    const size_t start = out->size();
    out->resize(start + length / 2);
    if (hex_parse_bytes(text, out->data() + start, length / 2) == 0) return true;
    // Dropping the grown part leaves the earlier bytes as they were when a digit is invalid.
    out->resize(start);
    return false;
}

// Steps from element to element by the two header bytes plus the length byte; {50, 1, 0x6c} is
// left after one step of 3. The loop condition keeps the length byte inside the vector.
bool has_element(const std::vector<uint8_t>& ies, uint8_t id) {
    for (size_t at = 0; at + 2 <= ies.size(); at += 2 + ies[at + 1])
        if (ies[at] == id) return true;
    return false;
}

void read_freq(Pending* pending, const uint8_t* value, size_t length) {
    iw_freq freq;
    if (length < sizeof freq) return;
    memcpy(&freq, value, sizeof freq);
    // Exponent 0 means a channel number or a plain value in Hz: 6 gives 2407 + 30 = 2437, and 14
    // has its own frequency. It never replaces a frequency already known, while the exponent form
    // below does.
    if (freq.e == 0) {
        if (pending->result.freq) return;
        if (freq.m >= 1 && freq.m <= 13)
            pending->result.freq = 2407 + 5 * freq.m;
        else if (freq.m == 14)
            pending->result.freq = 2484;
        else
            pending->result.freq = freq.m / 1000000;
        return;
    }
    if (freq.e < 0 || freq.e > 6) return; // negative exponents mean nothing here
    // The value is m * 10^e Hz, so MHz is m divided by 10^(6 - e). For 24120 with exponent 5 the
    // loop runs once, the divisor is 10 and the result is 2412.
    int32_t divisor = 1;
    for (int i = freq.e; i < 6; ++i)
        divisor *= 10;
    pending->result.freq = freq.m / divisor;
}

void read_quality(Pending* pending, const uint8_t* value, size_t length, int max_level) {
    iw_quality quality;
    if (length < sizeof quality) return;
    memcpy(&quality, value, sizeof quality);
    ScanResult& result = pending->result;
    result.qual = quality.qual;
    result.level = quality.level;
    result.noise = quality.noise;
    if (quality.updated & IW_QUAL_QUAL_INVALID) result.flags |= SCAN_QUAL_INVALID;
    if (quality.updated & IW_QUAL_LEVEL_INVALID) result.flags |= SCAN_LEVEL_INVALID;
    if (quality.updated & IW_QUAL_NOISE_INVALID) result.flags |= SCAN_NOISE_INVALID;
    if (quality.updated & IW_QUAL_DBM) result.flags |= SCAN_LEVEL_DBM;
    // The values are taken as dBm when flagged so, or when the level exceeds max_level, the
    // largest a relative level can be.
    if ((quality.updated & IW_QUAL_DBM) || (quality.level && quality.level > max_level)) {
        // A dBm byte from 64 up stands for a negative number, so 200 becomes -56; smaller bytes
        // stay as they are. Level and noise are judged separately.
        if (quality.level >= 64) result.level -= 256;
        if (quality.noise >= 64) result.noise -= 256;
    }
}

// The text ends at the first zero byte or at the event's end, whichever comes first, as the data
// need not be terminated. Both element prefixes are 7 characters long.
void read_custom(Pending* pending, const uint8_t* data, size_t length) {
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), length));
    if (text.rfind("wpa_ie=", 0) == 0 || text.rfind("rsn_ie=", 0) == 0) {
        append_hex(&pending->ies, text.c_str() + 7, text.size() - 7);
    } else if (text.rfind("tsf=", 0) == 0 && text.size() == 4 + 16) {
        std::vector<uint8_t> bytes;
        if (!append_hex(&bytes, text.c_str() + 4, 16)) return;
        // The hex digits have the most significant byte first, so shifting in one byte at a time
        // gives the same number on any host: "00000000000000ff" becomes 255.
        uint64_t tsf = 0;
        for (uint8_t byte : bytes)
            tsf = tsf << 8 | byte;
        pending->result.tsf += tsf;
    }
}

// Stores a finished result with its SSID and rates elements ahead of its own.
void store(const Pending& pending, std::vector<ScanResult*>* results) {
    std::vector<uint8_t> ies;
    // An SSID element is made up from the SSID event if the kernel's elements hold none. A hidden
    // network gets the two bytes {0, 0}, so a reader still finds the element.
    if (!has_element(pending.ies, ELEM_SSID)) {
        ies.push_back(ELEM_SSID);
        ies.push_back(uint8_t(pending.ssid.size()));
        ies.insert(ies.end(), pending.ssid.begin(), pending.ssid.end());
    }
    // The highest rate stands in only where neither rates element is present: 11 Mbit/s gives {1,
    // 1, 22}.
    if (pending.max_rate && !has_element(pending.ies, ELEM_SUPP_RATES) &&
        !has_element(pending.ies, ELEM_EXT_SUPP_RATES)) {
        ies.push_back(ELEM_SUPP_RATES);
        ies.push_back(1);
        ies.push_back(uint8_t(pending.max_rate));
    }
    ies.insert(ies.end(), pending.ies.begin(), pending.ies.end());
    // The elements share one block with the result and begin right after it, at result + 1, so a
    // single free releases both.
    auto* result = static_cast<ScanResult*>(calloc(1, sizeof(ScanResult) + ies.size()));
    if (!result) return; // dropped
    *result = pending.result;
    result->ie_len = ies.size();
    if (!ies.empty()) memcpy(result + 1, ies.data(), ies.size());
    results->push_back(result);
}

} // namespace

void wext_request_init(const WextDriver* drv, iwreq* record) {
    memset(record, 0, sizeof *record);
    // At most IFNAMSIZ - 1 bytes are copied into the cleared record, which keeps the name
    // terminated.
    memcpy(record->ifr_name, drv->ifname, strnlen(drv->ifname, IFNAMSIZ - 1));
}

// Reports the event without data, so the receiver has to fetch the results itself.
void wext_scan_timeout(void* drv, void*) {
    driver_report(static_cast<WextDriver*>(drv)->ctx, DriverEvent::SCAN_RESULTS, nullptr);
}

// Null params or no SSIDs send a request without a structure, length or flags; otherwise the first
// SSID alone is scanned for.
int wext_scan_start(WextDriver* drv, const ScanParams* params) {
    const uint8_t* ssid = params && params->num_ssids ? params->ssids[0].ssid : nullptr;
    const size_t ssid_len = ssid ? params->ssids[0].ssid_len : 0;
    // An oversized SSID returns before anything is sent or armed, and it would not fit
    // request.essid.
    if (ssid_len > WEXT_SSID_MAX) return -1;
    iwreq record;
    wext_request_init(drv, &record);
    iw_scan_req request{};
    if (ssid_len) {
        request.scan_type = IW_SCAN_TYPE_ACTIVE;
        request.bssid.sa_family = 1; // ARPHRD_ETHER
        memset(request.bssid.sa_data, 0xff, 6);
        memcpy(request.essid, ssid, ssid_len);
        request.essid_len = uint8_t(ssid_len);
        record.u.data.pointer = &request;
        record.u.data.length = sizeof request;
        record.u.data.flags = IW_SCAN_THIS_ESSID;
    }
    const int result = board::wext_ioctl(drv->ioctl_sock, SIOCSIWSCAN, &record) == 0 ? 0 : -1;
    // Removing the earlier timeout first leaves at most one per driver. The new one is armed even
    // if the request was refused, so whoever waits for results still gets an event.
    eloop_remove_timeouts(wext_scan_timeout, drv, drv->ctx);
    // The choice of wait depends on whether this driver has ever been seen to report a scan end.
    eloop_add_timeout(drv->scan_complete_seen ? WEXT_SCAN_TIMEOUT : WEXT_SCAN_TIMEOUT_FIRST, 0,
                      wext_scan_timeout, drv, drv->ctx);
    return result;
}

// Returns null when the list itself cannot be allocated. A stream without results gives an empty
// list, with num 0 and a null res.
ScanResults* wext_scan_parse(const uint8_t* stream, size_t length, int we_version, int max_level) {
    std::vector<ScanResult*> stored;
    Pending pending;
    bool open = false;
    const uint8_t* pos = stream;
    const uint8_t* end = stream + length;
    WextEvent event;
    while (wext_stream_next(&pos, end, we_version, &event)) {
        if (event.cmd == SIOCGIWAP) {
            if (open) store(pending, &stored);
            pending = Pending{};
            open = true;
            // The value is a sockaddr: two family bytes, then the six address bytes. A shorter
            // value leaves the BSSID zero but still opens a result.
            if (event.value_len >= 8) memcpy(pending.result.bssid, event.value + 2, 6);
            continue;
        }
        // Events before the first SIOCGIWAP have no result to belong to.
        if (!open) continue;
        switch (event.cmd) {
        case SIOCGIWFREQ:
            read_freq(&pending, event.value, event.value_len);
            break;
        case SIOCGIWMODE: {
            uint32_t mode;
            if (event.value_len < sizeof mode) break;
            memcpy(&mode, event.value, sizeof mode);
            if (mode == IW_MODE_ADHOC) pending.result.caps |= CAP_IBSS;
            if (mode == IW_MODE_MASTER || mode == IW_MODE_INFRA) pending.result.caps |= CAP_ESS;
            break;
        }
        case SIOCGIWESSID:
            // Zero flags mean that the SSID is not given; the stored one then stays empty.
            if (event.flags && event.data_len >= 1 && event.data_len <= WEXT_SSID_MAX) {
                pending.ssid.assign(event.data, event.data + event.data_len);
                pending.has_ssid = true;
            }
            break;
        case SIOCGIWRATE:
            // The value is an array of iw_param. The highest rate is kept in units of 500 kbit/s:
            // 54000000 gives 108. A trailing partial entry is not read.
            for (size_t at = 0; at + sizeof(iw_param) <= event.value_len; at += sizeof(iw_param)) {
                iw_param rate;
                memcpy(&rate, event.value + at, sizeof rate);
                const int units = int(rate.value / 500000);
                if (units > pending.max_rate) pending.max_rate = units;
            }
            break;
        case SIOCGIWENCODE:
            if (!(event.flags & IW_ENCODE_DISABLED)) pending.result.caps |= CAP_PRIVACY;
            break;
        case IWEVQUAL:
            read_quality(&pending, event.value, event.value_len, max_level);
            break;
        case IWEVCUSTOM:
            if (event.data) read_custom(&pending, event.data, event.data_len);
            break;
        case IWEVGENIE:
            if (event.data)
                pending.ies.insert(pending.ies.end(), event.data, event.data + event.data_len);
            break;
        default:
            break;
        }
    }
    if (open) store(pending, &stored);
    auto* results = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
    if (!results) {
        for (ScanResult* result : stored)
            free(result);
        return nullptr;
    }
    // With nothing stored, res stays null and no zero-sized allocation is made, whose null return
    // would look like a failure.
    if (!stored.empty()) {
        results->res = static_cast<ScanResult**>(calloc(stored.size(), sizeof(ScanResult*)));
        if (!results->res) {
            for (ScanResult* result : stored)
                free(result);
            free(results);
            return nullptr;
        }
        // Only the pointers are copied; from here the list owns the results.
        memcpy(results->res, stored.data(), stored.size() * sizeof(ScanResult*));
        results->num = stored.size();
    }
    os_clock_now(&results->fetch_time);
    return results;
}

// The buffer doubles while the ioctl answers -E2BIG: 4096, 8192, 16384, 32768, then 65535 as the
// cap. A further -E2BIG at the cap falls through and returns null.
ScanResults* wext_scan_results_fetch(WextDriver* drv) {
    std::vector<uint8_t> buffer(SCAN_BUFFER_FIRST);
    for (;;) {
        iwreq record;
        // The record is rebuilt on every round because resizing may move the buffer and the
        // previous call may have changed the length.
        wext_request_init(drv, &record);
        record.u.data.pointer = buffer.data();
        record.u.data.length = uint16_t(buffer.size());
        const int result = board::wext_ioctl(drv->ioctl_sock, SIOCGIWSCAN, &record);
        if (result == -E2BIG && buffer.size() < SCAN_BUFFER_MAX) {
            buffer.resize(buffer.size() * 2 > SCAN_BUFFER_MAX ? SCAN_BUFFER_MAX
                                                              : buffer.size() * 2);
            continue;
        }
        if (result != 0 || record.u.data.length > buffer.size()) return nullptr;
        return wext_scan_parse(buffer.data(), record.u.data.length, drv->we_version,
                               drv->max_level);
    }
}
