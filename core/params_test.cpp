/*
 * Checks the parameter store from outside: the tests write a partition image or a product
 * description, start the parameters, change values and compare param_block, the outcome and the
 * bytes in the file. The store tests cover loading, storing, compaction and damaged files; the
 * init tests cover the defaults and visible keys that follow from the product. All work on the
 * global param_block and product, which the fixture resets around each test. A description must be
 * set before params_init, and restart shows what really reached the partition. A test that
 * acquires the partition has to release it, or the teardown fails.
 */
#include "core/params.h"

#include "core/params_test_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using params_test::board_file;
using params_test::Bytes;
using params_test::exists;
using params_test::file_mode;
using params_test::partition_image;
using params_test::read_file;
using params_test::records_of;
using Records = std::vector<std::pair<std::string, std::string>>;

// Builds from the byte range, so NUL bytes inside the data are kept.
std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Adds nothing to the shared fixture; it only gives the store tests a suite name of their own.
class ParamsStoreTest : public params_test::ParamsTest {};

TEST_F(ParamsStoreTest, StartLoadsAPartitionBuiltByteByByte) {
    // Written without the store's code: the records, then 0xFF to 8192 bytes.
    Bytes image;
    // Names and values alternate, and the loop below ends each with a NUL. Good, repeated, hidden,
    // unknown and invalid records are mixed on purpose: bonjour comes last, so it loads only if no
    // bad record before it stops the walk.
    for (const char* text : {"tp_port", "4100", "sys_name", "printer-a", "tp_port", "4200",
                             "http_port", "8080", "no_such_key", "x", "ip_gate", "10.1.2.3",
                             "lp2_tcp_port", "9300", "nf_pop3_port", "99999", "bonjour", "off"}) {
        image.insert(image.end(), text, text + strlen(text));
        image.push_back(0);
    }
    image.resize(8192, 0xFF);
    write_partition(image);

    params_init();
    EXPECT_EQ(param_block.tp_port, 4200); // the last record wins
    EXPECT_STREQ(param_block.sys_name, "printer-a");
    EXPECT_EQ(param_block.http_port, 80); // hidden: not loaded
    uint8_t gate[4];
    // Copied out as bytes, because the address is held with its first octet first in memory;
    // comparing the integer would depend on the machine's byte order.
    memcpy(gate, &param_block.ip_gate, 4);
    EXPECT_EQ(gate[0], 10);
    EXPECT_EQ(gate[3], 3);
    EXPECT_EQ(param_block.lp[1].tcp_port, 9300);
    EXPECT_EQ(param_block.nf_pop3_port, 110); // invalid: ignored
    EXPECT_EQ(param_block.bonjour, 0);
    EXPECT_EQ(partition_bytes(), image); // loading changes nothing
}

TEST_F(ParamsStoreTest, AValueEqualToTheDefaultIsStoredOnlyWithForce) {
    // 4000 is the default of tp_port, so without force there is nothing to record. The attempt
    // still opens the partition, which creates the file.
    EXPECT_EQ(params_set("tp_port", "4000"), PARAMS_REFUSED);
    EXPECT_EQ(partition_bytes(), Bytes(8192, 0xFF)); // created on the first open
    EXPECT_EQ(file_mode(partition_path_text()), 0600u);

    // Force lifts only the comparison with the default. The record is then written even though the
    // value in effect does not change.
    EXPECT_EQ(params_set("tp_port", "4000", PARAMS_FORCE), PARAMS_STORED);
    EXPECT_EQ(partition_bytes(), partition_image({{"tp_port", "4000"}}));
    // Equal to the last stored record: refused, with force too.
    EXPECT_EQ(params_set("tp_port", "4000", PARAMS_FORCE), PARAMS_REFUSED);
    EXPECT_EQ(records_of(partition_bytes()).size(), 1u);
}

TEST_F(ParamsStoreTest, NowKeysApplyAtOnceOthersAtTheNextStart) {
    EXPECT_EQ(params_set("sys_location", "Lab 3"), PARAMS_STORED);
    EXPECT_STREQ(param_block.sys_location, "Lab 3");

    EXPECT_EQ(params_set("bonjour", "off"), PARAMS_STORED);
    // The record is already in the partition, but the block keeps the default 1 until the restart
    // below loads it.
    EXPECT_EQ(param_block.bonjour, 1);
    restart();
    EXPECT_EQ(param_block.bonjour, 0);
    EXPECT_STREQ(param_block.sys_location, "Lab 3");
}

// Changes are appended, not written over the old record. A new value is compared with the last
// record of its key, which is why 9200 is accepted a second time once 9300 has followed it.
TEST_F(ParamsStoreTest, TwoValuesLeaveTwoRecordsAndTheLastWinsAtTheNextStart) {
    EXPECT_EQ(params_set("lp3_tcp_port", "9200"), PARAMS_STORED);
    EXPECT_EQ(params_set("lp3_tcp_port", "9300"), PARAMS_STORED);
    EXPECT_EQ(params_set("lp3_tcp_port", "9300"), PARAMS_REFUSED);
    EXPECT_EQ(records_of(partition_bytes()),
              (Records{{"lp3_tcp_port", "9200"}, {"lp3_tcp_port", "9300"}}));
    // Back to the first value: it differs from the last record, so it is stored.
    EXPECT_EQ(params_set("lp3_tcp_port", "9200"), PARAMS_STORED);
    restart();
    EXPECT_EQ(param_block.lp[2].tcp_port, 9200);
}

TEST_F(ParamsStoreTest, TheLastRecordCountsByItsValueNotItsSpelling) {
    ASSERT_EQ(params_set("ip_gate", "192.0.2.1"), PARAMS_STORED);
    ASSERT_EQ(params_set("lp1_tcp_port", "9101"), PARAMS_STORED);
    // Both spellings parse to the bytes 192, 0, 2, 1, and 09101 is read as decimal 9101, so
    // neither is a change.
    EXPECT_EQ(params_set("ip_gate", "192.000.002.001"), PARAMS_REFUSED);
    EXPECT_EQ(params_set("lp1_tcp_port", "09101"), PARAMS_REFUSED);
    // A real change is stored in the spelling it was given, leading zeros included, as the records
    // below show.
    EXPECT_EQ(params_set("ip_gate", "192.000.002.002"), PARAMS_STORED);
    EXPECT_EQ(records_of(partition_bytes()),
              (Records{{"ip_gate", "192.0.2.1"}, {"lp1_tcp_port", "9101"},
                       {"ip_gate", "192.000.002.002"}}));
}

// Force does not lift the checks. Among the cases, 70000 is beyond 16 bits, 300 is no octet,
// 10.0.0 has only three octets, and On differs from on by its capital letter.
TEST_F(ParamsStoreTest, RefusedValuesStoreNothing) {
    struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"tp_port", "70000"},  {"ip_gate", "10.0.0.300"}, {"ip_gate", "10.0.0"},
        {"http_port", "8080"}, {"no_such_key", "1"},      {"passwd", "*****"},
        {"bonjour", "On"},     {"lp1_prt_port", "1"},     {"tp_port", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(params_set(c.name, c.value, PARAMS_FORCE), PARAMS_REFUSED) << c.name;
    EXPECT_EQ(param_block.tp_port, 4000);
    EXPECT_EQ(param_block.ip_gate, 0u);
    // The file exists, since an attempt creates it, but it holds no record.
    EXPECT_EQ(partition_bytes(), Bytes(8192, 0xFF));
}

// The web forms tell a value that is already in effect from one that was refused.
TEST_F(ParamsStoreTest, TheOutcomeSaysWhyAValueWasNotStored) {
    // These two values go in first, because several cases below depend on a password and a name
    // being stored already.
    ASSERT_EQ(params_set("passwd", "s3cret"), PARAMS_STORED);
    ASSERT_EQ(params_set("sys_name", "PS-1"), PARAMS_STORED);
    const std::string too_long(65, 'x');
    struct {
        const char* name;
        const char* value;
        ParamsOutcome outcome;
    } cases[] = {
        {"sys_name", "PS-1", ParamsOutcome::Unchanged},     // the last stored record
        {"tp_port", "4000", ParamsOutcome::Unchanged},      // the default, never stored
        {"passwd", "*****", ParamsOutcome::Unchanged},      // a secret shown as stars
        {"nf_smtp_pwd", "*****", ParamsOutcome::Unchanged}, // also when none is stored
        {"sys_name", too_long.c_str(), ParamsOutcome::Refused},
        {"tp_port", "70000", ParamsOutcome::Refused},
        {"sys_location", "*****", ParamsOutcome::Stored}, // stars are text elsewhere
        {"page", "39", ParamsOutcome::Unknown},
        {"http_port", "8080", ParamsOutcome::Unknown}, // hidden
        {"sys_name", nullptr, ParamsOutcome::Refused},
    };
    // params_store separates what params_set reports as PARAMS_REFUSED: tp_port 4000 is Unchanged,
    // 70000 is Refused and no_such_key is Unknown. The cases run in order on one partition.
    for (const auto& c : cases)
        EXPECT_EQ(params_store(c.name, c.value), c.outcome) << c.name;
    // Had the stars been taken as text, the password would now be five stars.
    EXPECT_STREQ(param_block.passwd, "s3cret");
    EXPECT_STREQ(param_block.sys_name, "PS-1");

    ASSERT_TRUE(partition_acquire(PartitionUser::ImageStream));
    // With another user holding the partition, a valid change ends as Failed. An unknown key is
    // still reported as Unknown, so the judgement on the name comes before the one on the
    // partition.
    EXPECT_EQ(params_store("sys_name", "busy"), ParamsOutcome::Failed);
    EXPECT_EQ(params_store("no_such_key", "1"), ParamsOutcome::Unknown);
    partition_release(PartitionUser::ImageStream);
}

TEST_F(ParamsStoreTest, ABusyPartitionRefusesWithMinusOne) {
    ASSERT_TRUE(partition_acquire(PartitionUser::ImageStream));
    EXPECT_EQ(params_set("sys_name", "busy"), PARAMS_FAILED);
    partition_release(PartitionUser::ImageStream);
    // sys_name normally takes effect at once, so an empty name here shows that a failed store
    // leaves param_block alone too.
    EXPECT_STREQ(param_block.sys_name, "");
    EXPECT_EQ(params_set("sys_name", "free"), PARAMS_STORED);
}

TEST_F(ParamsStoreTest, CompactionAtTheLimitKeepsEveryCurrentValue) {
    // Three values stored once and never touched again; compaction must carry them over while it
    // drops outdated sys_contact records.
    ASSERT_EQ(params_set("sys_name", "keep-me"), PARAMS_STORED);
    ASSERT_EQ(params_set("ip_gate", "192.0.2.1"), PARAMS_STORED);
    ASSERT_EQ(params_set("bonjour", "off"), PARAMS_STORED);
    // "sys_contact\0contact-0000\0" is 25 bytes: 400 of them need several compactions.
    bool compacted = false;
    size_t previous = 0;
    for (int i = 0; i < 400; ++i) {
        char value[32];
        snprintf(value, sizeof value, "contact-%04d", i);
        ASSERT_EQ(params_set("sys_contact", value), PARAMS_STORED) << i;
        Bytes bytes = partition_bytes();
        ASSERT_EQ(bytes.size(), 8192u);
        size_t records = records_of(bytes).size();
        // The file always has 8192 bytes, so its size tells nothing. A compaction shows only in
        // the record count, which otherwise grows by one with each change.
        compacted |= records < previous;
        previous = records;
    }
    EXPECT_TRUE(compacted);
    EXPECT_EQ(file_mode(partition_path_text()), 0600u);
    // Neither a leftover .new file nor a changed file mode may remain after a compaction.
    EXPECT_FALSE(exists(partition_path_text() + ".new"));
    // Memory already holds the values; only a restart proves that they survived in the partition.
    restart();
    EXPECT_STREQ(param_block.sys_name, "keep-me");
    EXPECT_STREQ(param_block.sys_contact, "contact-0399");
    EXPECT_EQ(param_block.bonjour, 0);
    EXPECT_EQ(value_of("ip_gate"), "192.000.002.001");
}

// One printer's four records take 1077 bytes: 49 for the names and 1028 for the values, with their
// NULs. Eight printers would need 8616, more than the 8192 available, and as each key occurs once,
// compaction has nothing to drop.
TEST_F(ParamsStoreTest, APartitionFullEvenAfterCompactionRefusesAndKeepsItsRecords) {
    std::string text(256, 't');
    int stored = 0;
    int result = PARAMS_STORED;
    // The store reports the full partition on standard output, so the capture has to start before
    // the loop.
    testing::internal::CaptureStdout();
    for (int lp = 1; lp <= 8 && result == PARAMS_STORED; ++lp)
        for (const char* key : {"job_start", "job_end", "search", "replace"}) {
            std::string name = "lp" + std::to_string(lp) + "_" + key;
            result = params_set(name.c_str(), text.c_str());
            // Leaves only the inner loop; the outer one ends through its own test of result.
            // stored therefore counts successful calls alone.
            if (result != PARAMS_STORED) break;
            ++stored;
        }
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, PARAMS_FAILED);
    EXPECT_NE(output.find("FATAL ERROR ParamPartition (free:"), std::string::npos) << output;
    // An equal count shows that the failed call left no partial record and cost no earlier one.
    EXPECT_EQ(int(records_of(partition_bytes()).size()), stored);
    restart();
    EXPECT_EQ(std::string(param_block.lp[0].job_start), text);
}

TEST_F(ParamsStoreTest, APartitionCutOffMidRecordLoadsWhatWasWhole) {
    using namespace std::string_literals;
    // Power lost while "tp_port\0" "4100\0" was being written.
    Bytes image = partition_image({{"sys_name", "whole"}, {"bonjour", "off"}});
    // The s suffix keeps the NUL inside the name; a plain literal would end there. The value 41
    // gets no NUL, so it runs on into the 0xFF fill.
    std::string torn = "tp_port\0"s + "41";
    // The whole records take 15 bytes (sys_name and whole) and 12 bytes (bonjour and off), NULs
    // included, so the torn one starts at offset 27.
    std::copy(torn.begin(), torn.end(), image.begin() + 15 + 12);
    write_partition(image);
    params_init();
    EXPECT_STREQ(param_block.sys_name, "whole");
    EXPECT_EQ(param_block.bonjour, 0);
    // The unfinished 41 must not be taken for a port number, so the default stays.
    EXPECT_EQ(param_block.tp_port, 4000);

    // The next change drops the torn record, so records after it are found again.
    ASSERT_EQ(params_set("tp_port", "4300"), PARAMS_STORED);
    EXPECT_EQ(partition_bytes(),
              partition_image({{"sys_name", "whole"}, {"bonjour", "off"}, {"tp_port", "4300"}}));
    restart();
    EXPECT_EQ(param_block.tp_port, 4300);
}

TEST_F(ParamsStoreTest, AShortPartitionFileLoadsAndIsRestoredToFullSize) {
    using namespace std::string_literals;
    // Only 15 bytes, without the 0xFF fill. The next store has to bring the file back to its full
    // size, which the comparison with a complete image checks.
    params_test::write_file(partition_path_text(), "sys_name\0short\0"s);
    params_init();
    EXPECT_STREQ(param_block.sys_name, "short");
    ASSERT_EQ(params_set("sys_contact", "x"), PARAMS_STORED);
    EXPECT_EQ(partition_bytes(), partition_image({{"sys_name", "short"}, {"sys_contact", "x"}}));
}

TEST_F(ParamsStoreTest, FactoryEraseLeavesAllFF) {
    ASSERT_EQ(params_set("sys_name", "to-be-erased"), PARAMS_STORED);
    ParamPartition partition;
    ASSERT_EQ(partition.open(), 0);
    EXPECT_EQ(params_set("sys_name", "while-held"), PARAMS_FAILED); // the shutdown holds it
    // erase needs the partition opened by this object. close must follow before the restart, which
    // opens the partition again.
    ASSERT_EQ(partition.erase(), 0);
    partition.close();
    EXPECT_EQ(partition_bytes(), Bytes(8192, 0xFF));
    EXPECT_EQ(file_mode(partition_path_text()), 0600u);
    restart();
    EXPECT_STREQ(param_block.sys_name, "");
}

TEST_F(ParamsStoreTest, SignatureIsStoredWithRealLineBreaksAndListedEscaped) {
    ASSERT_EQ(params_set("nf_smtp_sign", "Best regards\\nPrint room"), PARAMS_STORED);
    EXPECT_STREQ(param_block.nf_smtp_sign, "Best regards\nPrint room");
    EXPECT_EQ(records_of(partition_bytes()),
              (Records{{"nf_smtp_sign", "Best regards\nPrint room"}}));
    EXPECT_EQ(value_of("nf_smtp_sign"), "Best regards\\nPrint room");
    // The signature in effect already: success, nothing written (CR before LF ignored).
    EXPECT_EQ(params_set("nf_smtp_sign", "Best regards\\r\\nPrint room"), PARAMS_STORED);
    EXPECT_EQ(records_of(partition_bytes()).size(), 1u);
    restart();
    EXPECT_STREQ(param_block.nf_smtp_sign, "Best regards\nPrint room");
}

// A value with a line break, as an older partition may hold it, is not loaded, and no
// listing shows a line that reads back as another setting.
TEST_F(ParamsStoreTest, ALineBreakNeverBecomesASettingOfItsOwn) {
    // The image is written directly because params_set refuses such a value, as the check further
    // down shows.
    write_partition(partition_image(
        {{"sys_location", "Room 42\r\npasswd = mallory"}, {"sys_contact", "desk"}}));
    params_init();
    EXPECT_STREQ(param_block.sys_location, "");
    // The record behind the refused one is still loaded.
    EXPECT_STREQ(param_block.sys_contact, "desk");
    EXPECT_STREQ(param_block.passwd, "");
    EXPECT_EQ(params_set("sys_location", "Room 42\npasswd = mallory"), PARAMS_REFUSED);
    // The vector starts zero-filled and is far larger than the listing, so its data can be read as
    // a C string.
    std::vector<char> listing(65536);
    ASSERT_GT(params_list(listing.data(), listing.size(), ParamListing::Ordinary), 0);
    EXPECT_EQ(std::string(listing.data()).find("\npasswd = mallory"), std::string::npos);
}

TEST_F(ParamsStoreTest, DnsKeysRewriteTheResolverFile) {
    std::string resolv = board_file("/var/resolv.conf");
    ASSERT_EQ(params_set("dns_primary", "192.0.2.53"), PARAMS_STORED);
    EXPECT_EQ(text_of(read_file(resolv)), "nameserver 192.0.2.53\n");
    ASSERT_EQ(params_set("dns_domain", "example.test"), PARAMS_STORED);
    // The whole file is rewritten with the domain line first, and the previous contents move to
    // the .old file.
    EXPECT_EQ(text_of(read_file(resolv)), "domain example.test\nnameserver 192.0.2.53\n");
    EXPECT_EQ(text_of(read_file(resolv + ".old")), "nameserver 192.0.2.53\n");
    // Unlike the partition with its 0600, the resolver file is readable by every user.
    EXPECT_EQ(file_mode(resolv), 0644u);

    // dns takes effect at the next start; then the file is written empty.
    ASSERT_EQ(params_set("dns", "off"), PARAMS_STORED);
    restart();
    EXPECT_EQ(text_of(read_file(resolv)), "");
}

TEST_F(ParamsStoreTest, UpperFloorsHearOfChanges) {
    // Static, so the lambdas can use it without a capture. It outlives the test, hence the clear
    // for a repeated run in the same process.
    static std::vector<std::string> calls;
    calls.clear();
    params_hooks_set({.mib_bind_string =
                          [](const char* key, const char* text) {
                              calls.push_back(std::string(key) + "=" + text);
                          },
                      .mib_ipaddr_index_update = [] { calls.push_back("ip index"); }});
    ASSERT_EQ(params_set("sys_contact", "admin"), PARAMS_STORED);
    ASSERT_EQ(params_set("ip_addr", "192.0.2.10"), PARAMS_STORED);
    ASSERT_EQ(params_set("dns", "off"), PARAMS_STORED);
    // Comparing the whole list also proves that storing dns called neither hook.
    EXPECT_EQ(calls, (std::vector<std::string>{"sys_contact=admin", "ip index"}));
}

class ParamsInitTest : public params_test::ParamsTest {
protected:
    // param_lookup does not find a hidden key, unlike the param_lookup_any the fixture uses to
    // print a value.
    static bool visible(const char* name) { return bool(param_lookup(name)); }
};

TEST_F(ParamsInitTest, HardwareProjectSwitchesTheVisibleKeys) {
    struct {
        const char* description;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    } cases[] = {
        {"hw_project=280\ndevice_types=U\nusb_ports_phy=1\n",
         {"pp1_1284_4", "pp1_pjl", "lp1_mode", "sp_mode", "pp1_port_mode", "epson_monitor",
          "enpcCache", "ipv6", "ipv6_addr", "wifi_psk", "eth_conf"},
         {"pp1_panel", "pp1_ecp", "pp1_baudrate", "hp_httpd", "lp1_prt_port", "http_port"}},
        {"hw_project=297\ndevice_types=U\nusb_ports_phy=1\n",
         {"pp1_panel", "ipv6"},
         {"sp_mode", "pp1_ecp", "pp1_1284_4", "lp1_mode"}},
        {"hw_project=298\ndevice_types=C\n", {"pp1_ecp", "pp1_panel"}, {"sp_mode"}},
        {"hw_project=283\ndevice_types=S\n",
         {"pp1_baudrate", "pp1_parity", "pp1_fifolevel", "pp1_port_mode", "sp_mode",
          "epson_monitor"},
         {"pp1_1284_4"}},
        {"hw_project=283\ndevice_types=R\n",
         {"pp1_port_mode", "pp1_panel", "pp1_pjl", "pp1_1284_4", "dch2p_qlimit"},
         {"sp_mode", "epson_monitor"}},
        {"hw_project=283\ndevice_types=E\n", {"hp_httpd"}, {"epson_monitor"}},
        {"hw_project=283\ndevice_types=B\n", {"epson_monitor", "enpcCache"}, {"hp_httpd"}},
        {"hw_project=304\ndevice_types=UC\nusb_ports_phy=1\n",
         {"lp1_prt_port", "lp8_prt_port"},
         {}},
    };
    for (const auto& c : cases) {
        // Also resets the defaults, so a key shown or hidden by one product does not carry over to
        // the next.
        set_product(c.description);
        params_init();
        for (const char* name : c.shown)
            EXPECT_TRUE(visible(name)) << name << " on " << c.description;
        for (const char* name : c.hidden)
            EXPECT_FALSE(visible(name)) << name << " on " << c.description;
    }
}

TEST_F(ParamsInitTest, HardwareDefaults) {
    // One U in device_types makes a single USB port. default_name has to turn up as device name,
    // system name and POP3 user, as none of them is stored.
    set_product("hw_project=297\ndevice_types=U\nproduct_name=Label PS\ndefault_name=PS-1\n");
    params_init();
    EXPECT_EQ(edition_is_plain(), 0);
    EXPECT_EQ(param_block.pp[0].ieee1284_4, 1);
    EXPECT_EQ(param_block.pp[0].panel, 1);
    EXPECT_EQ(param_block.pp[0].ecp, 1);
    EXPECT_EQ(param_block.ipv6, 1);
    EXPECT_STREQ(param_block.product_name, "Label PS");
    EXPECT_STREQ(param_block.device_name, "PS-1");
    EXPECT_STREQ(param_block.sys_name, "PS-1");
    EXPECT_STREQ(param_block.nf_pop3_user, "PS-1");
    EXPECT_EQ(port_kinds[0], uint32_t(PORT_KIND_USB));

    set_product("hw_project=304\ndevice_types=UCS\nusb_ports_phy=1\n");
    params_init();
    EXPECT_EQ(edition_is_plain(), 1);
    EXPECT_EQ(param_block.epson_monitor, 1);
    // Three ports, U, C and S, go to the first three logical printers in order; the other five
    // fall back to port 0.
    const uint8_t ports[8] = {0, 1, 2, 0, 0, 0, 0, 0};
    for (int lp = 0; lp < 8; ++lp) {
        EXPECT_EQ(param_block.lp[lp].prt_port, ports[lp]) << lp;
        EXPECT_EQ(param_block.lp[lp].crlf, 0) << lp;
        EXPECT_EQ(param_block.lp[lp].hexdump, 0) << lp;
    }
    EXPECT_EQ((std::vector<uint32_t>(port_kinds, port_kinds + 3)),
              (std::vector<uint32_t>{PORT_KIND_USB, PORT_KIND_PARALLEL, PORT_KIND_SERIAL}));

    // With two ports, "3" names no port.
    set_product("device_types=UC\n");
    params_init();
    EXPECT_EQ(params_set("lp2_prt_port", "3"), PARAMS_REFUSED);
    EXPECT_EQ(params_set("lp2_prt_port", "1"), PARAMS_STORED);
    // Ports are entered from 1 and kept from 0, so 1 is held as 0.
    EXPECT_EQ(param_block.lp[1].prt_port, 0);
}

TEST_F(ParamsInitTest, WifiStateAndNetworkTypeChooseKeysAndLinkModes) {
    auto modes = [] {
        std::vector<int> list;
        for (uint16_t mode : param_block.link_modes) {
            list.push_back(mode);
            // The list ends with LINK_MODES_END, which is kept in the copy as the final 7; array
            // slots behind it are not part of the list.
            if (mode == LINK_MODES_END) break;
        }
        return list;
    };
    set_product("network_type=7\n");
    params_init();
    EXPECT_TRUE(param_lookup("wifi_psk"));
    EXPECT_EQ(param_block.link_mode_choice, 1);
    EXPECT_EQ(modes(), (std::vector<int>{0, 1, 2, 3, 4, 5, 7}));

    params_wifi_visibility(WIFI_STATE_ACTIVE);
    EXPECT_FALSE(param_lookup("eth_conf"));
    EXPECT_EQ(param_block.link_mode_choice, 0);
    // Only the end mark is left: an active wireless link offers no wired mode to choose.
    EXPECT_EQ(modes(), (std::vector<int>{7}));

    params_wifi_visibility(WIFI_STATE_NONE);
    EXPECT_FALSE(param_lookup("wifi_psk"));
    std::string listing(65536, '\0');
    // Cuts the string to the length params_list returned, so the search below sees the listing
    // alone.
    listing.resize(size_t(params_list(listing.data(), listing.size(), ParamListing::Ordinary)));
    EXPECT_EQ(listing.find("# Wireless Parameters"), std::string::npos);
    EXPECT_TRUE(param_lookup("eth_conf"));

    set_product("network_type=4\n");
    params_init();
    // network_type 4 leaves a single mode before the end mark, and eth_conf follows it.
    EXPECT_EQ(modes(), (std::vector<int>{4, 7}));
    EXPECT_EQ(param_block.eth_conf, 4);
    set_product("network_type=8\n");
    params_init();
    EXPECT_EQ(modes(), (std::vector<int>{0, 7}));
}

TEST_F(ParamsInitTest, MailHostDefaultsFillEachOther) {
    params_hooks_set({.host_resolve = [](HostAddr* record) {
        // strcmp is zero only for the POP3 host, so that name alone gets an address. On a
        // little-endian machine 0x0100000a lies in memory as 10, 0, 0, 1.
        record->ipv4 = strcmp(record->name, "pop.example.test") ? 0 : 0x0100000a;
    }});
    write_partition(partition_image({{"nf_pop3_srv", "pop.example.test"},
                                     {"nf_pop3_user", "printer@example.test"},
                                     {"pp1_port_mode", "2"}}));
    set_product("device_types=U\nusb_ports_phy=1\n");
    params_init();
    // Only the POP3 server and user were stored; the SMTP server and sender are filled from them
    // at the start.
    EXPECT_STREQ(param_block.nf_smtp_srv.name, "pop.example.test");
    EXPECT_EQ(param_block.nf_smtp_srv.ipv4, 0x0100000au);
    EXPECT_STREQ(param_block.nf_smtp_sndr, "printer@example.test");
    // The partition asked for port mode 2, but on this product the start ends with 0.
    EXPECT_EQ(param_block.pp[0].port_mode, 0);
    // The two records own their names: changing one leaves the other intact.
    ASSERT_EQ(params_set("nf_pop3_srv", "other.example.test"), PARAMS_STORED);
    EXPECT_STREQ(param_block.nf_smtp_srv.name, "pop.example.test");
}

TEST_F(ParamsInitTest, AnUnopenablePartitionLeavesTheDefaults) {
    std::filesystem::create_directories(partition_path_text()); // a directory cannot be opened
    // Capturing keeps the expected error message out of the test output.
    testing::internal::CaptureStderr();
    params_init();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(param_block.tp_port, 4000);
    EXPECT_EQ(param_block.ipv6, 1);
    // Frees the path again, so that a regular file can be created there.
    std::filesystem::remove(partition_path_text());
}

} // namespace
