// drv-probe's commands, one per line, each calling a slot of the back-end:
//   scan [FREQ ...]          scan_start (the wildcard SSID, all channels without FREQs)
//   results                  scan_results_fetch: "results N", then "bss BSSID FREQ LEVEL"
//                            lines (one line, ";"-separated)
//   ap SSID FREQ             the access-point mode on FREQ, then ap_configure with an open
//                            Beacon the tool builds (interval 100, DTIM 2)
//   wps-ies HEX              ap_wps_ies_set with the elements for all three frames
//   mgmt HEX                 mgmt_frame_send of the frame
//   frame FREQ WAIT DEST HEX action_frame_send of that body (from and BSSID the own address)
//   cancel-wait              action_wait_cancel
//   roc FREQ MS, cancel-roc  remain_on_channel_start, remain_on_channel_cancel
//   sta-add MAC AID          sta_add_or_update of an authorized station
//   sta-del MAC              sta_delete
//   priv TEXT                a private command of the radio's driver (nl80211): "ok REPLY"
//   status                   status_text, its lines joined by ";"
// Answers: "ok", "fail N" (N the slot's result, or -22 for words it cannot read) or the text.
#include "wifi/tools/drv_probe/drv_probe.h"

#include "wifi/drivers/driver_ap_records.h"
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/driver_records.h"
#include "wifi/drivers/nl80211/nl80211_internal.h"
#include "wifi/helpers/byte_buffer.h"

#include <cerrno>
#include <cstdio>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t TEXT_ROOM = 4096;

// Positive results also count as success and their value is dropped; -22 becomes "fail -22".
std::string answer(int result) {
    return result >= 0 ? "ok" : "fail " + std::to_string(result);
}

// Turns "0aff" into the bytes 0x0a and 0xff. An odd length fails at once; a bad pair fails midway
// and leaves the earlier bytes in *out, so callers use it only on true.
bool parse_hex(const std::string& text, Bytes* out) {
    if (text.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        long value = strtol(pair.c_str(), &end, 16);
        // strtol would take a sign as part of a number, so "-1" or "+f" has to be refused by hand;
        // any other non-hex character leaves end short of the terminator.
        if (*end != '\0' || pair[0] == '-' || pair[0] == '+') return false;
        out->push_back(uint8_t(value));
    }
    return true;
}

bool parse_mac(const std::string& text, uint8_t* mac) {
    unsigned parts[6];
    char tail;
    // The trailing %c catches text after the sixth octet: it would raise the count to 7, so
    // exactly 6 means the address ends there. mac is written only after that check.
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &parts[0], &parts[1], &parts[2],
               &parts[3], &parts[4], &parts[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = uint8_t(parts[i]);
    return true;
}

bool parse_number(const std::string& text, int* value) {
    char* end = nullptr;
    long number = strtol(text.c_str(), &end, 10);
    // The whole text must be a number from 0 to 1000000, so "12ms" fails. On overflow strtol
    // returns an extreme value, which the range check also rejects.
    if (text.empty() || *end != '\0' || number < 0 || number > 1000000) return false;
    *value = int(number);
    return true;
}

// Maps a frequency in MHz to its channel: 2437 gives (2437 - 2407) / 5 = 6, and 5180 gives 36.
// Channel 14 lies off the 5 MHz grid and has its own case. 0 means no known channel, which
// start_ap refuses.
int channel_of(int freq) {
    if (freq >= 2412 && freq <= 2472) return (freq - 2407) / 5;
    if (freq == 2484) return 14;
    if (freq >= 5000 && freq < 5900) return (freq - 5000) / 5;
    return 0;
}

// An open Beacon: its head (up to the DS Parameter Set) and tail.
void build_beacon(const uint8_t* own, const std::string& ssid, int freq, Bytes* head, Bytes* tail) {
    *head = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // The own address goes in twice, as transmitter and as BSSID, because an access point is both
    // in its Beacons.
    head->insert(head->end(), own, own + 6);
    head->insert(head->end(), own, own + 6);
    head->insert(head->end(), 10, 0); // sequence and timestamp
    const bool band_24 = freq < 3000;
    // Interval 100, low byte first, then the capability field: 0x0421 on 2.4 GHz and 0x0401 on 5
    // GHz, the difference being the short preamble bit.
    head->insert(head->end(), {100, 0, uint8_t(band_24 ? 0x21 : 0x01), 0x04});
    head->push_back(0);
    // The length fits its byte because start_ap limits the SSID to 32 bytes.
    head->push_back(uint8_t(ssid.size()));
    head->insert(head->end(), ssid.begin(), ssid.end());
    // Rates count in units of 500 kb/s, with the top bit marking a basic rate: 0x82 is 1 Mb/s,
    // basic, and 0x0c is 6 Mb/s.
    if (band_24)
        head->insert(head->end(), {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
    else
        head->insert(head->end(), {1, 8, 0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
    head->insert(head->end(), {3, 1, uint8_t(channel_of(freq))});
    tail->clear();
    // The ERP element and the extended rates 24, 36, 48 and 54 Mb/s, which did not fit among the
    // eight rates in the head. They sit in the tail because the TIM element belongs between the
    // two parts.
    if (band_24) *tail = {42, 1, 0, 50, 4, 0x30, 0x48, 0x60, 0x6c};
}

// The interface's own address; false when it cannot be read.
bool own_address(const DrvProbe& probe, uint8_t* mac) {
    // The socket carries no traffic; it only gives the ioctl a descriptor to work on.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", probe.ifname.c_str());
    const bool read = ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    close(fd);
    if (read) memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    return read;
}

// Checks the slots, the SSID and the frequency before touching the radio, then calls
// start_association for the AP mode and, only if that succeeds, ap_configure with the Beacon. The
// records passed point into ssid and into locals of this function, so they are valid only until
// each call returns.
int start_ap(DrvProbe& probe, const std::string& ssid, int freq) {
    const DriverOps& ops = *probe.ops;
    if (!ops.start_association || !ops.ap_configure) return -EOPNOTSUPP;
    uint8_t own[6];
    if (ssid.empty() || ssid.size() > 32 || channel_of(freq) == 0) return -EINVAL;
    if (!own_address(probe, own)) return -ENODEV;
    AssocParams association;
    association.mode = ASSOC_MODE_AP;
    association.ssid = reinterpret_cast<const uint8_t*>(ssid.data());
    association.ssid_len = ssid.size();
    association.freq.freq = freq;
    association.freq.channel = channel_of(freq);
    association.freq.mode = int32_t(freq < 3000 ? HwModeType::Ieee80211g : HwModeType::Ieee80211a);
    association.freq.bandwidth = 20;
    int result = ops.start_association(probe.priv, &association);
    if (result < 0) return result;
    Bytes head, tail;
    build_beacon(own, ssid, freq, &head, &tail);
    ApParams params{};
    params.head = head.data();
    params.head_len = head.size();
    params.tail = tail.data();
    params.tail_len = tail.size();
    params.dtim_period = 2;
    params.beacon_int = 100;
    params.ssid = association.ssid;
    params.ssid_len = ssid.size();
    params.hide_ssid = NO_SSID_HIDING;
    params.auth_algs = AP_AUTH_ALG_OPEN;
    params.isolate = params.cts_protect = params.preamble = params.short_slot_time = -1;
    params.ht_opmode = -1;
    params.ap_max_inactivity = 300;
    params.freq = &association.freq;
    return ops.ap_configure(probe.priv, &params);
}

// Describes a station that is already authenticated, associated and authorized, so no handshake
// has to come first. Capability and rates match those of the 2.4 GHz Beacon from build_beacon.
int add_station(DrvProbe& probe, const uint8_t* mac, int aid) {
    if (!probe.ops->sta_add_or_update) return -EOPNOTSUPP;
    static const uint8_t RATES[] = {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};
    StaAddParams params{};
    params.addr = mac;
    params.aid = uint16_t(aid);
    params.capability = 0x0421;
    params.supp_rates = RATES;
    params.supp_rates_len = sizeof RATES;
    params.listen_interval = 10;
    params.flags = DRV_STA_AUTHORIZED | DRV_STA_AUTHENTICATED | DRV_STA_ASSOCIATED;
    // The mask equals the flags, so the request names no flag to be cleared.
    params.flags_mask = params.flags;
    return probe.ops->sta_add_or_update(probe.priv, &params);
}

std::string results(DrvProbe& probe) {
    if (!probe.ops->scan_results_fetch) return answer(-EOPNOTSUPP);
    ScanResults* found = probe.ops->scan_results_fetch(probe.priv);
    if (!found) return answer(-1);
    std::string text = "results " + std::to_string(found->num);
    for (size_t i = 0; i < found->num; ++i) {
        const ScanResult* entry = found->res[i];
        // The longest entry fits: 5 characters of ";bss ", 17 of address, and two numbers of at
        // most 11 each with their spaces make 46, plus the terminator.
        char line[64];
        snprintf(line, sizeof line, ";bss %02x:%02x:%02x:%02x:%02x:%02x %d %d", entry->bssid[0],
                 entry->bssid[1], entry->bssid[2], entry->bssid[3], entry->bssid[4],
                 entry->bssid[5], entry->freq, entry->level);
        text += line;
    }
    // The list belongs to this function once fetched; text already holds copies of the values.
    scan_results_free(found);
    return text;
}

std::string private_command(DrvProbe& probe, const std::string& text) {
    // priv is read as nl80211's own type below, so any other back-end must be turned away first.
    if (probe.ops != &driver_nl80211_ops) return answer(-EOPNOTSUPP);
    char buffer[TEXT_ROOM] = {};
    int result = nl80211_priv_cmd(nl80211_bss_of(probe.priv), text.c_str(), buffer, sizeof buffer);
    if (result < 0) return answer(result);
    // strnlen keeps the copy inside the buffer even if the reply fills it without a terminator.
    return "ok " + std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string status(DrvProbe& probe) {
    if (!probe.ops->status_text) return answer(-EOPNOTSUPP);
    char buffer[TEXT_ROOM];
    int length = probe.ops->status_text(probe.priv, buffer, sizeof buffer);
    if (length < 0) return answer(length);
    // The buffer is not cleared beforehand, so the returned length decides what is copied.
    // Newlines then become ";" to keep the answer on one line.
    std::string text(buffer, size_t(length));
    for (char& c : text)
        if (c == '\n') c = ';';
    return text;
}

} // namespace

// Splits the line at whitespace and tries the commands in turn. Most conditions test the name, the
// word count and the arguments together, so a malformed command matches nothing and falls through
// to -EINVAL at the end. A slot the back-end lacks is answered with -EOPNOTSUPP.
std::string drv_probe_command(DrvProbe& probe, const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> w;
    for (std::string word; stream >> word;)
        w.push_back(word);
    if (w.empty()) return answer(-EINVAL);
    const DriverOps& ops = *probe.ops;
    void* priv = probe.priv;
    const std::string& command = w[0];
    Bytes bytes;
    uint8_t mac[6];
    // Scratch shared by the branches; a branch uses a value only after its own parse has
    // succeeded.
    int a = 0, b = 0;
    if (command == "scan") {
        if (!ops.scan_start) return answer(-EOPNOTSUPP);
        std::vector<int> freqs;
        for (size_t i = 1; i < w.size(); ++i) {
            if (!parse_number(w[i], &a)) return answer(-EINVAL);
            freqs.push_back(a);
        }
        // Zero ends the list: "scan 2412 2437" passes {2412, 2437, 0}. Without frequencies the
        // pointer stays null instead, which asks for all channels.
        freqs.push_back(0);
        ScanParams params{};
        params.num_ssids = 1;
        params.freqs = w.size() > 1 ? freqs.data() : nullptr;
        return answer(ops.scan_start(priv, &params));
    }
    if (command == "results" && w.size() == 1) return results(probe);
    if (command == "ap" && w.size() == 3 && parse_number(w[2], &a)) return answer(start_ap(probe, w[1], a));
    if (command == "wps-ies" && w.size() == 2 && parse_hex(w[1], &bytes)) {
        if (!ops.ap_wps_ies_set) return answer(-EOPNOTSUPP);
        ByteBuffer* elements = bytebuf_from_bytes(bytes.data(), bytes.size());
        // One buffer serves all three frame types and is freed right after the call, so the slot
        // must copy whatever it keeps.
        int result = elements ? ops.ap_wps_ies_set(priv, elements, elements, elements) : -ENOMEM;
        bytebuf_free(elements);
        return answer(result);
    }
    if (command == "mgmt" && w.size() == 2 && parse_hex(w[1], &bytes)) {
        if (!ops.mgmt_frame_send) return answer(-EOPNOTSUPP);
        return answer(ops.mgmt_frame_send(priv, bytes.data(), bytes.size(), 0, 0, nullptr, 0));
    }
    if (command == "frame" && w.size() == 5 && parse_number(w[1], &a) && parse_number(w[2], &b) &&
        parse_mac(w[3], mac) && parse_hex(w[4], &bytes)) {
        uint8_t own[6];
        if (!ops.action_frame_send) return answer(-EOPNOTSUPP);
        if (!own_address(probe, own)) return answer(-ENODEV);
        return answer(ops.action_frame_send(priv, unsigned(a), unsigned(b), mac, own, own,
                                            bytes.data(), bytes.size(), 0));
    }
    if (command == "cancel-wait" && w.size() == 1) {
        if (!ops.action_wait_cancel) return answer(-EOPNOTSUPP);
        // No result is taken from this slot, so the answer is "ok" once it has been called.
        ops.action_wait_cancel(priv);
        return answer(0);
    }
    if (command == "roc" && w.size() == 3 && parse_number(w[1], &a) && parse_number(w[2], &b)) {
        if (!ops.remain_on_channel_start) return answer(-EOPNOTSUPP);
        return answer(ops.remain_on_channel_start(priv, unsigned(a), unsigned(b)));
    }
    if (command == "cancel-roc" && w.size() == 1) {
        if (!ops.remain_on_channel_cancel) return answer(-EOPNOTSUPP);
        return answer(ops.remain_on_channel_cancel(priv));
    }
    if (command == "sta-add" && w.size() == 3 && parse_mac(w[1], mac) && parse_number(w[2], &a))
        return answer(add_station(probe, mac, a));
    if (command == "sta-del" && w.size() == 2 && parse_mac(w[1], mac)) {
        if (!ops.sta_delete) return answer(-EOPNOTSUPP);
        return answer(ops.sta_delete(priv, mac));
    }
    // Passes the rest of the raw line instead of the split words, keeping the spacing inside the
    // text. The 5 skips "priv" and one separator.
    if (command == "priv" && w.size() >= 2) return private_command(probe, line.substr(line.find("priv") + 5));
    if (command == "status" && w.size() == 1) return status(probe);
    return answer(-EINVAL);
}
