// The wext back-end's scan request over a scripted ioctl back-end, and its readers of the
// kernel's event streams on crafted events: scan results and wireless events.
#include "board/wext_io.h"
#include "wifi/drivers/driver_events.h"
#include "wifi/drivers/wext/wext_internal.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/driver_capa_text.h"
#include "wifi/supplicant/driver_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/wireless.h>
#include <string>
#include <vector>

namespace {

const uint8_t AP[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A stream of events as a kernel of version 22 writes it.
struct Stream {
    std::vector<uint8_t> bytes;
    void event(uint16_t cmd, const void* value, size_t length) {
        const size_t start = bytes.size();
        bytes.resize(start + IW_EV_LCP_LEN + length);
        const uint16_t total = uint16_t(IW_EV_LCP_LEN + length);
        memcpy(&bytes[start], &total, 2);
        memcpy(&bytes[start + 2], &cmd, 2);
        if (length) memcpy(&bytes[start + IW_EV_LCP_LEN], value, length);
    }
    void point(uint16_t cmd, const void* data, size_t length, uint16_t flags = 0) {
        const size_t start = bytes.size();
        bytes.resize(start + IW_EV_POINT_LEN + length);
        const uint16_t total = uint16_t(IW_EV_POINT_LEN + length);
        const uint16_t data_len = uint16_t(length);
        memcpy(&bytes[start], &total, 2);
        memcpy(&bytes[start + 2], &cmd, 2);
        memcpy(&bytes[start + IW_EV_LCP_LEN], &data_len, 2);
        memcpy(&bytes[start + IW_EV_LCP_LEN + 2], &flags, 2);
        if (length) memcpy(&bytes[start + IW_EV_POINT_LEN], data, length);
    }
    void bssid(const uint8_t* addr) {
        sockaddr address{};
        address.sa_family = 1;
        memcpy(address.sa_data, addr, 6);
        event(SIOCGIWAP, &address, sizeof address);
    }
    void freq(int32_t m, int16_t e) {
        iw_freq value{};
        value.m = m;
        value.e = e;
        event(SIOCGIWFREQ, &value, sizeof value);
    }
    void custom(const std::string& text) { point(IWEVCUSTOM, text.data(), text.size()); }
};

struct Seen {
    DriverEvent event;
    std::vector<uint8_t> req, resp;
    int unicast = -1;
};
std::vector<Seen> seen;

void observe(void*, void*, DriverEventScope, DriverEvent event, DriverEventData* data) {
    Seen entry{event, {}, {}, -1};
    if (event == DriverEvent::ASSOCINFO && data) {
        entry.req.assign(data->assoc_info.req_ies,
                         data->assoc_info.req_ies + data->assoc_info.req_ies_len);
        entry.resp.assign(data->assoc_info.resp_ies,
                          data->assoc_info.resp_ies + data->assoc_info.resp_ies_len);
    }
    if (event == DriverEvent::MICHAEL_MIC_FAILURE && data)
        entry.unicast = data->michael_mic_failure.unicast;
    seen.push_back(entry);
}

struct Fixture {
    WextDriver drv;
    Fixture() {
        eloop_setup();
        seen.clear();
        supp_driver_event_observer_set(observe, nullptr);
        strcpy(drv.ifname, "wlan0");
        drv.we_version = 22;
        drv.ctx = &drv;
    }
    ~Fixture() {
        wext_assoc_ies_free(&drv);
        supp_driver_event_observer_set(nullptr, nullptr);
        board::wext_io_set(nullptr, nullptr);
        eloop_teardown();
    }
    std::vector<DriverEvent> events() const {
        std::vector<DriverEvent> list;
        for (const Seen& entry : seen)
            list.push_back(entry.event);
        return list;
    }
};

struct Requests {
    std::vector<unsigned long> requests;
    std::vector<uint16_t> flags;
    std::vector<std::string> essids;
    int answer = 0;
};

int scripted(void* ctx, unsigned long request, iwreq* record) {
    auto* requests = static_cast<Requests*>(ctx);
    requests->requests.push_back(request);
    requests->flags.push_back(record->u.data.flags);
    if (request == SIOCSIWSCAN && record->u.data.pointer) {
        const auto* scan = static_cast<const iw_scan_req*>(record->u.data.pointer);
        requests->essids.emplace_back(reinterpret_cast<const char*>(scan->essid), scan->essid_len);
    }
    return requests->answer;
}

TEST(Wext, ScanRequestsAndTheirTimeout) {
    Fixture fixture;
    Requests requests;
    board::wext_io_set(scripted, &requests);
    uint8_t long_ssid[33];
    memset(long_ssid, 'a', sizeof long_ssid);
    ScanParams params{};
    params.ssids[0] = {long_ssid, sizeof long_ssid};
    params.num_ssids = 1;
    EXPECT_EQ(wext_scan_start(&fixture.drv, &params), -1);
    EXPECT_TRUE(requests.requests.empty());
    EXPECT_FALSE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));

    params.ssids[0].ssid_len = 5;
    EXPECT_EQ(wext_scan_start(&fixture.drv, &params), 0);
    ASSERT_EQ(requests.requests.size(), 1u);
    EXPECT_EQ(requests.requests[0], unsigned(SIOCSIWSCAN));
    EXPECT_EQ(requests.flags[0], IW_SCAN_THIS_ESSID);
    EXPECT_EQ(requests.essids, std::vector<std::string>{"aaaaa"});
    EXPECT_TRUE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));

    // A refused scan still arms the timeout; a scan end cancels it.
    requests.answer = -EBUSY;
    params.num_ssids = 0;
    EXPECT_EQ(wext_scan_start(&fixture.drv, &params), -1);
    EXPECT_EQ(requests.flags[1], 0);
    EXPECT_TRUE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));
    Stream end;
    end.event(SIOCGIWSCAN, nullptr, 0);
    end.bytes.resize(IW_EV_LCP_LEN); // a bare event of 8 bytes
    const uint16_t total = IW_EV_LCP_LEN;
    memcpy(end.bytes.data(), &total, 2);
    wext_wireless_events(&fixture.drv, end.bytes.data(), end.bytes.size());
    EXPECT_FALSE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));
    EXPECT_TRUE(fixture.drv.scan_complete_seen);
    EXPECT_EQ(fixture.events(), std::vector<DriverEvent>{DriverEvent::SCAN_RESULTS});
}

TEST(Wext, ScanStreamIntoResults) {
    Stream stream;
    stream.bssid(AP);
    stream.freq(6, 0);    // channel 6
    stream.freq(2412, 6); // a value in MHz replaces the channel's
    const uint32_t mode = IW_MODE_INFRA;
    stream.event(SIOCGIWMODE, &mode, sizeof mode);
    stream.point(SIOCGIWESSID, "printer", 7, 1);
    iw_param rates[2] = {};
    rates[0].value = 54000000;
    rates[1].value = 11000000;
    stream.event(SIOCGIWRATE, rates, sizeof rates);
    stream.point(SIOCGIWENCODE, nullptr, 0, IW_ENCODE_ENABLED);
    iw_quality quality{};
    quality.level = 200; // -56 dBm
    quality.noise = 161;
    quality.updated = IW_QUAL_DBM;
    stream.event(IWEVQUAL, &quality, sizeof quality);
    stream.custom("tsf=00000000000000ff");
    stream.custom("tsf=000000000000ff");  // 14 digits: ignored
    stream.custom("tsf=00000000000000f"); // 15 digits: ignored
    stream.custom("rsn_ie=30020100");
    const uint8_t rates_elem[] = {50, 1, 0x6c};
    stream.point(IWEVGENIE, rates_elem, sizeof rates_elem);
    // A second result: an ad hoc network on 2412 MHz given as 2412/6, hidden.
    stream.bssid(AP);
    stream.freq(2412, 6);
    const uint32_t adhoc = IW_MODE_ADHOC;
    stream.event(SIOCGIWMODE, &adhoc, sizeof adhoc);
    stream.point(SIOCGIWENCODE, nullptr, 0, IW_ENCODE_DISABLED);
    stream.event(SIOCGIWRATE, rates + 1, sizeof rates[1]);
    ScanResults* results = wext_scan_parse(stream.bytes.data(), stream.bytes.size(), 22, 0);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->num, 2u);
    const ScanResult* first = results->res[0];
    EXPECT_EQ(first->freq, 2412);
    EXPECT_EQ(first->caps, 0x0001 | 0x0010);
    EXPECT_EQ(first->level, -56);
    EXPECT_EQ(first->noise, -95);
    EXPECT_EQ(first->tsf, 0xFFu);
    const std::vector<uint8_t> ies(scan_result_ies(first), scan_result_ies(first) + first->ie_len);
    // The SSID element is put first; no rates element, as an extended one is present.
    EXPECT_EQ(ies, (std::vector<uint8_t>{0, 7, 'p', 'r', 'i', 'n', 't', 'e', 'r', 0x30, 2, 1, 0, 50,
                                         1, 0x6c}));
    const ScanResult* second = results->res[1];
    EXPECT_EQ(second->freq, 2412);
    EXPECT_EQ(second->caps, 0x0002);
    const std::vector<uint8_t> ies2(scan_result_ies(second),
                                    scan_result_ies(second) + second->ie_len);
    EXPECT_EQ(ies2, (std::vector<uint8_t>{0, 0, 1, 1, 22}));
    scan_results_free(results);

    const struct {
        int32_t m;
        int16_t e;
        int freq;
    } freqs[] = {{6, 0, 2437},         {14, 0, 2484},      {2412, 6, 2412}, {24120, 5, 2412},
                 {241200000, 1, 2412}, {2437000, 3, 2437}, {5180, 7, 0},    {5, -1, 0}};
    for (const auto& row : freqs) {
        Stream one;
        one.bssid(AP);
        one.freq(row.m, row.e);
        results = wext_scan_parse(one.bytes.data(), one.bytes.size(), 22, 0);
        ASSERT_EQ(results->num, 1u);
        EXPECT_EQ(results->res[0]->freq, row.freq) << row.m << "/" << row.e;
        scan_results_free(results);
    }
}

TEST(Wext, WirelessEventsOfAssociation) {
    Fixture fixture;
    const uint8_t req[] = {0, 3, 'a', 'b', 'c'};
    const uint8_t resp[] = {1, 1, 0x82};
    Stream assoc;
    assoc.point(IWEVASSOCREQIE, req, sizeof req);
    assoc.point(IWEVASSOCRESPIE, resp, sizeof resp);
    assoc.bssid(AP);
    wext_wireless_events(&fixture.drv, assoc.bytes.data(), assoc.bytes.size());
    ASSERT_EQ(fixture.events(),
              (std::vector<DriverEvent>{DriverEvent::ASSOCINFO, DriverEvent::ASSOC}));
    EXPECT_EQ(seen[0].req, std::vector<uint8_t>(req, req + sizeof req));
    EXPECT_EQ(seen[0].resp, std::vector<uint8_t>(resp, resp + sizeof resp));
    EXPECT_EQ(fixture.drv.assoc_req_ies, nullptr); // given once

    seen.clear();
    const uint8_t lost[6] = {0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
    const uint8_t none[6] = {};
    Stream gone;
    gone.bssid(lost);
    gone.bssid(none);
    gone.custom("MLME-MICHAELMICFAILURE.indication(keyid=0 unicast addr=x)");
    gone.custom("MLME-MICHAELMICFAILURE.indication(keyid=1 broadcast)");
    gone.custom("ASSOCINFO(ReqIEs=000161 RespIEs=0101ff)");
    gone.custom("ASSOCINFO(ReqIEs=00016)"); // odd: nothing
    iw_michaelmicfailure failure{};
    failure.flags = IW_MICFAILURE_GROUP;
    gone.point(IWEVMICHAELMICFAILURE, &failure, sizeof failure);
    gone.point(IWEVMICHAELMICFAILURE, &failure, sizeof failure - 1); // short: nothing
    iw_pmkid_cand candidate{};
    memcpy(candidate.bssid.sa_data, AP, 6);
    candidate.index = 3;
    candidate.flags = IW_PMKID_CAND_PREAUTH;
    gone.point(IWEVPMKIDCAND, &candidate, sizeof candidate);
    wext_wireless_events(&fixture.drv, gone.bytes.data(), gone.bytes.size());
    EXPECT_EQ(fixture.events(),
              (std::vector<DriverEvent>{
                  DriverEvent::DISASSOC, DriverEvent::DISASSOC, DriverEvent::MICHAEL_MIC_FAILURE,
                  DriverEvent::MICHAEL_MIC_FAILURE, DriverEvent::ASSOCINFO,
                  DriverEvent::MICHAEL_MIC_FAILURE, DriverEvent::PMKID_CANDIDATE}));
    EXPECT_EQ(seen[2].unicast, 1);
    EXPECT_EQ(seen[3].unicast, 0);
    EXPECT_EQ(seen[4].req, (std::vector<uint8_t>{0, 1, 0x61}));
    EXPECT_EQ(seen[4].resp, (std::vector<uint8_t>{1, 1, 0xff}));
    EXPECT_EQ(seen[5].unicast, 0);

    // A truncated stream ends the walk: an event longer than the rest gives nothing.
    seen.clear();
    Stream cut;
    cut.bssid(AP);
    wext_wireless_events(&fixture.drv, cut.bytes.data(), cut.bytes.size() - 1);
    EXPECT_TRUE(seen.empty());
}

} // namespace
