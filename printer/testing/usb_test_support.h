// Test support for the USB code: a scripted in-process usbdevfs back-end. Its devices are
// byte blobs of descriptors with a device ID and a port status; URBs stay "in the kernel"
// until the test finishes them with a status of its choice. Every open gives a real
// descriptor (a pipe's read end) that turns readable while finished URBs wait, so the
// connection manager's poll drives the port as it would on the device.
#pragma once

#include "board/board_path.h"
#include "board/usb_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace usb_test {

// A printer of the printer class: one interface whose alternate settings offer the
// protocols in order (bulk out 0x01, and bulk in 0x82 unless the protocol is 1).
inline std::vector<uint8_t> printer_descriptors(uint16_t vendor, uint16_t product,
                                                std::vector<int> protocols = {2}) {
    // The vendor and product numbers go in low byte first: vendor 0x1234 becomes 0x34, 0x12.
    std::vector<uint8_t> bytes = {18, 1, 0x00, 0x02, 0, 0, 0, 64,
                                  uint8_t(vendor), uint8_t(vendor >> 8), uint8_t(product),
                                  uint8_t(product >> 8), 0, 1, 1, 2, 3, 1};
    // The configuration is built in its own vector so that its size leaves out the 18 device
    // bytes. Bytes 2 and 3 stay zero until every alternate setting has been added.
    std::vector<uint8_t> config = {9, 2, 0, 0, 1, 1, 0, 0xC0, 50};
    for (size_t alternate = 0; alternate < protocols.size(); ++alternate) {
        // Protocol 1 gets the bulk-out endpoint alone, any other also gets bulk in. The count
        // written into the interface descriptor must match the endpoint descriptors appended below
        // it.
        uint8_t endpoints = protocols[alternate] == 1 ? 1 : 2;
        config.insert(config.end(), {9, 4, 0, uint8_t(alternate), endpoints, 7, 1,
                                     uint8_t(protocols[alternate]), 0});
        config.insert(config.end(), {7, 5, 0x01, 2, 64, 0, 0});
        if (endpoints == 2) config.insert(config.end(), {7, 5, 0x82, 2, 64, 0, 0});
    }
    // Total length, low byte first. With protocols {2} it is 9 + 9 + 7 + 7 = 32; with {1, 2} it is
    // 9 + 16 + 23 = 48.
    config[2] = uint8_t(config.size());
    config[3] = uint8_t(config.size() >> 8);
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

// A hub (device class 9) with one interrupt endpoint.
inline std::vector<uint8_t> hub_descriptors() {
    // The total length is a literal here: 25 = 9 + 9 + 7 for the three descriptors after the
    // device descriptor. Adding another descriptor means changing it too.
    return {18, 1, 0x10, 0x01, 9, 0, 0, 64, 0x6B, 0x1D, 1, 0, 0, 1, 0, 0, 0, 1,
            9,  2, 25,   0,    1, 1, 0, 0xE0, 0,
            9,  4, 0,    0,    1, 9, 0, 0, 0,
            7,  5, 0x81, 3,    2, 0, 255};
}

// What one scripted device answers, and the switches that make it fail. FakeUsbIo consults these
// fields on each request, so a test can change them through the reference it got from add or plug
// while the port already has the device open.
struct FakeDevice {
    uint8_t devnum = 2;
    std::vector<uint8_t> descriptors;
    // When empty, the hub port query fails with ENOTTY, which is how a device that is no hub
    // answers. A 0 entry is a port with nothing on it.
    std::vector<uint8_t> hub_ports; // a hub: the device number on each port
    std::string device_id = "MFG:Test;MDL:Fake;CMD:PCL;";
    uint8_t port_status = 0x18;
    // Keyed by string index, the low byte of wValue in the request. Index 0 is answered without
    // looking here, and an index not in the map fails with EPIPE.
    std::map<int, std::u16string> strings;
    bool present = true;
    bool fail_claim = false;
    int fail_submits = 0;     // the next n SUBMITURBs fail with EAGAIN
    bool fail_device_id = false;
    bool zero_device_id = false; // GET_DEVICE_ID answers an all-zero reply
    // Answers a control request first when set: the result, or -2 to go on as usual.
    std::function<int(usbdevfs_ctrltransfer*)> control_hook;
    std::vector<std::string> log; // "claim 0", "reset", "control c1 00 004e 0000" ...
};

class FakeUsbIo final : public board::UsbIo {
public:
    // The state of one open file. A URB pointer moves from in_kernel to finished when the test
    // completes it and leaves finished when it is reaped. The URBs belong to the caller; only
    // their pointers are held here.
    struct Open {
        FakeDevice* device = nullptr;
        std::string path;
        int write_end = -1;
        size_t position = 0;
        std::deque<usbdevfs_urb*> in_kernel;
        std::deque<usbdevfs_urb*> finished;
    };

    // Constructing the object makes it the current back-end and destroying it clears that again,
    // so two of them must not overlap.
    FakeUsbIo() { board::usb_io_set(this); }
    ~FakeUsbIo() override {
        board::usb_io_set(nullptr);
        // The descriptors are closed directly, because close() erases from the map this loop is
        // walking.
        for (auto& [fd, open] : opens) {
            ::close(fd);
            ::close(open.write_end);
        }
    }

    FakeDevice& add(const std::string& path, FakeDevice device) {
        // Assigning to an existing path replaces the device inside the same map entry, so
        // Open::device pointers to it stay valid and see the new device.
        return devices[path] = std::move(device);
    }

    // Finishes the oldest URBs in the kernel of the device (all when count < 0) with the
    // status; a write counts as fully sent, a read gets the bytes given.
    int finish(const std::string& path, int count, int status = 0, const std::string& bytes = "") {
        int done = 0;
        // The count is shared by all open files of the path. Files are visited in descriptor
        // order, so "oldest" holds within one file, not across several.
        for (auto& [fd, open] : opens) {
            if (open.path != path) continue;
            while (!open.in_kernel.empty() && (count < 0 || done < count)) {
                usbdevfs_urb* urb = open.in_kernel.front();
                open.in_kernel.pop_front();
                urb->status = status;
                if (urb->endpoint & 0x80) {
                    // Each read URB finished by this call gets the same bytes from the start, cut
                    // to its own buffer. They are not spread over several URBs.
                    size_t length = std::min(bytes.size(), size_t(urb->buffer_length));
                    memcpy(urb->buffer, bytes.data(), length);
                    urb->actual_length = int(length);
                } else {
                    urb->actual_length = status == 0 ? urb->buffer_length : 0;
                }
                open.finished.push_back(urb);
                signal(open);
                ++done;
            }
        }
        return done;
    }

    // Finishes only the writes (the read URB stays in the kernel).
    int finish_writes(const std::string& path, int count, int status = 0) {
        int done = 0;
        for (auto& [fd, open] : opens) {
            if (open.path != path) continue;
            // done never gets negative, so a count of -1 never equals it and every write is
            // finished, while a count of 0 finishes none. The walk uses an iterator because the
            // reads it skips must keep their place in the queue.
            for (auto it = open.in_kernel.begin(); it != open.in_kernel.end() && done != count;) {
                usbdevfs_urb* urb = *it;
                if (urb->endpoint & 0x80) {
                    ++it;
                    continue;
                }
                it = open.in_kernel.erase(it);
                urb->status = status;
                urb->actual_length = status == 0 ? urb->buffer_length : 0;
                open.finished.push_back(urb);
                signal(open);
                ++done;
            }
        }
        return done;
    }

    // The bytes of the writes now in the kernel, oldest first.
    int writes_in_kernel(const std::string& path) const {
        int count = 0;
        for (auto& [fd, open] : opens)
            if (open.path == path)
                for (usbdevfs_urb* urb : open.in_kernel)
                    if (!(urb->endpoint & 0x80)) ++count;
        return count;
    }

    // The device goes away: every request fails with ENODEV and its files turn readable.
    void unplug(const std::string& path) {
        // The entry is kept and only marked absent, since open files still point to it. Their
        // queued URBs stay where they are, but find() now refuses every request that would reap
        // them.
        devices[path].present = false;
        for (auto& [fd, open] : opens)
            if (open.path == path) signal(open);
    }

    // Finished URBs not yet reaped, over every open file.
    int unreaped() const {
        // URBs finished on an unplugged device go on counting here until their file is closed, as
        // they can no longer be reaped.
        int count = 0;
        for (auto& [fd, open] : opens)
            count += int(open.finished.size());
        return count;
    }

    int open_count(const std::string& path) const {
        int count = 0;
        for (auto& [fd, open] : opens)
            if (open.path == path) ++count;
        return count;
    }

    std::vector<std::string>& log(const std::string& path) { return devices[path].log; }

    // A std::map keeps its elements in place when others are added, which Open::device and the
    // references given out by add rely on.
    std::map<std::string, FakeDevice> devices;
    std::map<int, Open> opens;

    // UsbIo
    int open(const char* path) override {
        auto found = devices.find(path);
        if (found == devices.end() || !found->second.present) return fail(ENOENT);
        int ends[2];
        // Both ends are non-blocking: the reap empties the pipe until a read fails, and signal()
        // must not hang when the pipe is full.
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        Open open;
        open.device = &found->second;
        open.path = path;
        open.write_end = ends[1];
        opens[ends[0]] = open;
        return ends[0];
    }
    void close(int fd) override {
        // The lookup does not go through find(), so a file whose device was unplugged can still be
        // closed. URBs left in its queues are forgotten, not completed.
        auto found = opens.find(fd);
        if (found == opens.end()) return;
        ::close(found->second.write_end);
        ::close(fd);
        opens.erase(found);
    }
    ssize_t read(int fd, void* buffer, size_t length) override {
        Open* open = find(fd);
        if (!open) return -1;
        const std::vector<uint8_t>& blob = open->device->descriptors;
        // The inner min keeps the subtraction from wrapping below zero. A printer with protocols
        // {2} has 18 + 32 = 50 bytes: reading 18 and then 100 gives 18 and 32, and the next read
        // gives 0, the end of the file.
        size_t count = std::min(length, blob.size() - std::min(open->position, blob.size()));
        memcpy(buffer, blob.data() + open->position, count);
        open->position += count;
        return ssize_t(count);
    }
    int control(int fd, usbdevfs_ctrltransfer* transfer) override {
        Open* open = find(fd);
        if (!open) return -1;
        FakeDevice& device = *open->device;
        char line[64];
        snprintf(line, sizeof line, "control %02x %02x %04x %04x", transfer->bRequestType,
                 transfer->bRequest, transfer->wValue, transfer->wIndex);
        // Logged before the hook and the failure switches, so refused requests show up in the log
        // too.
        device.log.push_back(line);
        if (device.control_hook) {
            int result = device.control_hook(transfer);
            // Any negative result except -2 reaches the caller as -1 with EPIPE, whatever errno
            // the hook had set.
            if (result != -2) return result < 0 ? fail(EPIPE) : result;
        }
        auto* data = static_cast<uint8_t*>(transfer->data);
        if (transfer->bRequestType == 0xA1 && transfer->bRequest == 0) {
            if (device.fail_device_id) return fail(EPIPE);
            // The length prefix counts its own two bytes: the default ID has 26 characters, so the
            // reply is 28 bytes and starts 0x00, 0x1C. With zero_device_id the reply is just two
            // zero bytes.
            size_t total = device.zero_device_id ? 0 : device.device_id.size() + 2;
            std::vector<uint8_t> reply(std::max<size_t>(total, 2), 0);
            if (total) {
                reply[0] = uint8_t(total >> 8);
                reply[1] = uint8_t(total);
                memcpy(reply.data() + 2, device.device_id.data(), device.device_id.size());
            }
            // A short buffer cuts the reply, but the prefix still states the full length, so a
            // caller can read the size first and then ask again.
            size_t count = std::min(reply.size(), size_t(transfer->wLength));
            memcpy(data, reply.data(), count);
            return int(count);
        }
        if (transfer->bRequestType == 0xA1 && transfer->bRequest == 1) {
            data[0] = device.port_status;
            return 1;
        }
        if (transfer->bRequestType == 0x80 && transfer->bRequest == 6) {
            int index = transfer->wValue & 0xFF;
            std::vector<uint8_t> reply;
            if (index == 0) {
                reply = {4, 3, 0x09, 0x04};
            } else {
                auto text = device.strings.find(index);
                if (text == device.strings.end()) return fail(EPIPE);
                // The length byte covers the two-byte header and two bytes per unit: "Test" gives
                // 2 + 2 * 4 = 10. A string may have at most 126 units for it to fit.
                reply = {uint8_t(2 + 2 * text->second.size()), 3};
                for (char16_t unit : text->second) {
                    reply.push_back(uint8_t(unit));
                    reply.push_back(uint8_t(unit >> 8));
                }
            }
            size_t count = std::min(reply.size(), size_t(transfer->wLength));
            memcpy(data, reply.data(), count);
            return int(count);
        }
        if ((transfer->bRequestType & 0x60) == 0x40) { // vendor requests: zeros back
            if (transfer->bRequestType & 0x80) memset(data, 0, transfer->wLength);
            return transfer->bRequestType & 0x80 ? transfer->wLength : 0;
        }
        // Other requests that expect data fail with EPIPE, and those that send to the device or
        // carry no data succeed.
        return transfer->bRequestType & 0x80 ? fail(EPIPE) : 0;
    }
    int submit_urb(int fd, usbdevfs_urb* urb) override {
        Open* open = find(fd);
        if (!open) return -1;
        // Each refused submit uses up one failure and leaves the URB out of the queue, so with 2
        // set the third attempt is accepted.
        if (open->device->fail_submits > 0) {
            --open->device->fail_submits;
            return fail(EAGAIN);
        }
        // Only the pointer is queued. The URB and its buffer must stay alive until it is reaped or
        // discarded, since finishing it writes the status, the length and any read data into them.
        open->in_kernel.push_back(urb);
        return 0;
    }
    int reap_urb_ndelay(int fd, usbdevfs_urb** urb) override {
        Open* open = find(fd);
        if (!open) return -1;
        char byte;
        // The pipe is emptied first and marked again below if URBs remain, so it is readable just
        // while something waits. With two finished URBs the first call drains both bytes and
        // writes one back, and the second leaves the pipe empty.
        while (::read(fd, &byte, 1) == 1) {
        }
        if (!open->device->present) return fail(ENODEV);
        if (open->finished.empty()) return fail(EAGAIN);
        *urb = open->finished.front();
        open->finished.pop_front();
        if (!open->finished.empty()) signal(*open);
        return 0;
    }
    int discard_urb(int fd, usbdevfs_urb* urb) override {
        Open* open = find(fd);
        if (!open) return -1;
        // Only a URB still in the kernel can be discarded; one already finished gives EINVAL and
        // must be reaped. A discarded URB skips the finished queue, so no later reap returns it.
        for (auto it = open->in_kernel.begin(); it != open->in_kernel.end(); ++it)
            if (*it == urb) {
                open->in_kernel.erase(it);
                open->device->log.push_back("discard");
                return 0;
            }
        return fail(EINVAL);
    }
    int claim_interface(int fd, unsigned interface) override {
        Open* open = find(fd);
        if (!open) return -1;
        // The attempt is logged even when fail_claim then refuses it with EBUSY.
        open->device->log.push_back("claim " + std::to_string(interface));
        return open->device->fail_claim ? fail(EBUSY) : 0;
    }
    int release_interface(int fd, unsigned interface) override {
        return simple(fd, "release " + std::to_string(interface));
    }
    int set_configuration(int fd, unsigned value) override {
        return simple(fd, "set-configuration " + std::to_string(value));
    }
    int set_interface(int fd, unsigned interface, unsigned alternate) override {
        return simple(fd, "set-interface " + std::to_string(interface) + " " +
                              std::to_string(alternate));
    }
    int reset(int fd) override { return simple(fd, "reset"); }
    int clear_halt(int fd, unsigned endpoint) override {
        char line[32];
        snprintf(line, sizeof line, "clear-halt %02x", endpoint);
        return simple(fd, line);
    }
    int connect_info(int fd, usbdevfs_connectinfo* info) override {
        Open* open = find(fd);
        if (!open) return -1;
        info->devnum = open->device->devnum;
        info->slow = 0;
        return 0;
    }
    int hub_portinfo(int fd, usbdevfs_hub_portinfo* info) override {
        Open* open = find(fd);
        if (!open) return -1;
        if (open->device->hub_ports.empty()) return fail(ENOTTY);
        memset(info, 0, sizeof *info);
        info->nports = char(open->device->hub_ports.size());
        // Entry n is the hub's port n + 1: {5, 3, 0, 0} puts device 5 on the first port, device 3
        // on the second and leaves two empty.
        for (size_t n = 0; n < open->device->hub_ports.size(); ++n)
            info->port[n] = char(open->device->hub_ports[n]);
        return 0;
    }
    board::UsbCompletionSet completion_set() const override {
        // This has to agree with signal(): the caller holds a pipe's read end, which can only turn
        // readable.
        return board::UsbCompletionSet::Read;
    }

private:
    static int fail(int error) {
        errno = error;
        return -1;
    }
    // The gate for requests on an open file. It sets errno itself, EBADF for an unknown descriptor
    // and ENODEV after an unplug, so callers just return -1.
    Open* find(int fd) {
        auto found = opens.find(fd);
        if (found == opens.end()) {
            errno = EBADF;
            return nullptr;
        }
        if (!found->second.device->present) {
            errno = ENODEV;
            return nullptr;
        }
        return &found->second;
    }
    // For requests that only need to be recorded: they succeed while the device is present and
    // change neither the queues nor the device's settings.
    int simple(int fd, const std::string& line) {
        Open* open = find(fd);
        if (!open) return -1;
        open->device->log.push_back(line);
        return 0;
    }
    void signal(Open& open) {
        char byte = 1;
        // A failed write to a full pipe can be ignored, because the pipe is readable then anyway.
        if (::write(open.write_end, &byte, 1) < 0) {
        }
    }
};

// A USB device directory under the board root whose device files the fake serves: what
// the tree scan finds there is what the test plugged.
class FakeTree {
public:
    // device_dir: a device path (for USB_DEVFS_PATH), resolved under the board root.
    FakeTree(FakeUsbIo& io, const char* device_dir)
        : m_io(io), m_device_dir(device_dir), m_dir(board::path(device_dir)) {}
    // USB_DEVFS_PATH stays set after this; UsbPortTest unsets it in its TearDown.
    ~FakeTree() { std::filesystem::remove_all(m_dir); }

    // An empty directory, named by USB_DEVFS_PATH.
    void fresh() {
        // Only the directory is emptied. Devices plugged earlier remain known to the back-end
        // under their paths.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        setenv("USB_DEVFS_PATH", m_device_dir.c_str(), 1);
    }

    std::string path_of(int bus, int devnum) const {
        char name[32];
        // Bus 2, device 5 gives "/002/005" below the directory. The same string names the file on
        // disk and keys the device in the back-end, so both must come from here.
        snprintf(name, sizeof name, "/%03d/%03d", bus, devnum);
        return m_dir + name;
    }

    FakeDevice& plug(int bus, int devnum, FakeDevice device) {
        std::string path = path_of(bus, devnum);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The file is created empty, just so that a directory scan finds the name. Its descriptors
        // come from FakeUsbIo::read.
        std::ofstream{path};
        device.devnum = uint8_t(devnum);
        // Set again here so that a device copied after an unplug comes back as present.
        device.present = true;
        return m_io.add(path, std::move(device));
    }

    FakeDevice& hub(int bus, int devnum, std::vector<uint8_t> ports) {
        FakeDevice device;
        device.descriptors = hub_descriptors();
        device.hub_ports = std::move(ports);
        return plug(bus, devnum, device);
    }

    FakeDevice& printer(int bus, int devnum, uint16_t vendor = 0x1234, uint16_t product = 1,
                        std::vector<int> protocols = {2}) {
        FakeDevice device;
        device.descriptors = printer_descriptors(vendor, product, std::move(protocols));
        // The indexes 1 to 3 are the ones the device descriptor from printer_descriptors refers
        // to, so the two must change together.
        device.strings = {{1, u"Test"}, {2, u"Fake"}, {3, u"0001"}};
        return plug(bus, devnum, device);
    }

    void unplug(int bus, int devnum) {
        // The file goes too, so that a new scan no longer finds the device, while files already
        // open get ENODEV from the back-end.
        std::filesystem::remove(path_of(bus, devnum));
        m_io.unplug(path_of(bus, devnum));
    }

private:
    FakeUsbIo& m_io;
    std::string m_device_dir;
    std::string m_dir;
};

} // namespace usb_test
