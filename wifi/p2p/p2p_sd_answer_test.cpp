// Answers to peers' service discovery queries from the local Bonjour, UPnP and P2PS services,
// and the query TLVs built for the UPnP and P2PS requests.
#include "wifi/p2p/p2p_sd_tlv.h"

#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace p2p_sd_answer_test {

namespace {

using Bytes = std::vector<uint8_t>;
using wifi_test::hex;
using wifi_test::to_hex;

// The left operand is taken by value and grown, so a chain of + builds a whole message and leaves
// the named constants used in it unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A TLV: length, protocol, transaction id, body.
Bytes tlv(uint8_t protocol, uint8_t transaction_id, const Bytes& body) {
    // The length counts the protocol and transaction id but not itself, low byte first. A one-byte
    // status body therefore gives 03 00, followed by three bytes.
    size_t length = body.size() + 2;
    return Bytes{uint8_t(length), uint8_t(length >> 8), protocol, transaction_id} + body;
}

Bytes status(uint8_t protocol, uint8_t transaction_id, uint8_t value) {
    return tlv(protocol, transaction_id, {value});
}

// _ipp._tcp.local PTR version 1, written out, and the printer's record.
const Bytes IPP_QUERY = hex("04 5f 69 70 70 04 5f 74 63 70 05 6c 6f 63 61 6c 00 000c 01");
const Bytes IPP_RECORD = hex("07 50 72 69 6e 74 65 72 c0 27");
// Stored in compressed form: c0 0c points to _tcp.local, so the name is _http._tcp.local. The
// Bonjour test relies on one stored query being written out and the other compressed.
const Bytes HTTP_QUERY = hex("05 5f 68 74 74 70 c0 0c 000c 01");
const Bytes HTTP_RECORD = hex("03 57 65 62 c0 27");

// Local services held in the lists' own records, newest first as the glue keeps them.
class Services {
public:
    // Returns the object so that calls can be chained. The record stays empty here, because its
    // next pointer can only be set once the vector has stopped growing; view() does that.
    Services& bonjour(const Bytes& query, const Bytes& response) {
        m_bonjour.push_back(Bonjour{
            ByteBufferPtr(bytebuf_from_bytes(query.data(), query.size())),
            ByteBufferPtr(bytebuf_from_bytes(response.data(), response.size())), {}});
        return *this;
    }
    Services& upnp(uint8_t version, const std::string& service) {
        m_upnp_texts.push_back(service);
        m_upnp_versions.push_back(version);
        return *this;
    }
    Services& advert(uint32_t id, const char* name, const char* info, uint8_t state = 1,
                     uint16_t methods = 0x1108) {
        // Only the pointers are kept, so name and info must outlive the use of the view. The tests
        // pass string literals. A null info stands for an advertisement without information.
        m_adverts.push_back({id, methods, state, name, info});
        return *this;
    }
    // The view, valid while this lives and is not changed.
    const P2pSdLocalServices& view() {
        m_view = {};
        // Sized in full before any address is taken, because growing the vector while linking
        // would leave earlier next pointers dangling.
        m_upnp.assign(m_upnp_texts.size(), P2pUpnpService{});
        // The links are made afresh on each call, since a service added after an earlier view()
        // may have moved the entries. Each record points to the one after it and the last to null,
        // so the list keeps the order in which the test added the services.
        for (size_t i = 0; i < m_bonjour.size(); ++i) {
            Bonjour& entry = m_bonjour[i];
            entry.record = {i + 1 < m_bonjour.size() ? &m_bonjour[i + 1].record : nullptr,
                            entry.query.get(), entry.response.get()};
        }
        // The text pointers lead into m_upnp_texts and are taken again here for the same reason: a
        // short string may hold its characters inside itself and move along with the vector.
        for (size_t i = 0; i < m_upnp.size(); ++i)
            m_upnp[i] = {i + 1 < m_upnp.size() ? &m_upnp[i + 1] : nullptr, m_upnp_versions[i],
                         m_upnp_texts[i].data()};
        m_view.bonjour = m_bonjour.empty() ? nullptr : &m_bonjour[0].record;
        m_view.upnp = m_upnp.empty() ? nullptr : &m_upnp[0];
        m_view.adverts = m_adverts.data();
        m_view.advert_count = m_adverts.size();
        return m_view;
    }

private:
    // The two pointers own the buffers and the record only borrows them, so the list can be read
    // for as long as the entry exists.
    struct Bonjour {
        ByteBufferPtr query;
        ByteBufferPtr response;
        P2pBonjourService record;
    };
    std::vector<Bonjour> m_bonjour;
    std::vector<std::string> m_upnp_texts;
    std::vector<uint8_t> m_upnp_versions;
    std::vector<P2pUpnpService> m_upnp;
    std::vector<P2pSdAdvertView> m_adverts;
    P2pSdLocalServices m_view{};
};

// The answer as hex, or "none" when the query goes unanswered.
std::string answer(Services& services, const Bytes& query, bool force_long = false) {
    // The smart pointer frees the answer on return. A null result becomes "none", which keeps a
    // query that is refused apart from one whose answer is an empty buffer.
    ByteBufferPtr result(p2psup_sd_answer(services.view(), force_long, query.data(),
                                          query.size()));
    return result ? to_hex(result->data, result->used) : "none";
}

std::string hex_of(const Bytes& bytes) {
    return to_hex(bytes.data(), bytes.size());
}

// One P2PS answer entry.
Bytes advert_entry(uint32_t id, const std::string& name, const std::string& info,
                   uint8_t state = 1, uint16_t methods = 0x1108) {
    // The id goes low byte first but the config methods high byte first: 0x101 with 0x1108 starts
    // the entry as 01 01 00 00 11 08. The information length is two bytes, low byte first, while
    // the name length is one.
    return Bytes{uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24),
                 uint8_t(methods >> 8), uint8_t(methods), uint8_t(name.size())} +
           text(name) + Bytes{state, uint8_t(info.size()), uint8_t(info.size() >> 8)} +
           text(info);
}

Bytes asp_query(const std::string& name, const std::string& info) {
    // Each string follows a one-byte length, so "*" with no information is 01 2a 00. The size is
    // cut to a byte, so callers keep both strings to 255 bytes.
    return Bytes{uint8_t(name.size())} + text(name) + Bytes{uint8_t(info.size())} + text(info);
}

// Each query has to come back as a status with its own protocol and transaction id, even for a
// protocol number that has no services at all. Two queries in one request give two statuses in the
// same order.
TEST(P2pSdAnswer, AnswersWithNothingStored) {
    Services none;
    struct Case {
        const char* name;
        Bytes query;
        Bytes expected;
    } cases[] = {
        {"every protocol", tlv(0, 7, {}), status(0, 7, P2P_SD_PROTO_UNAVAILABLE)},
        {"Bonjour", tlv(1, 8, IPP_QUERY), status(1, 8, P2P_SD_PROTO_UNAVAILABLE)},
        {"UPnP", tlv(2, 9, Bytes{0x10} + text("ssdp:all")),
         status(2, 9, P2P_SD_PROTO_UNAVAILABLE)},
        {"P2PS", tlv(11, 10, asp_query("*", "")), status(11, 10, P2P_SD_PROTO_UNAVAILABLE)},
        {"unknown protocol", tlv(5, 11, {}), status(5, 11, P2P_SD_PROTO_UNAVAILABLE)},
        {"no TLV", {}, {}},
        {"two queries, two answers", tlv(0, 1, {}) + tlv(3, 2, {}),
         status(0, 1, P2P_SD_PROTO_UNAVAILABLE) + status(3, 2, P2P_SD_PROTO_UNAVAILABLE)},
        {"a stray last byte is left alone", tlv(0, 1, {}) + Bytes{0x05},
         status(0, 1, P2P_SD_PROTO_UNAVAILABLE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the case without a TLV the expected text is empty, not "none": an answer must exist
        // and hold nothing.
        EXPECT_EQ(answer(none, c.query), hex_of(c.expected));
    }
}

// A broken TLV length discards the whole answer. The third case shows this best: its first TLV is
// well formed and would be answered alone, yet the bad one behind it leaves nothing to send.
TEST(P2pSdAnswer, MalformedQueryGetsNoAnswerAtAll) {
    Services services;
    services.upnp(0x10, "uuid:1::upnp:rootdevice");
    // A length has to cover at least the protocol and transaction id, so 0 and 1 are refused. The
    // last case claims three bytes after the length and brings only two.
    const Bytes cases[] = {
        hex("0100 02"),                           // length 1
        hex("0000"),                              // length 0
        tlv(2, 1, Bytes{0x10}) + hex("0500 02 01"), // the second runs past the data
        hex("0300 00 01"),                         // length beyond the data
    };
    for (const Bytes& query : cases) {
        SCOPED_TRACE(hex_of(query));
        EXPECT_EQ(answer(services, query), "none");
    }
}

TEST(P2pSdAnswer, Bonjour) {
    Services services;
    services.bonjour(IPP_QUERY, IPP_RECORD).bonjour(HTTP_QUERY, HTTP_RECORD);
    // An answer's body is status 0, then the stored query, then its record. The peer reads the
    // query back from it, so every service needs a TLV of its own.
    Bytes ipp = tlv(1, 3, Bytes{0} + IPP_QUERY + IPP_RECORD);
    Bytes http = tlv(1, 3, Bytes{0} + HTTP_QUERY + HTTP_RECORD);
    struct Case {
        const char* name;
        Bytes query;
        Bytes expected;
    } cases[] = {
        // The stored query written out, the peer's ending in a pointer to _tcp.local: the
        // answer carries the stored query.
        {"compressed query", tlv(1, 3, hex("04 5f 69 70 70 c0 0c 000c 01")), ipp},
        {"the same bytes", tlv(1, 3, HTTP_QUERY), http},
        {"no data: every service", tlv(1, 3, {}), ipp + http},
        {"no match", tlv(1, 3, hex("04 5f 69 70 70 c0 1c 000c 01")),
         status(1, 3, P2P_SD_INFO_UNAVAILABLE)},
        {"every protocol", tlv(0, 3, {}), ipp + http},
    };
    // The query for every protocol expects the two Bonjour TLVs alone: when all are asked for and
    // one has something, the protocols with nothing stored add no status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(services, c.query), hex_of(c.expected));
    }
}

// The version has to match as well as the text. Two services hold "rootdevice", but asking with
// version 0x20 finds only uuid:2. A search puts all matches into one TLV, joined by commas, while
// a query without data gets one TLV for each service.
TEST(P2pSdAnswer, Upnp) {
    Services services;
    services.upnp(0x10, "uuid:1::upnp:rootdevice")
        .upnp(0x10, "uuid:1::urn:schemas-upnp-org:device:Printer:1")
        .upnp(0x20, "uuid:2::upnp:rootdevice");
    struct Case {
        const char* name;
        Bytes query;
        Bytes expected;
    } cases[] = {
        {"ssdp:all: every service of the version in one TLV", tlv(2, 4, Bytes{0x10} + text("ssdp:all")),
         tlv(2, 4, Bytes{0, 0x10} +
                       text("uuid:1::upnp:rootdevice,uuid:1::urn:schemas-upnp-org:device:Printer:1"))},
        {"search text", tlv(2, 4, Bytes{0x10} + text("Printer")),
         tlv(2, 4, Bytes{0, 0x10} + text("uuid:1::urn:schemas-upnp-org:device:Printer:1"))},
        {"other version", tlv(2, 4, Bytes{0x20} + text("rootdevice")),
         tlv(2, 4, Bytes{0, 0x20} + text("uuid:2::upnp:rootdevice"))},
        {"no match", tlv(2, 4, Bytes{0x30} + text("ssdp:all")),
         status(2, 4, P2P_SD_INFO_UNAVAILABLE)},
        {"no data: every service in its own TLV", tlv(2, 4, {}),
         tlv(2, 4, Bytes{0, 0x10} + text("uuid:1::upnp:rootdevice")) +
             tlv(2, 4, Bytes{0, 0x10} + text("uuid:1::urn:schemas-upnp-org:device:Printer:1")) +
             tlv(2, 4, Bytes{0, 0x20} + text("uuid:2::upnp:rootdevice"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(services, c.query), hex_of(c.expected));
    }
}

// A body that can't be read gets a bad-request status, unlike a broken TLV length, which gets no
// answer. "09 2a" promises nine name bytes and brings one; "01 2a 05 41" does the same with its
// information. An empty body is refused too, though for Bonjour and UPnP it asks for everything.
TEST(P2pSdAnswer, P2ps) {
    Services services;
    services.advert(0x101, "org.wi-fi.wfds.print.tx", "ipp duplex", 1)
        .advert(0x102, "org.wi-fi.wfds.send.rx", nullptr, 0, 0x0008)
        .advert(0x103, "org.wi-fi.wfds.print.scan", nullptr, 2);
    Bytes print = advert_entry(0x101, "org.wi-fi.wfds.print.tx", "ipp duplex", 1);
    // A null information is expected on the wire as a zero length with nothing behind it, hence
    // the empty string here.
    Bytes send = advert_entry(0x102, "org.wi-fi.wfds.send.rx", "", 0, 0x0008);
    Bytes scan = advert_entry(0x103, "org.wi-fi.wfds.print.scan", "", 2);
    struct Case {
        const char* name;
        Bytes query;
        Bytes expected;
    } cases[] = {
        {"name prefix", tlv(11, 5, asp_query("org.wi-fi.wfds.print*", "")),
         tlv(11, 5, Bytes{0, 2} + print + scan)},
        {"exact name", tlv(11, 5, asp_query("org.wi-fi.wfds.send.rx", "")),
         tlv(11, 5, Bytes{0, 1} + send)},
        {"a name is no prefix without '*'", tlv(11, 5, asp_query("org.wi-fi.wfds.print", "")),
         status(11, 5, P2P_SD_INFO_UNAVAILABLE)},
        {"with information", tlv(11, 5, asp_query("org.wi-fi.wfds.print*", "duplex")),
         tlv(11, 5, Bytes{0, 1} + print)},
        {"information not held", tlv(11, 5, asp_query("*", "color")),
         status(11, 5, P2P_SD_INFO_UNAVAILABLE)},
        {"name past the body", tlv(11, 5, hex("09 2a")), status(11, 5, P2P_SD_BAD_REQUEST)},
        {"information past the body", tlv(11, 5, hex("01 2a 05 41")),
         status(11, 5, P2P_SD_BAD_REQUEST)},
        {"no body", tlv(11, 5, {}), status(11, 5, P2P_SD_BAD_REQUEST)},
        {"every protocol", tlv(0, 5, {}), tlv(11, 5, Bytes{0, 3} + print + send + scan)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(services, c.query), hex_of(c.expected));
    }
}

// With the flag set, the first query's protocol and search text don't matter: "nothing" matches no
// service, yet everything is listed. All three TLVs carry transaction id 6 from that query, and
// the second one, with id 9, gets no answer.
TEST(P2pSdAnswer, ForceLongAnswersTheFirstQueryWithEverything) {
    Services services;
    services.bonjour(IPP_QUERY, IPP_RECORD).upnp(0x10, "uuid:1::upnp:rootdevice");
    services.advert(0x7, "org.wi-fi.wfds.print.tx", nullptr);
    Bytes query = tlv(2, 6, Bytes{0x10} + text("nothing")) + tlv(1, 9, {});
    Bytes everything = tlv(1, 6, Bytes{0} + IPP_QUERY + IPP_RECORD) +
                       tlv(2, 6, Bytes{0, 0x10} + text("uuid:1::upnp:rootdevice")) +
                       tlv(11, 6, Bytes{0, 1} + advert_entry(0x7, "org.wi-fi.wfds.print.tx", ""));
    EXPECT_EQ(answer(services, query, true), hex_of(everything));
    // Without the flag the same bytes are answered one query at a time, each under its own
    // transaction id.
    EXPECT_EQ(answer(services, query, false),
              hex_of(status(2, 6, P2P_SD_INFO_UNAVAILABLE) +
                     tlv(1, 9, Bytes{0} + IPP_QUERY + IPP_RECORD)));
}

TEST(P2pSdAnswer, StaysWithinTheRoomOfAnAnswer) {
    // Each service fills a quarter of the answer: four fit, the fifth no longer does.
    Services services;
    // Different letters make the six texts distinct. In a TLV of its own each takes 2490 + 6 =
    // 2496 bytes: length, protocol, transaction id, status and version before the text.
    for (int i = 0; i < 6; ++i) services.upnp(0x10, std::string(2490, char('a' + i)));
    for (const Bytes& query : {tlv(2, 1, {}), tlv(2, 1, Bytes{0x10} + text("ssdp:all")),
                               tlv(0, 1, {}) + tlv(0, 2, {}) + tlv(7, 3, {})}) {
        SCOPED_TRACE(hex_of(query));
        ByteBufferPtr result(p2psup_sd_answer(services.view(), false, query.data(), query.size()));
        ASSERT_TRUE(result);
        EXPECT_LE(result->used, P2P_SD_ANSWER_MAX);
        // Whole TLVs only.
        size_t position = 0;
        // Steps over the two length bytes and what they announce. A TLV cut short would carry the
        // position past the end, so the equality below fails.
        while (position + 2 <= result->used)
            position += 2 + size_t(result->data[position] | result->data[position + 1] << 8);
        EXPECT_EQ(position, result->used);
    }
    // Separate TLVs stop before the fifth service; the one ssdp:all TLV stops its list of
    // texts before the text that no longer fits.
    Bytes every = tlv(2, 1, {});
    ByteBufferPtr all(p2psup_sd_answer(services.view(), false, every.data(), every.size()));
    ASSERT_TRUE(all);
    // Four TLVs of 2496 bytes, 9984 in all.
    EXPECT_EQ(all->used, size_t(4 * (2490 + 6)));
    Bytes search = tlv(2, 1, Bytes{0x10} + text("ssdp:all"));
    ByteBufferPtr one(p2psup_sd_answer(services.view(), false, search.data(), search.size()));
    ASSERT_TRUE(one);
    // One six-byte header, four texts and the three commas between them: 9969 bytes.
    EXPECT_EQ(one->used, size_t(6 + 4 * 2490 + 3));
}

TEST(P2pSdAnswer, P2psCountStopsAt255) {
    // 300 small advertisements would fit in the room, but the count is one byte: the answer
    // lists 255 of them instead of a count that wrapped.
    Services services;
    for (uint32_t id = 1; id <= 300; ++id) services.advert(id, "s", nullptr);
    Bytes query = tlv(11, 1, asp_query("*", ""));
    ByteBufferPtr result(p2psup_sd_answer(services.view(), false, query.data(), query.size()));
    ASSERT_TRUE(result);
    // An entry is ten fixed bytes and the one-letter name, so 6 + 255 * 11 = 2811. A count of 300
    // cut to one byte would have read 44.
    ASSERT_EQ(result->used, size_t(6 + 255 * 11));
    EXPECT_EQ(result->data[5], 255);
}

TEST(P2pSdQuery, UpnpAndP2psQueries) {
    ByteBufferPtr upnp(p2psup_sd_upnp_query(0x10, "ssdp:all"));
    ASSERT_TRUE(upnp);
    // The UPnP builder takes no transaction id; the query is expected to carry 1.
    EXPECT_EQ(to_hex(upnp->data, upnp->used), hex_of(tlv(2, 1, Bytes{0x10} + text("ssdp:all"))));

    ByteBufferPtr asp(p2psup_sd_asp_query(0x21, "org.wi-fi.wfds.print*", "ipp"));
    ASSERT_TRUE(asp);
    EXPECT_EQ(to_hex(asp->data, asp->used),
              hex_of(tlv(11, 0x21, asp_query("org.wi-fi.wfds.print*", "ipp"))));
    ByteBufferPtr bare(p2psup_sd_asp_query(1, "x", nullptr));
    ASSERT_TRUE(bare);
    // Length 5, protocol 11, transaction id 1, a one-byte name "x", and a zero information length
    // for the null pointer.
    EXPECT_EQ(to_hex(bare->data, bare->used), "05000b01017800");

    // 255 is the largest length one byte can hold. Name and information are each tried one byte
    // beyond it, and either must give a null query, not a shortened one.
    std::string longest(255, 'n');
    std::string too_long(256, 'n');
    ByteBufferPtr fits(p2psup_sd_asp_query(1, longest.c_str(), longest.c_str()));
    EXPECT_TRUE(fits);
    EXPECT_FALSE(ByteBufferPtr(p2psup_sd_asp_query(1, too_long.c_str(), nullptr)));
    EXPECT_FALSE(ByteBufferPtr(p2psup_sd_asp_query(1, "x", too_long.c_str())));
}

} // namespace

} // namespace p2p_sd_answer_test
