// The test radio's scanning face: scans and their results over simair's scanning face, the
// signal of the current BSS and its watch, and the notices that become interface events.
#include "wifi/testing/air_driver.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/testing/air_driver_internal.h"
#include "wifi/testing/air_results_reader.h"

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Stands in for the noise in signal reports, since neither the "signal-change" line nor the answer
// to "level" carries a noise figure.
constexpr int NOISE_UNKNOWN = 9999;

void scan_started(AirRadio* radio, const std::string&) {
    DriverEventData data{};
    air_report(radio, DriverEvent::SCAN_STARTED, &data);
}

// Both endings of a scan pass through here and differ only in the aborted flag. The frequencies
// and SSIDs come from what air_scan_start stored, not from the event line.
void scan_ended(AirRadio* radio, bool aborted) {
    DriverEventData data{};
    driver_event::ScanInfo& info = data.scan_info;
    info.aborted = aborted;
    // The event borrows radio->scan's storage instead of copying it, so these pointers hold only
    // until the next accepted scan replaces the vectors.
    info.freqs = radio->scan.freqs.data();
    info.num_freqs = radio->scan.freqs.size();
    for (const std::vector<uint8_t>& ssid : radio->scan.ssids) {
        // The event's SSID array is fixed in size; SSIDs beyond SCAN_MAX_SSIDS are dropped.
        if (info.num_ssids == SCAN_MAX_SSIDS) break;
        // An empty SSID, the wildcard, is reported as a null pointer with length 0.
        info.ssids[info.num_ssids++] = ScanSsid{ssid.empty() ? nullptr : ssid.data(), ssid.size()};
    }
    air_report(radio, DriverEvent::SCAN_RESULTS, &data);
}

void scan_done(AirRadio* radio, const std::string&) {
    scan_ended(radio, false);
}

void scan_aborted(AirRadio* radio, const std::string&) {
    scan_ended(radio, true);
}

void interface_status(AirRadio* radio, int event) {
    DriverEventData data{};
    // if_nametoindex gives 0 when the system no longer has the interface, so the name is sent
    // along with the index.
    data.interface_status.ifindex = if_nametoindex(radio->ifname.c_str());
    // std::string::copy writes no terminator. The copy stops one byte short of the array, and the
    // zeroed data supplies the final zero.
    radio->ifname.copy(data.interface_status.ifname, sizeof data.interface_status.ifname - 1);
    data.interface_status.ievent = event;
    air_report(radio, DriverEvent::INTERFACE_STATUS, &data);
}

// "notify TEXT": interface-disabled, interface-enabled, interface-removed, interface-added,
// "channel-list-changed INIT TYPE [ALPHA2]".
void notified(AirRadio* radio, const std::string& line) {
    std::istringstream words(line);
    std::string word, what;
    // The first word is "notify" itself and is read only to be passed over; the second chooses the
    // event. A text that matches no branch is ignored.
    words >> word >> what;
    if (what == "interface-disabled") {
        air_report(radio, DriverEvent::INTERFACE_DISABLED, nullptr);
    } else if (what == "interface-enabled") {
        air_report(radio, DriverEvent::INTERFACE_ENABLED, nullptr);
    } else if (what == "interface-removed") {
        interface_status(radio, driver_event::INTERFACE_REMOVED);
    } else if (what == "interface-added") {
        interface_status(radio, driver_event::INTERFACE_ADDED);
    } else if (what == "channel-list-changed") {
        DriverEventData data{};
        std::string alpha2;
        // Both numbers are required: without them no event is reported. The country code after
        // them is optional and is taken only when it has exactly two characters.
        if (!(words >> data.channel_list_changed.initiator >> data.channel_list_changed.type))
            return;
        if (words >> alpha2 && alpha2.size() == 2) alpha2.copy(data.channel_list_changed.alpha2, 2);
        air_report(radio, DriverEvent::CHANNEL_LIST_CHANGED, &data);
    }
}

// "signal-change DBM above|below".
void signal_changed(AirRadio* radio, const std::string& line) {
    std::istringstream words(line);
    std::string word, side;
    int dbm = 0;
    // A line with a missing number or an unknown side is dropped. For example, "signal-change -72
    // below" reports -72 with above_threshold false.
    if (!(words >> word >> dbm >> side) || (side != "above" && side != "below")) return;
    DriverEventData data{};
    data.signal_change.above_threshold = side == "above";
    data.signal_change.current_signal = dbm;
    data.signal_change.current_noise = NOISE_UNKNOWN;
    data.signal_change.chanwidth = CHAN_WIDTH_UNKNOWN;
    air_report(radio, DriverEvent::SIGNAL_CHANGE, &data);
}

// The address of the current association, when the radio has one.
bool current_bssid(void* priv, uint8_t* bssid) {
    static const uint8_t ZERO[6] = {};
    // query_bssid succeeds with an all-zero address when the radio is not associated, so a return
    // of 0 alone does not prove an association.
    return air_driver_ops.query_bssid && air_driver_ops.query_bssid(priv, bssid) == 0 &&
           memcmp(bssid, ZERO, 6) != 0;
}

} // namespace

// Pairs the first word of an event line with its handler; the pair of nulls marks the end of the
// table and must stay last.
const AirEventWord air_scan_events[] = {
    {"scan-started", scan_started}, {"scan-done", scan_done},
    {"scan-aborted", scan_aborted}, {"notify", notified},
    {"signal-change", signal_changed}, {nullptr, nullptr},
};

// Builds one text line and sends it. For channels 2412 and 2437 with the SSIDs "air" and wildcard
// on lo it reads "scan lo 2412,2437 616972,* -", with a source address added when a random one is
// asked for. Returns 0 once the air accepts it, otherwise -1.
int air_scan_start(void* priv, ScanParams* params) {
    auto* radio = static_cast<AirRadio*>(priv);
    std::vector<int> freqs;
    if (params->freqs) {
        // The caller's list ends with a zero. A null list means every channel of both bands, while
        // a list that starts with the zero is empty and makes the scan fail.
        for (const int* freq = params->freqs; *freq; ++freq)
            freqs.push_back(*freq);
    } else {
        for (const int* list : {AIR_CHANNELS_G, AIR_CHANNELS_A})
            for (const int* freq = list; *freq; ++freq)
                freqs.push_back(*freq);
    }
    if (freqs.empty()) return -1;
    std::string request = "scan " + radio->ifname + " ";
    // Words appended apart: g++ 12 at -O3 warns falsely (-Wrestrict) on " " + a temporary text.
    for (size_t i = 0; i < freqs.size(); ++i) {
        if (i) request += ',';
        request += std::to_string(freqs[i]);
    }
    std::vector<std::vector<uint8_t>> ssids;
    std::string ssid_text;
    for (size_t i = 0; i < params->num_ssids && i < SCAN_MAX_SSIDS; ++i) {
        const ScanSsid& ssid = params->ssids[i];
        ssid_text += i ? "," : "";
        // "*" stands for a wildcard SSID and "-" for no SSIDs at all, so the two cases stay
        // distinct and the later fields keep their places.
        ssid_text += ssid.ssid_len ? air_hex(ssid.ssid, ssid.ssid_len) : "*";
        ssids.emplace_back(ssid.ssid, ssid.ssid + (ssid.ssid_len ? ssid.ssid_len : 0));
    }
    request.append(" ").append(ssid_text.empty() ? "-" : ssid_text);
    request.append(" ").append(params->extra_ies_len
                                   ? air_hex(params->extra_ies, params->extra_ies_len)
                                   : std::string("-"));
    if (params->flags.has(ScanFlag::RandomMac)) {
        uint8_t source[6];
        if (mac_addr_random(source) < 0) return -1;
        // Bits set in the mask come from the caller's address and the rest stay random: address
        // byte 0x12, mask 0xf0 and random 0xab give 0x1b. Without both address and mask the whole
        // address is random.
        if (params->mac_addr && params->mac_addr_mask)
            for (int i = 0; i < 6; ++i)
                source[i] = uint8_t((params->mac_addr[i] & params->mac_addr_mask[i]) |
                                    (source[i] & ~params->mac_addr_mask[i]));
        request.append(" ").append(air_mac_text(source));
    }
    if (!air_command(radio, request)) return -1;
    // Stored only after the air accepts the request, so a refused scan leaves the lists of the
    // previous one for scan_ended.
    radio->scan.freqs = freqs;
    radio->scan.ssids = ssids;
    return 0;
}

// Only asks for the end; the event that reports it comes from scan_aborted when the air sends its
// line.
int air_scan_abort(void* priv) {
    auto* radio = static_cast<AirRadio*>(priv);
    return air_command(radio, "scan-abort " + radio->ifname) ? 0 : -1;
}

// Collects the results page by page, each request naming the index to go on from. The caller owns
// the set, its array and each result. Any failure frees everything gathered and returns null, so a
// partial list is never handed out.
ScanResults* air_scan_results_fetch(void* priv) {
    auto* radio = static_cast<AirRadio*>(priv);
    std::vector<ScanResult*> results;
    size_t from = 0;
    bool complete = false;
    bool failed = false;
    while (!complete && !failed) {
        std::string answer;
        if (!air_request(radio, "results " + radio->ifname + " " + std::to_string(from), &answer)) {
            failed = true;
            break;
        }
        size_t start = 0;
        bool closed = false;
        while (start < answer.size() && !closed) {
            size_t end = answer.find('\n', start);
            if (end == std::string::npos) end = answer.size();
            const char* line = answer.data() + start;
            size_t length = end - start;
            // When the last line has no newline, this moves start past the end of the answer and
            // the inner loop stops.
            start = end + 1;
            if (ScanResult* result = air_results_line_parse(line, length)) {
                results.push_back(result);
                continue;
            }
            size_t next = 0;
            // A line that is not a result must be the closing line. It either ends the list (1) or
            // names the next index, which must grow: after a request from 20, a next of 20 counts
            // as failure, since it would repeat the same page forever.
            int closing = air_results_closing_parse(line, length, &next);
            closed = true;
            if (closing == 1)
                complete = true;
            else if (closing < 0 || next <= from)
                failed = true;
            else
                from = next;
        }
        // An answer without a closing line may be cut short, so it fails the fetch even if its
        // results were readable.
        if (!closed) failed = true;
    }
    auto* set = static_cast<ScanResults*>(calloc(1, sizeof(ScanResults)));
    // With no results the array stays null, and that is a valid empty set with num 0, not a
    // failure.
    if (set && !results.empty())
        set->res = static_cast<ScanResult**>(calloc(results.size(), sizeof(ScanResult*)));
    if (failed || !set || (!results.empty() && !set->res)) {
        for (ScanResult* result : results)
            free(result);
        if (set) free(set->res);
        free(set);
        return nullptr;
    }
    for (ScanResult* result : results)
        set->res[set->num++] = result;
    return set;
}

int air_signal_query(void* priv, SignalInfo* info) {
    auto* radio = static_cast<AirRadio*>(priv);
    uint8_t bssid[6];
    std::string answer;
    // The level is asked for by BSSID, so without an association the query fails before anything
    // is sent; info is left untouched on each failure.
    if (!current_bssid(priv, bssid) ||
        !air_request(radio, "level " + radio->ifname + " " + air_mac_text(bssid), &answer))
        return -1;
    char* end = nullptr;
    long dbm = strtol(answer.c_str(), &end, 10);
    // The whole answer must be a number: "-55" passes and "-55x" does not. Empty text needs its
    // own test because strtol leaves end at the terminator there too.
    if (answer.empty() || *end) return -1;
    *info = SignalInfo{};
    info->current_signal = int32_t(dbm);
    info->current_noise = NOISE_UNKNOWN;
    info->chanwidth = CHAN_WIDTH_UNKNOWN;
    return 0;
}

// Zero for both values turns the watch off and needs no association. Any other pair sets a watch
// on the BSSID current at the time of the call; signal_changed handles the lines that report a
// crossing.
int air_signal_threshold_watch(void* priv, int threshold, int hysteresis) {
    auto* radio = static_cast<AirRadio*>(priv);
    if (threshold == 0 && hysteresis == 0)
        return air_command(radio, "watch " + radio->ifname + " off") ? 0 : -1;
    uint8_t bssid[6];
    if (!current_bssid(priv, bssid)) return -1;
    return air_command(radio, "watch " + radio->ifname + " " + air_mac_text(bssid) + " " +
                                  std::to_string(threshold) + " " + std::to_string(hysteresis))
               ? 0
               : -1;
}
