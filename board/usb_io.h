// The one seam for the USB device files (usbdevfs).
//
// The USB printer port and the USB device tree send every usbdevfs request through
// usb_io(). On the device that is the kernel's usbdevfs: open(2), read(2) and ioctl(2) on
// the files under /dev/bus/usb. On the simulated board (PRINTSRV_ROOT set) the device
// files are UNIX sockets served by the simulated printer (board/simprinter), and the same
// requests travel to it as messages. Both sides take the kernel's own records from
// <linux/usbdevice_fs.h>; a URB submitted here is finished in place, as the kernel does.
//
// A real device file tells of finished URBs by turning writable, a simulated one by
// turning readable: completion_set() says which set of the connection manager to watch.
#pragma once

#include <linux/usbdevice_fs.h>
#include <sys/types.h>

namespace board {

enum class UsbCompletionSet { Write, Read };

class UsbIo {
public:
    virtual ~UsbIo() = default;

    // Opens a device file for reading and writing: the descriptor, or -1 with errno set.
    virtual int open(const char* path) = 0;
    virtual void close(int fd) = 0;
    // Reads descriptor bytes from the file's position on: the count, or -1 with errno.
    virtual ssize_t read(int fd, void* buffer, size_t length) = 0;

    // The requests. Each answers as its ioctl(2) does: 0 or more on success (CONTROL: the
    // bytes transferred), -1 with errno set on failure.
    virtual int control(int fd, usbdevfs_ctrltransfer* transfer) = 0;
    virtual int submit_urb(int fd, usbdevfs_urb* urb) = 0;
    // One finished URB without waiting; errno EAGAIN when none waits, ENODEV when the
    // device is gone.
    virtual int reap_urb_ndelay(int fd, usbdevfs_urb** urb) = 0;
    virtual int discard_urb(int fd, usbdevfs_urb* urb) = 0;
    virtual int claim_interface(int fd, unsigned interface) = 0;
    virtual int release_interface(int fd, unsigned interface) = 0;
    virtual int set_configuration(int fd, unsigned value) = 0;
    virtual int set_interface(int fd, unsigned interface, unsigned alternate) = 0;
    virtual int reset(int fd) = 0;
    virtual int clear_halt(int fd, unsigned endpoint) = 0;
    virtual int connect_info(int fd, usbdevfs_connectinfo* info) = 0;
    // Port count and the device number on each port of a hub.
    virtual int hub_portinfo(int fd, usbdevfs_hub_portinfo* info) = 0;

    // The set of the connection manager in which finished URBs show.
    virtual UsbCompletionSet completion_set() const = 0;
};

// The back-end in use: the one a test installed, else the simulated one on the simulated
// board, else usbdevfs.
UsbIo& usb_io();

// Installs a back-end (tests); nullptr restores the default.
void usb_io_set(UsbIo* io);

// The usbdevfs back-end itself (always built).
UsbIo& usb_io_devfs();

} // namespace board
