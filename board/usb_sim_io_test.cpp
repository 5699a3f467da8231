// The simulated usbdevfs back-end against the simulated printer itself: submissions, in
// shared slots and in the message, completions, refusals and discards.
#include "board/usb_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace board {
UsbIo& usb_io_simulated();
}

namespace {

constexpr unsigned BULK_OUT = 0x01;
constexpr size_t BLOCK = 16384;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test gets its own simulator process and directory, so job numbers and the event log start
// afresh. SetUp forks the simulator, waits for it and claims interface 0; the tests then submit
// and reap through io and steer the simulator over its control socket.
class SimulatedUsb : public ::testing::Test {
protected:
    board::UsbIo& io = board::usb_io_simulated();
    std::string root;
    pid_t simulator = -1;
    int fd = -1;
    // Held by pointer because submit_urb is given the address: when the vector grows, the pointers
    // move and the URBs stay where they are.
    std::vector<std::unique_ptr<usbdevfs_urb>> urbs;
    std::vector<std::string> buffers;

    void SetUp() override {
        char pattern[] = "/tmp/usbsim-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::string usb = root + "/usb";
        std::string sim = root + "/sim";
        std::filesystem::create_directory(usb);
        simulator = fork();
        if (simulator == 0) {
            execl(SIMPRINTER_PATH, SIMPRINTER_PATH, "--usb-dir", usb.c_str(), "--sim-dir",
                  sim.c_str(), "--job-gap", "600000", static_cast<char*>(nullptr));
            // Reached only when execl failed. _exit ends the child without running the exit
            // handlers it inherited from the test program.
            _exit(127);
        }
        // fork returns before the simulator has set up its device files, so the open below has to
        // wait for this log entry.
        ASSERT_TRUE(wait_for_event("ready"));
        fd = io.open((usb + "/002/002").c_str());
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_EQ(io.claim_interface(fd, 0), 0);
    }

    void TearDown() override {
        // googletest calls TearDown even after a failed assertion in SetUp, so the descriptor or
        // the process may not exist; both start at -1.
        if (fd >= 0) io.close(fd);
        if (simulator > 0) {
            kill(simulator, SIGTERM);
            // Waiting for the exit keeps the simulator from writing into the directory while it is
            // being removed.
            waitpid(simulator, nullptr, 0);
        }
        std::filesystem::remove_all(root);
    }

    std::string events() { return read_file(root + "/sim/events.log"); }

    bool wait_for_event(const std::string& text) {
        // 500 tries of 20 ms make about 10 s. Each try searches the whole log, so an event logged
        // before the call counts too.
        for (int tries = 0; tries < 500; ++tries) {
            if (events().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Opens a new connection for each command and returns the answer with its newline; a failed
    // connection or write gives an empty string.
    std::string command(const std::string& line) {
        int control = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = root + "/sim/control";
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        std::string answer;
        if (connect(control, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            write(control, (line + "\n").data(), line.size() + 1) > 0) {
            char piece[256];
            ssize_t count;
            // A stream socket may deliver the answer in pieces, so reading goes on until a
            // newline, the end of the stream or an error.
            while (answer.find('\n') == std::string::npos &&
                   (count = read(control, piece, sizeof piece)) > 0)
                answer.append(piece, size_t(count));
        }
        close(control);
        return answer;
    }

    // Submits a bulk transfer of the data (kept until the test ends): submit_urb's result.
    int submit(const std::string& data, unsigned endpoint = BULK_OUT,
               unsigned char type = USBDEVFS_URB_TYPE_BULK) {
        buffers.push_back(data);
        auto urb = std::make_unique<usbdevfs_urb>();
        urb->type = type;
        urb->endpoint = static_cast<unsigned char>(endpoint);
        urb->buffer = buffers.back().data();
        urb->buffer_length = int(buffers.back().size());
        int result = io.submit_urb(fd, urb.get());
        urbs.push_back(std::move(urb));
        return result;
    }

    // The next finished URB, waiting up to 5 s for it; nullptr when none came.
    usbdevfs_urb* reap() {
        for (int tries = 0; tries < 50; ++tries) {
            usbdevfs_urb* finished = nullptr;
            if (io.reap_urb_ndelay(fd, &finished) == 0) return finished;
            if (errno != EAGAIN) return nullptr;
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 100);
        }
        return nullptr;
    }

    // Ends the job; the capture of job 1.
    std::string printed(size_t total) {
        command("cut");
        // The total is part of the awaited event, so lost or extra bytes already show here. The
        // wait also keeps the capture from being read before the job has ended.
        EXPECT_TRUE(wait_for_event("job-end p1 1 " + std::to_string(total) + " cut"));
        return read_file(root + "/sim/capture/p1-job-0001.prn");
    }
};

// Byte n is 31 * n + 7 * seed modulo 256: seed 1 gives 7, 38, 69. Seeds from 0 to 255 differ in
// their first byte, so swapped blocks change the capture.
std::string block_of(size_t length, int seed) {
    std::string data(length, '\0');
    for (size_t n = 0; n < length; ++n)
        data[n] = char((n * 31 + size_t(seed) * 7) & 0xFF);
    return data;
}

TEST_F(SimulatedUsb, WritesArriveInOrderThroughSlotsAndInTheMessage) {
    // More than the slots at once, and one block larger than a slot: both ways are taken.
    std::string expected;
    for (int n = 0; n < 24; ++n) {
        // Block 5 has 19384 bytes, more than the 16896 of a slot, and 24 blocks exceed the 16
        // slots.
        std::string data = block_of(n == 5 ? BLOCK + 3000 : BLOCK, n);
        ASSERT_EQ(submit(data), 0) << "block " << n;
        expected += data;
    }
    for (int n = 0; n < 24; ++n) {
        usbdevfs_urb* finished = reap();
        ASSERT_NE(finished, nullptr) << "completion " << n;
        EXPECT_EQ(finished->status, 0);
        EXPECT_EQ(finished->actual_length, finished->buffer_length);
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 396216 bytes.
    EXPECT_TRUE(printed(expected.size()) == expected) << "the capture differs from the blocks";
}

TEST_F(SimulatedUsb, ARefusedSubmissionCompletesWithTheRefusal) {
    struct {
        unsigned endpoint;
        unsigned char type;
        int status;
    } cases[] = {
        {0x05, USBDEVFS_URB_TYPE_BULK, -ENOENT},          // no such endpoint
        {BULK_OUT, USBDEVFS_URB_TYPE_INTERRUPT, -EINVAL}, // not a bulk transfer
    };
    for (const auto& c : cases) {
        ASSERT_EQ(submit("data", c.endpoint, c.type), 0);
        usbdevfs_urb* finished = reap();
        ASSERT_NE(finished, nullptr) << c.endpoint;
        EXPECT_EQ(finished->status, c.status) << c.endpoint;
        EXPECT_EQ(finished->actual_length, 0) << c.endpoint;
    }
}

TEST_F(SimulatedUsb, DiscardedTransfersGiveTheirSlotsBack) {
    // The transfers have to stay pending until they are discarded below.
    ASSERT_EQ(command("hold on"), "ok\n");
    for (int n = 0; n < 16; ++n)
        ASSERT_EQ(submit(block_of(BLOCK, n)), 0);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(io.discard_urb(fd, urbs[size_t(n)].get()), 0) << n;
    EXPECT_EQ(io.discard_urb(fd, urbs[0].get()), -1) << "discarded twice";

    std::string expected;
    for (int n = 0; n < 16; ++n) {
        // Seeds 100 to 115 differ from the discarded 0 to 15, so data of a discarded block would
        // show in the capture.
        std::string data = block_of(BLOCK, 100 + n);
        ASSERT_EQ(submit(data), 0);
        expected += data;
    }
    ASSERT_EQ(command("hold off"), "ok\n");
    for (int n = 0; n < 16; ++n) {
        usbdevfs_urb* finished = reap();
        ASSERT_NE(finished, nullptr) << n;
        EXPECT_GE(finished - urbs[16].get(), 0) << "a discarded transfer completed";
        EXPECT_EQ(finished->status, 0);
    }
    EXPECT_TRUE(printed(expected.size()) == expected) << "the capture differs from the blocks";
}

} // namespace
