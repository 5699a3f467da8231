// The scanning face of simair's nl80211 kernel: TRIGGER_SCAN starts the air's scan of the
// radio (scan_face.h), on a network interface or a started P2P device, with Probe Requests
// without 802.11b rates when it asks for NL80211_ATTR_TX_NO_CCK_RATE and from a random
// address with NL80211_SCAN_FLAG_RANDOM_ADDR, coming back to the channel between visits while
// an access point of the radio beacons there; ABORT_SCAN ends it; the scan's lines become the
// events TRIGGER_SCAN, NEW_SCAN_RESULTS and SCAN_ABORTED (with the frequencies and SSIDs
// asked for); GET_SCAN dumps the air's results as BSS attributes, the associated entry with its
// status, and the IBSS the radio joined with its own. Every BSS a finished scan reported is
// remembered for AUTHENTICATE and CONNECT.
#include "board/simair/control_words.h"
#include "board/simair/nl80211_station_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <linux/nl80211.h>
#include <random>

namespace air {

namespace {

constexpr uint16_t CAPABILITY_IBSS = 0x0002;

// The frequencies a scan that names none visits: the radio's channels.
std::vector<uint32_t> all_channels() {
    std::vector<uint32_t> freqs;
    for (uint32_t freq = 2412; freq <= 2472; freq += 5)
        freqs.push_back(freq);
    for (uint32_t freq = 5180; freq <= 5240; freq += 20)
        freqs.push_back(freq);
    return freqs;
}

// The source address of a scan with NL80211_SCAN_FLAG_RANDOM_ADDR, as the kernel makes it:
// random, unicast and locally administered, then the bits of MAC_MASK taken from MAC (both
// zero when not given).
std::string random_source(const NlAttrs& attrs) {
    static std::mt19937 random(std::random_device{}());
    uint8_t address[6];
    for (uint8_t& byte : address)
        byte = uint8_t(random());
    address[0] = uint8_t((address[0] & ~0x01) | 0x02);
    const NlAttr mac = attrs.get(NL80211_ATTR_MAC);
    const NlAttr mask = attrs.get(NL80211_ATTR_MAC_MASK);
    if (mac.present() && mask.present() && mac.length == 6 && mask.length == 6)
        for (size_t i = 0; i < 6; ++i)
            address[i] = uint8_t((mac.data[i] & mask.data[i]) | (address[i] & ~mask.data[i]));
    MacAddress source{};
    std::copy(address, address + 6, source.begin());
    return mac_text(source);
}

// One entry of the air's `results`.
struct ResultEntry {
    MacAddress bssid{};
    int freq = 0;
    int dbm = 0;
    uint64_t tsf = 0;
    uint32_t age_ms = 0;
    uint16_t beacon_int = 0;
    uint16_t caps = 0;
    Bytes probe_ies;
    Bytes beacon_ies;
    bool has_probe = false;
    bool has_beacon = false;
    bool associated = false;
};

bool parse_elements(const std::string& word, Bytes* ies, bool* present) {
    *present = word != "-";
    return !*present || parse_hex(word, ies);
}

bool parse_entry(const std::vector<std::string>& w, ResultEntry* entry) {
    if ((w.size() != 10 && w.size() != 11) || w[0] != "bss") return false;
    int age = 0, beacon_int = 0;
    char* end = nullptr;
    entry->tsf = strtoull(w[4].c_str(), &end, 10);
    if (!parse_mac(w[1], &entry->bssid) || !parse_int(w[2], &entry->freq) ||
        !parse_int(w[3], &entry->dbm) || *end != '\0' || !parse_int(w[5], &age) || age < 0 ||
        !parse_int(w[6], &beacon_int) || beacon_int < 0 || w[7].size() != 4)
        return false;
    entry->age_ms = uint32_t(age);
    entry->beacon_int = uint16_t(beacon_int);
    entry->caps = uint16_t(strtoul(w[7].c_str(), &end, 16));
    entry->associated = w.size() == 11 && w[10] == "associated";
    return *end == '\0' && parse_elements(w[8], &entry->probe_ies, &entry->has_probe) &&
           parse_elements(w[9], &entry->beacon_ies, &entry->has_beacon);
}

// Every entry of the radio's last scan, read page by page.
std::vector<ResultEntry> read_results(FakeKernel& kernel, FakeRadio& radio) {
    std::vector<ResultEntry> entries;
    size_t from = 0;
    for (;;) {
        const std::string answer =
            kernel.air_command(radio, "results " + radio.name + " " + std::to_string(from));
        size_t start = 0;
        std::string last;
        while (start < answer.size()) {
            size_t end = answer.find('\n', start);
            if (end == std::string::npos) end = answer.size();
            last = answer.substr(start, end - start);
            ResultEntry entry;
            if (parse_entry(words(last), &entry)) entries.push_back(entry);
            start = end + 1;
        }
        const std::vector<std::string> closing = words(last);
        int next = 0;
        if (closing.size() != 2 || closing[0] != "next" || !parse_int(closing[1], &next) ||
            size_t(next) <= from)
            return entries;
        from = size_t(next);
    }
}

// The SSID element's body, or nothing.
Bytes ssid_of(const Bytes& ies) {
    size_t at = 0;
    while (at + 2 <= ies.size() && at + 2 + ies[at + 1] <= ies.size()) {
        if (ies[at] == 0)
            return Bytes(ies.begin() + long(at) + 2, ies.begin() + long(at) + 2 + ies[at + 1]);
        at += 2 + ies[at + 1];
    }
    return {};
}

// What a finished scan reported, remembered for the joins.
void remember_results(FakeKernel& kernel, FakeRadio& radio) {
    std::vector<KnownBss>& known = radio.station.known;
    for (const ResultEntry& entry : read_results(kernel, radio)) {
        KnownBss bss{entry.bssid, entry.freq,
                     ssid_of(entry.has_probe ? entry.probe_ies : entry.beacon_ies)};
        auto same = std::find_if(known.begin(), known.end(), [&](const KnownBss& other) {
            return other.bssid == bss.bssid && other.freq == bss.freq;
        });
        if (same != known.end())
            *same = bss;
        else
            known.push_back(bss);
    }
}

void put_request(NlWriter& event, const StationState& station) {
    size_t freqs = event.begin_nest(NL80211_ATTR_SCAN_FREQUENCIES);
    for (size_t i = 0; i < station.scan_freqs.size(); ++i)
        event.put_u32(uint16_t(i), station.scan_freqs[i]);
    event.end_nest(freqs);
    if (station.scan_ssids.empty()) return;
    size_t ssids = event.begin_nest(NL80211_ATTR_SCAN_SSIDS);
    for (size_t i = 0; i < station.scan_ssids.size(); ++i)
        event.put_bytes(uint16_t(i), station.scan_ssids[i]);
    event.end_nest(ssids);
}

// The interface a scan command names: a network interface, or a started P2P device
// (remembered for the scan's events).
bool scan_interface(const KernelRequest& request) {
    const bool p2p_device = request.iface && request.iface->iftype == NL80211_IFTYPE_P2P_DEVICE;
    if (p2p_device ? !request.iface->p2p_device_started : !station_interface(request)) return false;
    request.radio->station.scan_ifindex = request.iface->ifindex;
    request.radio->station.scan_wdev = request.iface->wdev;
    return true;
}

// One message of the GET_SCAN dump, its BSS attribute still to come.
NlWriter bss_reply(FakeKernel& kernel, const KernelRequest& request) {
    NlWriter reply = kernel.reply_message(request, NL80211_CMD_NEW_SCAN_RESULTS);
    reply.put_u32(NL80211_ATTR_GENERATION, 1);
    if (request.iface->ifindex > 0) reply.put_u32(NL80211_ATTR_IFINDEX, uint32_t(request.iface->ifindex));
    reply.put_u64(NL80211_ATTR_WDEV, request.iface->wdev);
    return reply;
}

} // namespace

int face_trigger_scan(FakeKernel& kernel, const KernelRequest& request) {
    if (!scan_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    StationState& station = radio.station;
    if (station.scanning) return -EBUSY;
    const NlAttrs& attrs = request.message.attrs;
    std::vector<uint32_t> freqs;
    if (attrs.has(NL80211_ATTR_SCAN_FREQUENCIES)) {
        const NlAttrs listed(attrs.get(NL80211_ATTR_SCAN_FREQUENCIES));
        for (const NlAttr& freq : listed.all())
            if (channel_of(int(freq.u32())) != 0) freqs.push_back(freq.u32());
        if (freqs.empty()) return -EINVAL;
    } else {
        freqs = all_channels();
    }
    std::vector<Bytes> ssids;
    std::string ssid_words;
    const NlAttrs asked(attrs.get(NL80211_ATTR_SCAN_SSIDS));
    for (const NlAttr& ssid : asked.all()) {
        if (ssid.length > 32) return -EINVAL;
        ssids.push_back(ssid.bytes());
        // Appended apart: g++ 12 at -O3 warns falsely (-Wrestrict) on "," + a temporary text.
        if (!ssid_words.empty()) ssid_words += ',';
        ssid_words += ssid.length ? hex_text(ssid.data, ssid.length) : std::string("*");
    }
    std::string freq_words;
    for (uint32_t freq : freqs) {
        if (!freq_words.empty()) freq_words += ',';
        freq_words += std::to_string(freq);
    }
    // A scan for Wi-Fi Direct peers probes at OFDM rates, and offers no others.
    const char* rates_word = attrs.has(NL80211_ATTR_TX_NO_CCK_RATE) ? " nocck" : "";
    std::string source_word;
    if (attrs.get(NL80211_ATTR_SCAN_FLAGS).u32() & NL80211_SCAN_FLAG_RANDOM_ADDR)
        source_word.append(" ").append(random_source(attrs));
    // A radio whose access point beacons leaves its channel one visit at a time.
    if (const int home_ms = kernel.scan_home_ms(radio))
        source_word.append(" home=").append(std::to_string(home_ms));
    station.scan_freqs = freqs;
    station.scan_ssids = ssids;
    station.scanning = true;
    // The air's "scan-started" comes back before this answers: the event precedes the ack,
    // as the kernel's does.
    const std::string answer =
        kernel.air_command(radio, "scan " + radio.name + " " + freq_words + " " +
                                      (ssid_words.empty() ? "-" : ssid_words) + " " +
                                      ies_word(attrs.get(NL80211_ATTR_IE).bytes()) +
                                      source_word + rates_word);
    if (answer == OK) return 0;
    station.scanning = false;
    return -EBUSY;
}

int face_abort_scan(FakeKernel& kernel, const KernelRequest& request) {
    if (!scan_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    if (!radio.station.scanning) return -ENOENT;
    return kernel.air_command(radio, "scan-abort " + radio.name) == OK ? 0 : -ENOENT;
}

int face_get_scan(FakeKernel& kernel, const KernelRequest& request) {
    if (!scan_interface(request)) return -EINVAL;
    FakeRadio& radio = *request.radio;
    for (const ResultEntry& entry : read_results(kernel, radio)) {
        NlWriter reply = bss_reply(kernel, request);
        size_t bss = reply.begin_nest(NL80211_ATTR_BSS);
        reply.put(NL80211_BSS_BSSID, entry.bssid.data(), 6);
        reply.put_u32(NL80211_BSS_FREQUENCY, uint32_t(entry.freq));
        reply.put_u64(NL80211_BSS_TSF, entry.tsf);
        reply.put_u16(NL80211_BSS_BEACON_INTERVAL, entry.beacon_int);
        reply.put_u16(NL80211_BSS_CAPABILITY, entry.caps);
        // The elements of the last frame heard: the Probe Response's when there was one.
        reply.put_bytes(NL80211_BSS_INFORMATION_ELEMENTS,
                        entry.has_probe ? entry.probe_ies : entry.beacon_ies);
        if (entry.has_beacon) reply.put_bytes(NL80211_BSS_BEACON_IES, entry.beacon_ies);
        if (entry.has_probe) reply.put_flag(NL80211_BSS_PRESP_DATA);
        reply.put_u32(NL80211_BSS_SIGNAL_MBM, uint32_t(entry.dbm * 100));
        reply.put_u32(NL80211_BSS_SEEN_MS_AGO, entry.age_ms);
        if (entry.associated) reply.put_u32(NL80211_BSS_STATUS, NL80211_BSS_STATUS_ASSOCIATED);
        reply.end_nest(bss);
        request.replies->push_back(reply.finish());
    }
    // The IBSS the radio joined is an entry of its own, as the kernel keeps it.
    if (radio.ibss_joined) {
        NlWriter reply = bss_reply(kernel, request);
        size_t bss = reply.begin_nest(NL80211_ATTR_BSS);
        reply.put(NL80211_BSS_BSSID, radio.ibss_bssid.data(), 6);
        reply.put_u32(NL80211_BSS_FREQUENCY, uint32_t(kernel.air_freq(radio)));
        reply.put_u16(NL80211_BSS_BEACON_INTERVAL, radio.beacon_interval);
        reply.put_u16(NL80211_BSS_CAPABILITY, CAPABILITY_IBSS);
        Bytes ies = {0, uint8_t(radio.ibss_ssid.size())};
        ies.insert(ies.end(), radio.ibss_ssid.begin(), radio.ibss_ssid.end());
        reply.put_bytes(NL80211_BSS_INFORMATION_ELEMENTS, ies);
        reply.put_u32(NL80211_BSS_STATUS, NL80211_BSS_STATUS_IBSS_JOINED);
        reply.end_nest(bss);
        request.replies->push_back(reply.finish());
    }
    return 0;
}

bool scan_line(FakeKernel& kernel, FakeRadio& radio, const std::vector<std::string>& w) {
    StationState& station = radio.station;
    uint8_t cmd = 0;
    if (w[0] == "scan-started") {
        cmd = NL80211_CMD_TRIGGER_SCAN;
    } else if (w[0] == "scan-done") {
        cmd = NL80211_CMD_NEW_SCAN_RESULTS;
        remember_results(kernel, radio);
    } else if (w[0] == "scan-aborted") {
        cmd = NL80211_CMD_SCAN_ABORTED;
    } else {
        return false;
    }
    if (!station.scanning) return true; // a scan of another client
    if (cmd != NL80211_CMD_TRIGGER_SCAN) station.scanning = false;
    // Of the interface that started the scan.
    NlWriter event = interface_event(kernel, radio, cmd, station.scan_ifindex, station.scan_wdev);
    put_request(event, station);
    kernel.send_event(&radio, FAKE_GROUP_SCAN, event);
    return true;
}

} // namespace air
