// The nl80211 back-end's private driver commands through the board seam, with the test
// playing simair's part on the simulated board: the buffers as sent, the failure count that
// tells a hanging driver, the reply lengths and the channel-list event; and the device's ioctl
// on an interface whose driver has no private commands.
#include "board/priv_io.h"
#include "core/unique_fd.h"
#include "wifi/drivers/nl80211/testing/unit_driver.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/testing/test_board.h"
#include "wifi/testing/test_netns.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nl80211_priv_test {

namespace {

using nl80211_test::UnitDriver;

// simair's side of the seam: takes "priv IFNAME HEX" requests on ROOT/sim/air and answers
// each with the next scripted answer ("OK" answers echo the request's buffer).
class FakeRadioDriver {
public:
    explicit FakeRadioDriver(std::vector<std::string> answers)
        : m_answers(answers.begin(), answers.end()) {
        const std::string dir = wifi_test::board_root() + "/sim";
        mkdir(dir.c_str(), 0755);
        m_path = dir + "/air";
        unlink(m_path.c_str());
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeRadioDriver() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
        unlink(m_path.c_str());
    }
    bool bound() const { return m_bound; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (poll(&ready, 1, 50) != 1) continue;
            char text[65536];
            sockaddr_un from{};
            socklen_t from_len = sizeof from;
            ssize_t length =
                recvfrom(m_fd, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
            if (length < 0) continue;
            std::string request(text, size_t(length));
            std::string answer = "FAIL -95";
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
                if (!m_answers.empty()) {
                    answer = m_answers.front();
                    m_answers.pop_front();
                }
            }
            if (answer == "OK") answer = "OK " + request.substr(request.rfind(' ') + 1);
            sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   from_len);
        }
    }

    std::deque<std::string> m_answers;
    std::vector<std::string> m_requests;
    std::mutex m_mutex;
    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
    volatile bool m_stop = false;
    std::thread m_thread;
};

std::string hex(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += DIGITS[c >> 4];
        text += DIGITS[c & 0x0F];
    }
    return text;
}

std::vector<std::string> events;

void keep_event(SuppIface*, int, EventKind, const char* text, size_t length) {
    events.emplace_back(text, length);
}

struct EventCapture {
    EventCapture() {
        events.clear();
        event_msg_set_sink(keep_event);
    }
    ~EventCapture() { event_msg_set_sink(nullptr); }
};

TEST(Nl80211Priv, TheFifthFailureInARowTellsTheDriverHangs) {
    FakeRadioDriver radio(std::vector<std::string>(11, "FAIL -5"));
    ASSERT_TRUE(radio.bound());
    UnitDriver unit;
    EventCapture capture;
    nl80211_priv_failures_reset();
    char buf[32];
    std::vector<size_t> hanged_after;
    for (int i = 1; i <= 11; ++i) {
        snprintf(buf, sizeof buf, "%s", "P2P_SET_PS 0 1 10");
        ASSERT_EQ(nl80211_priv_cmd(unit.bss, buf, buf, sizeof buf), -5);
        hanged_after.push_back(events.size());
    }
    EXPECT_EQ(hanged_after, (std::vector<size_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "CTRL-EVENT-DRIVER-STATE HANGED");
    EXPECT_EQ(nl80211_priv_failures(), 1); // the eleventh counts from 1 again
    nl80211_priv_failures_reset();
}

TEST(Nl80211Priv, BuffersOfTheElementsAndTheAbsenceSchedule) {
    FakeRadioDriver radio({"OK", "OK", "OK"});
    ASSERT_TRUE(radio.bound());
    UnitDriver unit;
    uint8_t elements[30];
    for (size_t i = 0; i < sizeof elements; ++i)
        elements[i] = uint8_t(0xD0 + i);
    ByteBuffer* proberesp = bytebuf_new(sizeof elements);
    ASSERT_NE(proberesp, nullptr);
    bytebuf_put(proberesp, elements, sizeof elements);
    ASSERT_EQ(nl80211_ops::ap_wps_ies_set(unit.bss, nullptr, proberesp, nullptr), 0);
    bytebuf_free(proberesp);
    ASSERT_EQ(nl80211_ops::noa_set(unit.bss, 1, 0, 50), 0);
    std::vector<std::string> requests = radio.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string word("SET_AP_WPS_P2P_IE 2\0", 20);
    const std::string wps = word + std::string(reinterpret_cast<char*>(elements), sizeof elements);
    ASSERT_EQ(wps.size(), 50u);
    EXPECT_EQ(requests[0], "priv wlan0 " + hex(wps));
    EXPECT_EQ(requests[1], "priv wlan0 " + hex(std::string("P2P_SET_NOA 1 0 50\0", 19)));
}

TEST(Nl80211Priv, ReplyLengthsAndTheCountryEvent) {
    FakeRadioDriver radio({"OK " + hex(std::string("rssi -40\0\0\0\0", 12)), "OK", "OK"});
    ASSERT_TRUE(radio.bound());
    UnitDriver unit;
    char buf[12] = "RSSI";
    EXPECT_EQ(nl80211_priv_cmd(unit.bss, buf, buf, sizeof buf), 8);
    char country[16] = "COUNTRY DE";
    EXPECT_EQ(nl80211_priv_cmd(unit.bss, country, country, sizeof country), 0);
    const nl80211_test::Reported* changed = unit.find(DriverEvent::CHANNEL_LIST_CHANGED);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->data.channel_list_changed.alpha2[0], 'D');
    EXPECT_EQ(changed->data.channel_list_changed.alpha2[1], 'E');
    // The back-end's own words never reach the driver; a short buffer gets a cut text.
    EventCapture capture;
    char lib[12] = "lib_version";
    EXPECT_EQ(nl80211_priv_cmd(unit.bss, lib, lib, sizeof lib), 0);
    EXPECT_EQ(events, std::vector<std::string>{"ORV.1"});
    EXPECT_EQ(radio.requests().size(), 2u);
}

// MACADDR answers with the interface's address as a text, and its result is the length of
// what the buffer holds: a buffer too small for the text gets a cut text and its length,
// never the length the whole text would have had.
TEST(Nl80211Priv, MacaddrAnswersTheLengthOfWhatItWrote) {
    std::string why;
    ASSERT_TRUE(wifi_test::enter_own_netns(&why)) << why;
    ASSERT_EQ(wifi_test::shell("ip link add m0 address 02:00:00:00:5a:01 type veth peer name m1"), 0);
    UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(sock);
    UnitDriver unit;
    unit.global.ioctl_sock = sock.get();
    snprintf(unit.bss->ifname, sizeof unit.bss->ifname, "m0");
    const std::string text = "Macaddr = 02:00:00:00:5a:01\n";
    for (size_t size : {text.size() + 8, text.size() + 1, text.size(), size_t(12), size_t(1)}) {
        SCOPED_TRACE(size);
        std::vector<char> buf(size, 'x');
        const std::string expected = text.substr(0, size - 1);
        EXPECT_EQ(nl80211_priv_cmd(unit.bss, "MACADDR", buf.data(), buf.size()), int(expected.size()));
        EXPECT_EQ(std::string(buf.data()), expected);
    }
    // Without an interface to read there is no answer.
    snprintf(unit.bss->ifname, sizeof unit.bss->ifname, "no-such-if0");
    char buf[64];
    EXPECT_EQ(nl80211_priv_cmd(unit.bss, "MACADDR", buf, sizeof buf), -1);
    unit.global.ioctl_sock = -1;
}

TEST(Nl80211Priv, TheDeviceIoctlFailsWithItsErrorWithoutPrivateCommands) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    char buf[32] = "P2P_SET_NOA 1 0 50";
    EXPECT_EQ(board::priv_ioctl_device(sock, "lo", buf, sizeof buf), -EOPNOTSUPP);
    EXPECT_EQ(board::priv_ioctl_device(sock, "no-such-if0", buf, sizeof buf), -ENODEV);
    close(sock);
}

} // namespace

} // namespace nl80211_priv_test
