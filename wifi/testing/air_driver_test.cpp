// The test radio against the simulated air itself (simair, started on the test board).
#include "wifi/testing/air_driver.h"

#include "board/board_path.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/driver_capa_text.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/testing/event_wait.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// simair on the test board, stopped at the end.
class SimAir {
public:
    SimAir() {
        std::string root = wifi_test::board_root();
        m_socket = root + "/sim/air";
        unlink(m_socket.c_str());
        m_pid = fork();
        if (m_pid == 0) {
            freopen("/dev/null", "w", stdout);
            execl(SIMAIR_PATH, "simair", "--root", root.c_str(), nullptr);
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wifi_test::EVENT_WAIT_SECONDS);
        while (!exists(m_socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~SimAir() { stop(); }
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool serving() const { return exists(m_socket); }

    // One command from a client of its own: the answer.
    std::string command(const std::string& text) {
        std::string path = wifi_test::board_root() + "/tmp/air-client";
        unlink(path.c_str());
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un own{}, air{};
        own.sun_family = air.sun_family = AF_UNIX;
        path.copy(own.sun_path, sizeof own.sun_path - 1);
        m_socket.copy(air.sun_path, sizeof air.sun_path - 1);
        bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own);
        timeval wait{time_t(wifi_test::EVENT_WAIT_SECONDS), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&air), sizeof air);
        char answer[64];
        ssize_t length = recv(fd, answer, sizeof answer, 0);
        close(fd);
        unlink(path.c_str());
        return length < 0 ? "<nothing>" : std::string(answer, size_t(length));
    }

private:
    std::string m_socket;
    pid_t m_pid = -1;
};

TEST(AirDriver, RegistersTheRadioAndReportsWhatItOffers) {
    SimAir air;
    ASSERT_TRUE(air.serving());
    eloop_setup();
    const DriverOps& driver = air_driver_ops;
    void* priv = driver.iface_open(nullptr, "lo");
    ASSERT_NE(priv, nullptr);
    // The air knows the radio now: it can be moved.
    EXPECT_EQ(air.command("freq lo 2437"), "OK");
    EXPECT_EQ(air.command("freq nobody 2437"), "FAIL");
    EXPECT_TRUE(exists(wifi_test::board_root() + "/sim/air-lo"));

    DriverCapa capa{};
    ASSERT_EQ(driver.query_capabilities(priv, &capa), 0);
    EXPECT_EQ(capa.flags, DriverFlag::Sme | DriverFlag::SaneErrorCodes);
    EXPECT_FALSE(capa.flags.has(DriverFlag::P2pCapable));
    EXPECT_EQ(capa.key_mgmt.word(), 0xFu);
    EXPECT_EQ(capa.enc, DriverEnc::Wep40 | DriverEnc::Wep104 | DriverEnc::Tkip | DriverEnc::Ccmp);
    EXPECT_EQ(capa.auth, DriverAuth::Open | DriverAuth::Shared);
    EXPECT_EQ(capa.max_scan_ssids, 4);
    EXPECT_EQ(capa.sched_scan_supported, 0);

    uint16_t count = 0, flags = 0;
    HwMode* modes = driver.query_hw_modes(priv, &count, &flags);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(modes[0].mode, HwModeType::Ieee80211g);
    ASSERT_EQ(modes[0].num_channels, 13);
    EXPECT_EQ(modes[0].channels[12].freq, 2472);
    EXPECT_EQ(modes[0].num_rates, 12);
    EXPECT_EQ(modes[1].mode, HwModeType::Ieee80211a);
    ASSERT_EQ(modes[1].num_channels, 4);
    EXPECT_EQ(modes[1].channels[0].chan, 36);
    EXPECT_EQ(modes[1].channels[3].freq, 5240);
    EXPECT_TRUE(hw_mode_ht_supported(&modes[1]));
    for (int i = 0; i < count; ++i) {
        free(modes[i].channels);
        free(modes[i].rates);
    }
    free(modes);

    EXPECT_STREQ(driver.radio_name_get(priv), "");
    EXPECT_EQ(driver.apply_params(priv, nullptr), 0);
    EXPECT_EQ(driver.apply_params(priv, "capa=800 radio=phy0"), 0);
    EXPECT_STREQ(driver.radio_name_get(priv), "phy0");
    ASSERT_EQ(driver.query_capabilities(priv, &capa), 0);
    EXPECT_EQ(capa.flags, DriverFlag::P2pCapable);
    EXPECT_LT(driver.apply_params(priv, "capa=xyz"), 0);
    EXPECT_LT(driver.apply_params(priv, "speed=fast"), 0);
    uint8_t bssid[6];
    EXPECT_LT(driver.query_bssid(priv, bssid), 0);

    driver.iface_close(priv);
    EXPECT_FALSE(exists(wifi_test::board_root() + "/sim/air-lo"));
    // A restarted radio registers again under its name.
    priv = driver.iface_open(nullptr, "lo");
    ASSERT_NE(priv, nullptr);
    driver.iface_close(priv);

    air.stop();
    EXPECT_EQ(driver.iface_open(nullptr, "lo"), nullptr); // no air to answer
    EXPECT_EQ(driver.iface_open(nullptr, "no-such-if"), nullptr);
    eloop_teardown();
}

TEST(AirDriver, StandsForNl80211WhenInstalled) {
    SimAir air;
    ASSERT_TRUE(air.serving());
    SuppStartParams params{};
    supp_test_driver_install(&air_driver_ops);
    SuppGlobal* global = supp_global_init(&params);
    ASSERT_NE(global, nullptr);
    InterfaceParams iface_params{};
    iface_params.ifname = "lo";
    iface_params.driver = "nl80211";
    iface_params.driver_param = "capa=420"; // SME and a dedicated P2P interface: no packet socket
    SuppIface* iface = supp_iface_add(global, &iface_params, nullptr);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->driver, &air_driver_ops);
    EXPECT_EQ(iface->hw_capab, HT_40);
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "GET_CAPABILITY group"), "CCMP TKIP WEP104 WEP40");
    EXPECT_EQ(wifi_test::SuppRun::command(iface, "GET_CAPABILITY channels"),
              "Mode[G] Channels: 1 2 3 4 5 6 7 8 9 10 11 12 13\nMode[A] Channels: 36 40 44 48\n");
    supp_global_deinit(global);
    supp_test_driver_install(nullptr);
}

} // namespace
