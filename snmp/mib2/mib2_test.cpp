// The MIB-II groups over kernel files of the test's own, and a walk over the machine's real
// ones.
#include "snmp/mib2/mib2.h"

#include "core/ticks.h"
#include "net/snmp/ber.h"
#include "net/testing/net_test_support.h"
#include "snmp/mib2/mib2_tables.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using mib_test::dotted_all_arcs;
using mib_test::oid_of;

std::string address_text(const SnmpValue& value) {
    return std::to_string(value.data[0]) + "." + std::to_string(value.data[1]) + "." +
           std::to_string(value.data[2]) + "." + std::to_string(value.data[3]);
}

// The order of the lines fixes the interface indexes the tests use: lo is 1, tst0 is 2, tst1 is 3.
// The received bytes of tst0 do not fit in 32 bits, so the tests expect 5000000000 - 4294967296 =
// 705032704 for them.
const char* const DEV =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n"
    "    lo:    1000      10    0    0    0     0          0         0     1000      10    0 "
    "   0    0     0       0          0\n"
    "  tst0: 5000000000  789    1    2    0     0          0         5    65432     321    3 "
    "   4    0     0       0          0\n"
    "  tst1:       7       1    0    0    0     0          0         0        9       2    0 "
    "   0    0     0       0          0\n";

// This kernel's layout: InCsumErrors comes third in the Icmp line.
const char* const SNMP =
    "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams "
    "InUnknownProtos InDiscards InDelivers OutRequests OutDiscards OutNoRoutes ReasmTimeout "
    "ReasmReqds ReasmOKs ReasmFails FragOKs FragFails FragCreates OutTransmits\n"
    "Ip: 2 64 5000000000 4 5 6 7 8 9 10 11 12 30 14 15 16 17 18 19 20\n"
    "Icmp: InMsgs InErrors InCsumErrors InDestUnreachs InTimeExcds InParmProbs InSrcQuenchs "
    "InRedirects InEchos InEchoReps InTimestamps InTimestampReps InAddrMasks InAddrMaskReps "
    "OutMsgs OutErrors OutRateLimitGlobal OutRateLimitHost OutDestUnreachs OutTimeExcds "
    "OutParmProbs OutSrcQuenchs OutRedirects OutEchos OutEchoReps OutTimestamps "
    "OutTimestampReps OutAddrMasks OutAddrMaskReps\n"
    "Icmp: 101 102 103 104 105 106 107 108 109 110 111 112 113 114 115 116 117 118 119 120 121 "
    "122 123 124 125 126 127 128 129\n"
    "IcmpMsg: InType3 OutType3\n"
    "IcmpMsg: 41 41\n"
    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets "
    "CurrEstab InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
    "Tcp: 1 200 120000 -1 5 6 7 8 9 10 11 12 13 14 15\n"
    "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors InCsumErrors "
    "IgnoredMulti MemErrors\n"
    "Udp: 21 22 23 24 25 26 27 28 29\n";

// One entry per case: flags 0x2 a learned entry, 0x0 an incomplete one that gives no row, 0x6 a
// permanent one, and last an entry on a device that DEV does not list. Three rows are expected
// from the four.
const char* const ARP =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.0.2.1        0x1         0x2         02:fc:00:00:00:05     *        tst0\n"
    "192.0.2.9        0x1         0x0         00:00:00:00:00:00     *        tst0\n"
    "192.0.2.7        0x1         0x6         02:00:00:00:00:07     *        tst1\n"
    "10.0.0.1         0x1         0x2         02:00:00:00:00:01     *        gone9\n";

// Addresses are hex words with the first octet in the lowest byte, so 0101A8C0 is 192.168.1.1.
// Flag 1 is up, 2 is gateway and 0x10 is set by a redirect: 0003 is the default route, 0001 a
// direct one and 0011 a redirected one. The lines are deliberately not in the order of their
// destinations.
const char* const ROUTE =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "tst0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
    "tst0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
    "tst1\t0000A8C0\t00000000\t0011\t0\t0\t0\t0000FFFF\t0\t0\t0\n";

// Addresses are byte-swapped like those of the routes, but ports are plain hex: 0050 is 80 and
// C350 is 50000. State 0A is listening, 01 established. The last line cannot be parsed and must
// not become a row.
const char* const TCP =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0A01A8C0:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "1 1 0 100 0 0 10 0\n"
    "   1: 0A01A8C0:0050 0201A8C0:C350 01 00000000:00000000 00:00000000 00000000     0        0 "
    "2 1 0 100 0 0 10 0\n"
    "   2: garbage\n";

// Port 00A1 is 161 and 0035 is 53; 0100007F is 127.0.0.1.
const char* const UDP =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode ref pointer drops\n"
    "  0: 00000000:00A1 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
    "1 2 0 0\n"
    "  1: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
    "2 2 0 0\n";

// Gives every test its own set of kernel files, which it may rewrite or delete, and points the
// readers at them for as long as the test runs.
class Mib2 : public ::testing::Test {
protected:
    std::string directory;
    // Full path by short name. Mib2Files keeps bare pointers into these strings, so an entry must
    // not be reassigned while the paths are in use.
    std::map<std::string, std::string> paths;

    void SetUp() override {
        // The test's name in the path keeps tests that run side by side from overwriting each
        // other's files.
        directory = net_test::board_root() + "/mib2-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(directory);
        write("dev", DEV);
        write("snmp", SNMP);
        write("arp", ARP);
        write("route", ROUTE);
        write("tcp", TCP);
        write("udp", UDP);
        // The pointers are taken only after all the writes, since write() assigns the path strings
        // they point into.
        Mib2Files files;
        files.dev = paths["dev"].c_str();
        files.snmp = paths["snmp"].c_str();
        files.arp = paths["arp"].c_str();
        files.route = paths["route"].c_str();
        files.tcp = paths["tcp"].c_str();
        files.udp = paths["udp"].c_str();
        mib2_files_set(files);
    }
    void TearDown() override {
        // The default paths come back before the fixture is destroyed; otherwise the readers would
        // be left with pointers into freed strings.
        mib2_files_set(Mib2Files{});
        std::filesystem::remove_all(directory);
    }
    void write(const std::string& name, const char* text) {
        paths[name] = directory + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a reader opens the file.
        std::ofstream(paths[name]) << text;
    }

    // GetNext through the dispatcher: the OID found (or "end") and the value.
    std::string next(const std::string& from, SnmpValue* value = nullptr) {
        SnmpOid oid = oid_of(from);
        SnmpValue scratch;
        // The call replaces oid with the name it found. A failure is returned as text such as
        // "status 2", which equals no OID, so a wrong end shows up in the comparison's message.
        int status = mib_getnext(&oid, value ? value : &scratch, 0);
        return status == 0 ? dotted_all_arcs(oid) : "status " + std::to_string(status);
    }
    // Returns the agent's status rather than failing itself, so that tests can also expect
    // SNMP_NO_SUCH_NAME.
    int get(const std::string& name, SnmpValue* value) {
        SnmpOid oid = oid_of(name);
        return mib_get(&oid, value, 0);
    }
};

// Nearly every number in SNMP is different, so a value taken from a neighbouring column is
// noticed. The Icmp rows matter most: InCsumErrors shifts the later columns by one, and a reader
// that counted positions would answer 103 for 5.3.0 where 104 is right.
TEST_F(Mib2, CountersAreReadByName) {
    struct {
        const char* name;
        uint8_t type;
        int64_t value;
    } cases[] = {
        {"1.3.6.1.2.1.4.1.0", SNMP_INTEGER, 2},
        {"1.3.6.1.2.1.4.2.0", SNMP_INTEGER, 64},
        {"1.3.6.1.2.1.4.3.0", SNMP_COUNTER, 5000000000 & 0xFFFFFFFF},
        {"1.3.6.1.2.1.4.13.0", SNMP_INTEGER, 30},
        {"1.3.6.1.2.1.4.19.0", SNMP_COUNTER, 19},
        {"1.3.6.1.2.1.4.23.0", SNMP_COUNTER, 0},
        {"1.3.6.1.2.1.5.1.0", SNMP_COUNTER, 101},
        {"1.3.6.1.2.1.5.2.0", SNMP_COUNTER, 102},
        {"1.3.6.1.2.1.5.3.0", SNMP_COUNTER, 104},  // InDestUnreachs, after InCsumErrors
        {"1.3.6.1.2.1.5.16.0", SNMP_COUNTER, 119}, // OutDestUnreachs
        {"1.3.6.1.2.1.5.26.0", SNMP_COUNTER, 129},
        {"1.3.6.1.2.1.6.4.0", SNMP_INTEGER, -1},
        {"1.3.6.1.2.1.6.9.0", SNMP_GAUGE, 9},
        {"1.3.6.1.2.1.6.14.0", SNMP_COUNTER, 13},
        {"1.3.6.1.2.1.6.15.0", SNMP_COUNTER, 14},
        {"1.3.6.1.2.1.7.4.0", SNMP_COUNTER, 24},
        {"1.3.6.1.2.1.2.1.0", SNMP_INTEGER, 3},
    };
    for (const auto& test : cases) {
        SnmpValue value;
        ASSERT_EQ(get(test.name, &value), 0) << test.name;
        EXPECT_EQ(value.type, test.type) << test.name;
        // Both sides are compared as signed 32-bit numbers, which lets the same table hold
        // MaxConn's -1 and the wrapped 705032704.
        EXPECT_EQ(value.integer(), int32_t(test.value)) << test.name;
    }
    SnmpValue value;
    // Object 27 lies past the last icmp counter, and tcp object 13 is the connection table, which
    // has no instance .0.
    EXPECT_EQ(get("1.3.6.1.2.1.5.27.0", &value), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(get("1.3.6.1.2.1.6.13.0", &value), SNMP_NO_SUCH_NAME);
}

// Names end in column.index, so 2.2.1.10.2 is column 10 of tst0.
TEST_F(Mib2, InterfacesTable) {
    SnmpValue value;
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.2.2", &value), 0);
    // The length bounds the text; nothing here relies on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value.data), size_t(value.length)), "tst0");
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.10.2", &value), 0);
    EXPECT_EQ(uint32_t(value.integer()), uint32_t(5000000000 & 0xFFFFFFFF));
    EXPECT_EQ(value.type, SNMP_COUNTER);
    // The kernel prints errors before drops while the MIB has discards before errors, so the pairs
    // cross over: column 13 is the 2 drops and 14 the 1 error. Column 11 shows all 789 packets,
    // without taking off the 5 multicast ones.
    struct {
        int column;
        uint32_t value;
    } counters[] = {{11, 789}, {13, 2}, {14, 1}, {16, 65432}, {17, 321}, {19, 4}, {20, 3}};
    for (const auto& test : counters) {
        ASSERT_EQ(get("1.3.6.1.2.1.2.2.1." + std::to_string(test.column) + ".2", &value), 0);
        EXPECT_EQ(uint32_t(value.integer()), test.value) << test.column;
    }
    // No such interface: the ioctls fail and give their defaults.
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.3.2", &value), 0);
    // Type 1 is "other": the name tst0 matches no known prefix either.
    EXPECT_EQ(value.integer(), 1);
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.8.2", &value), 0);
    // Status 2 is down.
    EXPECT_EQ(value.integer(), 2);
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.6.2", &value), 0);
    EXPECT_EQ(value.length, 0);
    // The loopback interface is this machine's own.
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.3.1", &value), 0);
    // Type 24 is softwareLoopback. This row mixes sources: the line comes from the test's file,
    // the type from the real lo.
    EXPECT_EQ(value.integer(), 24);
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.5.1", &value), 0);
    EXPECT_EQ(value.integer(), 10000000);

    // In turn: an index after the last interface, a column after the last one, a wrong entry
    // number below the table, and an object the group does not have.
    for (const char* missing : {"1.3.6.1.2.1.2.2.1.2.4", "1.3.6.1.2.1.2.2.1.23.1",
                                "1.3.6.1.2.1.2.2.2.2.1", "1.3.6.1.2.1.2.3.0"})
        EXPECT_EQ(get(missing, &value), SNMP_NO_SUCH_NAME) << missing;
}

// A known hardware type wins over the name, so type 1 makes even wlan0 Ethernet. Only an unknown
// one such as 999 falls back to the name's prefix, and to 1 when no prefix fits.
TEST_F(Mib2, InterfaceTypes) {
    EXPECT_EQ(mib2_if_type(999, "eth1"), 6);
    EXPECT_EQ(mib2_if_type(1, "wlan0"), 6);
    EXPECT_EQ(mib2_if_type(772, "lo"), 24);
    EXPECT_EQ(mib2_if_type(999, "wlan0"), 1);
    EXPECT_EQ(mib2_if_type(999, "ppp0"), 23);
}

// Checks the loaders' rows directly and then the same rows through Get, where the index built from
// each row has to match the name asked for.
TEST_F(Mib2, KernelTablesIntoRows) {
    ProcTable tcp;
    tcp_table_load(&tcp);
    ASSERT_EQ(tcp.count, 2);
    // The kernel numbers states differently from the MIB: its 0A becomes 2 and its 01 becomes 5.
    EXPECT_EQ(tcp.rows[0].type, 2); // listen
    EXPECT_EQ(tcp.rows[0].local_port, 80);
    EXPECT_EQ(tcp.rows[1].type, 5); // established
    EXPECT_EQ(tcp.rows[1].remote_port, 50000);
    SnmpValue value;
    ASSERT_EQ(get("1.3.6.1.2.1.6.13.1.2.192.168.1.10.80.0.0.0.0.0", &value), 0);
    EXPECT_EQ(address_text(value), "192.168.1.10");
    // The index is local address, local port, remote address, remote port; column 5 returns the
    // remote port, the last part of it.
    ASSERT_EQ(get("1.3.6.1.2.1.6.13.1.5.192.168.1.10.80.192.168.1.2.50000", &value), 0);
    EXPECT_EQ(value.integer(), 50000);
    // 192 is two index bytes.
    EXPECT_EQ(tcp.rows[0].index[0], 0x81);
    EXPECT_EQ(tcp.rows[0].index[1], 0x40);

    ProcTable routes;
    route_table_load(&routes);
    ASSERT_EQ(routes.count, 3);
    // Looks routes up by destination so that the checks do not depend on the order of the rows.
    // The pointers refer into routes, which must stay unchanged while the map is used.
    std::map<std::string, const ProcRow*> by_destination;
    for (int i = 0; i < routes.count; ++i) {
        const uint8_t* a = routes.rows[i].address;
        by_destination[std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                       std::to_string(a[2]) + "." + std::to_string(a[3])] = &routes.rows[i];
    }
    const ProcRow& local = *by_destination.at("192.168.1.0");
    // Type 3 is direct, for a route without a gateway; the default route below has one and is 4,
    // indirect, with metric 1.
    EXPECT_EQ(local.type, 3);
    EXPECT_EQ(local.metric, 0);
    // Protocol 2 is local. The route with flag 0x10 came from a redirect and has 4, icmp.
    EXPECT_EQ(local.protocol, 2);
    EXPECT_EQ(local.if_index, 2);
    const ProcRow& fallback = *by_destination.at("0.0.0.0");
    EXPECT_EQ(fallback.type, 4);
    EXPECT_EQ(fallback.metric, 1);
    EXPECT_EQ(fallback.second[3], 1); // gateway 192.168.1.1
    EXPECT_EQ(by_destination.at("192.168.0.0")->protocol, 4);

    ProcTable arp;
    ntm_table_load(&arp);
    ASSERT_EQ(arp.count, 3); // the incomplete entry is left out
    // The index is the interface and then the address: interface 3 is tst1.
    ASSERT_EQ(get("1.3.6.1.2.1.4.22.1.4.3.192.0.2.7", &value), 0);
    EXPECT_EQ(value.integer(), 4); // permanent: static
    ASSERT_EQ(get("1.3.6.1.2.1.4.22.1.4.2.192.0.2.1", &value), 0);
    EXPECT_EQ(value.integer(), 3);
    ASSERT_EQ(get("1.3.6.1.2.1.3.1.1.2.2.192.0.2.1", &value), 0);
    // The physical address is the six raw bytes, not the kernel's text with colons.
    EXPECT_EQ(value.length, 6);
    // A device that is no interface is left out of the index.
    ASSERT_EQ(get("1.3.6.1.2.1.3.1.1.1.10.0.0.1", &value), 0);
    // The entry on gone9 still has a row, but its interface column reads -1.
    EXPECT_EQ(value.integer(), -1);
    EXPECT_EQ(get("1.3.6.1.2.1.4.22.1.4.2.192.0.2.9", &value), SNMP_NO_SUCH_NAME);
}

// Checks the seams of GetNext: from a group to its first scalar, from a scalar into a table, from
// column to column, and from the end of one group to the next. The start need not exist:
// 2.2.1.1.1.5 lies between the instances 1.1 and 1.2 and so leads to 1.2. Address rows follow in
// numeric order of their arcs, which puts interface 3 before the bare 10.0.0.1.
TEST_F(Mib2, GetNextHandOvers) {
    struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"1.3.6.1.2.1.2", "1.3.6.1.2.1.2.1.0"},
        {"1.3.6.1.2.1.2.1.0", "1.3.6.1.2.1.2.2.1.1.1"},
        {"1.3.6.1.2.1.2.2.1.1.3", "1.3.6.1.2.1.2.2.1.2.1"},
        {"1.3.6.1.2.1.2.2.1.1.1.5", "1.3.6.1.2.1.2.2.1.1.2"},
        {"1.3.6.1.2.1.2.2.1.0", "1.3.6.1.2.1.2.2.1.1.1"},
        // After ifSpecific of the last interface the at group follows.
        {"1.3.6.1.2.1.2.2.1.22.3", "1.3.6.1.2.1.3.1.1.1.2.192.0.2.1"},
        // ipRouteMetric1 of the last route, then ipRouteNextHop of the first.
        {"1.3.6.1.2.1.4.21.1.3.192.168.1.0", "1.3.6.1.2.1.4.21.1.7.0.0.0.0"},
        {"1.3.6.1.2.1.4.21.1.13.192.168.1.0", "1.3.6.1.2.1.4.22.1.1.2.192.0.2.1"},
        {"1.3.6.1.2.1.4.22.1.4.3.192.0.2.7", "1.3.6.1.2.1.4.22.1.4.10.0.0.1"},
        {"1.3.6.1.2.1.4.22.1.4.10.0.0.1", "1.3.6.1.2.1.4.23.0"},
        {"1.3.6.1.2.1.4.19.0", "1.3.6.1.2.1.4.21.1.1.0.0.0.0"}, // no addresses of up interfaces
        {"1.3.6.1.2.1.5.25.0", "1.3.6.1.2.1.5.26.0"},
        {"1.3.6.1.2.1.5.26.0", "1.3.6.1.2.1.6.1.0"},
        {"1.3.6.1.2.1.6.12.0", "1.3.6.1.2.1.6.13.1.1.192.168.1.10.80.0.0.0.0.0"},
        {"1.3.6.1.2.1.6.13.1.5.192.168.1.10.80.192.168.1.2.50000", "1.3.6.1.2.1.6.14.0"},
        {"1.3.6.1.2.1.6.14.0", "1.3.6.1.2.1.6.15.0"},
        {"1.3.6.1.2.1.6.15.0", "1.3.6.1.2.1.7.1.0"},
        {"1.3.6.1.2.1.7.5.1.1.0.0.0.0.161", "1.3.6.1.2.1.7.5.1.1.127.0.0.1.53"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(next(test.from), test.to) << test.from;
}

// Walks from from until the end of the MIB-II groups: every step must move forward.
std::vector<std::string> walk(const std::string& from, int limit) {
    std::vector<std::string> found;
    SnmpOid oid = oid_of(from);
    // The first OID after the udp group, 7; a name at or beyond it belongs to other groups and
    // ends the walk.
    SnmpOid end = oid_of("1.3.6.1.2.1.8");
    // The limit bounds the walk even if the tables keep growing; reaching it is not reported here.
    for (int step = 0; step < limit; ++step) {
        // mib_getnext overwrites oid, so the old name has to be kept for the comparison.
        SnmpOid before = oid;
        SnmpValue value;
        if (mib_getnext(&oid, &value, 0) != 0) break;
        EXPECT_LT(oid_compare(before.content, before.length, oid.content, oid.length), 0)
            << dotted_all_arcs(before) << " -> " << dotted_all_arcs(oid);
        // EXPECT_LT only records the failure and goes on. Leaving here keeps a walk that stands
        // still from reporting the same step until the limit.
        if (oid_compare(oid.content, oid.length, before.content, before.length) <= 0) break;
        if (oid_compare(oid.content, oid.length, end.content, end.length) >= 0) break;
        found.push_back(dotted_all_arcs(oid));
    }
    return found;
}

TEST_F(Mib2, WalkMovesForwardAndCoversEveryTable) {
    std::vector<std::string> found = walk("1.3.6.1.2.1.2", 5000);
    // rfind with position 0 matches only at the start of the name. The prefixes end in a dot, so
    // that arc 1 does not also count arcs such as 10.
    auto count = [&](const std::string& prefix) {
        int n = 0;
        for (const std::string& name : found)
            n += name.rfind(prefix, 0) == 0;
        return n;
    };
    // Columns times rows: 22 columns of 3 interfaces make 66 instances. A column skipped or
    // visited twice changes the product.
    EXPECT_EQ(count("1.3.6.1.2.1.2.2.1."), 22 * 3);
    EXPECT_EQ(count("1.3.6.1.2.1.3.1.1."), 3 * 3);
    EXPECT_EQ(count("1.3.6.1.2.1.4.21.1."), 8 * 3);
    EXPECT_EQ(count("1.3.6.1.2.1.4.22.1."), 4 * 3);
    EXPECT_EQ(count("1.3.6.1.2.1.5."), 26);
    EXPECT_EQ(count("1.3.6.1.2.1.6.13.1."), 5 * 2);
    EXPECT_EQ(count("1.3.6.1.2.1.7.5.1."), 2 * 2);
    EXPECT_EQ(found.back(), "1.3.6.1.2.1.7.5.1.2.127.0.0.1.53");
}

TEST_F(Mib2, UnreadableFilesGiveEmptyGroups) {
    std::filesystem::remove_all(directory);
    SnmpValue value;
    EXPECT_EQ(get("1.3.6.1.2.1.2.1.0", &value), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(get("1.3.6.1.2.1.5.1.0", &value), SNMP_NO_SUCH_NAME);
    // Object 4.23 is the one value that depends on none of the files, so it alone is left of the
    // whole range.
    EXPECT_EQ(walk("1.3.6.1.2.1.2", 100), std::vector<std::string>{"1.3.6.1.2.1.4.23.0"});
}

// At namespace scope because the lambda that returns it has no captures.
Tick frozen_tick = 1000;

// Within one tick every request is answered from one copy of each file; the next tick
// reads the files again.
TEST_F(Mib2, FilesAreReadOncePerTick) {
    // With the real clock the tick could move on between two requests, and the files would rightly
    // be read again.
    ticks_set_source([] { return frozen_tick; });
    SnmpValue value;
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.10.3", &value), 0); // ifInOctets of tst1
    EXPECT_EQ(value.integer(), 7);
    ASSERT_EQ(get("1.3.6.1.2.1.7.1.0", &value), 0); // udpInDatagrams
    EXPECT_EQ(value.integer(), 21);

    std::string dev = DEV;
    // Both texts are 13 characters long, so only the digit changes and the columns stay in place.
    dev.replace(dev.find("tst1:       7"), 13, "tst1:       8");
    std::ofstream(paths["dev"]) << dev; // the files point at the paths' texts
    std::filesystem::remove(paths["snmp"]);
    // One file has changed and the other is gone, yet both answers are still those of the first
    // read.
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.10.3", &value), 0);
    EXPECT_EQ(value.integer(), 7);
    ASSERT_EQ(get("1.3.6.1.2.1.7.1.0", &value), 0);
    EXPECT_EQ(value.integer(), 21);
    // GetNext has to use the same copy as Get. Three steps from the bare column give instances 1,
    // 2 and 3, so found[2] is tst1.
    std::vector<std::string> found = walk("1.3.6.1.2.1.2.2.1.10", 3);
    ASSERT_EQ(found.size(), 3u);
    ASSERT_EQ(get(found[2], &value), 0);
    EXPECT_EQ(value.integer(), 7);

    // The new tick drops both copies: the changed file shows 8, and the deleted one leaves its
    // group without values.
    ++frozen_tick;
    ASSERT_EQ(get("1.3.6.1.2.1.2.2.1.10.3", &value), 0);
    EXPECT_EQ(value.integer(), 8);
    EXPECT_EQ(get("1.3.6.1.2.1.7.1.0", &value), SNMP_NO_SUCH_NAME);
    // Takes the lambda out again, so that later tests do not run on the frozen tick.
    ticks_set_source(nullptr);
}

TEST_F(Mib2, ALineLongerThanTheLineBufferCountsOnce) {
    // Four lines: two short ones, one of 3000 characters that no single read can hold, and a last
    // one without a newline. Skipping 2 leaves 2.
    std::ofstream(paths["dev"]) << "a\nb\n" << std::string(3000, 'x') << "\nlast";
    EXPECT_EQ(proc_line_count(paths["dev"].c_str(), 2), 2);
    EXPECT_EQ(proc_line_count(paths["dev"].c_str(), 0), 4);
}

// Runs without the fixture, on the default paths, so the contents are unknown: only order, the
// interface count and the name of lo can be checked.
TEST(Mib2Machine, WalkOfTheRealKernelFilesMovesForward) {
    mib2_files_set(Mib2Files{});
    std::vector<std::string> found = walk("1.3.6.1.2.1.2", 20000);
    EXPECT_FALSE(found.empty());
    // Other programs on the machine add and remove interfaces: compare while the number
    // holds still.
    SnmpValue value;
    SnmpOid number = oid_of("1.3.6.1.2.1.2.1.0");
    for (int tries = 0; tries < 20; ++tries) {
        mib2_files_set(Mib2Files{}); // no copy of an earlier tick
        int lines = proc_line_count("/proc/net/dev", 2);
        ASSERT_EQ(mib_get(&number, &value, 0), 0);
        // Equal counts before and after the request mean that the number most likely held still in
        // between. If it changes on all 20 tries, nothing is compared.
        if (lines != proc_line_count("/proc/net/dev", 2)) continue;
        EXPECT_EQ(value.integer(), lines);
        break;
    }
    // The index of lo is looked up rather than taken to be 1; the 2 is the length of the name.
    SnmpOid loopback = oid_of("1.3.6.1.2.1.2.2.1.2." + std::to_string(netdev_if_index("lo", 2)));
    ASSERT_EQ(mib_get(&loopback, &value, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value.data), size_t(value.length)), "lo");
}

} // namespace
