// The SNTP client and time: replies it takes and refuses, the clock it keeps (on the
// simulated board: never the machine's), time_format around the synchronisation, the zone
// table against glibc's own reading of each TZ value, time_init, and the task "ntpd"
// against a scripted time server on loopback.
#include "net/clients/sntp.h"

#include "board/board_path.h"
#include "board/clock.h"
#include "core/param_block.h"
#include "core/task.h"
#include "core/testing/kernel_test_support.h"
#include "net/clients/time_clock.h"
#include "net/clients/time_zones.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/testing/net_test_support.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as the packet needs it: 0x12345678 is stored as 12 34 56 78.
void put32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// A server's reply to the request: mode 4, stratum 2, the request's transmit time as
// originate, and the given transmit seconds.
Bytes reply_to(const uint8_t* request, uint32_t seconds) {
    // Bytes not set below stay 0, among them the fraction of the transmit time.
    Bytes reply(SNTP_PACKET, 0);
    reply[0] = 0x1C; // version 3, mode 4
    reply[1] = 2;
    memcpy(reply.data() + 24, request + 40, 8);
    put32(reply.data() + 40, seconds);
    return reply;
}

// Sets TZ for the life of the object and puts the former value back at the end; a null value
// removes TZ. Nested objects unwind in reverse order, so each restores what the one before it had
// set.
class Zone {
public:
    explicit Zone(const char* value) {
        const char* old = getenv("TZ");
        had = old != nullptr;
        // Copied, because the text getenv returns may change or vanish with the setenv below.
        if (had) saved = old;
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
        // The C library keeps its own reading of TZ; tzset makes timezone and tzname follow the
        // change.
        tzset();
    }
    ~Zone() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, which the saved string alone could not.
    bool had = false;
    std::string saved;
};

// Gives each test a reset time_clock and a request with a known transmit time, so replies can be
// built to match it or to miss it by one byte.
class Sntp : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before anything else, since an accepted reply calls board::clock_set.
        ASSERT_FALSE(board::root().empty()) << "the test would set the machine's clock";
        time_clock_reset();
        sntp_request_init(request);
        // Three seconds before the reply time used in the tests. 3913056000 less the offset
        // 2208988800 is 1704067200, which is 2024-01-01 00:00:00 UTC.
        put32(request + 40, 3913056000u - 3);
        put32(request + 44, 0x12345678);
    }
    void TearDown() override { time_clock_reset(); }

    // Works on a copy, as the block needs a writable pointer and the reply is const. The copy
    // lives until the call returns.
    int apply(const Bytes& reply) {
        Bytes copy = reply;
        DataBlock block;
        block.data = copy.data();
        block.length = int32_t(copy.size());
        return sntp_reply_apply(request, &block);
    }

    kernel_test::ManualClock clock;
    uint8_t request[SNTP_PACKET];
};

TEST_F(Sntp, RequestIsAVersion3ClientPacket) {
    uint8_t fresh[SNTP_PACKET];
    sntp_request_init(fresh);
    const uint8_t head[12] = {0x1B, 0, 4, 1, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(memcmp(fresh, head, 12), 0);
    // The transmit time at 40 to 47 is still 0 here; sntp_request_send fills it in for each send.
    for (int n = 12; n < SNTP_PACKET; ++n)
        EXPECT_EQ(fresh[n], 0) << n;
}

TEST_F(Sntp, RepliesThatDoNotAnswerTheRequestLeaveTheClockAlone) {
    Bytes good = reply_to(request, 3913056000u);
    // Each case replaces one byte of a good reply, so only the named property can cause the
    // refusal. 0xDC is binary 11 011 100: leap indicator 3 with version 3 and mode 4 still right.
    // Byte 31 is the last of the originate time, 0x78 in the request.
    struct Case {
        const char* what;
        int at;
        uint8_t value;
    } cases[] = {
        {"kiss of death (stratum 0)", 1, 0},
        {"stratum 16", 1, 16},
        {"leap indicator 3", 0, 0xDC},
        {"client mode", 0, 0x1B},
        {"broadcast mode", 0, 0x1D},
        {"other originate", 31, 0x79},
        {"no transmit time", 40, 0},
    };
    for (const Case& c : cases) {
        Bytes reply = good;
        reply[size_t(c.at)] = c.value;
        // Clearing byte 40 alone would leave 0x003C7F00 seconds, not 0, so all four bytes go.
        if (c.at == 40) memset(reply.data() + 40, 0, 4);
        EXPECT_EQ(apply(reply), 0) << c.what;
    }
    EXPECT_EQ(apply(Bytes(good.begin(), good.begin() + 47)), 0) << "short";
    // A sync_tick of 0 is the state after the reset: no refused reply got as far as
    // time_clock_set. time_format then returns 0 and empties the text, replacing the "x".
    EXPECT_EQ(time_clock().sync_tick, 0);
    char text[64] = "x";
    EXPECT_EQ(time_format(text, sizeof text, ticks_now(), "%F"), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(Sntp, AcceptedReplySetsTheWholeSecondAndTimeFormatCountsFromIt) {
    // The expected texts are in UTC, so the zone is fixed before any formatting.
    Zone utc("UTC0");
    ASSERT_EQ(apply(reply_to(request, 3913056000u)), 1);
    EXPECT_EQ(time_clock().unix_seconds, 1704067200);
    EXPECT_EQ(time_clock().sync_tick, ticks_now());
    // The simulated board keeps the time apart from the machine's clock.
    EXPECT_LE(board::clock_time() - 1704067200, 1);
    // The real clock must be more than a day past the time just set, which shows that the reply
    // did not reach it.
    EXPECT_GT(time(nullptr), 1704067200 + 86400);

    Tick sync = ticks_now();
    // Offsets are ticks, 100 to a second, and seconds are rounded down on both sides of the
    // synchronisation: 99 is still second 0 and 199 is second 1, while -1 is already the second
    // before and -101 the one before that.
    struct Case {
        int32_t offset;
        const char* text;
    } cases[] = {
        {0, "2024-01-01T00:00:00"},     {-1, "2023-12-31T23:59:59"},
        {99, "2024-01-01T00:00:00"},    {199, "2024-01-01T00:00:01"},
        {-100, "2023-12-31T23:59:59"},  {-101, "2023-12-31T23:59:58"},
        {360000, "2024-01-01T01:00:00"},
    };
    for (const Case& c : cases) {
        char text[64];
        // 19 is the length of a text such as 2024-01-01T00:00:00.
        EXPECT_EQ(time_format(text, sizeof text, tick_add(sync, c.offset), "%FT%T"), 19);
        EXPECT_STREQ(text, c.text) << c.offset;
    }
    // TZ counts hours west of UTC, so JST-9 lies nine hours east. The same tick now reads 09:00
    // and +0900.
    Zone tokyo("JST-9");
    char text[64];
    time_format(text, sizeof text, sync, "%FT%T%z %Z");
    EXPECT_STREQ(text, "2024-01-01T09:00:00+0900 JST");
}

// Walks the whole table and hands each zone's TZ value to glibc, so a mistyped offset or name
// shows up as a difference from the row's own text. The totals catch rows lost or added.
TEST(TimeZones, TableHas37GroupsOf188ZonesThatGlibcReadsAsWritten) {
    int groups = 0;
    int zones = 0;
    int with_rule_only = 0;
    // A row with a null offset ends the table; a row with an offset but no standard name is a
    // group heading.
    for (const TimeZoneRow* row = time_zone_rows(); row->offset; ++row) {
        if (!row->standard) {
            ++groups;
            EXPECT_EQ(std::string(row->offset).rfind("UTC", 0), 0u);
            continue;
        }
        ++zones;
        with_rule_only += row->rule && !row->daylight;
        // The standard offset glibc reads from the value is the row's offset text.
        std::string offset = row->offset;
        // The sign is read from the text, since stoi would lose it for an offset like -0:30. stoi
        // stops at the colon: -9:30 gives sign -1, 9 hours and 30 minutes, so -34200 seconds.
        int sign = offset[0] == '-' ? -1 : 1;
        size_t colon = offset.find(':');
        int hours = std::abs(std::stoi(offset));
        int minutes = colon == std::string::npos ? 0 : std::stoi(offset.substr(colon + 1));
        std::string value = tz_value(*row);
        Zone zone(value.c_str());
        // glibc's timezone is seconds west of UTC, the same sign as in the TZ value.
        EXPECT_EQ(timezone, long(sign * (hours * 3600 + minutes * 60))) << value;
        // Shorter names cannot stand in a TZ value; tz_value writes the offset in angle brackets
        // for them, so tzname would not match.
        if (strlen(row->standard) >= 3) {
            EXPECT_STREQ(tzname[0], row->standard) << value;
        }
    }
    EXPECT_EQ(groups, 37);
    EXPECT_EQ(zones, 188);
    EXPECT_EQ(with_rule_only, 5);
}

// Looks zones up by display name and checks both directions: the row found gives back the same
// name, and its TZ value is the expected one.
TEST(TimeZones, DisplayNamesAndValues) {
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"CET/CEST (EU)", "CET-1CEST,M3.5.0,M10.5.0"},
        {"JST", "JST-9"},
        {"PST/PDT (US)", "PST8PDT,M3.2.0,M11.1.0"},
        {"CST (South Australia)", "CST-9:30CST,M10.5.0,M3.5.0"},
        {"CST", "CST6"}, // the first of several rows of that name
        {"NPT", "NPT-5:45"},
        {"CT", "<+08>-8"}, // two letters are no TZ name: named by the offset
    };
    for (const Case& c : cases) {
        const TimeZoneRow* row = time_zone_find(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(tz_display_name(*row), c.name);
        EXPECT_STREQ(tz_value(*row), c.value);
    }
    EXPECT_EQ(time_zone_find("UTC+1:00"), nullptr); // group rows never match
    EXPECT_EQ(time_zone_find("Mars/Olympus"), nullptr);
}

// Saves the whole parameter block around each test, because time_init writes the chosen zone into
// it.
class TimeInit : public ::testing::Test {
protected:
    void SetUp() override { saved = param_block; }
    void TearDown() override { param_block = saved; }
    kernel_test::ManualClock clock;
    // A value that no case expects, so a TZ left untouched can be told from one time_init set. Its
    // destructor also undoes what time_init did to TZ.
    Zone zone{"XXX3"};
    ParamBlock saved;
};

// An empty time_zone is filled from sntp_tzone and the name written back. A name already set wins:
// the South Australia case has offset 0, which alone would choose WET. An unknown name is kept,
// but TZ is removed.
TEST_F(TimeInit, ZoneFromTheSettingOrFromTheOldOffset) {
    struct Case {
        const char* time_zone;
        int32_t sntp_tzone;
        const char* chosen;
        const char* tz;
    } cases[] = {
        {"", -8, "PST/PDT (US)", "PST8PDT,M3.2.0,M11.1.0"},
        {"", 5, "CET/CEST (EU)", "CET-1CEST,M3.5.0,M10.5.0"},
        {"", 0, "WET/WEST (EU)", "WET0WEST,M3.5.0,M10.5.0"},
        {"CST (South Australia)", 0, "CST (South Australia)", "CST-9:30CST,M10.5.0,M3.5.0"},
        {"Nowhere", 0, "Nowhere", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        param_block.sntp = 1;
        param_block.time_zone = c.time_zone;
        param_block.sntp_tzone = c.sntp_tzone;
        time_init();
        EXPECT_STREQ(param_block.time_zone, c.chosen);
        // TZ is not reset between cases, so the last one, which finds the value of the case before
        // it, shows that time_init removes it.
        const char* tz = getenv("TZ");
        if (c.tz)
            EXPECT_STREQ(tz, c.tz);
        else
            EXPECT_EQ(tz, nullptr);
        EXPECT_GE(task_find("ntpd"), 0);
        // Drops the task just created, so the next case cannot find it and pass by mistake.
        task_table_reset();
    }
}

TEST_F(TimeInit, SwitchedOffSntpStartsNothingAndLeavesTz) {
    param_block.sntp = 0;
    param_block.time_zone = "";
    time_init();
    EXPECT_STREQ(getenv("TZ"), "XXX3");
    EXPECT_LT(task_find("ntpd"), 0);
    EXPECT_STREQ(param_block.time_zone, "");
}

// The task against a time server on loopback in a namespace of its own.
class Ntpd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(board::root().empty());
        // Must come before the interface and socket setup: inside the namespace port 123 can be
        // bound without meeting the machine's own services.
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        net_set_active_interface("lo");
        conn_manager_init();
        time_clock_reset();
        saved = param_block;
        param_block.sntp = 1;
        // 64 seconds are 6400 ticks, the interval the tests measure.
        param_block.sntp_update = 64;
        param_block.sntp_server.name = "127.0.0.5";
        param_block.sntp_server.ipv4 = 0;
        param_block.sntp_server.ipv6 = 0;
        // Holds the task in its first waiting loop until a test gives the device an address.
        param_block.ip_addr = 0;
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(SNTP_PORT);
        local.sin_addr.s_addr = inet_addr("127.0.0.5");
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
        param_block = saved;
        time_clock_reset();
    }

    // Answers every request: a first reply with a wrong originate, then the right one.
    void serve() {
        uint8_t buffer[100];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        for (;;) {
            ssize_t count = recvfrom(fd, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&peer), &length);
            // The socket does not block, so an empty queue returns -1 and ends the loop; a
            // datagram of another size ends it too.
            if (count != SNTP_PACKET) return;
            requests.push_back(ticks_now());
            // One hour ahead and with a bit flipped in the originate field (bytes 24 to 31). It is
            // sent first, so a task that took it would show 1704070800 instead of 1704067200.
            Bytes stale = reply_to(buffer, 3913056000u + 3600);
            stale[30] ^= 1;
            sendto(fd, stale.data(), stale.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
            Bytes reply = reply_to(buffer, 3913056000u);
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }

    // Plays network, timers and scheduler by hand. Time stands still while a task can run and
    // jumps to the next timer only when all is idle, so tick counts are exact and long intervals
    // cost little real time.
    void run_for(int32_t ticks) {
        Tick end = tick_add(ticks_now(), ticks);
        while (tick_before(ticks_now(), end)) {
            serve();
            conn_manager.poll(0);
            timers_run(ticks_now());
            if (!scheduler_idle()) {
                scheduler_step();
                continue;
            }
            // Nothing is ready, so the sockets get one more chance with a longer poll: a datagram
            // under way must be handled before time jumps past it.
            conn_manager.poll(3);
            serve();
            conn_manager.poll(0);
            if (!scheduler_idle()) continue;
            Tick due;
            // The jump never passes the end, so back-to-back runs join without a gap.
            if (!timers_next_due(&due) || tick_before(end, due)) due = end;
            // A timer that is already due would leave the clock where it is and the loop without
            // progress, so at least one tick passes.
            if (!tick_before(ticks_now(), due)) due = tick_add(ticks_now(), 1);
            clock.set(due);
        }
    }

    kernel_test::ManualClock clock;
    ParamBlock saved;
    // Stays -1 when SetUp skips early; TearDown runs even then and must not close a foreign
    // descriptor.
    int fd = -1;
    std::vector<Tick> requests;
};

TEST_F(Ntpd, WaitsForAnAddressThenSynchronisesEveryInterval) {
    ASSERT_GE(task_create(ntpd_task, 1024, 0, 0, "ntpd"), 0);
    Tick start = ticks_now();
    run_for(1000);
    EXPECT_TRUE(requests.empty()) << "sent without an address";
    param_block.ip_addr = inet_addr("127.0.0.1");
    // Ends at tick 7400 from the start. With the first request at 1500 the second is due at 7900,
    // so exactly one is expected.
    run_for(6400);
    ASSERT_EQ(requests.size(), 1u);
    // The pauses grow: 100, 200, 400, 800 ... so the address is seen at 1500 or 3100.
    EXPECT_EQ(requests[0] - start, 1500);
    EXPECT_EQ(time_clock().unix_seconds, 1704067200); // the stale reply was not taken
    // Runs on to tick 26600, past the requests due at 7900, 14300 and 20700.
    run_for(64 * 100 * 3);
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[1] - requests[0], 6400);
    EXPECT_EQ(requests[2] - requests[1], 6400);
}

// The address is set before the task starts, so the first request goes out without a pause. Each
// unanswered one costs the receive time of 100 ticks, giving requests at 0, 100 and 200; the third
// cycle adds the interval, and the fourth comes at 6700.
TEST_F(Ntpd, SilentServerCostsThreeCyclesThenTheInterval) {
    close(fd);
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(SNTP_PORT);
    local.sin_addr.s_addr = inet_addr("127.0.0.5");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    param_block.ip_addr = inet_addr("127.0.0.1");
    ASSERT_GE(task_create(ntpd_task, 1024, 0, 0, "ntpd"), 0);
    // Requests are read but never answered.
    std::vector<Tick> seen;
    // 8000 ticks leave room for the fourth request at 6700.
    Tick end = tick_add(ticks_now(), 8000);
    // The same stepping as run_for, but without serve, which would answer.
    while (tick_before(ticks_now(), end)) {
        uint8_t buffer[100];
        while (recv(fd, buffer, sizeof buffer, 0) == SNTP_PACKET)
            seen.push_back(ticks_now());
        conn_manager.poll(0);
        timers_run(ticks_now());
        if (!scheduler_idle()) {
            scheduler_step();
            continue;
        }
        conn_manager.poll(3);
        if (!scheduler_idle()) continue;
        Tick due;
        if (!timers_next_due(&due)) break;
        clock.set(tick_before(ticks_now(), due) ? due : tick_add(ticks_now(), 1));
    }
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[1] - seen[0], 100);
    EXPECT_EQ(seen[2] - seen[1], 100);
    // 100 ticks of waiting for the third answer, then the interval of 64 seconds.
    EXPECT_EQ(seen[3] - seen[2], 6400 + 100);
    // No reply arrived, so the clock still counts as never synchronised.
    EXPECT_EQ(time_clock().sync_tick, 0);
}

} // namespace
