/*
 * Checks the event path from the public functions to a recording sink, and the conversion between
 * level names and numbers. The sink appends to a vector shared by the file, so the event test
 * clears it first and removes the sink at the end.
 */
#include "wifi/helpers/event_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace event_msg_test {

namespace {

struct Seen {
    SuppIface* iface;
    int level;
    EventKind kind;
    // An owned copy, as the text handed to a sink is freed once the sink returns.
    std::string text;
};
std::vector<Seen> seen;

void record(SuppIface* iface, int level, EventKind kind, const char* text, size_t length) {
    seen.push_back({iface, level, kind, std::string(text, length)});
}

TEST(EventMsg, KindsGoToTheSink) {
    // A made-up address is enough: the pointer is only passed through and compared, never
    // dereferenced.
    auto* iface = reinterpret_cast<SuppIface*>(0x1234);
    seen.clear();
    event_msg_set_sink(nullptr);
    event_msg(iface, MSG_INFO, "dropped %d", 1); // no sink: formatted and dropped
    event_msg_ctrl(iface, MSG_INFO, "not even formatted");
    EXPECT_TRUE(seen.empty());

    event_msg_set_sink(record);
    event_msg(iface, MSG_INFO, "WPS-SUCCESS");
    event_msg_ctrl(iface, MSG_WARNING, "ctrl %s", "x");
    event_msg_global(iface, MSG_ERROR, "global");
    event_msg_global_ctrl(iface, MSG_DEBUG, "global ctrl");
    event_msg_local(iface, MSG_INFO, "local %02x", 0xab);
    // This line goes to the observer path, not to the sink, so five records are expected below,
    // not six.
    ap_event_log(nullptr, nullptr, 8, 2, "never seen %d", 5);
    event_msg_set_sink(nullptr);

    // ASSERT stops the test here on a wrong count, before the indexing below could run past the
    // vector.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].text, "WPS-SUCCESS");
    EXPECT_EQ(seen[0].kind, EventKind::Interface);
    EXPECT_EQ(seen[0].level, MSG_INFO);
    EXPECT_EQ(seen[0].iface, iface);
    EXPECT_EQ(seen[1].text, "ctrl x");
    EXPECT_EQ(seen[1].kind, EventKind::Interface);
    EXPECT_EQ(seen[2].kind, EventKind::Global);
    EXPECT_EQ(seen[3].kind, EventKind::Global);
    EXPECT_EQ(seen[3].level, MSG_DEBUG);
    EXPECT_EQ(seen[4].text, "local ab");
    EXPECT_EQ(seen[4].kind, EventKind::Local);
}

TEST(EventMsg, LevelNames) {
    struct {
        const char* name;
        int level;
    } cases[] = {{"info", 3},  {"Error", 5},   {"EXCESSIVE", 0}, {"msgdump", 1},
                 {"DEBUG", 2}, {"warning", 4}, {"verbose", -1},  {"", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log_level_parse(c.name), c.level);
    }
    EXPECT_STREQ(log_level_name(3), "INFO");
    // 6 and -1 lie just outside the two ends of the valid range.
    EXPECT_STREQ(log_level_name(6), "?");
    EXPECT_STREQ(log_level_name(-1), "?");
}

} // namespace

} // namespace event_msg_test
