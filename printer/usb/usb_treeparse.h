// The USB device tree: finds the USB device directory, keeps the buses and the devices on
// them with their parsed descriptors and strings, decides by the physical connector which
// printer-port unit each device belongs to, and tells the owning port when its device
// goes away. The USB printer port's task runs the discovery once and a rescan every pass.
#pragma once

#include "printer/usb/usb_descriptor.h"

#include <cstdint>

constexpr int USB_UNITS = 8;
constexpr int USB_CONNECTOR_POSITIONS = 4;

// One hub position of a connector map: the unit a device there gets (-1 none), and whether
// the position below a hub plugged in there is added to it.
struct UsbConnector {
    int8_t unit = -1;
    bool expand = false;
};

// The map of one bus, by 0-based position on its root hub.
struct UsbConnectorMap {
    UsbConnector positions[USB_CONNECTOR_POSITIONS];
};

struct UsbBus {
    char name[USB_PATH_SIZE] = {};
    char dir[USB_PATH_SIZE] = {};
    uint8_t index = 0; // bus number - 1
    const UsbConnectorMap* map = nullptr;
    UsbBus* next = nullptr;
    UsbDevice* devices = nullptr;
};

// Chooses the connector maps for the hardware (the USB task does, before the discovery):
// the first map on 297, 298 and 302, and on 303 and 304 up to hw_major 2; the second on
// 303 and 304 above; none elsewhere.
void usb_connector_table_choose(uint32_t hw_project, uint32_t hw_major);

// Discovery, once: the USB device directory and its buses. 0, or -1 when no directory is
// usable (later calls return at once with the first result).
int usb_tree_init();

// Rescan: new devices are read and get their unit, vanished ones are removed (their
// disconnect handler runs first). The number of devices added, or -1 when a bus directory
// cannot be opened (then nothing is removed).
int usb_tree_scan();

// The device assigned to unit u (0-7), or nullptr.
UsbDevice* usb_unit_device(int unit);

// +1 adds a reference to a device the tree still holds (count above 0); -1 removes one
// while the count is above 0; 0 only reads. The count after the change.
int usb_device_ref(UsbDevice* device, int delta);

// The hub on the same bus the device is plugged into and the 0-based position of its port
// on it, or nullptr.
UsbDevice* usb_parent_hub(UsbDevice* device, int* position);

// False for hubs and for devices without configuration records.
bool usb_port_candidate(const UsbDevice* device);

// Frees every device's descriptor data (shutdown). When the discovery mounted the device
// file system on /dev, it is unmounted again; nothing else is.
void usb_tree_free();

// The USB device directory found ("" when none) and the buses (newest first).
const char* usb_devfs_dir();
UsbBus* usb_buses();

// True while the device file system the discovery mounted on /dev is mounted.
bool usb_tree_mounted();

// Forgets everything (tests): buses, devices, units, the discovery and the maps.
void usb_tree_reset_for_test();

// Reads these files instead of /proc/mounts and /proc/filesystems (tests; nullptr restores
// them).
void usb_tree_proc_files_for_test(const char* mounts, const char* filesystems);
