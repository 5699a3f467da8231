/*
 * Drives the port manager's SNMP calls against a scripted printer and checks the status, the value
 * and the requests received. A test gives ScriptedPort a kind, a family and a script, installs it
 * in slot 0 and asks through port_snmp_get, port_snmp_getnext or port_snmp_set. Write runs the
 * script and queues its reply; read hands the reply out, and an empty queue plays a silent
 * printer. Replies are built by response for the bare PDU exchange and by compact_reply for the
 * compact one. One test runs several tasks on a manual clock to check waiting and refusal.
 */
#include "net/snmp/ber.h"
#include "printer/port/port_snmp.h"
#include "printer/port/ports.h"
#include "printer/printer_snmp/compact_exchange.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

using namespace printer_test;

namespace {

using Bytes = std::vector<uint8_t>;

// A printer port whose printer answers from a script: each request written brings the
// script's reply for it into the input, which read hands out in pieces of `piece` bytes.
class ScriptedPort final : public PeripheralIO {
public:
    // Kind and family select the route under test; own_channels is what has_snmp_channels reports,
    // for printers reached through the port's own snmp_get and snmp_getnext.
    ScriptedPort(int32_t port_kind, int32_t printer_family, bool own_channels = false)
        : PeripheralIO(0, 0, "scripted"), m_own_channels(own_channels) {
        kind = port_kind;
        family = printer_family;
        connected = 1;
    }
    // Left unset, it queues nothing, so the reads that follow find silence.
    std::function<Bytes(const Bytes&)> printer;
    std::vector<Bytes> requests;
    Bytes input;
    size_t piece = 4096;
    bool opens = true;
    int opened = 0;
    int closed = 0;

    int has_snmp_channels() override { return m_own_channels ? 1 : 0; }
    int open_channel(int, intptr_t) override {
        if (!opens) return -1;
        ++opened;
        return 1;
    }
    void close_channel(int) override { ++closed; }
    // Returning 1 takes the block over, so it is released here, after its bytes are copied out.
    // The reply goes behind input not yet read.
    int write(int, DataBlock* block, int32_t) override {
        Bytes request(block->data, block->data + block->length);
        data_block_release(block);
        requests.push_back(request);
        if (printer) {
            Bytes reply = printer(request);
            input.insert(input.end(), reply.begin(), reply.end());
        }
        return 1;
    }
    int read(int, uint8_t* destination, int capacity, int32_t) override {
        // A read gives the smallest of what is queued, the piece size and the caller's room; what
        // is left waits for the next read.
        size_t count = std::min({input.size(), piece, size_t(capacity)});
        if (count == 0) return 0; // silent: the wait ran out
        memcpy(destination, input.data(), count);
        input.erase(input.begin(), input.begin() + long(count));
        return int(count);
    }
    int snmp_get(SnmpOid* oid, SnmpValue* value) override {
        return snmp_over_channel(this, 1, SNMP_PDU_GET, oid, value);
    }
    int snmp_getnext(SnmpOid* oid, SnmpValue* value) override {
        return snmp_over_channel(this, 1, SNMP_PDU_GETNEXT, oid, value);
    }

private:
    bool m_own_channels;
};

SnmpOid oid_of(const char* dotted) {
    SnmpOid oid;
    oid.length = uint8_t(oid_from_text(dotted, oid.content, SNMP_OID_MAX));
    return oid;
}

// A GetResponse: id, status, one binding of the OID with an INTEGER.
Bytes response(int id, int status, const char* dotted, int32_t number) {
    uint8_t buffer[256];
    SnmpOid oid = oid_of(dotted);
    SnmpValue value;
    value.set_integer(SNMP_INTEGER, number);
    // A Set request is a PDU of the same shape; its tag is replaced.
    int length =
        channel_request_build(buffer, buffer + sizeof buffer, SNMP_PDU_SET, id, &oid, &value);
    buffer[0] = SNMP_RESPONSE;
    Bytes reply(buffer, buffer + length);
    // The error status is the second INTEGER after the tag, length and id.
    size_t at = 2 + 2 + reply[3] + 2;
    // With a one-byte id reply[3] is 1 and the status lands at index 7: tag, length, 02 01 id, 02
    // 01 status. This needs a PDU whose length fits one byte.
    reply[at] = uint8_t(status);
    return reply;
}

int request_id_of(const Bytes& request) {
    // Index 4 follows the tag, the length and 02 01. It holds the whole id because ids stay within
    // 0 to 127 and these requests are short enough for a one-byte length.
    return request[4];
}

class PrinterSnmpTest : public PrinterTest {
protected:
    void TearDown() override {
        ports_clear();
        PrinterTest::TearDown();
    }
};

TEST_F(PrinterSnmpTest, ChannelExchangeSendsABarePduAndReadsTheAnswer) {
    ScriptedPort port(PORT_OBJECT_LUVO, FAMILY_LABEL, true);
    port.piece = 5; // the answer comes in small pieces
    port.printer = [](const Bytes& request) {
        return response(request_id_of(request), 0, "1.3.6.1.2.1.43.10.2.1.4.1.1", 1234);
    };
    port_install(0, &port);
    SnmpOid oid = oid_of("1.3.6.1.2.1.43.10.2.1.4.1.1");
    SnmpValue value;
    // The reply is 33 bytes long, so pieces of 5 take seven reads, and all but the last leave the
    // message unfinished.
    ASSERT_EQ(port_snmp_get(&oid, &value, 0), 0);
    EXPECT_EQ(value.integer(), 1234);
    ASSERT_EQ(port.requests.size(), 1u);
    EXPECT_EQ(port.requests[0][0], SNMP_PDU_GET); // no SEQUENCE, version or community
}

TEST_F(PrinterSnmpTest, ChannelRepliesByRequestId) {
    struct {
        const char* what;
        int id_offset; // of the first reply against the request's id
        bool then_ours;
        int status;
    } cases[] = {
        {"a late reply is skipped", -1, true, 0},
        {"a reply to a later request ends it", +1, false, SNMP_NO_SUCH_NAME},
        {"the printer's error status is the result", 0, false, SNMP_GEN_ERR},
    };
    for (const auto& c : cases) {
        ScriptedPort port(PORT_OBJECT_LUVO, FAMILY_LABEL, true);
        port.printer = [&c](const Bytes& request) {
            int id = request_id_of(request);
            // The mask keeps the neighbouring id in range: for id 0 an offset of -1 gives 127,
            // which the exchange still counts as one behind.
            Bytes first = response((id + c.id_offset) & 0x7F, c.status == SNMP_GEN_ERR ? 5 : 0,
                                   "1.3.6.1.2.1.1.1.0", 1);
            if (c.then_ours) {
                // Queued with the late reply, so one read brings both and the exchange must keep
                // the second.
                Bytes ours = response(id, 0, "1.3.6.1.2.1.1.1.0", 2);
                first.insert(first.end(), ours.begin(), ours.end());
            }
            return first;
        };
        port_install(0, &port);
        SnmpOid oid = oid_of("1.3.6.1.2.1.1.1.0");
        SnmpValue value;
        EXPECT_EQ(port_snmp_get(&oid, &value, 0), c.status) << c.what;
        if (c.status == 0) {
            // The late reply carried 1, so 2 proves the value came from the right one.
            EXPECT_EQ(value.integer(), 2) << c.what;
        }
    }
}

TEST_F(PrinterSnmpTest, ChannelFailuresAnswerNoSuchName) {
    ScriptedPort silent(PORT_OBJECT_LUVO, FAMILY_LABEL, true);
    port_install(0, &silent);
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.1.0");
    SnmpValue value;
    EXPECT_EQ(port_snmp_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);

    ScriptedPort overlong(PORT_OBJECT_LUVO, FAMILY_LABEL, true);
    // Only the header counts here: 82 08 00 announces 2048 content bytes, which with the 4 header
    // bytes exceeds the buffer.
    overlong.printer = [](const Bytes&) { return Bytes{0xA2, 0x82, 0x08, 0x00, 0x02}; };
    port_install(0, &overlong);
    EXPECT_EQ(port_snmp_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);

    ScriptedPort garbage(PORT_OBJECT_LUVO, FAMILY_LABEL, true);
    // A complete message that holds an id of 0 and nothing more. Depending on the counter it is
    // refused at once or skipped as late, and then the silence after it ends the exchange; the
    // result is the same.
    garbage.printer = [](const Bytes&) { return Bytes{0xA2, 0x03, 0x02, 0x01, 0x00}; };
    port_install(0, &garbage);
    EXPECT_EQ(port_snmp_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);
}

TEST_F(PrinterSnmpTest, ChannelGetNextTakesTheNextIdentifier) {
    ScriptedPort port(PORT_OBJECT_LUVO, FAMILY_LABEL, true);
    port.printer = [](const Bytes& request) {
        return response(request_id_of(request), 0, "1.3.6.1.4.1.40931.2.0", 9);
    };
    port_install(0, &port);
    SnmpOid oid = oid_of("1.3.6.1.4.1.40931.1.0");
    SnmpValue value;
    ASSERT_EQ(port_snmp_getnext(&oid, &value, 0), 0);
    SnmpOid expected = oid_of("1.3.6.1.4.1.40931.2.0");
    EXPECT_EQ(Bytes(oid.content, oid.content + oid.length),
              Bytes(expected.content, expected.content + expected.length));
}

TEST_F(PrinterSnmpTest, RoutesThatCannotAskThePrinter) {
    ScriptedPort usb(PORT_OBJECT_USB, FAMILY_NONE);
    port_install(0, &usb);
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.1.0");
    SnmpValue value;
    EXPECT_EQ(port_snmp_get(&oid, &value, 0), SNMP_NO_SUCH_NAME); // never query 85's -1
    EXPECT_EQ(port_snmp_getnext(&oid, &value, 0), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(port_snmp_set(&oid, &value, 0), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(port_snmp_get(&oid, &value, 9), SNMP_NO_SUCH_NAME); // the dummy port

    ScriptedPort tessaro(PORT_OBJECT_DOT4, FAMILY_TESSARO);
    port_install(0, &tessaro);
    EXPECT_EQ(port_snmp_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);
    // No request may reach this printer, and a channel opened on the way must still be closed.
    EXPECT_TRUE(tessaro.requests.empty());
    EXPECT_EQ(tessaro.opened, tessaro.closed);

    ScriptedPort closed(PORT_OBJECT_DOT4, FAMILY_HP);
    closed.opens = false;
    port_install(0, &closed);
    EXPECT_EQ(port_snmp_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);
}

// An HP printer's compact agent: a reply of code + 0x80 and a status, with an identifier
// element and an INTEGER element.
Bytes compact_reply(uint8_t code, uint8_t status, Bytes identifier, Bytes value) {
    // The identifier element is written out as type 0x00 and its length, so {3, 2, 3} becomes 00
    // 03 03 02 03; the value must come with its own type and length.
    Bytes reply{uint8_t(0x80 + code), status, 0x00, uint8_t(identifier.size())};
    reply.reserve(4 + identifier.size() + value.size()); // else g++ 12 -O3 warns falsely
    reply.insert(reply.end(), identifier.begin(), identifier.end());
    reply.insert(reply.end(), value.begin(), value.end());
    return reply;
}

TEST_F(PrinterSnmpTest, CompactGetOnTheManagementChannel) {
    struct {
        uint8_t status;
        Bytes reply_head; // empty: the regular reply
        int result;
    } cases[] = {
        {0x00, {}, 0},
        {0x83, {}, SNMP_NO_SUCH_NAME},
        {0x90, {}, SNMP_GEN_ERR},
        {0x00, {0x81, 0x00}, SNMP_GEN_ERR}, // not a Get reply
    };
    for (const auto& c : cases) {
        ScriptedPort port(PORT_OBJECT_DOT4, FAMILY_HP);
        port.printer = [&c](const Bytes&) {
            // The two-byte reply 81 00 looks unfinished, so the exchange reads on until silence
            // and the parser then refuses the code.
            if (!c.reply_head.empty()) return c.reply_head;
            return compact_reply(0x00, c.status, {2, 10, 2, 1, 4, 1, 1}, {0x04, 0x02, 0x30, 0x39});
        };
        port_install(0, &port);
        // BER packs the first two arcs into one byte, 0 * 40 + 2 = 2, so the leading 0 leaves the
        // short form.
        SnmpOid address = oid_of("0.2.10.2.1.4.1.1");
        address.content[0] = 2; // the short address 2.10.2.1.4.1.1
        SnmpValue value;
        EXPECT_EQ(port_snmp_get(&address, &value, 0), c.result) << int(c.status);
        if (c.result == 0) {
            EXPECT_EQ(value.integer(), 12345);
        }
        ASSERT_EQ(port.requests.size(), 1u);
        EXPECT_EQ(port.requests[0], (Bytes{0x00, 0x00, 0x07, 2, 10, 2, 1, 4, 1, 1}));
        // Checked for the failing cases too: an error must not leave the channel open.
        EXPECT_EQ(port.opened, 1);
        EXPECT_EQ(port.closed, 1);
    }
}

TEST_F(PrinterSnmpTest, CompactGetNextStepsOnAndStops) {
    // 0x84 twice, then the object after the stepped-on request.
    ScriptedPort port(PORT_OBJECT_DOT4, FAMILY_HP);
    int asked = 0;
    port.printer = [&asked](const Bytes&) {
        // The first two requests are told to step on; the third is answered with 3.2.3 and the
        // value 5.
        return ++asked < 3 ? compact_reply(0x01, 0x84, {}, {})
                           : compact_reply(0x01, 0x00, {3, 2, 3}, {0x08, 0x01, 0x05});
    };
    port_install(0, &port);
    SnmpOid address;
    address.content[0] = 3;
    address.content[1] = 2;
    address.content[2] = 1;
    address.length = 3;
    SnmpValue value;
    ASSERT_EQ(port_snmp_getnext(&address, &value, 0), 0);
    EXPECT_EQ(Bytes(address.content, address.content + address.length), (Bytes{3, 2, 3}));
    EXPECT_EQ(value.integer(), 5);
    ASSERT_EQ(port.requests.size(), 3u);
    EXPECT_EQ(port.requests[2].back(), 3); // 3.2.1, 3.2.2, 3.2.3

    // Stepping on from a last byte of 0x7F would leave the sub-identifier: noSuchName.
    ScriptedPort edge(PORT_OBJECT_DOT4, FAMILY_HP);
    edge.printer = [](const Bytes&) { return compact_reply(0x01, 0x84, {}, {}); };
    port_install(0, &edge);
    // 0x7E is asked and stepped to 0x7F, which is asked as well and then ends the walk: two
    // requests.
    address.content[2] = 0x7E;
    EXPECT_EQ(port_snmp_getnext(&address, &value, 0), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(edge.requests.size(), 2u);

    // An answer whose first identifier byte lies beyond the request's left the subtree.
    ScriptedPort beyond(PORT_OBJECT_DOT4, FAMILY_HP);
    beyond.printer = [](const Bytes&) {
        return compact_reply(0x01, 0x00, {4, 1}, {0x08, 0x01, 0x05});
    };
    port_install(0, &beyond);
    // The failed call left the identifier in place, so only its last byte needs resetting; 4 in
    // the answer against 3 in the request ends the walk.
    address.content[2] = 1;
    EXPECT_EQ(port_snmp_getnext(&address, &value, 0), SNMP_NO_SUCH_NAME);
}

// Printer exchanges share the port manager's SNMP-bridge lock: while another task holds it,
// askers wait their turn, and a fifth waiter is refused at once without reaching the printer.
TEST_F(PrinterSnmpTest, ExchangesWaitForTheBridgeLockAndAFifthWaiterIsRefused) {
    ScriptedPort port(PORT_OBJECT_LUVO, FAMILY_LABEL, true);
    port.printer = [](const Bytes& request) {
        return response(request_id_of(request), 0, "1.3.6.1.2.1.1.1.0", 7);
    };
    port_install(0, &port);
    constexpr int32_t HOLD = 50; // ticks, within the askers' wait of 100
    Tick released = 0;
    int held = 0;
    std::function<void()> holder = [&] {
        held = snmp_bridge_lock_take();
        task_wait(0, HOLD);
        released = kernel_test::ManualClock::now();
        snmp_bridge_lock_release();
    };
    struct Ask {
        int status = -1;
        Tick at = 0;
    };
    Ask asks[5];
    std::function<void()> askers[5];
    // Each task is bound to its own slot by reference; i is not captured, as it changes before the
    // tasks run.
    for (int i = 0; i < 5; ++i)
        askers[i] = [&ask = asks[i]] {
            SnmpOid oid = oid_of("1.3.6.1.2.1.1.1.0");
            SnmpValue value;
            ask.status = port_snmp_get(&oid, &value, 0);
            ask.at = kernel_test::ManualClock::now();
        };
    const Tick start = kernel_test::ManualClock::now();
    // Spawned first so that it has the lock before the askers come.
    ASSERT_GE(spawn(&holder), 0);
    for (auto& asker : askers)
        ASSERT_GE(spawn(&asker), 0);
    // 300 ticks cover the hold of 50 and leave time for the waiters to take their turns.
    kernel_test::run_for(clock, 300);

    ASSERT_EQ(held, 1);
    EXPECT_EQ(released, start + HOLD);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(asks[i].status, 0);
        EXPECT_GE(asks[i].at, released);
    }
    EXPECT_EQ(asks[4].status, SNMP_NO_SUCH_NAME);
    // Refused in the tick it asked, so it did not wait for the lock.
    EXPECT_EQ(asks[4].at, start);
    EXPECT_EQ(port.requests.size(), 4u);
    // Every holder gave the lock back.
    EXPECT_EQ(snmp_bridge_lock_take(), 1);
    snmp_bridge_lock_release();
}

TEST_F(PrinterSnmpTest, CompactSetTriesTheValueTypesInOrder) {
    ScriptedPort port(PORT_OBJECT_DOT4, FAMILY_HP);
    port.printer = [](const Bytes& request) {
        // The two-byte identifier puts the value's type at index 5: code, 00 02, 2, 5, type. A
        // request with no byte there counts as 0x0C, which is refused like the other types before
        // 0x20.
        uint8_t type = request.size() > 5 ? request[5] & 0xFC : 0x0C;
        return type == 0x20 ? compact_reply(0x04, 0x00, {2, 5}, {0x20, 0x02, 'o', 'k'})
                            : compact_reply(0x04, 0x85, {}, {});
    };
    port_install(0, &port);
    SnmpOid address;
    address.content[0] = 2;
    address.content[1] = 5;
    address.length = 2;
    SnmpValue value;
    value.set_bytes(SNMP_OCTETS, "ok", 2);
    ASSERT_EQ(port_snmp_set(&address, &value, 0), 0);
    ASSERT_EQ(port.requests.size(), 3u); // 0x08, 0x10, then 0x20 accepted
    EXPECT_EQ(port.requests[0][5], 0x08);
    EXPECT_EQ(port.requests[1][5] & 0xFC, 0x10);

    ScriptedPort refusing(PORT_OBJECT_DOT4, FAMILY_HP);
    refusing.printer = [](const Bytes&) { return compact_reply(0x04, 0x88, {}, {}); };
    port_install(0, &refusing);
    EXPECT_EQ(port_snmp_set(&address, &value, 0), SNMP_NO_SUCH_NAME);
    // One request for each of the six forms in SET_TYPES, then the exchange gives up.
    EXPECT_EQ(refusing.requests.size(), 6u);
}

} // namespace
