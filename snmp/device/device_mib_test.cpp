// The device configuration MIB and its handlers against the parameter store: the job table,
// the command variable, print modes, host addresses, secrets, the IPsec keys that stay
// hidden, and Sets that store nothing.
#include "snmp/device/mib_device.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "printer/job/print_job.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace mib_test;

const std::string DEVICE = "1.3.6.1.4.1.4417.2";
const std::string JOBS = DEVICE + ".22";

using DeviceMib = MibTest;

// A finished job in the list, newest first.
PrintJob* add_job(const char* name, uint64_t bytes, int32_t kind) {
    PrintJob* job = job_init(job_take_free(), 0);
    job_set_name(job, name);
    job_set_user(job, "ann");
    job_set_host(job, "desk7");
    job->state = JOB_COMPLETED;
    job->kind = kind;
    job->bytes = bytes;
    job->created = 100;
    job->completed = 130;
    return job;
}

TEST_F(DeviceMib, JobTableEndsWithTheLastJob) {
    EXPECT_EQ(number(JOBS + ".1.0"), 0);
    EXPECT_EQ(next(JOBS + ".1.0"), DEVICE + ".25.1.0") << "an empty job list has no rows";
    add_job("report.pdf", 3ull << 30, JOB_KIND_LPR);
    add_job("label.zpl", 1234, JOB_KIND_TCP);
    EXPECT_EQ(number(JOBS + ".1.0"), 2);
    // Column c of job n: the newest job first.
    EXPECT_EQ(text(JOBS + ".2.1.4.1"), "label.zpl");
    EXPECT_EQ(text(JOBS + ".2.1.4.2"), "report.pdf");
    EXPECT_EQ(text(JOBS + ".2.1.5.1"), "ann@desk7");
    EXPECT_EQ(number(JOBS + ".2.1.3.2"), JOB_KIND_LPR);
    EXPECT_EQ(number(JOBS + ".2.1.2.1"), JOB_COMPLETED);
    EXPECT_EQ(number(JOBS + ".2.1.8.1"), 30);
    // A job of 3 GB counts in kilobytes.
    EXPECT_EQ(number(JOBS + ".2.1.6.1"), 1234);
    EXPECT_EQ(number(JOBS + ".2.1.11.1"), 0);
    EXPECT_EQ(number(JOBS + ".2.1.6.2"), 3 << 20);
    EXPECT_EQ(number(JOBS + ".2.1.11.2"), 1);
    EXPECT_EQ(number(JOBS + ".2.1.9.1"), 1);
    // Past the last job: noSuchName for a Get, the next column for a walk.
    SnmpValue value;
    EXPECT_EQ(get(JOBS + ".2.1.1.3", &value), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(next(JOBS + ".2.1.1.2"), JOBS + ".2.1.2.1");
    EXPECT_EQ(next(JOBS + ".2.1.11.2"), DEVICE + ".25.1.0");
}

TEST_F(DeviceMib, CommandVariable) {
    const std::string command = DEVICE + ".8.1.0";
    struct {
        int32_t value;
        int32_t result;
        int shutdown;
    } cases[] = {
        {13, 255, SHUTDOWN_NONE},                              // a third port the device lacks
        {12, 0, SHUTDOWN_NONE},                                // the status page of port 2
        {1, 255, SHUTDOWN_NONE},     {64, 254, SHUTDOWN_NONE}, // poll the mail server
        {10, 254, SHUTDOWN_RESTART}, {9, 254, SHUTDOWN_FACTORY_RESET},
    };
    int mail = task_create([](intptr_t, intptr_t) {}, 256, 0, 0, "EMail");
    ASSERT_GE(mail, 0);
    for (const auto& test : cases) {
        snmp_shutdown_mode = SHUTDOWN_NONE;
        SnmpValue echo;
        EXPECT_EQ(set(command, integer(test.value), &echo), SNMP_NO_ERROR) << test.value;
        EXPECT_EQ(echo.integer(), test.result) << test.value;
        EXPECT_EQ(number(command), test.result) << test.value;
        EXPECT_EQ(snmp_shutdown_mode, test.shutdown) << test.value;
    }
    snmp_shutdown_mode = SHUTDOWN_NONE;
    EXPECT_GE(task_find("SPg3"), 0);
    EXPECT_TRUE(task_entry(mail)->pending & EV_MAIL);
    // The objects offered to a managing printer share the cell.
    mib_edition_switch(10, 1);
    EXPECT_EQ(number("1.3.6.1.4.1.4417.3.8.1.0"), 254);
    mib_edition_switch(10, 0);
}

TEST_F(DeviceMib, PrintModesStoreTheWordsOfTheParameterTable) {
    const std::string mode = DEVICE + ".3.2.1.10.1";
    struct {
        int32_t value;
        int status;
        const char* stored;
    } cases[] = {
        {1, SNMP_NO_ERROR, "PostScript"}, {2, SNMP_NO_ERROR, "Quillet"},
        {0, SNMP_NO_ERROR, "ASCII"},      {3, SNMP_BAD_VALUE, nullptr},
        {5, SNMP_BAD_VALUE, nullptr}, // "Auto" is too short for lpN_mode
        {-1, SNMP_BAD_VALUE, nullptr},    {256 + 1, SNMP_BAD_VALUE, nullptr},
    };
    for (const auto& test : cases) {
        size_t before = records().size();
        EXPECT_EQ(set(mode, integer(test.value)), test.status) << test.value;
        if (test.stored) {
            ASSERT_EQ(records().size(), before + 1) << test.value;
            EXPECT_EQ(records().back(),
                      std::make_pair(std::string("lp1_mode"), std::string(test.stored)));
        } else {
            EXPECT_EQ(records().size(), before) << test.value;
        }
    }
    EXPECT_EQ(set(DEVICE + ".1.15.0", integer(1)), SNMP_NO_ERROR);
    EXPECT_EQ(records().back(), std::make_pair(std::string("sp_mode"), std::string("PostScript")));
}

TEST_F(DeviceMib, TrapDestinationsAsAddresses) {
    const uint8_t address[4] = {192, 0, 2, 5};
    SnmpValue value;
    value.set_bytes(SNMP_IPADDRESS, address, 4);
    SnmpValue echo;
    ASSERT_EQ(set(DEVICE + ".7.2.0", value, &echo), SNMP_NO_ERROR);
    EXPECT_EQ(records().back(),
              std::make_pair(std::string("nf_trap_ip2"), std::string("192.000.002.005")));
    EXPECT_EQ(echo.type, SNMP_IPADDRESS);
    EXPECT_EQ(memcmp(echo.data, address, 4), 0);
    EXPECT_EQ(text(DEVICE + ".25.2.1.10.2"), "192.000.002.005");
    value.set_bytes(SNMP_IPADDRESS, address, 3);
    EXPECT_EQ(set(DEVICE + ".7.9.1.2.1", value), SNMP_BAD_VALUE);
}

TEST_F(DeviceMib, SecretsAndHiddenKeys) {
    ASSERT_EQ(params_set("nf_smtp_pwd", "s3cret"), PARAMS_STORED);
    EXPECT_EQ(text(DEVICE + ".25.8.14.0"), "*****");
    EXPECT_EQ(text(DEVICE + ".25.8.8.0"), "");
    EXPECT_EQ(set(DEVICE + ".25.8.14.0", octets("*****")), SNMP_NO_ERROR);
    EXPECT_STREQ(param_block.nf_smtp_pwd, "s3cret") << "the mask stands for unchanged";
    // The IPsec keys are hidden: their rows read them, a Set is refused.
    EXPECT_EQ(text(DEVICE + ".42.7.1.2.1"), "All IP addresses");
    EXPECT_EQ(text(DEVICE + ".42.13.1.2.1"), "IKE Default");
    size_t before = records().size();
    EXPECT_EQ(set(DEVICE + ".42.11.1.6.2", integer(3)), SNMP_BAD_VALUE);
    EXPECT_EQ(set(DEVICE + ".42.7.1.2.1", octets("mine")), SNMP_READ_ONLY);
    // A key the parameter table lacks.
    EXPECT_EQ(set(DEVICE + ".5.1.0", octets("novell")), SNMP_BAD_VALUE);
    EXPECT_EQ(records().size(), before);
    // The Wi-Fi secrets of the Wi-Fi handler read masked too.
    EXPECT_EQ(text(DEVICE + ".11.21.0"), "");
    ASSERT_EQ(set(DEVICE + ".11.21.0", octets("a passphrase")), SNMP_NO_ERROR);
    EXPECT_EQ(records().back(),
              std::make_pair(std::string("wifi_psk"), std::string("a passphrase")));
    EXPECT_EQ(text(DEVICE + ".11.21.0"), "*****");
    EXPECT_EQ(set(DEVICE + ".11.10.0", integer(3)), SNMP_READ_ONLY);
}

TEST_F(DeviceMib, TheSecondReadCommunityKeepsItsPlace) {
    EXPECT_EQ(text(DEVICE + ".7.10.0"), "*****");
    ASSERT_EQ(set(DEVICE + ".7.10.0", octets("lobby")), SNMP_NO_ERROR);
    EXPECT_STREQ(param_block.read_community2, "lobby");
    EXPECT_EQ(next(DEVICE + ".7.9.1.7.2"), DEVICE + ".7.10.0");
}

} // namespace
