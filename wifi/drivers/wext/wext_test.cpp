// The wext back-end's scan request over a scripted ioctl back-end, and its readers of the
// kernel's event streams on crafted events: scan results and wireless events.
#include "board/wext_io.h"
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_events.h"
#include "wifi/drivers/driver_report.h"
#include "wifi/drivers/rtnl_listener.h"
#include "wifi/drivers/wext/wext_internal.h"
#include "wifi/helpers/eloop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/rtnetlink.h>
#include <linux/wireless.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wext_test {

namespace {

// The tests replace both ends of the back-end: board::wext_io_set installs a function that records
// ioctl requests and returns scripted answers, and an observer collects the reported driver events
// in `seen`. Stream and link_attributes build the bytes that are fed straight to the readers. A
// Fixture has to exist before events are expected, since it clears `seen` and installs the
// observer, and its destructor takes both hooks out again. The link test also uses a real socket
// and the loopback interface.
const uint8_t AP[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A stream of events as a kernel of version 22 writes it.
struct Stream {
    std::vector<uint8_t> bytes;
    // Writes a non-point event. The total length counts the header, and resize leaves zeros in the
    // padding between the command and the value, so "mode" takes 8 + 4 = 12 bytes on a 64-bit
    // host.
    void event(uint16_t cmd, const void* value, size_t length) {
        const size_t start = bytes.size();
        bytes.resize(start + IW_EV_LCP_LEN + length);
        const uint16_t total = uint16_t(IW_EV_LCP_LEN + length);
        memcpy(&bytes[start], &total, 2);
        memcpy(&bytes[start + 2], &cmd, 2);
        if (length) memcpy(&bytes[start + IW_EV_LCP_LEN], value, length);
    }
    // Writes the layout without the pointer: data length and flags directly after the header, then
    // the data. The reader must therefore be given version 19 or later.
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
    // The family comes before the address, so the six bytes lie at offset 2 of the value, where
    // the scan reader takes them from.
    void bssid(const uint8_t* addr) {
        sockaddr address{};
        address.sa_family = 1;
        memcpy(address.sa_data, addr, 6);
        event(SIOCGIWAP, &address, sizeof address);
    }
    // The frequency is m * 10^e Hz; exponent 0 is used for channel numbers.
    void freq(int32_t m, int16_t e) {
        iw_freq value{};
        value.m = m;
        value.e = e;
        event(SIOCGIWFREQ, &value, sizeof value);
    }
    void custom(const std::string& text) { point(IWEVCUSTOM, text.data(), text.size()); }
};

// One reported event. The elements are copied so that a test can compare them after the driver has
// let go of its own buffers; unicast stays -1 unless a Michael failure sets it.
struct Seen {
    DriverEvent event;
    std::vector<uint8_t> req, resp;
    int unicast = -1;
};
// Shared by the tests and filled by the observer; parts of a test clear it to look at their own
// events alone.
std::vector<Seen> seen;

// Data is checked before use because some events, such as the scan timeout's, are reported with
// null.
void observe(void*, DriverEvent event, DriverEventData* data) {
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

// Sets up the event loop before any timeout can be armed and tears it down last. The driver serves
// as its own ctx, which the timeout checks pass again as a key.
struct Fixture {
    WextDriver drv;
    Fixture() {
        eloop_setup();
        seen.clear();
        driver_report_set_observer(observe);
        strcpy(drv.ifname, "wlan0");
        drv.we_version = 22;
        drv.ctx = &drv;
    }
    ~Fixture() {
        // Association elements that were read but never reported are still held by the driver and
        // are freed here.
        wext_assoc_ies_free(&drv);
        driver_report_set_observer(nullptr);
        // Takes out the scripted function, whose context is a local of the test body.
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

// What the scan test sends: the three vectors grow by request, except that essids gets an entry
// only when a scan structure is attached. The answer is the same for all requests until the test
// changes it.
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
        // The SSID is taken by its length, as the field carries no terminator of its own.
        requests->essids.emplace_back(reinterpret_cast<const char*>(scan->essid), scan->essid_len);
    }
    return requests->answer;
}

// Three calls in a row on one driver: an SSID too long, one of 5 bytes, and a refused scan for any
// network. The order matters, since the first check relies on no timeout being armed yet.
TEST(Wext, ScanRequestsAndTheirTimeout) {
    Fixture fixture;
    Requests requests;
    board::wext_io_set(scripted, &requests);
    // One byte more than an SSID may have, so the call must fail without a request or a timeout.
    uint8_t long_ssid[33];
    memset(long_ssid, 'a', sizeof long_ssid);
    ScanParams params{};
    params.ssids[0] = {long_ssid, sizeof long_ssid};
    params.num_ssids = 1;
    EXPECT_EQ(wext_scan_start(&fixture.drv, &params), -1);
    EXPECT_TRUE(requests.requests.empty());
    EXPECT_FALSE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));

    // The same buffer with a shorter length, which also shows that the length and not the buffer
    // decides.
    params.ssids[0].ssid_len = 5;
    EXPECT_EQ(wext_scan_start(&fixture.drv, &params), 0);
    ASSERT_EQ(requests.requests.size(), 1u);
    EXPECT_EQ(requests.requests[0], unsigned(SIOCSIWSCAN));
    EXPECT_EQ(requests.flags[0], IW_SCAN_THIS_ESSID);
    EXPECT_EQ(requests.essids, std::vector<std::string>{"aaaaa"});
    EXPECT_TRUE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));

    // A refused scan still arms the timeout; a scan end cancels it.
    requests.answer = -EBUSY;
    // The SSID entry is still filled in; the zero count alone must make the scan unspecific, hence
    // flags 0 below.
    params.num_ssids = 0;
    EXPECT_EQ(wext_scan_start(&fixture.drv, &params), -1);
    EXPECT_EQ(requests.flags[1], 0);
    EXPECT_TRUE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));
    Stream end;
    end.event(SIOCGIWSCAN, nullptr, 0);
    end.bytes.resize(IW_EV_LCP_LEN); // a bare event of 8 bytes
    // The length equals the header size, so the reader gives an event with an empty value rather
    // than none.
    const uint16_t total = IW_EV_LCP_LEN;
    memcpy(end.bytes.data(), &total, 2);
    wext_wireless_events(&fixture.drv, end.bytes.data(), end.bytes.size());
    EXPECT_FALSE(eloop_has_timeout(wext_scan_timeout, &fixture.drv, fixture.drv.ctx));
    EXPECT_TRUE(fixture.drv.scan_complete_seen);
    // The single report comes from the scan end event, as the loop never runs the timeout here.
    EXPECT_EQ(fixture.events(), std::vector<DriverEvent>{DriverEvent::SCAN_RESULTS});
}

// Two results in one stream show that the second SIOCGIWAP closes the first and that nothing
// carries over, even though both have the same BSSID. A table of frequencies follows, each in a
// stream of its own.
TEST(Wext, ScanStreamIntoResults) {
    Stream stream;
    stream.bssid(AP);
    stream.freq(6, 0);    // channel 6
    stream.freq(2412, 6); // a value in MHz replaces the channel's
    const uint32_t mode = IW_MODE_INFRA;
    stream.event(SIOCGIWMODE, &mode, sizeof mode);
    stream.point(SIOCGIWESSID, "printer", 7, 1);
    iw_param rates[2] = {};
    // 108 units of 500 kbit/s, the higher of the two. It does not reach the elements because the
    // extended rates element below suppresses the made-up one.
    rates[0].value = 54000000;
    rates[1].value = 11000000;
    stream.event(SIOCGIWRATE, rates, sizeof rates);
    // No key data is needed: a flag word without IW_ENCODE_DISABLED is enough to set the privacy
    // bit.
    stream.point(SIOCGIWENCODE, nullptr, 0, IW_ENCODE_ENABLED);
    iw_quality quality{};
    quality.level = 200; // -56 dBm
    quality.noise = 161;
    quality.updated = IW_QUAL_DBM;
    stream.event(IWEVQUAL, &quality, sizeof quality);
    // Sixteen digits make the 8 bytes of the timestamp, here 255.
    stream.custom("tsf=00000000000000ff");
    stream.custom("tsf=000000000000ff");  // 14 digits: ignored
    stream.custom("tsf=00000000000000f"); // 15 digits: ignored
    // Gives the four bytes 0x30, 2, 1, 0, which stand before those of the later IWEVGENIE event
    // because both append to the same vector.
    stream.custom("rsn_ie=30020100");
    const uint8_t rates_elem[] = {50, 1, 0x6c};
    stream.point(IWEVGENIE, rates_elem, sizeof rates_elem);
    // A second result: an ad hoc network on 2412 MHz given as 2412/6, hidden.
    stream.bssid(AP);
    stream.freq(2412, 6);
    const uint32_t adhoc = IW_MODE_ADHOC;
    stream.event(SIOCGIWMODE, &adhoc, sizeof adhoc);
    stream.point(SIOCGIWENCODE, nullptr, 0, IW_ENCODE_DISABLED);
    // Only the 11 Mbit/s entry, so the result's rate is 22.
    stream.event(SIOCGIWRATE, rates + 1, sizeof rates[1]);
    // Version 22 matches the layout that Stream writes. The maximum level of 0 does not matter to
    // the first result, whose level is flagged as dBm.
    ScanResults* results = wext_scan_parse(stream.bytes.data(), stream.bytes.size(), 22, 0);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->num, 2u);
    const ScanResult* first = results->res[0];
    EXPECT_EQ(first->freq, 2412);
    // ESS from the infrastructure mode and privacy from the encryption event.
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
    // IBSS alone: the disabled flag keeps the privacy bit off.
    EXPECT_EQ(second->caps, 0x0002);
    const std::vector<uint8_t> ies2(scan_result_ies(second),
                                    scan_result_ies(second) + second->ie_len);
    // An empty SSID element, as no SSID event came, then a supported rates element with the single
    // rate 22.
    EXPECT_EQ(ies2, (std::vector<uint8_t>{0, 0, 1, 1, 22}));
    scan_results_free(results);

    // Covers channel numbers, exponents from 1 to 6 and two outside the range. For 241200000 with
    // exponent 1 the divisor is 100000, giving 2412; exponents 7 and -1 leave the frequency 0.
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

// Feeds association, loss, Michael failure and candidate events through the wireless event reader.
// The order of the reports is part of what is checked, not just their number.
TEST(Wext, WirelessEventsOfAssociation) {
    Fixture fixture;
    const uint8_t req[] = {0, 3, 'a', 'b', 'c'};
    const uint8_t resp[] = {1, 1, 0x82};
    Stream assoc;
    // The two element events report nothing themselves; the BSSID that follows brings out
    // ASSOCINFO with both, ahead of ASSOC.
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
    // This address and the all-zero one below both have to be read as a lost association, not as
    // an access point.
    const uint8_t lost[6] = {0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
    const uint8_t none[6] = {};
    Stream gone;
    gone.bssid(lost);
    gone.bssid(none);
    // The older text form of a Michael failure: the word unicast in it decides between 1 and 0.
    gone.custom("MLME-MICHAELMICFAILURE.indication(keyid=0 unicast addr=x)");
    gone.custom("MLME-MICHAELMICFAILURE.indication(keyid=1 broadcast)");
    // Both lists are hex text: 000161 becomes {0, 1, 0x61} and 0101ff becomes {1, 1, 0xff}.
    gone.custom("ASSOCINFO(ReqIEs=000161 RespIEs=0101ff)");
    gone.custom("ASSOCINFO(ReqIEs=00016)"); // odd: nothing
    // The structured form of the same failure; the group flag makes unicast 0.
    iw_michaelmicfailure failure{};
    failure.flags = IW_MICFAILURE_GROUP;
    gone.point(IWEVMICHAELMICFAILURE, &failure, sizeof failure);
    gone.point(IWEVMICHAELMICFAILURE, &failure, sizeof failure - 1); // short: nothing
    iw_pmkid_cand candidate{};
    // The address goes into the sockaddr's data, the same place as in the BSSID events.
    memcpy(candidate.bssid.sa_data, AP, 6);
    candidate.index = 3;
    candidate.flags = IW_PMKID_CAND_PREAUTH;
    gone.point(IWEVPMKIDCAND, &candidate, sizeof candidate);
    wext_wireless_events(&fixture.drv, gone.bytes.data(), gone.bytes.size());
    // Nine events go in and seven reports come out: the odd hex text and the shortened failure
    // give nothing, yet the events after them are still read.
    EXPECT_EQ(fixture.events(),
              (std::vector<DriverEvent>{
                  DriverEvent::DISASSOC, DriverEvent::DISASSOC, DriverEvent::MICHAEL_MIC_FAILURE,
                  DriverEvent::MICHAEL_MIC_FAILURE, DriverEvent::ASSOCINFO,
                  DriverEvent::MICHAEL_MIC_FAILURE, DriverEvent::PMKID_CANDIDATE}));
    // The indices follow the list above: 2 and 3 are the text failures, 4 the elements, 5 the
    // structured failure.
    EXPECT_EQ(seen[2].unicast, 1);
    EXPECT_EQ(seen[3].unicast, 0);
    EXPECT_EQ(seen[4].req, (std::vector<uint8_t>{0, 1, 0x61}));
    EXPECT_EQ(seen[4].resp, (std::vector<uint8_t>{1, 1, 0xff}));
    EXPECT_EQ(seen[5].unicast, 0);

    // A truncated stream ends the walk: an event longer than the rest gives nothing.
    seen.clear();
    Stream cut;
    cut.bssid(AP);
    // One byte is held back, so the event's stated length exceeds the rest and the reader stops
    // before giving it out.
    wext_wireless_events(&fixture.drv, cut.bytes.data(), cut.bytes.size() - 1);
    EXPECT_TRUE(seen.empty());
}

} // namespace

namespace {

// Each request as a line: the association sequence and the key requests read in order.
struct Recorder {
    std::vector<std::string> lines;
    std::vector<std::vector<uint8_t>> keys; // the key bytes of SIOCSIWENCODE(EXT)
    std::vector<int> answers;               // scripted answers, in order; then 0
    // The index of the next scripted answer. Assigning a fresh Recorder resets it together with
    // the lines.
    size_t next = 0;
};

// Writes one line for each request and hands out the next answer. An answer is used up by any
// request, whatever its number, so a script has to count all of them from the start.
int record_request(void* ctx, unsigned long number, iwreq* record) {
    auto* recorder = static_cast<Recorder*>(ctx);
    char line[96];
    switch (number) {
    case SIOCSIWAUTH:
        // The mask keeps the parameter's index: the line "AUTH 5=1" is parameter 5 set to 1.
        snprintf(line, sizeof line, "AUTH %d=%d", record->u.param.flags & IW_AUTH_INDEX,
                 record->u.param.value);
        break;
    case SIOCSIWMODE:
        snprintf(line, sizeof line, "MODE %u", record->u.mode);
        break;
    case SIOCGIWMODE:
        snprintf(line, sizeof line, "GETMODE");
        // Replies with infrastructure mode, which lets a refused mode change be recognised as
        // already in place.
        record->u.mode = IW_MODE_INFRA;
        break;
    case SIOCSIWAP:
        // The last address byte is enough to tell the test's access point (55) from a cleared
        // address (00).
        snprintf(line, sizeof line, "AP %02x", uint8_t(record->u.ap_addr.sa_data[5]));
        break;
    case SIOCSIWESSID:
        snprintf(line, sizeof line, "ESSID %u/%u", record->u.essid.length, record->u.essid.flags);
        break;
    case SIOCSIWGENIE:
        snprintf(line, sizeof line, "GENIE %u", record->u.data.length);
        break;
    case SIOCSIWFREQ:
        snprintf(line, sizeof line, "FREQ %d/%d", record->u.freq.m, record->u.freq.e);
        break;
    case SIOCSIWENCODE:
        snprintf(line, sizeof line, "ENCODE %#x/%u", record->u.encoding.flags,
                 record->u.encoding.length);
        // A request that merely selects a key or sets flags has no pointer and adds nothing to
        // keys.
        if (record->u.encoding.pointer) {
            const auto* bytes = static_cast<const uint8_t*>(record->u.encoding.pointer);
            recorder->keys.emplace_back(bytes, bytes + record->u.encoding.length);
        }
        break;
    case SIOCSIWENCODEEXT: {
        // The key's bytes follow the fixed part of the structure and are copied now, while the
        // caller's buffer still exists.
        const auto* ext = static_cast<const iw_encode_ext*>(record->u.encoding.pointer);
        snprintf(line, sizeof line, "ENCODEEXT %#x alg=%u ext=%#x", record->u.encoding.flags,
                 ext->alg, ext->ext_flags);
        recorder->keys.emplace_back(ext->key, ext->key + ext->key_len);
        break;
    }
    default:
        snprintf(line, sizeof line, "%#lx", number);
        break;
    }
    recorder->lines.emplace_back(line);
    // Once the script is used up, further requests succeed.
    return recorder->next < recorder->answers.size() ? recorder->answers[recorder->next++] : 0;
}

const uint8_t SSID[] = {'p', 'r', 'i', 'n', 't'};

// A plain open network on 2437 MHz, from which the tests change what they need. Its pointers lead
// to constants at namespace scope, so they stay valid in the returned copy.
AssocParams assoc_params() {
    AssocParams params{};
    params.bssid = AP;
    params.ssid = SSID;
    params.ssid_len = sizeof SSID;
    params.freq.freq = 2437;
    params.auth_alg = AUTH_ALG_OPEN;
    params.mode = ASSOC_MODE_INFRA;
    params.pairwise_suite = WpaCipher::None;
    params.group_suite = WpaCipher::None;
    params.key_mgmt_suite = WpaKeyMgmt::None;
    return params;
}

// Compares the complete list of requests, so a change in order fails as well as a change in value.
// The numbers after AUTH are the IW_AUTH_ indices: 0 is the WPA version, 1 and 2 the pairwise and
// group ciphers, 3 the key management.
TEST(WextAssoc, TheSequenceForOpenAndWpa2PskNetworks) {
    Fixture fixture;
    Recorder recorder;
    board::wext_io_set(record_request, &recorder);
    fixture.drv.we_version = 22;
    AssocParams open = assoc_params();
    ASSERT_EQ(wext_associate(&fixture.drv, &open), 0);
    // 2437 MHz appears as 243700000 with exponent 1, that is 243700000 * 10 Hz. The BSSID comes
    // last, after the SSID.
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"AUTH 5=0", "AUTH 6=1", "MODE 2", "GENIE 0", "AUTH 0=1",
                                        "AUTH 1=1", "AUTH 2=1", "AUTH 3=0", "AUTH 10=0", "AUTH 8=1",
                                        "FREQ 243700000/1", "ESSID 5/1", "AP 55"}));

    recorder = Recorder{};
    AssocParams wpa2 = assoc_params();
    // An RSN element of 2 header bytes and 0x14 = 20 more, which gives the line "GENIE 22". Its
    // suites are CCMP for group and pairwise, and PSK.
    const uint8_t rsn[] = {0x30, 0x14, 1, 0, 0, 0x0f, 0xac, 4,    1, 0, 0,
                           0x0f, 0xac, 4, 1, 0, 0,    0x0f, 0xac, 2, 0, 0};
    const uint8_t psk[32] = {1, 2, 3};
    wpa2.wpa_ie = rsn;
    wpa2.wpa_ie_len = sizeof rsn;
    wpa2.wpa_proto = WpaProto::Rsn;
    wpa2.pairwise_suite = WpaCipher::Ccmp;
    wpa2.group_suite = WpaCipher::Ccmp;
    wpa2.key_mgmt_suite = WpaKeyMgmt::Psk;
    wpa2.drop_unencrypted = 1;
    // The key is passed along because the capability set below says that the driver does the
    // four-way handshake itself.
    wpa2.psk = psk;
    // Without a BSSID the list below has no closing AP line; the only one carries the zero
    // address.
    wpa2.bssid = nullptr;
    fixture.drv.capa.flags |= DriverFlag::FourWayHandshake;
    fixture.drv.cfg80211 = true;
    ASSERT_EQ(wext_associate(&fixture.drv, &wpa2), 0);
    // 0x401 is key index 1 with the temporary flag, and algorithm 4 is the PMK. The key goes out
    // before the SSID request that ends the sequence.
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"ESSID 0/0", "AUTH 5=1", "AUTH 6=1", "MODE 2", "AP 00",
                                        "GENIE 22", "AUTH 0=4", "AUTH 1=8", "AUTH 2=8", "AUTH 3=2",
                                        "AUTH 10=1", "ENCODEEXT 0x401 alg=4 ext=0x4", "AUTH 8=0",
                                        "FREQ 243700000/1", "ESSID 5/1"}));
    // One key in all, the 32 bytes of the PSK unchanged.
    ASSERT_EQ(recorder.keys.size(), 1u);
    EXPECT_EQ(recorder.keys[0], std::vector<uint8_t>(psk, psk + 32));
}

// Three runs on the same driver: unsupported authentication algorithms with a bad SSID, the same
// parameters with a good one, and a busy interface. The driver's state carries over; the recorder
// is replaced each time.
TEST(WextAssoc, FailuresAreCollectedAndTheFallbacksTaken) {
    Fixture fixture;
    Recorder recorder;
    board::wext_io_set(record_request, &recorder);
    // A kernel without authentication algorithms: SIOCSIWENCODE sets them; a 33-byte SSID
    // fails its step and everything else still runs; old kernels count a terminator.
    fixture.drv.we_version = 20;
    // The first answer goes to AUTH 5, the second to AUTH 6, which sets the algorithms and is
    // refused here.
    recorder.answers = {0, -EOPNOTSUPP};
    uint8_t long_ssid[33] = {};
    AssocParams params = assoc_params();
    params.auth_alg = AUTH_ALG_OPEN | AUTH_ALG_SHARED;
    params.drop_unencrypted = 1;
    params.ssid = long_ssid;
    params.ssid_len = sizeof long_ssid;
    EXPECT_EQ(wext_associate(&fixture.drv, &params), -1);
    EXPECT_TRUE(fixture.drv.auth_alg_fallback);
    ASSERT_GE(recorder.lines.size(), 4u);
    // 0x2000 for open and 0x4000 for shared authentication together give 0x6000, with no key. It
    // comes fourth, after the mode request.
    EXPECT_EQ(recorder.lines[3], "ENCODE 0x6000/0");
    EXPECT_EQ(recorder.lines.back(), "AP 55"); // after the failed SSID
    recorder = Recorder{};
    params.ssid = SSID;
    params.ssid_len = sizeof SSID;
    EXPECT_EQ(wext_associate(&fixture.drv, &params), 0);
    // The SSID has 5 bytes and is sent as 6, as version 20 counts the terminator. It is the last
    // line but one because the BSSID follows.
    EXPECT_EQ(recorder.lines[recorder.lines.size() - 2], "ESSID 6/1");

    // The busy interface already in the mode counts as set.
    recorder = Recorder{};
    // The third answer meets the mode request, so GETMODE is expected directly after it; its reply
    // of infrastructure mode turns the refusal into success.
    recorder.answers = {0, 0, -EBUSY};
    EXPECT_EQ(wext_associate(&fixture.drv, &params), 0);
    EXPECT_EQ(recorder.lines[3], "GETMODE");
}

// Follows a key from the extended request to the older one and shows which failures allow that
// step.
TEST(WextKeys, TheOlderRequestWithTheDefaultKey) {
    Fixture fixture;
    Recorder recorder;
    board::wext_io_set(record_request, &recorder);
    const uint8_t wep[5] = {'a', 'b', 'c', 'd', 'e'};
    const uint8_t seq[9] = {};
    // Nine sequence bytes are too many, and the next call uses an algorithm that is not supported
    // here; both must fail before anything is sent.
    EXPECT_EQ(wext_install_key(&fixture.drv, KeyAlg::Ccmp, AP, 0, 1, seq, 9, wep, 5), -1);
    EXPECT_EQ(wext_install_key(&fixture.drv, KeyAlg::Bip, AP, 0, 1, nullptr, 0, wep, 5), -1);
    EXPECT_TRUE(recorder.lines.empty());
    recorder.answers = {-EOPNOTSUPP};
    ASSERT_EQ(wext_install_key(&fixture.drv, KeyAlg::Wep, nullptr, 1, 1, nullptr, 0, wep, 5), 0);
    // Key index 1 goes out as 2, since the requests count from 1. The refused extended request is
    // followed by one that sets the 5-byte key and one without a key that makes it the default.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"ENCODEEXT 0x402 alg=1 ext=0xc",
                                                        "ENCODE 0x2/5", "ENCODE 0x2/0"}));
    // Entry 0 is the copy from the refused extended request, entry 1 the one sent again in the
    // older form.
    EXPECT_EQ(recorder.keys[1], std::vector<uint8_t>(wep, wep + 5));
    // A TKIP key has no older request: -2 stays.
    recorder = Recorder{};
    recorder.answers = {-ENODEV};
    const uint8_t tkip[32] = {};
    const uint8_t rsc[6] = {1};
    EXPECT_EQ(wext_install_key(&fixture.drv, KeyAlg::Tkip, AP, 0, 0, rsc, 6, tkip, 32), -2);
    // The flag 0x2 says that a receive sequence is given. The single line shows that no older
    // request followed.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"ENCODEEXT 0x401 alg=2 ext=0x2"});
    recorder = Recorder{};
    // This refusal does not mean that the request is unknown, so even a WEP key is not tried
    // again.
    recorder.answers = {-EINVAL};
    EXPECT_EQ(wext_install_key(&fixture.drv, KeyAlg::Wep, AP, 0, 0, nullptr, 0, wep, 5), -1);
    EXPECT_EQ(recorder.lines.size(), 1u);
}

} // namespace

namespace {

// A link message's attributes: a name and wireless events.
std::vector<uint8_t> link_attributes(const char* name, const std::vector<uint8_t>& wireless) {
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint16_t type, const void* data, size_t length) {
        const size_t start = bytes.size();
        // RTA_SPACE includes the padding up to the next attribute, while rta_len below leaves it
        // out. The pointer is taken after the resize because growing may move the bytes.
        bytes.resize(start + RTA_SPACE(length));
        auto* attr = reinterpret_cast<rtattr*>(&bytes[start]);
        attr->rta_len = uint16_t(RTA_LENGTH(length));
        attr->rta_type = type;
        memcpy(RTA_DATA(attr), data, length);
    };
    // The name is sent with its terminator.
    if (name) put(IFLA_IFNAME, name, strlen(name) + 1);
    if (!wireless.empty()) put(IFLA_WIRELESS, wireless.data(), wireless.size());
    return bytes;
}

// Calls the link handlers directly first and then through the netlink listener. Loopback is used
// because it has an index and flags that can be read without changing anything.
TEST(WextLinks, DisabledEnabledRemovedAndTheWirelessEvents) {
    Fixture fixture;
    WextDriver& drv = fixture.drv;
    strcpy(drv.ifname, "lo"); // read only: its index and flags
    drv.ioctl_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(drv.ioctl_sock, 0);
    drv.ifindex = int(if_nametoindex("lo"));
    ifinfomsg link{};
    link.ifi_index = drv.ifindex;
    // The flags in the message, not those of the real interface, say that the link is down.
    link.ifi_flags = 0; // down
    std::vector<uint8_t> none = link_attributes(nullptr, {});
    wext_new_link(&drv, &link, none.data(), none.size());
    link.ifi_flags = IFF_UP;
    wext_new_link(&drv, &link, none.data(), none.size());
    EXPECT_EQ(fixture.events(), (std::vector<DriverEvent>{DriverEvent::INTERFACE_DISABLED,
                                                          DriverEvent::INTERFACE_ENABLED}));

    // A removal is told once; the name's return once.
    seen.clear();
    std::vector<uint8_t> named = link_attributes("lo", {});
    // The same message is sent twice on purpose; the second must not report again, as if_removed
    // is already set.
    wext_del_link(&drv, &link, named.data(), named.size());
    wext_del_link(&drv, &link, named.data(), named.size());
    EXPECT_EQ(fixture.events(), std::vector<DriverEvent>{DriverEvent::INTERFACE_STATUS});
    EXPECT_TRUE(drv.if_removed);
    wext_new_link(&drv, &link, named.data(), named.size());
    wext_new_link(&drv, &link, named.data(), named.size());
    EXPECT_EQ(fixture.events(), (std::vector<DriverEvent>{DriverEvent::INTERFACE_STATUS,
                                                          DriverEvent::INTERFACE_STATUS}));
    EXPECT_FALSE(drv.if_removed);

    // Wireless events of this interface are read; another interface's message is ignored.
    seen.clear();
    Stream assoc;
    assoc.bssid(AP);
    std::vector<uint8_t> wireless = link_attributes(nullptr, assoc.bytes);
    wext_new_link(&drv, &link, wireless.data(), wireless.size());
    // The same wireless events under a different index, so the index alone must keep them out: one
    // ASSOC is expected, not two.
    ifinfomsg other = link;
    other.ifi_index = drv.ifindex + 1000;
    wext_new_link(&drv, &other, wireless.data(), wireless.size());
    EXPECT_EQ(fixture.events(), std::vector<DriverEvent>{DriverEvent::ASSOC});

    // The same through the route-netlink listener's reading of a whole message.
    seen.clear();
    // The callbacks get the driver as their ctx, as the direct calls above do.
    RtnlCallbacks callbacks;
    callbacks.ctx = &drv;
    callbacks.new_link = wext_new_link;
    callbacks.del_link = wext_del_link;
    RtnlListener* listener = rtnl_listener_open(callbacks);
    ASSERT_NE(listener, nullptr);
    const uint8_t lost[6] = {0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
    Stream disassoc;
    disassoc.bssid(lost);
    std::vector<uint8_t> attributes = link_attributes(nullptr, disassoc.bytes);
    // A netlink header and an ifinfomsg, rounded up to the alignment, then the attributes. The
    // zeros from the vector serve for the fields not set below.
    std::vector<uint8_t> message(NLMSG_SPACE(sizeof(ifinfomsg)) + attributes.size());
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_len = uint32_t(message.size());
    header->nlmsg_type = RTM_NEWLINK;
    memcpy(NLMSG_DATA(header), &link, sizeof link);
    memcpy(message.data() + NLMSG_SPACE(sizeof(ifinfomsg)), attributes.data(), attributes.size());
    // Hands the message to the listener's reader from memory, so no kernel event is needed.
    rtnl_listener_walk(listener, message.data(), message.size());
    rtnl_listener_close(listener);
    EXPECT_EQ(fixture.events(), std::vector<DriverEvent>{DriverEvent::DISASSOC});
    close(drv.ioctl_sock);
}

} // namespace

namespace {

// The name belongs to no interface, so opening must return null.
TEST(WextOpen, AnInterfaceThatCannotComeUpDoesNotOpen) {
    Fixture fixture;
    Recorder recorder;
    board::wext_io_set(record_request, &recorder);
    EXPECT_EQ(wext_ops::iface_open(&fixture, "nosuchwlan9"), nullptr);
    EXPECT_TRUE(recorder.lines.empty()); // it failed before its first request
}

} // namespace

} // namespace wext_test
