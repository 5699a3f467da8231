// The 20/40 MHz coexistence duty of a station on 2.4 GHz: overlapping-BSS scans at the
// interval the access point asks for, and the 20/40 BSS Coexistence Management frame that
// reports the channels of legacy and 40 MHz intolerant neighbours.
#include "wifi/supplicant/conn/sme.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Bit 14 of the little-endian capability word, so it is 0x40 in the second byte of the HT
// Capabilities body.
constexpr uint16_t HT_CAP_40MHZ_INTOLERANT = 0x4000;
constexpr size_t HT_CAP_LEN = 26;
constexpr uint8_t EID_2040_COEX = 72;
constexpr uint8_t EID_2040_INTOLERANT = 73;
constexpr uint8_t EID_OBSS_SCAN_PARAMS = 74;
constexpr size_t OBSS_SCAN_PARAMS_LEN = 14;
// Floor in seconds for the interval taken from the access point.
constexpr uint16_t MIN_OBSS_INTERVAL = 10;
constexpr uint8_t COEX_WIDTH_REQUEST = 0x04;
constexpr uint8_t ACTION_2040_COEX = 0;
// From this value on, the first byte of a country triplet announces an operating class instead of
// a first channel number.
constexpr int COUNTRY_OPCLASS_TRIPLET = 201;

uint16_t le16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// The body of the BSS's element of the id when it holds at least min bytes, or nullptr.
const uint8_t* element_body(const BssEntry* bss, uint8_t id, size_t min, size_t* length) {
    // The length byte does not count the two header bytes, and the returned pointer skips them, so
    // offsets in the callers start at the body.
    const uint8_t* element = wpa_bss_find_ie(bss, id);
    if (!element || element[1] < min) return nullptr;
    if (length) *length = element[1];
    return element + 2;
}

HwMode* mode_11g(SuppIface* iface) {
    for (uint16_t i = 0; iface->hw_modes && i < iface->num_hw_modes; ++i)
        if (iface->hw_modes[i].mode == HwModeType::Ieee80211g) return &iface->hw_modes[i];
    return nullptr;
}

// The HT capabilities of a BSS whose element has exactly its length, else 0.
uint16_t ht_capabilities(const BssEntry* bss) {
    size_t length = 0;
    const uint8_t* body = element_body(bss, EID_HT_CAP, HT_CAP_LEN, &length);
    // The 0 makes a missing or wrongly sized element count as a legacy BSS in sme_proc_obss_scan.
    return body && length == HT_CAP_LEN ? le16(body) : 0;
}

} // namespace

void sme_obss_schedule(SuppIface* iface, int enable) {
    SmeState& sme = iface->sme;
    // Removing the timer first means a repeated start leaves one timer pending, and a stop needs
    // no further work.
    eloop_remove_timeouts(sme_obss_scan_tick, iface, nullptr);
    sme.sched_obss_scan = 0;
    // The secondary channel belongs to the previous association; resetting it makes the next tick
    // read it again from the current BSS.
    sme.ht_sec_chan = SME_HT_SEC_UNKNOWN;
    if (!enable) return;
    const BssEntry* bss = iface->current_bss;
    HwMode* mode = mode_11g(iface);
    if (!(iface->drv_flags.has(DriverFlag::Sme) || iface->drv_flags.has(DriverFlag::ObssScan)) ||
        !iface->current_ssid || iface->current_ssid->mode != NETWORK_MODE_INFRA || !mode ||
        !(mode->ht_capab & HT_CAP_40MHZ) || !bss || bss->freq < 2400 || bss->freq > 2500)
        return;
    // Two bytes are enough here because just the capability word is read.
    const uint8_t* ht = element_body(bss, EID_HT_CAP, 2, nullptr);
    const uint8_t* params = element_body(bss, EID_OBSS_SCAN_PARAMS, OBSS_SCAN_PARAMS_LEN, nullptr);
    if (!ht || !(le16(ht) & HT_CAP_40MHZ) || !params) return;
    // The interval follows two 2-byte dwell times in the body. A value of 5 is raised to 10 below,
    // while 300 stays 300.
    uint16_t interval = le16(params + 4);
    sme.obss_scan_int = interval < MIN_OBSS_INTERVAL ? MIN_OBSS_INTERVAL : interval;
    eloop_add_timeout(sme.obss_scan_int, 0, sme_obss_scan_tick, iface, nullptr);
}

void sme_obss_scan_tick(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    SmeState& sme = iface->sme;
    const BssEntry* bss = iface->current_bss;
    // Returning before the timer is armed again ends the scans until sme_obss_schedule starts them
    // anew.
    if (!bss) return;
    if (sme.ht_sec_chan == SME_HT_SEC_UNKNOWN) {
        if (const uint8_t* operation = element_body(bss, EID_HT_OPERATION, 2, nullptr)) {
            // The low two bits give the secondary channel offset: 1 is above, 3 is below. Other
            // values leave it unknown, so the next tick looks again.
            int offset = operation[1] & 0x3;
            if (offset == 1) sme.ht_sec_chan = SME_HT_SEC_ABOVE;
            if (offset == 3) sme.ht_sec_chan = SME_HT_SEC_BELOW;
        }
    }
    int f = iface->assoc_freq;
    int start, end;
    if (sme.ht_sec_chan == SME_HT_SEC_ABOVE) {
        // The span of the 40 MHz pair: at 2437 MHz it runs from 2427 to 2467.
        start = f - 10;
        end = f + 30;
    } else if (sme.ht_sec_chan == SME_HT_SEC_BELOW) {
        start = f - 30;
        end = f + 10;
    } else {
        start = f <= 2452 ? f - 30 : f - 10;
        end = f >= 2432 ? f + 30 : f + 10;
    }
    std::vector<int> freqs;
    if (HwMode* mode = mode_11g(iface)) {
        for (int i = 0; i < mode->num_channels; ++i) {
            const HwChannel& channel = mode->channels[i];
            // A channel counts as 9 MHz wide to either side of its centre. For the span 2427 to
            // 2467, channel 3 (2422 + 9 = 2431) is in and channel 2 (2417 + 9 = 2426) is out.
            if (!(channel.flag & HW_CHANNEL_DISABLED) && channel.freq - 9 <= end &&
                channel.freq + 9 >= start)
                freqs.push_back(channel.freq);
        }
    }
    // The list has no separate length; the 0 ends it and must come last.
    freqs.push_back(0);
    ScanParams params{};
    params.freqs = freqs.data();
    params.flags = ScanFlag::LowPriority;
    // The flag lets sme_proc_obss_scan claim the results. A refused scan leaves it alone, and the
    // timer below is armed either way.
    if (scan_trigger(iface, &params) == 0) sme.sched_obss_scan = 1;
    eloop_add_timeout(sme.obss_scan_int, 0, sme_obss_scan_tick, iface, nullptr);
}

// Returns 1 when the results belonged to this duty, even if no report was sent, and 0 when another
// scan produced them.
int sme_proc_obss_scan(SuppIface* iface, ScanResults*) {
    SmeState& sme = iface->sme;
    if (!sme.sched_obss_scan) return 0;
    // Cleared before the early returns, so one started scan claims one set of results.
    sme.sched_obss_scan = 0;
    const BssEntry* current = iface->current_bss;
    // The association can end while the scan runs, which leaves no access point to report to.
    if (!current || iface->wpa_state != WpaState::Completed) return 1;
    size_t country_length = 0;
    // Six bytes hold the three-byte country string and one triplet, whose first byte is
    // country[3].
    const uint8_t* country = element_body(current, EID_COUNTRY, 6, &country_length);
    if (country && country[3] >= COUNTRY_OPCLASS_TRIPLET) return 1;

    std::vector<uint8_t> channels;
    int intolerant = 0;
    // Walks the whole BSS table, the current BSS included, so table order decides the channel
    // order in the report.
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next) {
        uint8_t channel = 0;
        HwModeType mode = ieee80211_channel_of_freq(bss->freq, &channel);
        if (mode != HwModeType::Ieee80211b && mode != HwModeType::Ieee80211g) continue;
        uint16_t ht = ht_capabilities(bss);
        // Skips HT neighbours that tolerate 40 MHz: a word of 0x0002 is passed over, 0x4000 goes
        // on, and 0 goes on as legacy.
        if (ht && !(ht & HT_CAP_40MHZ_INTOLERANT)) continue;
        if (ht & HT_CAP_40MHZ_INTOLERANT) ++intolerant;
        bool listed = false;
        for (uint8_t each : channels)
            listed = listed || each == channel;
        if (!listed) channels.push_back(channel);
    }
    std::vector<uint8_t> frame = {WLAN_ACTION_PUBLIC, ACTION_2040_COEX, EID_2040_COEX, 1,
                                  uint8_t(intolerant ? COEX_WIDTH_REQUEST : 0)};
    if (!channels.empty()) {
        frame.push_back(EID_2040_INTOLERANT);
        // The length covers the operating class byte as well: channels 6 and 1 give 3.
        frame.push_back(uint8_t(channels.size() + 1));
        frame.push_back(0); // operating class
        frame.insert(frame.end(), channels.begin(), channels.end());
    }
    // A driver without the callback takes the same path as a failed send: the message is logged
    // and the scan still counts as handled.
    if (!iface->driver->action_frame_send ||
        iface->driver->action_frame_send(iface->drv_priv, unsigned(iface->assoc_freq), 0,
                                         iface->bssid, iface->own_addr, iface->bssid,
                                         frame.data(), frame.size(), 0) < 0)
        event_msg(iface, MSG_INFO, "SME: Failed to send 20/40 BSS Coexistence frame");
    return 1;
}
