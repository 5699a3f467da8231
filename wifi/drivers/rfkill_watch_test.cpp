// The RF-kill watch through the board seam: the test serves the simulated RF-kill device
// (ROOT/dev/rfkill) and lays out the sysfs links under the board root.
#include "wifi/drivers/rfkill_watch.h"

#include "board/rfkill_sim_wire.h"
#include "wifi/helpers/eloop.h"
#include "wifi/testing/event_wait.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rfkill_watch_test {

namespace {

using board::RfkillEvent;

using wifi_test::EVENT_WAIT_SECONDS;

// The RF-kill device's server: each connection gets the add events, the end-of-list message,
// then every change the test sends.
class RfkillServer {
public:
    // The thread starts last, once the socket listens, so a watch can connect as soon as the
    // constructor returns. SOCK_SEQPACKET keeps message boundaries, which lets each event arrive
    // as one whole read.
    explicit RfkillServer(std::vector<RfkillEvent> adds) : m_adds(std::move(adds)) {
        const std::string& root = wifi_test::board_root();
        mkdir((root + "/dev").c_str(), 0755);
        m_path = root + "/dev/rfkill";
        // A socket file left by an earlier run would make bind fail.
        unlink(m_path.c_str());
        m_listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof(address.sun_path), "%s", m_path.c_str());
        EXPECT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(m_listener, 8), 0);
        m_thread = std::thread([this] { serve(); });
    }
    ~RfkillServer() {
        // Shutting the listener down wakes the thread from accept4 with an error, which ends
        // serve. Only after the join can the descriptors be closed without the lock, as nobody
        // adds to the list any more.
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
        for (int fd : m_connections)
            close(fd);
        unlink(m_path.c_str());
    }
    // Goes to each connection accepted so far, whichever switch its watch follows; picking out the
    // right index is left to the watch.
    void change(uint32_t index, uint8_t soft, uint8_t hard) {
        RfkillEvent event{index, board::RFKILL_TYPE_WLAN, board::RFKILL_OP_CHANGE, soft, hard};
        std::lock_guard<std::mutex> lock(m_lock);
        for (int fd : m_connections)
            EXPECT_EQ(send(fd, &event, sizeof(event), 0), ssize_t(sizeof(event)));
    }

private:
    void serve() {
        while (true) {
            int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            // Registered before the add events go out: a change the test sends once a watch
            // has read them reaches this connection too.
            std::lock_guard<std::mutex> lock(m_lock);
            m_connections.push_back(fd);
            for (const RfkillEvent& add : m_adds)
                send(fd, &add, sizeof(add), 0);
            const uint8_t end = board::RFKILL_SIM_END_OF_LIST;
            send(fd, &end, 1, 0);
        }
    }
    std::vector<RfkillEvent> m_adds;
    std::string m_path;
    int m_listener = -1;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<int> m_connections;
};

// Links as sysfs has them: the interfaces' radios and the switches' devices.
void lay_out_sysfs() {
    const std::string& root = wifi_test::board_root();
    // Parents come before their children, because mkdir makes one level at a time. Its result is
    // ignored, since the directories are already there from the second test on.
    for (const char* directory :
         {"/sys", "/sys/devices", "/sys/devices/phy0", "/sys/devices/phy1", "/sys/class",
          "/sys/class/net", "/sys/class/net/wlan0", "/sys/class/net/wlan1", "/sys/class/net/eth0",
          "/sys/class/rfkill", "/sys/class/rfkill/rfkill1", "/sys/class/rfkill/rfkill3"})
        mkdir((root + directory).c_str(), 0755);
    auto link = [&root](const char* target, const char* name) {
        unlink((root + name).c_str());
        EXPECT_EQ(symlink((root + target).c_str(), (root + name).c_str()), 0);
    };
    // The numbers are crossed on purpose: wlan0 leads to phy0 and rfkill3, wlan1 to phy1 and
    // rfkill1. A match by number or by order would pick the wrong switch. eth0 gets no phy80211
    // link and so has no radio.
    link("/sys/devices/phy0", "/sys/class/net/wlan0/phy80211");
    link("/sys/devices/phy1", "/sys/class/net/wlan1/phy80211");
    link("/sys/devices/phy1", "/sys/class/rfkill/rfkill1/device");
    link("/sys/devices/phy0", "/sys/class/rfkill/rfkill3/device");
}

// Counts the handler calls of one watch over the whole test; nothing resets them between runs.
struct Calls {
    int blocked = 0;
    int unblocked = 0;
    int awaited = 0; // stop the loop when blocked + unblocked reaches it
};

void on_blocked(void* ctx) {
    auto* calls = static_cast<Calls*>(ctx);
    if (++calls->blocked + calls->unblocked >= calls->awaited) eloop_request_stop();
}
void on_unblocked(void* ctx) {
    auto* calls = static_cast<Calls*>(ctx);
    if (calls->blocked + ++calls->unblocked >= calls->awaited) eloop_request_stop();
}
// Ends the wait when the time is up. The timeout is then no longer registered, which run_until
// takes as its sign to stop.
void give_up(void*, void*) {
    eloop_request_stop();
}

RfkillConfig config_for(const char* ifname, Calls* calls) {
    RfkillConfig config;
    config.ctx = calls;
    snprintf(config.ifname, sizeof(config.ifname), "%s", ifname);
    config.blocked = on_blocked;
    config.unblocked = on_unblocked;
    return config;
}

// Waits until each of the watches has had the given number of calls, counted from the start of the
// test and not from this run. A single timeout bounds the whole wait. When it passes, the function
// just returns and the test's own expectations show the failure.
void run_until(std::vector<Calls*> calls, int each) {
    for (Calls* c : calls)
        c->awaited = each;
    eloop_add_timeout(EVENT_WAIT_SECONDS, 0, give_up, nullptr, nullptr);
    for (Calls* c : calls)
        while (c->blocked + c->unblocked < each && eloop_has_timeout(give_up, nullptr, nullptr))
            eloop_main();
    eloop_remove_timeouts(give_up, nullptr, nullptr);
}

class RfkillWatchTest : public ::testing::Test {
protected:
    // The event loop is new for each test, so a watch must be stopped before the test ends.
    void SetUp() override {
        lay_out_sysfs();
        eloop_setup();
    }
    void TearDown() override { eloop_teardown(); }
};

// The fields are index, type, operation, soft and hard. The first entry is not of the WLAN type
// and must be passed over; the last starts with its soft block set.
const RfkillEvent BLUETOOTH_ADD{0, 2, board::RFKILL_OP_ADD, 0, 0};
const RfkillEvent PHY1_ADD{1, board::RFKILL_TYPE_WLAN, board::RFKILL_OP_ADD, 0, 0};
const RfkillEvent PHY0_ADD_BLOCKED{3, board::RFKILL_TYPE_WLAN, board::RFKILL_OP_ADD, 1, 0};

TEST_F(RfkillWatchTest, AddArmsTheWatchAndAChangeCallsItsHandlerOnce) {
    RfkillServer server({BLUETOOTH_ADD, PHY1_ADD, PHY0_ADD_BLOCKED});
    Calls calls;
    RfkillWatch* watch = rfkill_watch_start(config_for("wlan0", &calls));
    ASSERT_NE(watch, nullptr);
    // The state comes from the add event alone, as the loop has not run yet.
    EXPECT_EQ(rfkill_is_blocked(watch), 1);

    server.change(3, 0, 0); // unblocked
    run_until({&calls}, 1);
    EXPECT_EQ(calls.unblocked, 1);
    EXPECT_EQ(rfkill_is_blocked(watch), 0);
    // A repeat, and another switch's change, call nothing; the hard block after them calls
    // the blocked handler once.
    server.change(3, 0, 0);
    server.change(1, 1, 0);
    server.change(3, 0, 1);
    // The total of 2 is the earlier unblock plus the hard block. The two changes that should be
    // ignored were sent first on the same connection, so a wrong call for either would show in the
    // counts below.
    run_until({&calls}, 2);
    EXPECT_EQ(calls.unblocked, 1);
    EXPECT_EQ(calls.blocked, 1);
    EXPECT_EQ(rfkill_is_blocked(watch), 1);
    rfkill_watch_stop(watch);
}

TEST_F(RfkillWatchTest, NoSwitchOrNoRadioGivesNoWatch) {
    RfkillServer server({BLUETOOTH_ADD, PHY1_ADD});
    Calls calls;
    // wlan0 has a radio, phy0, but only phy1's switch is announced. The search runs through the
    // list without a match.
    EXPECT_EQ(rfkill_watch_start(config_for("wlan0", &calls)), nullptr);
    // This one fails earlier, at the missing radio link, before the device is opened.
    EXPECT_EQ(rfkill_watch_start(config_for("eth0", &calls)), nullptr);
    EXPECT_EQ(rfkill_is_blocked(nullptr), 0);
    RfkillWatch* other = rfkill_watch_start(config_for("wlan1", &calls));
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(rfkill_is_blocked(other), 0);
    rfkill_watch_stop(other);
}

// Each watch opens its own connection, so one change is sent twice and neither watch takes the
// event from the other.
TEST_F(RfkillWatchTest, TwoWatchersOfOneRadioBothGetTheChange) {
    RfkillServer server({PHY0_ADD_BLOCKED});
    Calls first, second;
    RfkillWatch* a = rfkill_watch_start(config_for("wlan0", &first));
    RfkillWatch* b = rfkill_watch_start(config_for("wlan0", &second));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    server.change(3, 0, 0);
    // One call is awaited from each watch, in whichever order the loop serves them.
    run_until({&first, &second}, 1);
    EXPECT_EQ(first.unblocked, 1);
    EXPECT_EQ(second.unblocked, 1);
    rfkill_watch_stop(a);
    rfkill_watch_stop(b);
}

} // namespace

} // namespace rfkill_watch_test
