#include "core/shutdown.h"

#include "board/board_path.h"
#include "core/flash_stream.h"
#include "core/gpio.h"
#include "core/param_partition.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/testing/board_file_support.h"
#include "core/testing/kernel_test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

using board_file_test::board_file_exists;
using board_file_test::child_ends_in_exit;
using board_file_test::read_board_text;
using board_file_test::write_board_text;
using kernel_test::ManualClock;
using kernel_test::run_for;
using kernel_test::run_ready;

// A death test's child ends in exit() called on a task's stack, while the test's own objects
// live on the main stack, which the leak checker then does not scan: its report would be
// noise. Children that end so set PRINTSRV_TEST_CHILD_EXITS (see child_ends_in_exit).
extern "C" int __lsan_is_turned_off() {
    return getenv("PRINTSRV_TEST_CHILD_EXITS") != nullptr;
}

namespace {

// Every test that ends the process runs in a child (a death test), on a board that looks
// like the device after a while: counters, run marker, stored settings, the LED device.
class Shutdown : public ::testing::Test {
protected:
    void SetUp() override {
        // A forked child would run the test board root's removal at its exit(): children
        // start afresh instead and share the parent's root.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Only ever under the test's board root: "/dev" itself is the host's.
        ASSERT_FALSE(board::root().empty());
        for (const char* directory : {"/dev", "/flash", "/etc", "/var", "/tmp"})
            std::filesystem::create_directories(board::root() + directory);
        write_board_text("/etc/life", "7");
        write_board_text("/etc/crash", "2");
        write_board_text("/tmp/alive", "3");
        write_board_text("/dev/gpio", "");
        std::filesystem::remove(board::path(WARM_START_FILE));
        std::filesystem::remove(partition_path());
        params_defaults_reset();
        ASSERT_EQ(params_set("sys_name", "stored-name", PARAMS_FORCE), PARAMS_STORED);
        stored = read_board_text("/etc/params.dat");
        product.hw_project = 303;
    }
    void TearDown() override { params_defaults_reset(); }

    std::string stored;
};

using ShutdownDeathTest = Shutdown;

// What each mode leaves behind.
TEST_F(ShutdownDeathTest, ModesEndWithTheirStatusAndFiles) {
    struct {
        int mode;
        int status;
        bool warm_start;
        bool erased;
    } cases[] = {
        {SHUTDOWN_STOP, 2, false, false},
        {SHUTDOWN_RESTART, 1, true, false},
        {SHUTDOWN_FACTORY_RESET, 1, true, true},
        {1, 1, true, false}, // any other mode restarts
        {-5, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        EXPECT_EXIT(
            {
                child_ends_in_exit();
                ManualClock clock;
                shutdown_request(c.mode);
                shutdown_request(SHUTDOWN_FACTORY_RESET); // a second request changes nothing
                run_for(clock, 2000);
                _exit(99);
            },
            ::testing::ExitedWithCode(c.status), "");
        EXPECT_EQ(board_file_exists(WARM_START_FILE), c.warm_start);
        EXPECT_FALSE(board_file_exists("/tmp/alive"));
        EXPECT_EQ(board_file_exists("/etc/life"), !c.erased);
        EXPECT_EQ(board_file_exists("/etc/crash"), !c.erased);
        std::string partition = read_board_text("/etc/params.dat");
        EXPECT_TRUE(partition == (c.erased ? std::string(8192, '\xFF') : stored))
            << "partition of " << partition.size() << " bytes";
    }
}

// The steps of the later subsystems, in order; the mDNS goodbye only while bonjour is on.
std::string steps_taken;
void note(const char* step) {
    steps_taken += step;
    steps_taken += ' ';
}

TEST_F(ShutdownDeathTest, StepsRunInOrderAndTheLedsFollowTheModel) {
    struct {
        uint32_t project;
        bool bonjour;
        const char* steps;
        const char* leds;
    } cases[] = {
        {304, true,
         "listeners ports\\(3\\) joblist goodbye ipsec sockets supplicant interface frames ",
         "pattern -1\npattern 2\n"},
        {298, false, "listeners ports\\(3\\) joblist ipsec sockets supplicant interface frames ",
         "pattern 2\n"},
        {303, false, "", "pattern -1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        write_board_text("/dev/gpio", "");
        product.hw_project = c.project;
        param_block.bonjour = c.bonjour;
        bool with_steps = *c.steps != '\0';
        EXPECT_EXIT(
            {
                child_ends_in_exit();
                ManualClock clock;
                gpio_open();
                write_board_text("/dev/gpio", ""); // leave only the shutdown's requests
                ShutdownSteps steps;
                if (with_steps) {
                    steps.close_listeners = [] { note("listeners"); };
                    steps.ports_shutdown = [](int mode) {
                        note(("ports(" + std::to_string(mode) + ")").c_str());
                        // A port that asks for a restart while it closes: the shutdown
                        // under way goes on, in its own mode.
                        shutdown_request(SHUTDOWN_RESTART);
                    };
                    steps.joblist_close = [] { note("joblist"); };
                    steps.bonjour_goodbye = [] { note("goodbye"); };
                    steps.ipsec_stop = [] { note("ipsec"); };
                    steps.close_all_sockets = [] { note("sockets"); };
                    steps.supplicant_stop = [] { note("supplicant"); };
                    steps.interface_down = [] { note("interface"); };
                    steps.frame_tx_stop = [] {
                        note("frames");
                        fprintf(stderr, "<%s>\n", steps_taken.c_str());
                    };
                }
                shutdown_steps_register(steps);
                shutdown_request(SHUTDOWN_FACTORY_RESET);
                run_for(clock, 2000);
                _exit(99);
            },
            ::testing::ExitedWithCode(1), with_steps ? std::string("<") + c.steps + ">" : "");
        EXPECT_EQ(read_board_text("/dev/gpio"), c.leds);
    }
    param_block.bonjour = 0;
}

void restart_asker(intptr_t, intptr_t) {
    shutdown_request(SHUTDOWN_RESTART);
    write_board_text("/tmp/asker-went-on", "");
    task_exit();
}

TEST_F(ShutdownDeathTest, RequestFromATaskEndsThatTask) {
    std::filesystem::remove(board::path("/tmp/asker-went-on"));
    EXPECT_EXIT(
        {
            child_ends_in_exit();
            ManualClock clock;
            task_create(restart_asker, 256, 0, 0, "asker");
            run_for(clock, 2000);
            _exit(99);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(board_file_exists("/tmp/asker-went-on"));
    EXPECT_TRUE(board_file_exists(WARM_START_FILE));
}

// A stop while an image stream holds the partition waits for it without spinning: other
// tasks keep running and the main loop finds nothing ready between the attempts.
int ticks_counted;
void tick_counter(intptr_t, intptr_t) {
    for (;;) {
        ++ticks_counted;
        task_wait(0, 1);
    }
}

TEST_F(ShutdownDeathTest, StopWaitsForABusyPartition) {
    EXPECT_EXIT(
        {
            child_ends_in_exit();
            ManualClock clock;
            int descriptor = partition_open(PARTITION_IMAGE_MODE);
            task_create(tick_counter, 256, 0, 0, "counter");
            shutdown_request(SHUTDOWN_STOP);
            for (int tick = 0; tick < 1000; ++tick) {
                if (run_ready() > 10) _exit(98); // something kept the processor
                clock.advance(1);
            }
            if (task_find("shutdown") < 0 || ticks_counted < 900) _exit(97);
            fprintf(stderr, "waited %d ticks\n", ticks_counted);
            partition_close(descriptor); // an incomplete image: refused, handle released
            run_for(clock, 1000);
            _exit(99);
        },
        ::testing::ExitedWithCode(2), "waited [0-9]+ ticks");
}

TEST_F(ShutdownDeathTest, EnpcSettingsAreStoredBeforeTheRestart) {
    EXPECT_EXIT(
        {
            child_ends_in_exit();
            ManualClock clock;
            settings_save_restart(SETTINGS_LP1_TCP_PORT | SETTINGS_RESTART, 9200);
            run_for(clock, 2000);
            _exit(99);
        },
        ::testing::ExitedWithCode(1), "");
    std::string partition = read_board_text("/etc/params.dat");
    EXPECT_NE(partition.find(std::string("lp1_tcp_port\0"
                                         "9200\0",
                                         18)),
              std::string::npos);
    EXPECT_TRUE(board_file_exists(WARM_START_FILE));

    SetUp();
    EXPECT_EXIT(
        {
            child_ends_in_exit();
            ManualClock clock;
            settings_save_restart(SETTINGS_FACTORY_RESET, 0);
            run_for(clock, 2000);
            _exit(99);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(read_board_text("/etc/params.dat") == std::string(8192, '\xFF'));
}

TEST_F(Shutdown, SettingsWithoutRestartAndTheIgnoredMode) {
    ManualClock clock;
    param_block.ip_dhcp = 1;
    param_block.ip_bootp = 0;
    settings_save_restart(SETTINGS_DHCP | SETTINGS_BOOTP | 0x2, 0);
    std::string partition = read_board_text("/etc/params.dat");
    EXPECT_NE(partition.find(std::string("ip_dhcp\0on\0", 11)), std::string::npos);
    EXPECT_NE(partition.find(std::string("ip_bootp\0off\0", 13)), std::string::npos);
    EXPECT_EQ(task_find("shutdown"), -1);

    shutdown_request(SHUTDOWN_NONE);
    EXPECT_EQ(task_find("shutdown"), -1);
    EXPECT_EQ(shutdown_requested_mode(), SHUTDOWN_NONE);
}

TEST_F(Shutdown, WarmStartMarker) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(is_warm_start(), 0);
    write_board_text(WARM_START_FILE, "");
    EXPECT_EQ(is_warm_start(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "iscoldStart\niswarmStart\n");
}

} // namespace
