// The stub resolver: the query it builds, name expansion and answer checks, literals, and
// queries against a scripted name server on loopback in a network namespace of the
// test's own (servers, CNAMEs, the cache and its expiry, spoofed answers).
#include "net/dns/dns.h"

#include "core/param_block.h"
#include "core/testing/kernel_test_support.h"
#include "net/dns/dns_message.h"
#include "net/dns/host_resolve.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/testing/net_test_support.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as DNS messages carry numbers.
void put16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(Bytes& out, uint32_t value) {
    put16(out, uint16_t(value >> 16));
    put16(out, uint16_t(value));
}

// Writes each label behind its length and ends with a zero byte: "host.example" becomes 4 host 7
// example 0, 14 bytes. It checks nothing, so the result is independent of the code under test.
Bytes encoded(const std::string& name) {
    Bytes out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        out.push_back(uint8_t(end - start));
        out.insert(out.end(), name.begin() + long(start), name.begin() + long(end));
        start = end + 1;
    }
    out.push_back(0);
    return out;
}

// One resource record as answer_to writes it. The two defaults come last so that most cases give
// only type, owner and data.
struct Record {
    uint16_t type;
    Bytes owner; // encoded, or a pointer
    Bytes data;
    uint32_t ttl = 300;
    uint16_t record_class = 1;
};

// The shift binds before the or, so offset 12 gives C0 0C.
Bytes pointer(uint16_t offset) {
    return {uint8_t(0xC0 | offset >> 8), uint8_t(offset)};
}

// inet_addr returns network order, so the bytes can be copied as they lie in memory.
Bytes a_data(const char* text) {
    uint32_t value = inet_addr(text);
    return Bytes(reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4);
}

// An answer to the query: its question copied, then the records.
Bytes answer_to(const Bytes& query, const std::vector<Record>& records, uint16_t flags = 0x8180,
                uint16_t id_change = 0) {
    Bytes out;
    // A change of 0 keeps the query's identifier; any other value flips bits in it and so makes a
    // wrong one.
    put16(out, uint16_t((query[0] << 8 | query[1]) ^ id_change));
    put16(out, flags);
    put16(out, 1);
    put16(out, uint16_t(records.size()));
    put16(out, 0);
    put16(out, 0);
    // The question is taken from the query itself, so it matches byte for byte unless a test
    // passes another query.
    out.insert(out.end(), query.begin() + DNS_HEADER, query.end());
    for (const Record& record : records) {
        out.insert(out.end(), record.owner.begin(), record.owner.end());
        put16(out, record.type);
        put16(out, record.record_class);
        put32(out, record.ttl);
        // Taken from the actual data, so a record of the wrong size, such as an A record of 6
        // bytes, is still framed correctly and is refused for its size alone.
        put16(out, uint16_t(record.data.size()));
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
    return out;
}

// Starts with the largest buffer and cuts it to the built length. The name must be valid: a
// refused one gives an empty query, and answer_to reads the first two bytes.
Bytes query_for(const char* name, uint16_t id = 0x1234) {
    Bytes query(DNS_QUERY_MAX);
    int length = dns_query_build(name, id, query.data(), int(query.size()));
    query.resize(size_t(length));
    return query;
}

TEST(DnsMessage, QueryCarriesTheNameAsLabels) {
    Bytes query = query_for("printer.example", 0xBEEF);
    // Identifier, the recursion-desired flag alone, one question and three empty sections.
    Bytes expected = {0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    Bytes name = encoded("printer.example");
    expected.insert(expected.end(), name.begin(), name.end());
    // Type A and class IN close the question.
    expected.insert(expected.end(), {0, 1, 0, 1});
    EXPECT_EQ(query, expected);
    // 12 header bytes, 17 for the encoded name and 4 for type and class make 33, which is 15 + 18.
    EXPECT_EQ(query.size(), strlen("printer.example") + 18);

    uint8_t buffer[DNS_QUERY_MAX];
    std::string long_label(64, 'a');
    // The names fail in turn for being empty, for an empty label in the middle, at the start and
    // at the end, for a label of 64 characters, and for a length that needs 501 of the 500 bytes.
    for (const std::string& bad : {std::string(""), std::string("a..b"), std::string(".a"),
                                   std::string("a."), long_label + ".example",
                                   std::string(495, 'a')})
        EXPECT_EQ(dns_query_build(bad.c_str(), 1, buffer, sizeof buffer), 0) << bad;
    // 63 characters is the longest label allowed, so this is the accepted side of the limit.
    EXPECT_GT(dns_query_build(std::string(63, 'a').c_str(), 1, buffer, sizeof buffer), 0);
}

// Runs the expansion from five offsets of one hand-made message, checking the text, the returned
// count and where the caller's cursor stops.
TEST(DnsMessage, NamesExpandWithinTheMessageAndOnlyBackwards) {
    // "example" at 0, "www" + pointer to it at 9, a pointer to itself at 15, a forward
    // pointer at 17, a label running past the end at 19.
    Bytes message = encoded("example");
    message.insert(message.end(), {3, 'w', 'w', 'w', 0xC0, 0});
    message.insert(message.end(), {0xC0, 15, 0xC0, 19, 9, 'x'});
    struct Case {
        size_t at;
        const char* text;
        size_t cursor_after;
    } cases[] = {
        {0, "example", 9}, {9, "www.example", 15}, {15, nullptr, 0}, {17, nullptr, 0},
        {19, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // Each case starts in the middle of the same message, so pointers still count from its
        // first byte.
        const uint8_t* cursor = message.data() + c.at;
        char text[DNS_NAME_MAX];
        char* out = text;
        int written = dns_name_expand(&cursor, message.data(), message.data() + message.size(),
                                      &out, text + sizeof text);
        if (!c.text) {
            // The pointer at 15 leads to itself and the one at 17 leads to 19, so neither goes
            // backwards; the label at 19 claims 9 bytes where one is left.
            EXPECT_EQ(written, -1);
            continue;
        }
        EXPECT_STREQ(text, c.text);
        // The count includes the terminator.
        EXPECT_EQ(written, int(strlen(c.text) + 1));
        EXPECT_EQ(size_t(cursor - message.data()), c.cursor_after);
    }
    // A name that does not fit the output is refused.
    const uint8_t* cursor = message.data() + 9;
    char small[11];
    char* out = small;
    EXPECT_EQ(dns_name_expand(&cursor, message.data(), message.data() + message.size(), &out,
                              small + sizeof small),
              -1);
}

// Feeds complete answers to the reader, most of them differing from a good one in a single
// respect, so that each refusal can be traced to one check.
TEST(DnsMessage, AnswersAreCheckedAgainstTheQuestion) {
    Bytes query = query_for("printer.example");
    Bytes name_pointer = pointer(DNS_HEADER);
    Record a{1, name_pointer, a_data("192.0.2.77")};
    // As the data of a first record this name lies at query.size() + 12: a 2-byte owner pointer
    // and 10 fixed bytes come before it. The CNAME case points the A record's owner there.
    Bytes cname_target = encoded("host.example");
    struct Case {
        const char* what;
        Bytes answer;
        int result;
    } cases[] = {
        {"A", answer_to(query, {a}), 1},
        {"owner written out", answer_to(query, {{1, encoded("printer.example"), a_data("192.0.2.77")}}), 1},
        {"CNAME then A",
         answer_to(query, {{5, name_pointer, cname_target},
                           {1, pointer(uint16_t(query.size() + 12)), a_data("192.0.2.77")}}),
         1},
        {"CNAME then A of another name",
         answer_to(query, {{5, name_pointer, cname_target},
                           {1, encoded("evil.example"), a_data("192.0.2.77")}}),
         0},
        {"AAAA first", answer_to(query, {{28, name_pointer, Bytes(16, 1)}, a}), 0},
        {"MX", answer_to(query, {{15, name_pointer, Bytes{0, 10, 0}}}), 0},
        {"A of 6 bytes", answer_to(query, {{1, name_pointer, Bytes(6, 1)}}), 0},
        {"class CH", answer_to(query, {{1, name_pointer, a_data("192.0.2.77"), 300, 3}}), 0},
        {"other owner", answer_to(query, {{1, encoded("other.example"), a_data("192.0.2.77")}}), 0},
        {"other id", answer_to(query, {a}, 0x8180, 1), 0},
        {"not a response", answer_to(query, {a}, 0x0180), 0},
        {"NXDOMAIN", answer_to(query, {a}, 0x8183), 0},
        {"no answers", answer_to(query, {}), 0},
        {"other question", answer_to(query_for("printer.exampld"), {a}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t address = 0;
        uint32_t ttl = 0;
        Bytes answer = c.answer;
        // Keeps the identifier equal to the query's, so the refusal can come only from the changed
        // question.
        if (std::string(c.what) == "other question") memcpy(answer.data(), query.data(), 2);
        EXPECT_EQ(dns_answer_read(answer.data(), int(answer.size()), query.data(),
                                  int(query.size()), "printer.example", &address, &ttl),
                  c.result);
        if (c.result) {
            EXPECT_EQ(address, inet_addr("192.0.2.77"));
            EXPECT_EQ(ttl, 300u);
        }
        // Every shorter piece of the answer is refused without reading past it.
        for (size_t cut = 0; cut + 1 < answer.size(); ++cut) {
            // A copy of just this length, so that a read past its end would leave the vector's own
            // memory.
            Bytes shorter(answer.begin(), answer.begin() + long(cut));
            EXPECT_EQ(dns_answer_read(shorter.data(), int(shorter.size()), query.data(),
                                      int(query.size()), "printer.example", &address, &ttl),
                      0);
        }
    }
    // The TTL is far above the limit of a week; the answer must still be accepted, with the TTL
    // cut.
    Bytes long_ttl = answer_to(query, {{1, name_pointer, a_data("192.0.2.77"), 0x7FFFFFFF}});
    uint32_t address = 0;
    uint32_t ttl = 0;
    ASSERT_EQ(dns_answer_read(long_ttl.data(), int(long_ttl.size()), query.data(),
                              int(query.size()), "printer.example", &address, &ttl),
              1);
    EXPECT_EQ(ttl, DNS_TTL_MAX);
}

// Runs outside a task and with dns off, so a result of 1 can come only from reading the text
// itself.
TEST(DnsResolve, LiteralsNeedNoQuery) {
    ParamBlock saved = param_block;
    param_block.dns = 0;
    // "010" counts as decimal 10. The expected column is written without zeros because inet_addr
    // would take a leading zero as octal.
    struct Case {
        const char* text;
        const char* address;
    } cases[] = {
        {"192.168.1.10", "192.168.1.10"}, {"010.000.000.001", "10.0.0.1"},
        {"192.168.1", nullptr},           {"300.1.1.1", nullptr},
        {"1.2.3.4.5", nullptr},           {"1.2.3.", nullptr},
        {"4printers.example", nullptr},   {"", nullptr},
    };
    for (const Case& c : cases) {
        uint32_t out = 0;
        // "4printers.example" passes both literal checks as a possible name and stops only because
        // dns is off.
        EXPECT_EQ(dns_resolve(c.text, &out), c.address ? 1 : 0) << c.text;
        if (c.address) {
            EXPECT_EQ(out, inet_addr(c.address)) << c.text;
        }
    }
    param_block = saved;
}

// Checks that resolving a record clears an old IPv4 address when the name is an IPv6 literal or is
// not set, and how a literal is displayed.
TEST(HostResolve, LiteralsAndTheDisplayedName) {
    ParamBlock saved = param_block;
    dns_cache_clear();
    HostAddr record;
    record.name = "fe80::1";
    // A leftover value that must be gone afterwards, so that the record does not carry two
    // addresses.
    record.ipv4 = 5;
    host_resolve(&record);
    EXPECT_EQ(record.ipv6, 1);
    EXPECT_EQ(record.ipv4, 0u);
    EXPECT_EQ(record.address6.sin6_family, AF_INET6);
    host_resolve(&record); // stays until its owner clears the flag
    EXPECT_EQ(record.ipv6, 1);

    HostAddr empty;
    empty.ipv4 = 7;
    host_resolve(&empty);
    EXPECT_EQ(empty.ipv4, 0u);
    EXPECT_EQ(empty.ipv6, 0);

    HostAddr literal;
    literal.name = "10.0.0.1";
    host_resolve(&literal);
    EXPECT_EQ(literal.ipv4, inet_addr("10.0.0.1"));
    // The displayed form pads each number to three digits, and dotted_quad reads that form back as
    // the same address.
    host_name_text(&literal);
    EXPECT_STREQ(literal.name, "010.000.000.001");
    param_block = saved;
}

// A name server on loopback: every query it receives is answered by the responder.
class NameServer {
public:
    explicit NameServer(const char* address) {
        // Non-blocking, because the resolver task and both servers take turns in one loop, and
        // serve must return when no query waits.
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The resolver sends to DNS_PORT, so the server has to hold port 53 itself.
        local.sin_port = htons(53);
        local.sin_addr.s_addr = inet_addr(address);
        bound = bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~NameServer() { close(m_fd); }

    // Answers the queries that have arrived and returns as soon as none is left.
    void serve() {
        uint8_t buffer[600];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        for (;;) {
            ssize_t count = recvfrom(m_fd, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&peer), &length);
            if (count <= 0) return;
            Bytes query(buffer, buffer + count);
            // Recorded before the responder is looked at, so queries to a silent server count as
            // well.
            queries.push_back(query);
            // Without a responder the server stays silent, which lets the resolver run into its
            // timeout.
            if (!respond) continue;
            Bytes answer = respond(query);
            if (!answer.empty())
                sendto(m_fd, answer.data(), answer.size(), 0,
                       reinterpret_cast<sockaddr*>(&peer), length);
        }
    }

    std::function<Bytes(const Bytes&)> respond;
    std::vector<Bytes> queries;
    bool bound = false;

private:
    int m_fd = -1;
};

// Builds a responder that gives one A record whose owner points at the question's name. The
// address text is held by pointer and must outlive the responder; the tests pass literals.
std::function<Bytes(const Bytes&)> answering(const char* address, uint32_t ttl = 300) {
    return [address, ttl](const Bytes& query) {
        return answer_to(query, {{1, pointer(DNS_HEADER), a_data(address), ttl}});
    };
}

// Gives each test an empty cache, a resolver that is switched on and two name servers on loopback,
// of which only the first is configured at the start.
class DnsQuery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        net_set_active_interface("lo");
        conn_manager_init();
        dns_cache_clear();
        // Saved before the first change, so that TearDown can put the whole block back.
        saved = param_block;
        param_block.dns = 1;
        param_block.dns_primary = inet_addr("127.0.0.1");
        // With neither a secondary nor a gateway, the primary alone is asked until a test sets
        // more.
        param_block.dns_secondary = 0;
        param_block.ip_gate = 0;
        param_block.ip_addr = inet_addr("127.0.0.9");
        primary = std::make_unique<NameServer>("127.0.0.1");
        secondary = std::make_unique<NameServer>("127.0.0.2");
        // Without both sockets the tests would see only timeouts and fail for the wrong reason.
        ASSERT_TRUE(primary->bound && secondary->bound);
    }
    void TearDown() override { param_block = saved; }

    // Resolves the name in a task, serving both name servers meanwhile; the ticks it took
    // go to *took.
    int resolve(const char* name, uint32_t* out, int32_t* took = nullptr) {
        // dns_resolve returns 0 or 1, so -1 means that the task has not finished.
        int result = -1;
        std::function<void()> body = [&] { result = dns_resolve(name, out); };
        net_test::start_task(&body, "resolver");
        Tick start = ticks_now();
        // The limit ends the loop if the task never finishes; the test then sees -1 instead of
        // hanging.
        for (int pass = 0; pass < 100000 && result < 0; ++pass) {
            primary->serve();
            secondary->serve();
            conn_manager.poll(0);
            timers_run(ticks_now());
            // A ready task runs before the clock may move, so its work takes no ticks.
            if (!scheduler_idle()) {
                scheduler_step();
                continue;
            }
            // Looks once more at sockets and servers before any time passes; otherwise the clock
            // could jump past the timeout while an answer is still on its way.
            conn_manager.poll(3);
            if (!scheduler_idle()) continue;
            primary->serve();
            secondary->serve();
            conn_manager.poll(0);
            if (!scheduler_idle()) continue;
            Tick due;
            // Jumps straight to the next timer, so the 100 ticks of waiting for a silent server
            // need not be waited out.
            if (timers_next_due(&due) && tick_before(ticks_now(), due))
                clock.set(due);
            else
                clock.advance(1);
        }
        // Lets the task run to its end while body, and the locals it refers to, still exist.
        kernel_test::run_ready();
        if (took) *took = ticks_now() - start;
        return result;
    }

    kernel_test::ManualClock clock;
    ParamBlock saved;
    std::unique_ptr<NameServer> primary;
    std::unique_ptr<NameServer> secondary;
};

// Follows one name through the cache: queried, answered from the table up to its last valid tick,
// then queried again.
TEST_F(DnsQuery, AnswerIsCachedUnderTheQueriedNameUntilItsTtlEnds) {
    primary->respond = answering("192.0.2.77", 60);
    uint32_t address = 0;
    ASSERT_EQ(resolve("printer.test", &address), 1);
    EXPECT_EQ(address, inet_addr("192.0.2.77"));
    ASSERT_EQ(primary->queries.size(), 1u);

    // From the cache while the expiry tick has not passed (the expiry tick itself counts).
    clock.advance(60 * 100);
    address = 0;
    // 60 seconds are 6000 ticks, so the clock now stands on the expiry tick and the entry is still
    // live.
    ASSERT_EQ(resolve("printer.test", &address), 1);
    EXPECT_EQ(address, inet_addr("192.0.2.77"));
    EXPECT_EQ(primary->queries.size(), 1u);
    HostAddr record;
    // The reverse lookup uses the same test for a live entry, so it finds the name on this tick
    // too.
    ASSERT_EQ(dns_cache_reverse(inet_addr("192.0.2.77"), &record), 1);
    EXPECT_STREQ(record.name, "printer.test");

    clock.advance(1);
    // A different address shows that the next result comes from a new query and not from the old
    // entry.
    primary->respond = answering("192.0.2.78");
    ASSERT_EQ(resolve("printer.test", &address), 1);
    EXPECT_EQ(address, inet_addr("192.0.2.78"));
    EXPECT_EQ(primary->queries.size(), 2u);
    int used = 0;
    for (int n = 0; n < DNS_CACHE_ENTRIES; ++n)
        used += dns_cache_entries()[n].expiry != 0;
    EXPECT_EQ(used, 1); // the same entry got the new address
}

// The first record names another host, and the address belongs to that host.
TEST_F(DnsQuery, CnameLeadsToTheAddress) {
    primary->respond = [](const Bytes& query) {
        Bytes target = encoded("host.test");
        // The second owner points at the CNAME's data, which starts 12 bytes into the first
        // record.
        return answer_to(query, {{5, pointer(DNS_HEADER), target},
                                 {1, pointer(uint16_t(query.size() + 12)), a_data("192.0.2.80")}});
    };
    uint32_t address = 0;
    ASSERT_EQ(resolve("alias.test", &address), 1);
    EXPECT_EQ(address, inet_addr("192.0.2.80"));
    // Stored under the name that was asked for, so the next lookup of the alias finds it; the
    // table was empty, so slot 0 is used.
    EXPECT_STREQ(dns_cache_entries()[0].name, "alias.test");
}

// Goes through the choice of servers step by step. The query counts add up over the whole test,
// and each lookup uses a new name so that the cache cannot answer it.
TEST_F(DnsQuery, ServersAreAskedInTurn) {
    primary->respond = nullptr; // silent
    secondary->respond = answering("192.0.2.81");
    param_block.dns_secondary = inet_addr("127.0.0.2");
    uint32_t address = 0;
    int32_t took = 0;
    ASSERT_EQ(resolve("late.test", &address, &took), 1);
    EXPECT_EQ(address, inet_addr("192.0.2.81"));
    // The silent primary uses up its full wait before the secondary is asked.
    EXPECT_GE(took, DNS_ANSWER_TICKS);
    EXPECT_EQ(primary->queries.size(), 1u);
    EXPECT_EQ(secondary->queries.size(), 1u);

    secondary->respond = nullptr;
    EXPECT_EQ(resolve("nobody.test", &address, &took), 0);
    // Both servers are silent now, so both waits of 100 ticks add up.
    EXPECT_GE(took, 2 * DNS_ANSWER_TICKS);

    // Only a secondary: it alone. Neither: the gateway. None of them: nothing is sent.
    secondary->respond = answering("192.0.2.82");
    param_block.dns_primary = 0;
    ASSERT_EQ(resolve("second.test", &address), 1);
    // Still the two queries for late.test and nobody.test: a primary of 0 is left out.
    EXPECT_EQ(primary->queries.size(), 2u);
    param_block.dns_secondary = 0;
    param_block.ip_gate = inet_addr("127.0.0.2");
    ASSERT_EQ(resolve("gateway.test", &address), 1);
    // late.test, nobody.test and second.test came before; the fourth query arrived because this
    // address now serves as the gateway.
    EXPECT_EQ(secondary->queries.size(), 4u);
    param_block.ip_gate = 0;
    EXPECT_EQ(resolve("none.test", &address), 0);
    // 2 and 4 from before, so none.test added nothing.
    EXPECT_EQ(primary->queries.size() + secondary->queries.size(), 6u);
}

TEST_F(DnsQuery, RefusedAnswersAndSwitchedOffResolver) {
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&)> respond;
    } cases[] = {
        {"spoofed id",
         [](const Bytes& query) {
             // Changing the identifier by 7 is the only difference from an answer that would be
             // accepted.
             return answer_to(query, {{1, pointer(DNS_HEADER), a_data("6.6.6.6")}}, 0x8180, 7);
         }},
        {"AAAA only",
         [](const Bytes& query) {
             return answer_to(query, {{28, pointer(DNS_HEADER), Bytes(16, 1)}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        primary->respond = c.respond;
        uint32_t address = 0;
        EXPECT_EQ(resolve("refused.test", &address), 0);
        // A refused answer must leave nothing behind, and in an empty table slot 0 would be the
        // first to show it.
        EXPECT_EQ(dns_cache_entries()[0].expiry, 0);
    }
    size_t asked = primary->queries.size();
    param_block.dns = 0;
    uint32_t address = 0;
    // The name was not looked up before, so neither the cache nor a server may give a result.
    EXPECT_EQ(resolve("off.test", &address), 0);
    EXPECT_EQ(primary->queries.size(), asked);
}

TEST_F(DnsQuery, NameBeginningWithADigitIsQueriedAndIdsAreRandom) {
    primary->respond = answering("192.0.2.90");
    uint32_t address = 0;
    // The leading digit fails as a literal, but the letters keep digits_and_points from rejecting
    // the name.
    ASSERT_EQ(resolve("4printers.test", &address), 1);
    EXPECT_EQ(address, inet_addr("192.0.2.90"));
    // Each name is new, so each one causes a query instead of a cache hit.
    for (int n = 0; n < 6; ++n)
        resolve(("host" + std::to_string(n) + ".test").c_str(), &address);
    int sequential = 0;
    for (size_t n = 1; n < primary->queries.size(); ++n) {
        uint16_t before = uint16_t(primary->queries[n - 1][0] << 8 | primary->queries[n - 1][1]);
        uint16_t id = uint16_t(primary->queries[n][0] << 8 | primary->queries[n][1]);
        // Counts the identifiers that are just one above the previous one, wrapping at 16 bits.
        sequential += id == uint16_t(before + 1);
    }
    // Random identifiers may do this by chance, so a few are allowed; a counter would do it for
    // all six pairs.
    EXPECT_LT(sequential, 3);
}

// Fills all eight slots with live entries, so that the next name has to push one out, and then
// checks both forms of the page on the full table.
TEST_F(DnsQuery, NinthNameReplacesTheEarliestExpiry) {
    uint32_t address = 0;
    for (int n = 0; n < DNS_CACHE_ENTRIES; ++n) {
        // The third name expires first.
        primary->respond = answering("192.0.2.1", n == 2 ? 10 : 1000 + uint32_t(n));
        ASSERT_EQ(resolve(("name" + std::to_string(n) + ".test").c_str(), &address), 1);
    }
    primary->respond = answering("192.0.2.9", 500);
    ASSERT_EQ(resolve("ninth.test", &address), 1);
    // Slot 2 had 10 seconds to live and the others at least 1000, so it is the one replaced.
    EXPECT_STREQ(dns_cache_entries()[2].name, "ninth.test");

    char page[4096];
    int length = dns_cache_page(page, sizeof page, 0);
    EXPECT_EQ(length, int(strlen(page)));
    std::string text(page);
    // The title follows a rule of 63 dashes and a newline.
    EXPECT_EQ(text.find("DNS Cache\n\n#   name"), 64u);
    char row[80];
    // Just stored for 500 seconds, so the rounded-up remainder is still 500; the address is padded
    // to three digits a number.
    snprintf(row, sizeof row, "2   %-32s   192.000.002.009   500\n", "ninth.test");
    EXPECT_NE(text.find(row), std::string::npos) << text;
    length = dns_cache_page(page, sizeof page, 2);
    text = page;
    // Searching backwards from position 0 can match only there, so this tests how the page begins.
    EXPECT_EQ(text.rfind("<HR><H3>DNS Cache</H3>\n", 0), 0u);
    EXPECT_NE(text.find("<TR><TD>7<TD>name7.test"), std::string::npos);
    EXPECT_NE(text.find("</tbody></TABLE>\n"), std::string::npos);

    // Outside a task nothing is queried.
    EXPECT_EQ(dns_query("other.test", &address), 0);
}

// A cleared table still prints all its rows.
TEST(DnsCachePage, NeverUsedEntriesShowEmptyRows) {
    kernel_test::ManualClock clock;
    dns_cache_clear();
    char page[2048];
    dns_cache_page(page, sizeof page, 0);
    std::string text(page);
    EXPECT_EQ(text.substr(0, 64), std::string(63, '-') + "\n");
    for (int n = 0; n < DNS_CACHE_ENTRIES; ++n) {
        char row[80];
        // The zeroed slot gives an empty name and a zero address, and an expiry of 0 is not live,
        // so the remaining time is 0.
        snprintf(row, sizeof row, "%d   %-32s   000.000.000.000   0\n", n, "");
        EXPECT_NE(text.find(row), std::string::npos) << n;
    }
}

} // namespace
