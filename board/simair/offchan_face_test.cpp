// simair's off-channel face through its commands: the radio's frequency during and after a
// remain-on-channel period and an off-channel frame, the listener's lines, the cancel, the
// answers heard on the other frequency, and the acked or noack answer.
#include "board/simair/air_control_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using air_test::mac_hex;

// An Action frame (Public, GAS Initial Request) from one address to another.
std::string action(const std::string& to, const std::string& from) {
    return "d0000000" + mac_hex(to) + mac_hex(from) + mac_hex(to) + "0000" + "040a01";
}

class OffchanFace : public air_test::AirControlFixture {
protected:
    static inline const std::string STA = "02:00:00:00:00:02";
    static inline const std::string PEER = "02:00:00:00:00:05";

    void SetUp() override {
        ASSERT_EQ(run("radio sta " + STA + " 2412"), "OK");
        ASSERT_EQ(run("radio peer " + PEER + " 2462"), "OK");
        ASSERT_EQ(control.handle("listen sta", "sta-listener"), "OK");
        ASSERT_EQ(control.handle("listen peer", "peer-listener"), "OK");
    }
};

TEST_F(OffchanFace, RemainOnChannelReturnsAfterItsTime) {
    ASSERT_EQ(run("roc sta 2462 50"), "OK");
    EXPECT_EQ(medium.freq_of("sta"), 2462);
    EXPECT_EQ(take("sta-listener"), std::vector<std::string>{"roc-started 2462"});
    ASSERT_TRUE(control.next_deadline().has_value());
    EXPECT_EQ(*control.next_deadline(), 50);
    // The peer's frame on 2462 reaches the radio while it is there.
    ASSERT_EQ(run("tx peer " + action(STA, PEER)), "acked");
    EXPECT_EQ(take("sta-listener").size(), 1u);
    tick(49);
    EXPECT_EQ(medium.freq_of("sta"), 2462);
    tick(50);
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_EQ(take("sta-listener"), std::vector<std::string>{"roc-ended 2462"});
    EXPECT_FALSE(control.next_deadline().has_value());
    ASSERT_EQ(run("tx peer " + action(STA, PEER)), "noack");
    EXPECT_TRUE(take("sta-listener").empty());
}

TEST_F(OffchanFace, CancelAndReplacement) {
    ASSERT_EQ(run("roc sta 2437 1000"), "OK");
    ASSERT_EQ(run("roc sta 2462 1000"), "OK"); // replaces; home stays 2412
    EXPECT_EQ(take("sta-listener"),
              (std::vector<std::string>{"roc-started 2437", "roc-started 2462"}));
    ASSERT_EQ(run("roc-cancel sta"), "OK");
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_EQ(take("sta-listener"), std::vector<std::string>{"roc-ended 2462"});
    EXPECT_EQ(run("roc-cancel sta"), "FAIL");
    for (const char* bad : {"roc nobody 2462 10", "roc sta 0 10", "roc sta 2462 -1",
                            "roc sta x 10", "roc-cancel nobody"})
        EXPECT_EQ(run(bad), "FAIL") << bad;
}

TEST_F(OffchanFace, OffChannelFrameWaitsForAnswersAndReturns) {
    // Acked by a radio on the other frequency; the radio stays for the wait.
    EXPECT_EQ(run("offchan sta 2462 200 " + action(PEER, STA)), "acked");
    EXPECT_EQ(take("peer-listener").size(), 1u);
    EXPECT_EQ(medium.freq_of("sta"), 2462);
    EXPECT_TRUE(take("sta-listener").empty()); // no roc lines for a frame
    ASSERT_EQ(run("tx peer " + action(STA, PEER)), "acked");
    EXPECT_EQ(take("sta-listener").size(), 1u);
    tick(200);
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_TRUE(take("sta-listener").empty());

    // Nobody there: noack; without a wait the radio returns at once.
    EXPECT_EQ(run("offchan sta 2437 0 " + action(PEER, STA)), "noack");
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_EQ(run("offchan sta 2462 0 zz"), "FAIL");
    EXPECT_EQ(run("offchan sta 2462 0 00"), "FAIL");
    EXPECT_EQ(medium.freq_of("sta"), 2412);
}

TEST_F(OffchanFace, OthersAreToldTheEndOfTheirPeriod) {
    // The fake kernel's remain-on-channel: no lines, a call at the end.
    std::vector<int> ended;
    auto tell = [&ended](int freq) { ended.push_back(freq); };
    air::OffchanFace& face = control.offchan_face();
    ASSERT_TRUE(face.remain("sta", 2437, 30, now, false, tell));
    ASSERT_TRUE(face.remain("sta", 2462, 30, now, false, tell)); // replaces the first
    EXPECT_EQ(ended, std::vector<int>{2437});
    tick(30);
    EXPECT_EQ(ended, (std::vector<int>{2437, 2462}));
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    ASSERT_TRUE(face.remain("sta", 2437, 1000, now, false, tell));
    EXPECT_TRUE(face.cancel("sta"));
    EXPECT_EQ(ended.back(), 2437);
    EXPECT_EQ(medium.freq_of("sta"), 2412);
    EXPECT_TRUE(take("sta-listener").empty());
    EXPECT_FALSE(face.remain("nobody", 2437, 10, now, false, tell));
}

} // namespace
