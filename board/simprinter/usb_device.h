// The simulated USB devices: a root hub per bus and USB printers of the printer class. Each
// plugged device is a UNIX socket file in its bus directory that speaks the simulated
// usbdevfs wire (board/usb_sim_wire.h): standard descriptor requests (USB 2.0 chapter 9),
// the printer class requests GET_DEVICE_ID, GET_PORT_STATUS and SOFT_RESET, bulk-out
// transfers into a recorder and bulk-in transfers from a back-channel queue.
#pragma once

#include "board/simprinter/epson_remote.h"
#include "board/simprinter/print_path.h"
#include "board/simprinter/recorder.h"
#include "board/usb_sim_wire.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace simprinter {

class Device;

// The descriptors that came with a request; those not taken are closed with it.
struct PassedFds {
    int fds[2] = {-1, -1};

    PassedFds() = default;
    PassedFds(const PassedFds&) = delete;
    PassedFds& operator=(const PassedFds&) = delete;
    ~PassedFds();

    void take(int fd);
    int release(int n) { return std::exchange(fds[n], -1); }
};

// One open of a device file: its request channel, its event channel and the URB slots the
// daemon shares, if any.
struct Session {
    int requests = -1;
    int events = -1;
    const uint8_t* slots = nullptr;
    Device* device = nullptr;
    std::deque<std::vector<uint8_t>> outbox; // completions not yet sent
};

class Device {
public:
    Device(std::string name, int bus, EventLog* log)
        : m_name(std::move(name)), m_bus(bus), m_log(log) {}
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const { return m_name; }
    int bus() const { return m_bus; }
    int devnum() const { return m_devnum; }
    bool plugged() const { return m_listen >= 0; }
    int listen_fd() const { return m_listen; }
    const std::string& path() const { return m_path; }
    std::vector<std::unique_ptr<Session>>& sessions() { return m_sessions; }

    // Creates the device file <usb_dir>/<bus>/<devnum>; false on failure.
    bool plug(const std::string& usb_dir, int devnum);
    // Removes the device file and ends every session (the daemon sees the device gone).
    virtual void unplug();

    // A new connection on the device file.
    void accept_session();
    // The requests waiting on the session; false when the session ended.
    bool serve(Session* session);
    // Sends queued completions; false when the session ended.
    bool flush(Session* session);
    void end_session(Session* session);

protected:
    // The device descriptor followed by the configuration blob.
    virtual std::vector<uint8_t> descriptors() const = 0;
    virtual std::string string_descriptor_text(int index) const;
    // A control transfer: the bytes transferred (IN data into *in), or -errno.
    virtual int control(const usbsim::Header& request, const uint8_t* out, size_t out_length,
                        std::vector<uint8_t>* in);
    // The other requests: 0 or -errno.
    virtual int submit(Session* session, const usbsim::Header& request, const uint8_t* data,
                       size_t length);
    virtual int discard(Session* session, uint32_t tag);
    virtual int simple(Session* session, const usbsim::Header& request);
    virtual int hub_ports(std::vector<uint8_t>* out);
    virtual void session_ended(Session*) {}

    // Carries out one request and sends its reply; false when the session ended.
    bool answer(Session* session, const usbsim::Header& request, const uint8_t* payload,
                size_t payload_length, PassedFds& passed);
    // Maps the URB slots the daemon passed with its open.
    void map_slots(Session* session, int fd);

    // Queues a finished URB to the session's event channel; it goes at the end of the
    // session's requests, or when the simulator's loop finds the channel writable.
    void complete(Session* session, uint32_t tag, int32_t status, uint32_t actual,
                  const uint8_t* data = nullptr, size_t length = 0);
    // The standard GET_DESCRIPTOR answer, or -EPIPE.
    int standard_descriptor(const usbsim::Header& request, std::vector<uint8_t>* in) const;

    std::string m_name;
    int m_bus;
    EventLog* m_log;
    int m_devnum = 0;
    int m_listen = -1;
    std::string m_path;
    std::vector<std::unique_ptr<Session>> m_sessions;
};

class RootHub final : public Device {
public:
    static constexpr int PORTS = 2;
    RootHub(int bus, EventLog* log);
    void set_port(int position, int devnum);

protected:
    std::vector<uint8_t> descriptors() const override;
    int hub_ports(std::vector<uint8_t>* out) override;

private:
    int m_ports[PORTS] = {};
};

struct PrinterSettings {
    std::string name = "p1";
    int bus = 2;
    int position = 0;
    uint16_t vendor = 0x1209;
    uint16_t product = 0x0101;
    std::string manufacturer = "Simulated";
    std::string model = "USB Printer";
    std::string serial = "SIM0001";
    std::string device_id =
        "MFG:Simulated;MDL:USB Printer;CMD:PCL,POSTSCRIPT;CLS:PRINTER;DES:Simulated USB printer;";
    std::vector<int> protocols = {2}; // one alternate setting per protocol, in order
    bool cut_packets = false;         // the back channel comes in pieces of a few bytes
};

// Port status bits of the printer class (GET_PORT_STATUS).
constexpr uint8_t STATUS_PAPER_EMPTY = 0x20;
constexpr uint8_t STATUS_SELECT = 0x10;
constexpr uint8_t STATUS_NOT_ERROR = 0x08;

class UsbPrinter final : public Device {
public:
    UsbPrinter(const PrinterSettings& settings, const RecordSettings& recording, EventLog* log);

    const PrinterSettings& settings() const { return m_settings; }
    void set_device_id(const std::string& text);
    uint8_t port_status() const;
    void set_port_status(uint8_t status) {
        m_raw_status = status;
        m_status_fixed = true;
    }
    void set_condition(const std::string& which, bool on);
    void hold(bool on);
    void stall(bool on);
    void fail_next(int status) { m_fail_next = status; }
    void back_channel(const std::string& bytes);
    void unplug() override;
    Recorder& recorder() { return m_recorder; }
    // Ends an idle job (the gap) unless data is held back; the page message of a job.
    void tick(int64_t now);
    // The 1284.4 and PJL control commands ("dot4 ...", "pjl ..."): "ok", or an error text.
    std::string dot4_command(const std::vector<std::string>& words, const std::string& rest);
    // "epson silent on|off" (an EPSON printer's remote-mode answers).
    std::string epson_command(const std::vector<std::string>& words);
    std::string pjl_command(const std::vector<std::string>& words, const std::string& rest);
    size_t held() const { return m_held.size(); }

protected:
    std::vector<uint8_t> descriptors() const override;
    std::string string_descriptor_text(int index) const override;
    int control(const usbsim::Header& request, const uint8_t* out, size_t out_length,
                std::vector<uint8_t>* in) override;
    int submit(Session* session, const usbsim::Header& request, const uint8_t* data,
               size_t length) override;
    int discard(Session* session, uint32_t tag) override;
    int simple(Session* session, const usbsim::Header& request) override;
    void session_ended(Session* session) override;

private:
    struct HeldOut {
        Session* session;
        uint32_t tag;
        std::vector<uint8_t> data;
    };
    struct PendingIn {
        Session* session;
        uint32_t tag;
        uint32_t length;
    };

    void complete_reads();
    void drop_pending(int32_t status, Session* only);
    // What the device ID says: the 1284.4 services of its family and whether it speaks PJL.
    void read_device_id();
    // Print data from the host as it arrives (a plain stream, an Init, EPSON's entry
    // exchange or the 1284.4 link).
    void host_data(const uint8_t* data, size_t length);
    void to_host(const std::string& bytes);
    void link_ended(const char* reason);

    PrinterSettings m_settings;
    Recorder m_recorder;
    EpsonRemote m_remote;
    PrintPath m_print;
    bool m_paper_out = false;
    bool m_offline = false;
    bool m_error = false;
    bool m_status_fixed = false;
    uint8_t m_raw_status = 0;
    bool m_hold = false;
    bool m_stalled = false;
    int m_fail_next = 0;
    std::deque<HeldOut> m_held;
    std::deque<PendingIn> m_reads;
    std::string m_back;
    bool m_epson = false;
    bool m_hp = false;
    bool m_hp_handshake = false; // between the HP vendor requests "N" and "M"
    int m_protocol = 0;          // of the alternate setting chosen
    uint32_t m_random = 1;
};

} // namespace simprinter
