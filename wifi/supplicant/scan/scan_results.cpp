// Scan results as they come from the driver: filtered by BSSID, given a signal-to-noise
// ratio and a throughput estimate, sorted, and fed to the BSS table.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Turns the driver's raw result list into a ranked one and updates the BSS table from it, with
// scan_results_get running the steps. Their order is fixed by what they read: the throughput
// estimate needs the signal-to-noise ratio, and the normal comparison needs both. The sort works
// on pointers only, so entries are reordered without being copied, and the same list goes back to
// the caller once the table has been updated.
constexpr int NOISE_FLOOR_2GHZ = -89;
constexpr int NOISE_FLOOR_5GHZ = -92;
// Beyond this a stronger signal brings no better rate, so scan_res_compare treats ratios above it
// as equal when it judges similarity.
constexpr int SNR_CAP = 30;
constexpr int SIMILAR_SNR = 4;
constexpr int SIMILAR_QUAL = 9;

// A throughput table: the rate of the first row whose SNR bound the SNR does not pass.
struct RateRow {
    int max_snr;
    unsigned int kbps;
};

constexpr RateRow HT20[] = {{5, 6500},   {7, 13000},  {12, 19500}, {16, 26000},
                            {19, 39000}, {22, 52000}, {23, 58500}, {1000, 65000}};
constexpr RateRow HT40[] = {{2, 13500},  {5, 27000},   {9, 40500},   {14, 54000},
                            {16, 81000}, {21, 108000}, {23, 121500}, {1000, 135000}};
constexpr RateRow VHT80[] = {{0, 0},        {1, 29300},   {4, 58500},   {8, 87800},
                             {10, 117000},  {14, 175500}, {15, 234000}, {17, 263300},
                             {19, 292500},  {21, 351000}, {1000, 390000}};

// Rows must rise by max_snr, as the first match wins. In HT20 an SNR of 17 passes the bound of 16
// and stops at 19, giving 39000. The bound of 1000 in the last row catches the high values.
template <size_t N> unsigned int table_rate(const RateRow (&table)[N], int snr) {
    for (const RateRow& row : table)
        if (snr <= row.max_snr) return row.kbps;
    return table[N - 1].kbps;
}

// The SNR limits of legacy rates (500 kbit/s units): above the rate and at most the SNR, the
// rate falls to the row's.
struct LegacyLimit {
    int rate;
    int max_snr;
};
constexpr LegacyLimit LEGACY[] = {{4, 3},   {12, 4},  {18, 5},  {24, 6},   {36, 9},
                                  {48, 10}, {72, 14}, {96, 18}, {108, 20}};

// The top bit of a rate byte marks a basic rate and is masked off: 0x96 becomes 22, which is 11
// Mbit/s. Both rate elements are read, since the faster rates may be in the extended one. With
// neither present the result is 0.
int highest_rate(const uint8_t* ies, size_t length) {
    int rate = 0;
    for (uint8_t id : {uint8_t(EID_SUPP_RATES), uint8_t(EID_EXT_SUPP_RATES)}) {
        const uint8_t* element = ieee80211_find_element(ies, length, id);
        for (size_t i = 0; element && i < element[1]; ++i)
            rate = std::max(rate, element[2 + i] & 0x7f);
    }
    return rate;
}

bool has_wpa(const ScanResult* result) {
    const uint8_t* ies = scan_result_ies(result);
    return ieee80211_find_vendor_element(ies, result->ie_len, OUI_TYPE_WPA) ||
           ieee80211_find_element(ies, result->ie_len, EID_RSN);
}

int prefer(bool a, bool b) {
    return a == b ? 0 : a ? -1 : 1;
}

// Higher first: negative when a is the higher.
int higher(int a, int b) {
    return a == b ? 0 : a > b ? -1 : 1;
}

void merge_pass(ScanResult** from, ScanResult** to, size_t count, size_t width,
                int (*compare)(const ScanResult*, const ScanResult*)) {
    for (size_t start = 0; start < count; start += 2 * width) {
        size_t middle = std::min(start + width, count);
        size_t end = std::min(start + 2 * width, count);
        size_t left = start, right = middle, out = start;
        // The right side goes first only when it is strictly better, so equal entries keep their
        // order and the sort is stable.
        while (left < middle && right < end)
            to[out++] = compare(from[right], from[left]) < 0 ? from[right++] : from[left++];
        while (left < middle)
            to[out++] = from[left++];
        while (right < end)
            to[out++] = from[right++];
    }
}

} // namespace

void scan_res_snr_fix(ScanResult* result) {
    // Without a usable noise figure a typical floor for the band is assumed: a level of -60 at
    // 5180 MHz gives -60 + 92 = 32. When the level is not in dBm there is nothing to subtract
    // from, and snr just repeats the level.
    if (result->flags & SCAN_NOISE_INVALID)
        result->noise = result->freq <= 4000 ? NOISE_FLOOR_2GHZ : NOISE_FLOOR_5GHZ;
    result->snr = (result->flags & SCAN_LEVEL_DBM) ? result->level - result->noise : result->level;
}

unsigned int scan_res_est_throughput(int own_capab, const ScanResult* result) {
    // A non-zero estimate already in the result is kept.
    if (result->est_throughput) return result->est_throughput;
    const uint8_t* ies = scan_result_ies(result);
    int rate = highest_rate(ies, result->ie_len);
    int snr = result->snr;
    if (snr <= 0 && rate > 2) {
        rate = 2;
    } else {
        for (const LegacyLimit& limit : LEGACY) {
            // Rows rise by rate, so the first match is the lowest limit that applies. A top rate
            // of 108 with an SNR of 12 passes the bounds up to 10 and meets 14, so it falls to 72,
            // or 36000 kbit/s.
            if (rate > limit.rate && snr <= limit.max_snr) {
                rate = limit.rate;
                break;
            }
        }
    }
    unsigned int estimate = unsigned(rate) * 500;
    if (own_capab < HT_20) return estimate;
    const uint8_t* ht_cap = ieee80211_find_element(ies, result->ie_len, EID_HT_CAP);
    const uint8_t* ht_op = ieee80211_find_element(ies, result->ie_len, EID_HT_OPERATION);
    // The length check makes sure the byte with the secondary channel offset is there before it is
    // read; a non-zero offset means a 40 MHz channel.
    bool ht40 = ht_op && ht_op[1] >= 2 && (ht_op[3] & 0x3) != 0;
    if (ht_cap) estimate = std::max(estimate, table_rate(HT20, snr));
    if (own_capab >= HT_40 && ht40) estimate = std::max(estimate, table_rate(HT40, snr));
    if (own_capab >= HT_VHT &&
        ieee80211_find_element(ies, result->ie_len, EID_VHT_CAP)) {
        // The extra 1 lets a VHT access point win over an HT one with the same table rate: at an
        // SNR of 25 on 20 MHz it is 65001 against 65000.
        estimate = std::max(estimate, table_rate(HT20, snr) + 1);
        if (ht40) estimate = std::max(estimate, table_rate(HT40, snr) + 1);
        const uint8_t* vht_op = ieee80211_find_element(ies, result->ie_len, EID_VHT_OPERATION);
        if (vht_op && vht_op[1] >= 1 && (vht_op[2] & 0x3) != 0)
            estimate = std::max(estimate, table_rate(VHT80, snr) + 1);
    }
    return estimate;
}

int scan_res_compare(const ScanResult* a, const ScanResult* b) {
    if (int order = prefer(has_wpa(a), has_wpa(b))) return order;
    if (int order = prefer(a->caps & CAPAB_PRIVACY, b->caps & CAPAB_PRIVACY)) return order;
    // The ratios are comparable only when both levels are in dBm; otherwise the raw levels are
    // used, without the cap.
    bool dbm = (a->flags & SCAN_LEVEL_DBM) && (b->flags & SCAN_LEVEL_DBM);
    int value_a = dbm ? a->snr : a->level;
    int value_b = dbm ? b->snr : b->level;
    int capped_a = dbm ? std::min(value_a, SNR_CAP) : value_a;
    int capped_b = dbm ? std::min(value_b, SNR_CAP) : value_b;
    // SNRs of 45 and 33 are both capped to 30 and count as similar, so throughput decides, then
    // the 5 GHz band. 28 and 20 are 8 apart and, unless the quality values are close, go straight
    // to the stronger signal. A zero on either side means there is no value to compare.
    bool similar = (capped_a && capped_b && abs(capped_a - capped_b) <= SIMILAR_SNR) ||
                   (a->qual && b->qual && abs(a->qual - b->qual) <= SIMILAR_QUAL);
    if (similar) {
        if (a->est_throughput != b->est_throughput)
            return a->est_throughput > b->est_throughput ? -1 : 1;
        if (int order = prefer(a->freq > 4000, b->freq > 4000)) return order;
    }
    if (int order = higher(value_a, value_b)) return order;
    return higher(a->qual, b->qual);
}

int scan_res_compare_wps(const ScanResult* a, const ScanResult* b) {
    // Each gather builds a new buffer, which the smart pointer releases on whichever return is
    // taken.
    ByteBufferPtr wps_a(
        ieee80211_vendor_ie_gather(scan_result_ies(a), a->ie_len, OUI_TYPE_WPS));
    ByteBufferPtr wps_b(
        ieee80211_vendor_ie_gather(scan_result_ies(b), b->ie_len, OUI_TYPE_WPS));
    if (int order = prefer(wps_a != nullptr, wps_b != nullptr)) return order;
    if (wps_a && wps_b) {
        if (int order = wsc_compare_ap_priority(wps_a.get(), wps_b.get())) return order;
    }
    if (int order = higher(a->level, b->level)) return order;
    return higher(a->qual, b->qual);
}

// Similarity doesn't carry over: 28 is similar to 24 and 24 to 20, but 28 is not similar to 20.
// scan_res_compare is therefore no strict ordering, which std::sort requires. A merge makes a
// bounded number of comparisons and stays inside the array whatever the answers are.
void scan_res_sort(ScanResult** results, size_t count,
                   int (*compare)(const ScanResult*, const ScanResult*)) {
    if (count < 2) return;
    auto* other = static_cast<ScanResult**>(calloc(count, sizeof(ScanResult*)));
    if (!other) {
        // No room for the merge: an insertion sort in place, as stable and as bounded.
        for (size_t i = 1; i < count; ++i) {
            ScanResult* item = results[i];
            size_t j = i;
            while (j > 0 && compare(item, results[j - 1]) < 0) {
                results[j] = results[j - 1];
                --j;
            }
            results[j] = item;
        }
        return;
    }
    ScanResult** from = results;
    ScanResult** to = other;
    for (size_t width = 1; width < count; width *= 2) {
        merge_pass(from, to, count, width, compare);
        std::swap(from, to);
    }
    // The buffers swap roles after each pass, so an odd number of passes leaves the sorted list in
    // the temporary one. Two entries take one pass and need the copy; three take two and don't.
    if (from != results) memcpy(results, from, count * sizeof(ScanResult*));
    free(other);
}

ScanResults* scan_results_get(SuppIface* iface, const driver_event::ScanInfo* info, int new_scan) {
    if (!iface->driver->scan_results_fetch) return nullptr;
    ScanResults* results = iface->driver->scan_results_fetch(iface->drv_priv);
    if (!results) return nullptr;
    if (results->fetch_time.sec == 0 && results->fetch_time.usec == 0)
        os_clock_now(&results->fetch_time);
    if (iface->bssid_filter && iface->bssid_filter_count) {
        size_t kept = 0;
        for (size_t i = 0; i < results->num; ++i) {
            bool listed = false;
            for (size_t j = 0; j < iface->bssid_filter_count && !listed; ++j)
                listed = memcmp(iface->bssid_filter + 6 * j, results->res[i]->bssid, 6) == 0;
            // Kept entries move down over the dropped ones, which are freed here because nothing
            // in the list points to them afterwards.
            if (listed)
                results->res[kept++] = results->res[i];
            else
                free(results->res[i]);
        }
        results->num = kept;
    }
    for (size_t i = 0; i < results->num; ++i) {
        scan_res_snr_fix(results->res[i]);
        results->res[i]->est_throughput = scan_res_est_throughput(iface->hw_capab, results->res[i]);
    }
    // While the station is searching for a WPS access point, those offering WPS come first, ahead
    // of the usual ranking by security and signal.
    scan_res_sort(results->res, results->num,
                  wsc_sta_searching(iface) ? scan_res_compare_wps : scan_res_compare);
    // The updates must stand between start and end, which bracket one scan for the table. They use
    // the fetch time set above.
    wpa_bss_update_start(iface);
    for (size_t i = 0; i < results->num; ++i)
        wpa_bss_update_scan_res(iface, results->res[i], results->fetch_time);
    wpa_bss_update_end(iface, info, new_scan);
    return results;
}
