// The order of scan results: the comparison's rules on consistent sets, the merge sort on
// sets where the "similar" rule makes the comparison cyclic, and the throughput estimate.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/scan_result_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scan_sort_test {

namespace {

using wifi_test::element;
using wifi_test::ScanResultPtr;
using wifi_test::scan_result;
using wifi_test::operator+;

const std::vector<uint8_t> RSN = element(48, std::string("\x01\x00\x00\x0f\xac\x04\x01\x00"
                                                         "\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x02",
                                                         18));

// A result of the address byte with the SNR (noise -89 dBm on 2.4 GHz) and throughput.
ScanResultPtr with_snr(uint8_t last, int snr, unsigned int throughput, int freq = 2412) {
    ScanResultPtr result = scan_result(last, freq, 0, element(0, "Net"));
    result->level = (freq > 4000 ? -92 : -89) + snr;
    scan_res_snr_fix(result.get());
    result->est_throughput = throughput;
    return result;
}

std::vector<uint8_t> sorted(std::vector<ScanResultPtr>& results) {
    std::vector<ScanResult*> array;
    for (auto& result : results)
        array.push_back(result.get());
    scan_res_sort(array.data(), array.size(), scan_res_compare);
    std::vector<uint8_t> order;
    for (ScanResult* result : array)
        order.push_back(result->bssid[5]);
    return order;
}

TEST(ScanSort, ConsistentSetsFollowTheRules) {
    {
        SCOPED_TRACE("the higher SNR first when not similar");
        std::vector<ScanResultPtr> results;
        results.push_back(with_snr(1, 10, 1000));
        results.push_back(with_snr(2, 25, 1000));
        results.push_back(with_snr(3, 17, 1000));
        EXPECT_EQ(sorted(results), (std::vector<uint8_t>{2, 3, 1}));
    }
    {
        SCOPED_TRACE("similar SNR: throughput, then 5 GHz");
        std::vector<ScanResultPtr> results;
        results.push_back(with_snr(1, 20, 1000));
        results.push_back(with_snr(2, 21, 1000, 5180));
        results.push_back(with_snr(3, 19, 5000));
        EXPECT_EQ(sorted(results), (std::vector<uint8_t>{3, 2, 1}));
    }
    {
        SCOPED_TRACE("WPA or RSN before privacy before open, whatever the signal");
        std::vector<ScanResultPtr> results;
        results.push_back(with_snr(1, 30, 1000));
        results.push_back(with_snr(2, 5, 1000));
        results.back()->caps |= 0x10;
        ScanResultPtr rsn = scan_result(3, 2412, -88, element(0, "Net") + RSN);
        rsn->caps |= 0x10;
        scan_res_snr_fix(rsn.get());
        results.push_back(std::move(rsn));
        EXPECT_EQ(sorted(results), (std::vector<uint8_t>{3, 2, 1}));
    }
    {
        SCOPED_TRACE("SNR capped at 30: above it, throughput decides");
        std::vector<ScanResultPtr> results;
        results.push_back(with_snr(1, 60, 1000));
        results.push_back(with_snr(2, 35, 9000));
        EXPECT_EQ(sorted(results), (std::vector<uint8_t>{2, 1}));
    }
}

TEST(ScanSort, ACyclicComparisonStaysInsideTheArray) {
    // a ~ b (similar, a faster), b ~ c (similar, b faster), c beats a by SNR: a < b < c < a.
    ScanResultPtr a = with_snr(1, 10, 9000);
    ScanResultPtr b = with_snr(2, 14, 5000);
    ScanResultPtr c = with_snr(3, 18, 1000);
    ASSERT_LT(scan_res_compare(a.get(), b.get()), 0);
    ASSERT_LT(scan_res_compare(b.get(), c.get()), 0);
    ASSERT_LT(scan_res_compare(c.get(), a.get()), 0);
    // Many such triples, every size up to 64: each result comes out once.
    std::vector<ScanResultPtr> results;
    for (uint8_t i = 0; i < 64; ++i)
        results.push_back(with_snr(i, 10 + 4 * (i % 3) + (i % 7 == 0), 9000 - 4000 * (i % 3)));
    for (size_t size = 2; size <= results.size(); ++size) {
        std::vector<ScanResult*> array;
        for (size_t i = 0; i < size; ++i)
            array.push_back(results[i].get());
        std::vector<ScanResult*> before = array;
        scan_res_sort(array.data(), array.size(), scan_res_compare);
        std::sort(before.begin(), before.end());
        std::sort(array.begin(), array.end());
        EXPECT_EQ(array, before) << size;
    }
}

TEST(ScanSort, TheThroughputEstimate) {
    const std::vector<uint8_t> legacy = element(0, "Net") +
                                        element(1, "\x82\x84\x8b\x96\x0c\x12\x18\x24") +
                                        element(50, "\x30\x48\x60\x6c");
    const std::vector<uint8_t> ht = legacy + element(45, std::string(26, '\0'));
    // HT operation: primary channel 1, secondary channel above.
    const std::vector<uint8_t> ht40 =
        ht + element(61, std::string("\x01\x01", 2) + std::string(20, '\0'));
    struct Case {
        int own;
        int snr;
        const std::vector<uint8_t>* ies;
        unsigned int expected; // kbit/s
    };
    const Case cases[] = {
        {HT_NONE, 30, &legacy, 54000}, // 54 Mbit/s
        {HT_NONE, 0, &legacy, 1000},   // no margin: 1 Mbit/s
        {HT_NONE, 10, &legacy, 24000}, // the legacy limit of SNR 10
        {HT_NONE, 30, &ht, 54000},     // an HT access point, own legacy
        {HT_20, 30, &ht, 65000},       // HT20's top row
        {HT_20, 18, &ht, 48000},       // the legacy rate beats HT20's row of SNR 18
        {HT_20, 30, &ht40, 65000},     // own 20 MHz only
        {HT_40, 30, &ht40, 135000},    // HT40's top row
        {HT_40, 30, &ht, 65000},       // the access point without a secondary channel
    };
    for (const Case& c : cases) {
        ScanResultPtr result = scan_result(1, 2412, -89 + c.snr, *c.ies);
        scan_res_snr_fix(result.get());
        EXPECT_EQ(scan_res_est_throughput(c.own, result.get()), c.expected)
            << "own " << c.own << ", SNR " << c.snr << ", " << c.ies->size() << " bytes";
    }
}

} // namespace

} // namespace scan_sort_test
