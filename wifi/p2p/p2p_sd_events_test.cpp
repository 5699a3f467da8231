// The local services as the control commands keep them, and the events of peers' queries and
// answers.
#include "wifi/p2p/p2p_sd_lists.h"
#include "wifi/p2p/p2p_services.h"

#include "wifi/testing/supp_test_support.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace p2p_sd_events_test {

namespace {

using Bytes = std::vector<uint8_t>;
using wifi_test::hex;
using wifi_test::SuppRun;
using wifi_test::to_hex;

// Appears in the expected event texts as 02:00:00:00:02:0a.
const uint8_t PEER[6] = {0x02, 0x00, 0x00, 0x00, 0x02, 0x0a};

struct Event {
    EventKind kind;
    std::string text;
};

// The sink lambda captures nothing, so it reaches the recorded events through this function's
// static vector. Tests share it, which is why each log clears it first.
std::vector<Event>& events() {
    static std::vector<Event> seen;
    return seen;
}

// Records the events of a test with their kind.
class EventLog {
public:
    // Starts from an empty list, so one log should be alive at a time: a second one would discard
    // what the first has recorded.
    EventLog() {
        events().clear();
        event_msg_set_sink([](SuppIface*, int, EventKind kind, const char* text, size_t length) {
            events().push_back({kind, std::string(text, length)});
        });
    }
    ~EventLog() { event_msg_set_sink(nullptr); }
    // A copy's destructor would remove the sink while the original log is still in use.
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    static std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Event& event : events()) out.push_back(event.text);
        return out;
    }
};

size_t upnp_count(const SuppGlobal* global) {
    size_t count = 0;
    for (const P2pUpnpService* s = p2psup_upnp_services(global); s; s = s->next) ++count;
    return count;
}

size_t bonjour_count(const SuppGlobal* global) {
    size_t count = 0;
    for (const P2pBonjourService* s = p2psup_bonjour_services(global); s; s = s->next) ++count;
    return count;
}

// The steps run in order on one context, and the counts in each row are the totals after its
// request, so a row depends on those before it. Adding an identical UPnP service succeeds without
// a second entry, while another version byte makes a separate one. Deleting needs the exact
// version and name: the shortened uuid:1::upnp fails.
TEST(P2pSdLocal, CommandsKeepTheLocalServices) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    // A query in the form peers send: the label _ipp, a pointer to _tcp.local at offset 12, DNS
    // type 000c and version 01.
    const std::string ipp = "045f697070c00c000c01";
    const std::string http = "055f68747470c00c000c01";
    struct Step {
        std::string request;
        const char* reply;
        size_t bonjour;
        size_t upnp;
    } steps[] = {
        {"P2P_SERVICE_ADD upnp 10 uuid:1::upnp:rootdevice", "OK\n", 0, 1},
        {"P2P_SERVICE_ADD upnp 10 uuid:1::upnp:rootdevice", "OK\n", 0, 1}, // already there
        {"P2P_SERVICE_ADD upnp 20 uuid:1::upnp:rootdevice", "OK\n", 0, 2},
        {"P2P_SERVICE_DEL upnp 10 uuid:1::upnp:rootdevice", "OK\n", 0, 1},
        {"P2P_SERVICE_DEL upnp 10 uuid:1::upnp:rootdevice", "FAIL\n", 0, 1},
        {"P2P_SERVICE_DEL upnp 20 uuid:1::upnp", "FAIL\n", 0, 1},
        {"P2P_SERVICE_ADD bonjour " + ipp + " 03576562c027", "OK\n", 1, 1},
        {"P2P_SERVICE_ADD bonjour " + http + " 03576562c027", "OK\n", 2, 1},
        {"P2P_SERVICE_DEL bonjour " + ipp, "OK\n", 1, 1},
        {"P2P_SERVICE_DEL bonjour " + ipp, "FAIL\n", 1, 1},
        {"P2P_SERVICE_FLUSH", "OK\n", 0, 0},
        // Left for the global context's teardown to free.
        {"P2P_SERVICE_ADD upnp 10 uuid:1::upnp:rootdevice", "OK\n", 0, 1},
        {"P2P_SERVICE_ADD bonjour " + ipp + " 03576562c027", "OK\n", 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        EXPECT_EQ(SuppRun::command(iface, step.request), step.reply);
        EXPECT_EQ(bonjour_count(run.global), step.bonjour);
        EXPECT_EQ(upnp_count(run.global), step.upnp);
    }
    // One Bonjour service is left after the last step, so the list head is that service. Its query
    // must be kept byte for byte, with the pointer still compressed.
    const P2pBonjourService* newest = p2psup_bonjour_services(run.global);
    EXPECT_EQ(to_hex(newest->query->data, newest->query->used), ipp);
    EXPECT_EQ(to_hex(newest->response->data, newest->response->used), "03576562c027");
}

TEST(P2pSdEvents, PeersQueryIsReported) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    EventLog log;
    // One TLV: a little-endian length of 2, then protocol 0 and transaction id 7.
    Bytes query = hex("0200 00 07");
    p2psup_sd_request_cb(iface, 2437, PEER, 5, 3, query.data(), query.size());
    // With this flag set the callback returns right after the report, without building an answer.
    // The second call also shows that an empty query is still reported, its text ending in the
    // space before the missing hex.
    iface->p2p_sd_over_ctrl_iface = 1;
    p2psup_sd_request_cb(iface, 2412, PEER, 6, 0, nullptr, 0);
    EXPECT_EQ(EventLog::texts(),
              (std::vector<std::string>{"P2P-SERV-DISC-REQ 2437 02:00:00:00:02:0a 5 3 02000007",
                                        "P2P-SERV-DISC-REQ 2412 02:00:00:00:02:0a 6 0 "}));
    EXPECT_EQ(events()[0].kind, EventKind::Interface);
}

// A P2PS answer TLV holding the entries.
Bytes p2ps_answer(uint8_t transaction_id, uint8_t count, const Bytes& entries) {
    // The length covers protocol, transaction id, status, count and entries, but not its own two
    // bytes. One 11-byte entry with a one-letter name gives 15.
    size_t length = 4 + entries.size();
    return wifi_test::joined({uint8_t(length), uint8_t(length >> 8), 11, transaction_id, 0, count},
                             entries);
}

Bytes entry(uint32_t id, const std::string& name, uint8_t state, const std::string& info) {
    // The id is little-endian, but the config methods are big-endian: the bytes 11 08 are reported
    // as 1108. The name length has a single byte, so names must stay within 255 bytes.
    Bytes out{uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24), 0x11, 0x08,
              uint8_t(name.size())};
    out.reserve(out.size() + name.size() + 3 + info.size());
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(state);
    out.push_back(uint8_t(info.size()));
    out.push_back(uint8_t(info.size() >> 8));
    out.insert(out.end(), info.begin(), info.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each answer yields its raw hex report first, then one event per advertisement that could be
// read. The cases separate errors that end one TLV from those that end the whole walk: a bad entry
// or a missing count leaves the next TLV readable, whereas a length below 3 stops everything after
// it.
TEST(P2pSdEvents, PeersAnswerIsReported) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    const std::string peer = "02:00:00:00:02:0a";
    Bytes both = entry(0x101, "org.wi-fi.wfds.print.tx", 1, "ipp 'duplex'") +
                 entry(0x102, "org.wi-fi.wfds.send", 0, "");
    Bytes cut = entry(0x103, "org.wi-fi.wfds.play", 0, "");
    // The full entry has 29 bytes: 10 fixed ones and a 19-byte name. With 28 left, the entry is
    // refused before its information length is read.
    cut.resize(cut.size() - 1); // the information length runs past the TLV
    struct Case {
        const char* name;
        Bytes tlvs;
        std::vector<std::string> asp_events;
    } cases[] = {
        {"two advertisements", p2ps_answer(0x21, 2, both),
         {"P2P-SERV-ASP-RESP " + peer + " 21 101 1 1108 org.wi-fi.wfds.print.tx 'ipp \\'duplex\\''",
          "P2P-SERV-ASP-RESP " + peer + " 21 102 0 1108 org.wi-fi.wfds.send"}},
        {"the count limits the entries", p2ps_answer(0x21, 1, both),
         {"P2P-SERV-ASP-RESP " + peer + " 21 101 1 1108 org.wi-fi.wfds.print.tx 'ipp \\'duplex\\''"}},
        {"an entry that does not fit ends the TLV, not the walk",
         p2ps_answer(0x22, 2, cut) + p2ps_answer(0x23, 1, entry(0x104, "x", 0, "")),
         {"P2P-SERV-ASP-RESP " + peer + " 23 104 0 1108 x"}},
        {"a name from the air is shown escaped", p2ps_answer(0x24, 1, entry(7, "a\nb\"", 0, "")),
         {"P2P-SERV-ASP-RESP " + peer + " 24 7 0 1108 a\\nb\\\""}},
        {"a TLV too short for a count", hex("0300 0b 01 00") + p2ps_answer(0x25, 1, entry(8, "y", 0, "")),
         {"P2P-SERV-ASP-RESP " + peer + " 25 8 0 1108 y"}},
        {"a length below 3 ends the walk", hex("0200 0b 01") + p2ps_answer(0x26, 1, entry(9, "z", 0, "")),
         {}},
        {"a Bonjour answer reports no advertisement", hex("0500 01 01 00 c0 0c"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case drops the events of the case before.
        EventLog log;
        p2psup_sd_response_cb(iface, PEER, 4, c.tlvs.data(), c.tlvs.size());
        std::vector<std::string> expected{"P2P-SERV-DISC-RESP " + peer + " 4 " + to_hex(c.tlvs)};
        expected.insert(expected.end(), c.asp_events.begin(), c.asp_events.end());
        EXPECT_EQ(EventLog::texts(), expected);
        // The first event is the raw report on the interface; the advertisements after it go out
        // as global events.
        for (size_t i = 1; i < events().size(); ++i) {
            EXPECT_EQ(events()[i].kind, EventKind::Global);
        }
        // The comparison above does not stop the test, so an empty list must be caught before its
        // first element is read.
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events()[0].kind, EventKind::Interface);
    }
}

TEST(P2pSdEvents, LongAnswerIsReportedBySize) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    // The two sides of the limit: 1500 bytes are still shown as 3000 hex digits, 1501 by their
    // size.
    for (size_t length : {size_t(1500), size_t(1501)}) {
        SCOPED_TRACE(length);
        // One UPnP TLV filling the answer.
        Bytes tlvs{uint8_t(length - 2), uint8_t((length - 2) >> 8), 2, 1, 0, 0x10};
        // The length field was set for the final size, 1498 (da 05) for 1500 bytes, so the padding
        // makes the TLV end exactly with the answer. Its protocol is not P2PS, which is why a
        // single event is expected.
        tlvs.resize(length, 'u');
        EventLog log;
        p2psup_sd_response_cb(iface, PEER, 9, tlvs.data(), tlvs.size());
        ASSERT_EQ(events().size(), 1u);
        std::string expected = length > 1500 ? "<long response: 1501 bytes>" : to_hex(tlvs);
        EXPECT_EQ(events()[0].text, "P2P-SERV-DISC-RESP 02:00:00:00:02:0a 9 " + expected);
    }
}

} // namespace

} // namespace p2p_sd_events_test
