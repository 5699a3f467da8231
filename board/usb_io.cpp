/*
 * Chooses the USB back-end callers get and supplies the kernel one, which turns each call into one
 * system call and keeps no state. The choice is made afresh on every usb_io() call, so a
 * descriptor must be used and closed through the back-end that opened it: the simulated one looks
 * descriptors up in its own table and fails others with EBADF.
 */
#include "board/usb_io.h"

#include "board/board_path.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

UsbIo& usb_io_simulated(); // board/usb_sim_io.cpp

namespace {

UsbIo* installed_usb_io = nullptr;

// usbdevfs: every request is the ioctl of the same name on the device file.
class DevfsUsbIo final : public UsbIo {
public:
    int open(const char* path) override { return ::open(path, O_RDWR | O_CLOEXEC); }
    void close(int fd) override {
        // A failed open's -1 may be passed here without disturbing errno.
        if (fd >= 0) ::close(fd);
    }
    ssize_t read(int fd, void* buffer, size_t length) override {
        return ::read(fd, buffer, length);
    }
    int control(int fd, usbdevfs_ctrltransfer* transfer) override {
        return ioctl(fd, USBDEVFS_CONTROL, transfer);
    }
    // The kernel remembers the URB's address and returns that pointer on reaping, so the record
    // and its buffer must stay valid until then.
    int submit_urb(int fd, usbdevfs_urb* urb) override {
        return ioctl(fd, USBDEVFS_SUBMITURB, urb);
    }
    int reap_urb_ndelay(int fd, usbdevfs_urb** urb) override {
        return ioctl(fd, USBDEVFS_REAPURBNDELAY, urb);
    }
    // A URB cancelled here still has to be reaped, whereas the simulated back-end forgets it at
    // once.
    int discard_urb(int fd, usbdevfs_urb* urb) override {
        return ioctl(fd, USBDEVFS_DISCARDURB, urb);
    }
    int claim_interface(int fd, unsigned interface) override {
        return ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface);
    }
    int release_interface(int fd, unsigned interface) override {
        return ioctl(fd, USBDEVFS_RELEASEINTERFACE, &interface);
    }
    int set_configuration(int fd, unsigned value) override {
        return ioctl(fd, USBDEVFS_SETCONFIGURATION, &value);
    }
    int set_interface(int fd, unsigned interface, unsigned alternate) override {
        usbdevfs_setinterface setting{interface, alternate};
        return ioctl(fd, USBDEVFS_SETINTERFACE, &setting);
    }
    int reset(int fd) override { return ioctl(fd, USBDEVFS_RESET); }
    int clear_halt(int fd, unsigned endpoint) override {
        return ioctl(fd, USBDEVFS_CLEAR_HALT, &endpoint);
    }
    int connect_info(int fd, usbdevfs_connectinfo* info) override {
        return ioctl(fd, USBDEVFS_CONNECTINFO, info);
    }
    int hub_portinfo(int fd, usbdevfs_hub_portinfo* info) override {
        // The hub driver answers this one, on the hub's interface 0.
        usbdevfs_ioctl request{0, int(USBDEVFS_HUB_PORTINFO), info};
        return ioctl(fd, USBDEVFS_IOCTL, &request);
    }
    UsbCompletionSet completion_set() const override { return UsbCompletionSet::Write; }
};

} // namespace

UsbIo& usb_io_devfs() {
    static DevfsUsbIo devfs;
    return devfs;
}

UsbIo& usb_io() {
    if (installed_usb_io) return *installed_usb_io;
    if (!root().empty()) return usb_io_simulated();
    return usb_io_devfs();
}

// Only the pointer is kept, so the caller owns the object and must keep it alive while installed.
void usb_io_set(UsbIo* io) {
    installed_usb_io = io;
}

} // namespace board
