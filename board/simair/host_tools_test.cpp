// tc kept running in batch mode: changes take effect by the time run() returns, a change tc
// refuses is told, and tc serves the next change after it.
#include "board/simair/host_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string tc_output(const std::string& netns, const std::string& arguments) {
    std::string text;
    FILE* pipe = popen(("tc -n " + netns + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    pclose(pipe);
    return text;
}

class TcBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        netns = "pstcb" + std::to_string(getpid());
        ASSERT_EQ(air::run_program({"ip", "netns", "add", netns}), 0);
        ASSERT_EQ(air::run_program({"ip", "-n", netns, "link", "add", "veth0", "type", "veth",
                                    "peer", "name", "veth1"}),
                  0);
    }
    void TearDown() override { air::run_program({"ip", "netns", "del", netns}, "", true); }

    std::string netns;
};

TEST_F(TcBatchTest, ChangesAreInPlaceWhenRunReturnsAndARefusedOneIsTold) {
    air::TcBatch tc;
    ASSERT_TRUE(tc.run(netns, {"qdisc add dev veth0 clsact"}));
    EXPECT_NE(tc_output(netns, "qdisc show dev veth0").find("clsact"), std::string::npos);
    ASSERT_TRUE(tc.run(netns, {"filter add dev veth0 ingress pref 7 protocol all u32 match u32 0 0 "
                               "action mirred egress redirect dev veth1"}));
    EXPECT_NE(tc_output(netns, "filter show dev veth0 ingress").find("pref 7"), std::string::npos);

    // The second line fails (no such device): the run says so, and the lines around it ran.
    EXPECT_FALSE(tc.run(netns, {"filter del dev veth0 ingress pref 7",
                                "qdisc add dev nosuch0 clsact",
                                "qdisc del dev veth0 clsact"}));
    EXPECT_EQ(tc_output(netns, "qdisc show dev veth0").find("clsact"), std::string::npos);
    EXPECT_TRUE(tc.run(netns, {"qdisc add dev veth0 clsact"}));
}

} // namespace
