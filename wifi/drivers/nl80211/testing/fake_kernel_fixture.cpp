/*
 * Runs the nl80211 back-end against a simulated kernel and lets a test watch both sides. The
 * constructor brings up a test network, starts the simulator as a child process, enters the
 * device's network namespace and sets up the event loop; the destructor undoes this. A test then
 * opens wlan0, drives the loop with run_until, and inspects the reported driver events or the
 * netlink messages the simulator captured. Events and the awaited condition are shared by the
 * whole process, so fixtures must not overlap.
 */
#include "wifi/drivers/nl80211/testing/fake_kernel_fixture.h"

#include "board/genl_sim_wire.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/testing/test_board.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nl80211_test {

namespace {

std::vector<ReportedEvent> reported;
std::function<bool()> awaited;

// The event is stored before the condition is tested, so a condition that looks through the events
// already sees this one.
void record_event_and_check_wait(void*, void*, DriverEventScope scope, DriverEvent event,
                                 DriverEventData* data) {
    ReportedEvent entry;
    entry.event = event;
    entry.global = scope == DriverEventScope::Global;
    entry.has_data = data != nullptr;
    if (data && event == DriverEvent::CHANNEL_LIST_CHANGED)
        entry.alpha2 = data->channel_list_changed.alpha2;
    if (data && event == DriverEvent::INTERFACE_STATUS) {
        entry.ifindex = int(data->interface_status.ifindex);
        entry.ievent = data->interface_status.ievent;
    }
    if (data && event == DriverEvent::ASSOC) entry.freq = data->assoc_info.freq;
    if (data && event == DriverEvent::CH_SWITCH) entry.freq = unsigned(data->ch_switch.freq);
    reported.push_back(entry);
    if (awaited && awaited()) eloop_request_stop();
}

void give_up(void*, void*) {
    eloop_request_stop();
}

bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

int run(const std::string& command) {
    return system(command.c_str());
}

} // namespace

// Stops at the first failed step with the reason in m_why and m_ready still false. The destructor
// copes with such a half-built fixture by checking what was reached.
FakeKernelNet::FakeKernelNet() {
    static std::atomic<int> counter{0};
    const std::string& root = wifi_test::board_root();
    // The process id and the counter keep names apart between parallel test processes and between
    // fixtures of one process: process 4242 starts with nf4242x1.
    m_name = "nf" + std::to_string(getpid()) + "x" + std::to_string(++counter);
    const std::string testnet = std::string(PRINTSRV_SOURCE_DIR) + "/tools/testnet";
    if (run(testnet + " up " + m_name + " --wifi >/dev/null") != 0) {
        m_why = "tools/testnet up " + m_name + " --wifi failed";
        return;
    }
    const std::string port_file = root + board::GENL_SIM_PORT_FILE;
    mkdir((root + "/sim").c_str(), 0755);
    // A file left by an earlier run would make the wait below end before this simulator is
    // serving.
    unlink(port_file.c_str());
    m_simair = fork();
    if (m_simair == 0) {
        freopen("/dev/null", "w", stdout);
        execl(SIMAIR_PATH, "simair", "--root", root.c_str(), "--netns", (m_name + "-dev").c_str(),
              (m_name + "-lan").c_str(), nullptr);
        // Reached only if the program could not be started. _exit skips the exit handlers and
        // buffers inherited from the test process.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wifi_test::EVENT_WAIT_SECONDS);
    // Waits for the port file in steps of 20 ms, and gives up at the deadline or as soon as the
    // child is gone.
    while (!exists(port_file) && std::chrono::steady_clock::now() < deadline &&
           waitpid(m_simair, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!exists(port_file)) {
        m_why = "simair did not serve the nl80211 kernel";
        return;
    }
    // Opened before the switch, since the destructor needs it to find the way back. setns moves
    // just the calling thread, so the driver has to be opened from this one.
    m_own_netns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int device = open(("/run/netns/" + m_name + "-dev").c_str(), O_RDONLY | O_CLOEXEC);
    bool entered = device >= 0 && setns(device, CLONE_NEWNET) == 0;
    if (device >= 0) close(device);
    if (!entered) {
        m_why = "cannot enter the device namespace";
        return;
    }
    eloop_setup();
    reported.clear();
    supp_driver_event_observer_set(record_event_and_check_wait, this);
    m_ready = true;
}

FakeKernelNet::~FakeKernelNet() {
    // The driver is closed while the event loop and the simulator are still there; the namespace
    // is left before the test network is taken down.
    close_all();
    supp_driver_event_observer_set(nullptr, nullptr);
    if (m_ready) eloop_teardown();
    if (m_own_netns >= 0) {
        setns(m_own_netns, CLONE_NEWNET);
        close(m_own_netns);
    }
    if (m_simair > 0) {
        kill(m_simair, SIGTERM);
        waitpid(m_simair, nullptr, 0);
    }
    if (!m_name.empty())
        run(std::string(PRINTSRV_SOURCE_DIR) + "/tools/testnet down " + m_name + " >/dev/null 2>&1");
}

// Sends one text command to the simulator and returns its answer, cut to 256 bytes, or the text
// <nothing> if none arrives in time.
std::string FakeKernelNet::command(const std::string& text) {
    const std::string& root = wifi_test::board_root();
    const std::string own_path = root + "/tmp/nl80211-test-client";
    const std::string air_path = root + "/sim/air";
    unlink(own_path.c_str());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un own{}, air{};
    own.sun_family = air.sun_family = AF_UNIX;
    own_path.copy(own.sun_path, sizeof own.sun_path - 1);
    air_path.copy(air.sun_path, sizeof air.sun_path - 1);
    // The socket needs a path of its own, or the simulator would have no address to answer to. The
    // unlink above is needed because bind fails on an existing path.
    bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own);
    timeval wait{time_t(wifi_test::EVENT_WAIT_SECONDS), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&air), sizeof air);
    char answer[256];
    ssize_t length = recv(fd, answer, sizeof answer, 0);
    close(fd);
    unlink(own_path.c_str());
    return length < 0 ? "<nothing>" : std::string(answer, size_t(length));
}

void* FakeKernelNet::open_wlan0() {
    // The global state is opened once and kept, so a test can close the interface itself and open
    // it again.
    if (!global) global = driver_nl80211_ops.global_open(this);
    if (!global) return nullptr;
    priv = driver_nl80211_ops.iface_open_with_global(this, "wlan0", global);
    return priv;
}

void FakeKernelNet::close_all() {
    if (priv) driver_nl80211_ops.iface_close(priv);
    priv = nullptr;
    if (global) driver_nl80211_ops.global_close(global);
    global = nullptr;
}

// Runs the loop until done holds or the time is up. The condition is tested at the start, on each
// reported event and once at the end, so a change that comes without an event is noticed only at
// the timeout.
bool FakeKernelNet::run_until(const std::function<bool()>& done, unsigned seconds) {
    if (done()) return true;
    awaited = done;
    eloop_add_timeout(seconds, 0, give_up, this, nullptr);
    eloop_main();
    // When an event ended the loop, the timer is still pending and would cut short a later wait.
    eloop_remove_timeouts(give_up, this, nullptr);
    awaited = nullptr;
    return done();
}

const std::vector<ReportedEvent>& FakeKernelNet::events() const {
    return reported;
}

void FakeKernelNet::clear_events() {
    reported.clear();
}

bool FakeKernelNet::seen(DriverEvent event) const {
    for (const ReportedEvent& entry : reported)
        if (entry.event == event) return true;
    return false;
}

std::vector<FakeKernelNet::Recorded> FakeKernelNet::recorded() const {
    std::vector<Recorded> messages;
    FILE* file = fopen((wifi_test::board_root() + "/sim/nl80211.pcap").c_str(), "rb");
    if (!file) return messages;
    uint8_t header[24];
    if (fread(header, sizeof header, 1, file) == 1) {
        uint32_t record[4];
        while (fread(record, sizeof record, 1, file) == 1) {
            std::vector<uint8_t> data(record[2]);
            // The third word of a record header is the captured length. At least 32 bytes are
            // needed, 16 of capture header and 16 of netlink header; a shorter or unfinished
            // record ends the reading, and what came before is returned.
            if (record[2] < 16 + 16 || fread(data.data(), data.size(), 1, file) != 1) break;
            Recorded entry;
            // The second byte of the capture header is the packet type, where 4 stands for
            // outgoing.
            entry.outgoing = data[1] == 4;
            entry.message.assign(data.begin() + 16, data.end());
            // Type and flags sit at offsets 4 and 6 of the netlink header, behind the 32-bit
            // length. The generic netlink command is the first byte after it: a 36-byte record
            // leaves a 20-byte message with the command at index 16.
            memcpy(&entry.type, entry.message.data() + 4, 2);
            memcpy(&entry.flags, entry.message.data() + 6, 2);
            entry.cmd = entry.message.size() > 16 ? entry.message[16] : 0;
            messages.push_back(entry);
        }
    }
    fclose(file);
    return messages;
}

} // namespace nl80211_test
