// The responder's conversation: probing and the one announcement, late shared answers and
// immediate unique ones, legacy unicast replies, known answers, conflicts, the goodbye, and
// messages it must drop. What it sends is captured and decoded.
#include "services/mdns/bonjour.h"

#include "services/testing/bonjour_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace bonjour;
using namespace mdns_test;

// Class IN (1) with the cache-flush bit 0x8000, which marks a record as the sender's alone.
constexpr uint16_t FLUSH_IN = 0x8001;
// The model, then "@" and the host name: renaming the host therefore changes this instance name
// too.
const char* const INSTANCE = "LaserJet 4@PS-5E1001";

// Decodes a snapshot in sending order, so positions in the result match positions in sent().
std::vector<Decoded> decoded_sent() {
    std::vector<Decoded> messages;
    for (const Sent& message : sent())
        messages.push_back(message.decoded());
    return messages;
}

// The dotted form in which decoded names are compared; packets take the result of instance()
// instead.
std::string full(const char* instance, const char* service) {
    return std::string(instance) + "." + service + "._tcp.local";
}

// Drives the responder without its task: the tests hand in packets, call probe_step() and
// answer_pending() themselves and move the clock by hand, so every delay is chosen by the test.
class Responder : public BonjourTest {
protected:
    void SetUp() override {
        BonjourTest::SetUp();
        // A printer with a model on port 0 is what makes all five services offered.
        printer(0, "LaserJet 4");
    }
    // A running responder with nothing sent so far.
    void run() {
        start();
        probe_through();
        // Dropping the probes and the announcement leaves only what the test's own packets cause.
        sent().clear();
    }
};

// Checks the whole start sequence by position: messages 0 to 5 are three pairs of host probe and
// service probe, and everything from 6 on is the announcement.
TEST_F(Responder, ProbesThreeTimesThenAnnouncesOnce) {
    start();
    probe_through();
    std::vector<Decoded> messages = decoded_sent();
    // Three steps of two probes make 6, and the announcement adds at least one.
    ASSERT_GE(messages.size(), 7u);
    for (int step = 0; step < 3; ++step) {
        const Decoded& host_probe = messages[size_t(2 * step)];
        const Decoded& service_probe = messages[size_t(2 * step + 1)];
        ASSERT_TRUE(host_probe.ok && service_probe.ok);
        // Flags of 0 mark a query; ManyPrintersSpreadOverSeveralMessages relies on this to tell
        // probes from announcements.
        EXPECT_EQ(host_probe.flags, 0);
        ASSERT_NE(host_probe.find(0, TYPE_ANY, "PS-5E1001.local"), nullptr);
        EXPECT_EQ(host_probe.find(0, TYPE_ANY, "PS-5E1001.local")->klass, MDNS_CLASS_IN);
        ASSERT_NE(host_probe.find(2, TYPE_A, "PS-5E1001.local"), nullptr);
        EXPECT_EQ(host_probe.find(2, TYPE_A, "PS-5E1001.local")->data, "192.0.2.10");
        // One port with five services gives five questions, and the authority section holds the
        // SRV record that each question claims.
        EXPECT_EQ(service_probe.of(0).size(), 5u);
        EXPECT_EQ(service_probe.of(2).size(), 5u);
        for (const char* service : {"_printer", "_pdl-datastream", "_ipp", "_ipps", "_http"}) {
            EXPECT_NE(service_probe.find(0, TYPE_ANY, full(INSTANCE, service)), nullptr) << service;
            EXPECT_NE(service_probe.find(2, TYPE_SRV, full(INSTANCE, service)), nullptr) << service;
        }
    }
    // The announcement: the rest, in as many messages as its records need (over 1200 bytes
    // a message is closed), all but the last with the truncation bit.
    Decoded announcement;
    for (size_t n = 6; n < messages.size(); ++n) {
        // 0x8400 is a response (0x8000) with the authoritative bit (0x0400); 0x8600 adds
        // truncation (0x0200).
        EXPECT_EQ(messages[n].flags, n + 1 < messages.size() ? 0x8600 : 0x8400);
        for (const Record& record : messages[n].records)
            announcement.records.push_back(record);
    }
    // Five services with SRV, PTR and TXT make 15, and the single host address makes 16.
    EXPECT_EQ(announcement.of(1).size(), 16u);
    struct {
        const char* service;
        const char* srv;
    } rows[] = {{"_printer", "515 PS-5E1001.local"},  {"_pdl-datastream", "9100 PS-5E1001.local"},
                {"_ipp", "631 PS-5E1001.local"},      {"_ipps", "443 PS-5E1001.local"},
                {"_http", "80 PS-5E1001.local"}};
    for (const auto& row : rows) {
        const Record* srv = announcement.find(1, TYPE_SRV, full(INSTANCE, row.service));
        const Record* ptr = announcement.find(1, TYPE_PTR, std::string(row.service) + "._tcp.local");
        ASSERT_TRUE(srv && ptr) << row.service;
        EXPECT_EQ(srv->data, row.srv);
        EXPECT_EQ(srv->klass, FLUSH_IN);
        EXPECT_EQ(srv->ttl, 60u);
        EXPECT_EQ(ptr->data, full(INSTANCE, row.service));
        // A service type's PTR is shared with other responders, so it must not carry the flush
        // bit: that would make caches drop the others' records.
        EXPECT_EQ(ptr->klass, MDNS_CLASS_IN);
        EXPECT_EQ(ptr->ttl, 7200u);
    }
    EXPECT_EQ(announcement.of(1).back().type, TYPE_A);
    // Compressed: each instance's name stands once in a message, then as pointers.
    for (size_t n = 6; n < sent().size(); ++n) {
        // The leading byte is the label's length. It also keeps "_ipp" (4) from matching inside
        // "_ipps" (5).
        for (const char* service : {"\x04_ipp", "\x05_http", "\x08_printer"}) {
            std::string name = INSTANCE + std::string(service);
            // First and last position are equal when the name occurs once, and also when it is
            // absent from this message.
            EXPECT_EQ(sent()[n].bytes.find(name), sent()[n].bytes.rfind(name));
        }
        EXPECT_EQ(sent()[n].bytes.find("\x05local"), sent()[n].bytes.rfind("\x05local"));
    }
    EXPECT_EQ(state.counter, STATE_RUNNING);
}

// The restart step only starts the waiting time. After 24 ticks nothing may go out; the 25th
// releases the host probe and the service probe together.
TEST_F(Responder, ProbeStepsAreAtLeast25TicksApart) {
    start();
    probe_step(); // the restart step: no probe yet
    EXPECT_TRUE(sent().empty());
    clock.advance(24);
    probe_step();
    EXPECT_TRUE(sent().empty());
    clock.advance(1);
    probe_step();
    EXPECT_EQ(sent().size(), 2u);
}

// Each case makes a new responder for one command set and reads back one service's TXT record, its
// strings joined by "|".
TEST_F(Responder, TxtStringsFollowThePrinter) {
    // The cases cover the pdl list's own order (PostScript first, though PCL is named first), PCL
    // giving two types, PCLm not counting as PCL, and "raw" when no language is known. They also
    // show that rp and priority depend on the service and that "_http" has an empty TXT.
    struct Case {
        const char* commands;
        const char* service;
        const char* expected;
    } cases[] = {
        {"PCL,POSTSCRIPT,PDF", "_ipp",
         "txtvers=1|qtotal=1|pdl=application/postscript,application/vnd.hp-PCL,"
         "application/vnd.hp-PCLXL,application/pdf|rp=ipp/lp1|ty=Acme LaserJet 4|"
         "product=(LaserJet 4)|usb_MFG=Acme|usb_MDL=LaserJet 4|priority=30|"
         "adminurl=http://PS-5E1001.local.|note=Front office|Transparent=T|Binary=T"},
        {"PDF,PCLm", "_printer",
         "txtvers=1|qtotal=1|pdl=application/pdf|rp=lp1|ty=Acme LaserJet 4|"
         "product=(LaserJet 4)|usb_MFG=Acme|usb_MDL=LaserJet 4|priority=10|"
         "adminurl=http://PS-5E1001.local.|note=Front office|Transparent=T|Binary=T"},
        {"ESC/P", "_pdl-datastream",
         "txtvers=1|qtotal=1|pdl=raw|ty=Acme LaserJet 4|product=(LaserJet 4)|usb_MFG=Acme|"
         "usb_MDL=LaserJet 4|priority=20|adminurl=http://PS-5E1001.local.|note=Front office|"
         "Transparent=T|Binary=T"},
        {"PCL,POSTSCRIPT", "_http", ""},
    };
    // This description comes back as the note string.
    param_block.sys_descr = "Front office";
    for (const Case& c : cases) {
        printer(0, "LaserJet 4", "Acme", c.commands);
        // Without a fresh state the names and the counter of the previous case would be kept,
        // since a responder that has run once holds on to them.
        state = State{};
        run();
        // The question names one instance, so the answer is due at once and the clock need not
        // move.
        receive(Packet().question(instance(INSTANCE, c.service), TYPE_TXT).bytes());
        ASSERT_EQ(sent().size(), 1u) << c.commands;
        Decoded answer = sent()[0].decoded();
        const Record* txt = answer.find(1, TYPE_TXT, full(INSTANCE, c.service));
        ASSERT_NE(txt, nullptr) << c.commands;
        EXPECT_EQ(txt->data, c.expected) << c.commands;
    }
}

// A question for a service type may be answered by many responders, so the answer waits; a
// question for one instance or the host has a single owner and is answered during receive.
TEST_F(Responder, SharedQuestionsAreAnsweredLateUniqueOnesAtOnce) {
    run();
    receive(Packet().question(service_type("_ipp"), TYPE_PTR).bytes());
    EXPECT_TRUE(sent().empty());
    ASSERT_NE(state.scheduled, 0);
    // The delay is read from the schedule and not assumed, because it may lie anywhere from 3 to
    // 12 ticks.
    int32_t delay = int32_t(uint32_t(state.scheduled) - uint32_t(ticks_now()));
    EXPECT_GE(delay, 3);
    EXPECT_LE(delay, 12);
    // Advancing by exactly the delay shows that the answer is due on its tick, not one later.
    clock.advance(delay);
    answer_pending();
    ASSERT_EQ(sent().size(), 1u);
    Decoded answer = sent()[0].decoded();
    EXPECT_EQ(sent()[0].to.address, 0u); // to the group
    EXPECT_EQ(answer.flags, 0x8400);
    ASSERT_EQ(answer.of(1).size(), 1u);
    EXPECT_EQ(answer.of(1)[0].data, full(INSTANCE, "_ipp"));
    std::vector<Record> additional = answer.of(3);
    // SRV, TXT and address travel along with the PTR, so the querier can connect without asking
    // again.
    ASSERT_EQ(additional.size(), 3u);
    EXPECT_EQ(additional[0].type, TYPE_SRV);
    EXPECT_EQ(additional[1].type, TYPE_TXT);
    EXPECT_EQ(additional[2].type, TYPE_A);
    EXPECT_EQ(additional[2].klass, FLUSH_IN);
    // 0 means nothing is scheduled; a time left here would keep the task waking on its short
    // timeout.
    EXPECT_EQ(state.scheduled, 0);

    // A question for one instance's SRV: at once, with the address.
    sent().clear();
    receive(Packet().question(instance(INSTANCE, "_printer"), TYPE_SRV).bytes());
    ASSERT_EQ(sent().size(), 1u);
    answer = sent()[0].decoded();
    ASSERT_EQ(answer.of(1).size(), 1u);
    EXPECT_EQ(answer.of(1)[0].data, "515 PS-5E1001.local");
    EXPECT_EQ(answer.of(1)[0].klass, FLUSH_IN);
    ASSERT_EQ(answer.of(3).size(), 1u);
    EXPECT_EQ(answer.of(3)[0].data, "192.0.2.10");

    // The host's address by name.
    sent().clear();
    // Lower case on purpose: DNS names compare without regard to case.
    receive(Packet().question(host("ps-5e1001"), TYPE_A).bytes());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].decoded().of(1).at(0).data, "192.0.2.10");
}

// A known answer suppresses the record only above half its full TTL. For a PTR of 7200 the border
// is 3600: 3601 silences the responder, 3600 does not.
TEST_F(Responder, KnownAnswersWithMoreThanHalfTheirTtlAreNotRepeated) {
    run();
    struct Case {
        uint32_t ttl;
        bool answered;
    } cases[] = {{7200, false}, {3601, false}, {3600, true}, {10, true}};
    for (const Case& c : cases) {
        sent().clear();
        receive(Packet()
                    .question(service_type("_ipp"), TYPE_PTR)
                    .record(1, service_type("_ipp"), TYPE_PTR, c.ttl,
                            Packet::encode(instance(INSTANCE, "_ipp")))
                    .bytes());
        // 12 ticks is the longest delay, so a scheduled answer is surely due.
        clock.advance(12);
        answer_pending();
        EXPECT_EQ(sent().size(), c.answered ? 1u : 0u) << c.ttl;
    }
    // The same for a unique record.
    sent().clear();
    // A TTL of 60 is above half of 60. No clock step is needed, as a unique record would have been
    // sent during receive.
    receive(Packet()
                .question(instance(INSTANCE, "_ipp"), TYPE_SRV)
                .record(1, instance(INSTANCE, "_ipp"), TYPE_SRV, 60, Packet::srv(631, host("PS-5E1001")))
                .bytes());
    EXPECT_TRUE(sent().empty());
}

// A source port other than 5353 marks a plain DNS resolver. It matches replies by identifier and
// question, so both must come back to its own address and port.
TEST_F(Responder, LegacyQueriesAreAnsweredStraightBack) {
    run();
    receive(Packet(0x1234, 0x0100).question(instance(INSTANCE, "_ipp"), TYPE_SRV).bytes(), 53000);
    ASSERT_GE(sent().size(), 1u);
    const Sent& reply = sent()[0];
    EXPECT_EQ(reply.to.address, inet_addr("192.0.2.1"));
    EXPECT_EQ(reply.to.port, 53000);
    Decoded decoded = reply.decoded();
    EXPECT_EQ(decoded.id, 0x1234);
    // 0x8400 for an authoritative response, plus the query's own 0x0100 bit carried over.
    EXPECT_EQ(decoded.flags, 0x8500);
    ASSERT_EQ(decoded.of(0).size(), 1u);
    EXPECT_EQ(decoded.of(0)[0].name, full(INSTANCE, "_ipp"));
    EXPECT_EQ(decoded.of(0)[0].type, TYPE_SRV);
    ASSERT_EQ(decoded.of(1).size(), 1u);
    EXPECT_EQ(decoded.of(1)[0].klass, MDNS_CLASS_IN); // no cache-flush bit
    EXPECT_EQ(decoded.of(1)[0].data, "631 PS-5E1001.local");
    ASSERT_EQ(decoded.of(3).size(), 1u);
    // The additional records follow the same rule as the answer, since a plain resolver does not
    // know the flush bit.
    EXPECT_EQ(decoded.of(3)[0].klass, MDNS_CLASS_IN);

    // No reply at all: nothing of ours asked, a response, more to come.
    struct Case {
        // The last two cases differ from the answered query above mainly in their flags: 0x8400
        // makes the message a response, 0x0200 announces more known answers.
        const char* what;
        std::string message;
    } silent[] = {
        {"another name", Packet(7).question(service_type("_scanner"), TYPE_PTR).bytes()},
        {"another host", Packet(7).question(host("other"), TYPE_A).bytes()},
        {"a response", Packet(7, 0x8400).question(instance(INSTANCE, "_ipp"), TYPE_SRV).bytes()},
        {"truncated", Packet(7, 0x0200).question(instance(INSTANCE, "_ipp"), TYPE_SRV).bytes()},
    };
    for (const Case& c : silent) {
        sent().clear();
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_port = htons(53000);
        source.sin_addr.s_addr = inet_addr("192.0.2.1");
        // No answer_pending() follows, so what is seen comes from the receive step alone.
        message_receive(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size(),
                        source);
        for (const Sent& message : sent())
            EXPECT_NE(message.to.port, 53000) << c.what;
    }
}

// Each message is broken in one way, and a sound one at the end shows that the responder still
// answers.
TEST_F(Responder, MalformedAndOversizedMessagesAreDropped) {
    run();
    std::string good = Packet(9).question(instance(INSTANCE, "_ipp"), TYPE_SRV).bytes();
    Packet many(9);
    // Every question is valid by itself, so only their number can cause the drop.
    for (int n = 0; n < 101; ++n)
        many.question(instance(INSTANCE, "_ipp"), TYPE_SRV);
    // The header's counts say 1 question; its name then goes wrong.
    std::string header = Packet::u16(9) + Packet::u16(0) + Packet::u16(1) + Packet::u16(0) +
                         Packet::u16(0) + Packet::u16(0);
    // Pointer C0 0C leads to offset 12, itself; C0 20 leads to offset 32, beyond the 18 bytes of
    // the message. Label length 0x40 is 64, one over the limit. The last case has a valid question
    // but an address record claiming 40 bytes with 4 present: the whole message must be dropped,
    // not just that record.
    struct Case {
        const char* what;
        std::string message;
    } cases[] = {
        {"101 records", many.bytes()},
        {"header only", header},
        {"cut in the name", good.substr(0, 20)},
        {"cut in the type", good.substr(0, good.size() - 3)},
        {"pointer loop", header + std::string("\xC0\x0C", 2) + Packet::u16(TYPE_SRV) + Packet::u16(1)},
        {"pointer forward", header + std::string("\xC0\x20", 2) + Packet::u16(TYPE_SRV) + Packet::u16(1)},
        {"label over 63", header + std::string("\x40") + std::string(64, 'a') + '\0' +
                              Packet::u16(TYPE_SRV) + Packet::u16(1)},
        {"record data past the end",
         Packet(9).question(instance(INSTANCE, "_ipp"), TYPE_SRV).bytes().substr(0, 0) +
             Packet::u16(9) + Packet::u16(0) + Packet::u16(1) + Packet::u16(1) + Packet::u16(0) +
             Packet::u16(0) + Packet::encode(instance(INSTANCE, "_ipp")) + Packet::u16(TYPE_SRV) +
             Packet::u16(1) + Packet::encode(host("x")) + Packet::u16(TYPE_A) + Packet::u16(1) +
             Packet::u32(60) + Packet::u16(40) + "abcd"},
    };
    for (const Case& c : cases) {
        sent().clear();
        // Port 53000 makes these legacy queries, whose reply is immediate, so silence cannot be a
        // mere delay.
        receive(c.message, 53000);
        EXPECT_TRUE(sent().empty()) << c.what;
    }
    receive(good, 53000);
    EXPECT_FALSE(sent().empty());
}

// While probing, a response holding the same instance name with other data means that the name is
// taken.
TEST_F(Responder, ALostProbeRenamesAndTheNameIsStored) {
    param_block.pp[0].rdzv_name = "Front Desk";
    start();
    // The first call is the restart step and sends nothing; the probe needs the second one, 25
    // ticks later.
    probe_step();
    clock.advance(STEP_TICKS);
    probe_step(); // the first probe
    EXPECT_EQ(state.counter, 1);
    // The record points the same instance at another host, which makes it a conflict and not an
    // echo of the own record.
    receive(Packet(0, 0x8400)
                .record(1, instance("Front Desk", "_ipp"), TYPE_SRV, 60,
                        Packet::srv(631, host("lanpeer")))
                .bytes());
    EXPECT_STREQ(state.names[0], "Front Desk (2)");
    EXPECT_EQ(state.counter, 0); // probing again
    sent().clear();
    probe_through();
    std::vector<Decoded> messages = decoded_sent();
    ASSERT_GE(messages.size(), 7u);
    // Message 6 is the first of the announcement, after the six new probes.
    EXPECT_NE(messages[6].find(1, TYPE_SRV, full("Front Desk (2)", "_ipp")), nullptr);
    // The new name is kept in the printer's settings, so a later run can start from it.
    EXPECT_STREQ(param_block.pp[0].rdzv_name, "Front Desk (2)");
}

TEST_F(Responder, ATakenAddressRenamesTheHost) {
    start();
    probe_step();
    clock.advance(STEP_TICKS);
    probe_step();
    receive(Packet(0, 0x8400)
                .record(1, host("PS-5E1001"), TYPE_A, 120, Packet::address("192.0.2.99"))
                .bytes());
    EXPECT_STREQ(state.host, "PS-5E1001-2");
    EXPECT_STREQ(state.names[0], "LaserJet 4@PS-5E1001-2");
    sent().clear();
    probe_through();
    // The address is the announcement's last record, so the last message holds it.
    Decoded announcement = sent().back().decoded();
    EXPECT_NE(announcement.find(1, TYPE_A, "PS-5E1001-2.local"), nullptr);
    // The address record with the own address is no conflict.
    receive(Packet(0, 0x8400)
                .record(1, host("PS-5E1001-2"), TYPE_A, 120, Packet::address("192.0.2.10"))
                .bytes());
    EXPECT_STREQ(state.host, "PS-5E1001-2");
    EXPECT_EQ(state.counter, STATE_RUNNING);
}

// A tie between two probers is settled by comparing the SRV data: the lesser claim loses, so the
// responder keeps its name and probes again; against a greater claim it gives way.
TEST_F(Responder, ARunningResponderDefendsItsNames) {
    run();
    // Another prober's SRV for the own instance that compares less: probe again.
    std::string lesser = Packet()
                             .question(instance(INSTANCE, "_ipp"), TYPE_ANY)
                             .record(2, instance(INSTANCE, "_ipp"), TYPE_SRV, 120,
                                     Packet::srv(631, host("lanpeer")))
                             .bytes();
    receive(lesser);
    EXPECT_EQ(state.counter, STATE_RESTART);
    EXPECT_STREQ(state.names[0], INSTANCE);
    // The question was answered all the same (the other prober learns of the name).
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_NE(sent()[0].decoded().find(1, TYPE_SRV, full(INSTANCE, "_ipp")), nullptr);
    // A second one within 50 ticks: reported, probing restarts at once.
    clock.advance(20);
    receive(lesser);
    // 0 and not -1: the restart step is skipped, and the next due step sends the first probe.
    EXPECT_EQ(state.counter, 0);

    // One that compares greater: renamed. The name is the host's, so the host changes.
    probe_through();
    // 9999 is above the own port 631, so this claim wins before the targets matter.
    receive(Packet()
                .record(2, instance(INSTANCE, "_ipp"), TYPE_SRV, 120,
                        Packet::srv(9999, host("lanpeer")))
                .bytes());
    EXPECT_STREQ(state.host, "PS-5E1001-2");
}

// The goodbye must work from what was announced, because the ports and names may have changed by
// the time it is sent.
TEST_F(Responder, TheGoodbyeWithdrawsWhatWasAnnounced) {
    run();
    // A value other than 0 makes the reset checked below visible.
    state.conflicts = 3;
    // The shutdown closes the ports first: the printer's services are no longer offered.
    port(0).model[0] = '\0';
    bonjour_names_build(ALL_PORTS);
    bonjour_goodbye();
    ASSERT_EQ(sent().size(), 1u);
    Decoded goodbye = sent()[0].decoded();
    // Five PTR records go out although the printer now has no model and its services are no longer
    // offered.
    ASSERT_EQ(goodbye.of(1).size(), 5u);
    for (const Record& record : goodbye.of(1)) {
        EXPECT_EQ(record.type, TYPE_PTR);
        // A TTL of 0 tells listeners to drop the record.
        EXPECT_EQ(record.ttl, 0u);
        // Cutting at the first dot yields the instance, as this name has no dot of its own.
        EXPECT_EQ(record.data.substr(0, record.data.find('.')), INSTANCE);
    }
    EXPECT_EQ(state.conflicts, 0);
    // Then the responder is silent until it stops.
    sent().clear();
    // "_http" is offered on port 0 even without a model and a legacy query is answered at once, so
    // only the silence explains the missing reply.
    receive(Packet().question(service_type("_http"), TYPE_PTR).bytes(), 53000);
    EXPECT_TRUE(sent().empty());
}

// All messages of one send share the 8092-byte buffer. Three printers fit, while eight with long
// names do not, and the announcement must then stay within its limits and leave records out.
TEST_F(Responder, ManyPrintersSpreadOverSeveralMessages) {
    struct Case {
        int ports;
        bool all; // every record fits the shared buffer
    } cases[] = {{3, true}, {8, false}};
    for (const Case& c : cases) {
        use_ports(c.ports);
        for (int n = 0; n < c.ports; ++n)
            printer(n, ("A rather long printer model name number " + std::to_string(n)).c_str());
        state = State{};
        start();
        probe_through();
        // The announcement is the last send: all but its last message truncated.
        std::vector<Decoded> announcement;
        size_t bytes = 0;
        // Walks back from the last message; testing before the decrement keeps the unsigned index
        // from passing 0.
        for (size_t n = sent().size(); n-- > 0;) {
            Decoded message = sent()[n].decoded();
            // Flags of 0 mean that the last probe is reached and the announcement is complete.
            if (message.flags == 0) break;
            // Inserting at the front restores the sending order.
            announcement.insert(announcement.begin(), message);
            bytes += sent()[n].bytes.size();
        }
        ASSERT_GT(announcement.size(), 1u) << c.ports;
        EXPECT_LE(announcement.size(), size_t(MESSAGES));
        // The sum counts, not each message, because they lie in the buffer together.
        EXPECT_LE(bytes, size_t(BUFFER_SIZE));
        size_t answers = 0;
        for (size_t n = 0; n < announcement.size(); ++n) {
            EXPECT_TRUE(announcement[n].ok);
            EXPECT_EQ((announcement[n].flags & MDNS_FLAG_TRUNCATED) != 0,
                      n + 1 < announcement.size());
            answers += announcement[n].of(1).size();
        }
        // Three ports give 3 * 15 + 1 = 46 answers. Eight would give 121, and the case requires
        // that this number is not reached.
        EXPECT_EQ(answers == size_t(c.ports) * 5 * 3 + 1, c.all) << c.ports;
        sent().clear();
    }
}

} // namespace
