/*
 * Finds USB devices through the device file system, decodes their descriptors and gives printers a
 * unit number according to the connector they are plugged into. usb_connector_table_choose() has
 * to run before usb_tree_init(), which builds the bus list and takes each bus's connector map from
 * the chosen table. usb_tree_scan() is then called repeatedly: it marks the devices still present,
 * adds new ones, assigns units and takes out those that are gone. Removed records go to a retired
 * list and are deleted by a later scan once nobody refers to them. All of it shares the one static
 * tree without a lock, so the calls belong on one thread.
 */
#include "printer/usb/usb_treeparse.h"

#include "board/board_mount.h"
#include "board/board_path.h"
#include "board/usb_io.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

constexpr int STRING_SIZE = 255;
constexpr int MAX_CONFIGS = 8;
constexpr int MAX_HUB_DEPTH = 8; // a USB tree is at most seven tiers deep
constexpr const char* DEFAULT_DEVFS_PATH = "/dev/bus/usb";

// Each entry is {unit, expand}, and its index is the zero-based position on the root hub. With
// expand set, a hub on that connector spreads its own positions over consecutive units; without
// it, everything behind the connector gets the same unit.
constexpr UsbConnectorMap FIRST_BUS_1{{{0, false}, {1, false}}};
constexpr UsbConnectorMap FIRST_BUS_2{{{0, false}, {1, true}}};
constexpr UsbConnectorMap FIRST_BUS_3{{{0, false}, {1, false}}};
constexpr UsbConnectorMap SECOND_BUS_1{{{0, false}, {1, false}}};
constexpr UsbConnectorMap SECOND_BUS_2{{{0, true}}};
constexpr UsbConnectorMap SECOND_BUS_3{{{0, true}}};
// Indexed by bus number minus 1, so bus 2 uses FIRST_BUS_2.
constexpr const UsbConnectorMap* FIRST_TABLE[3] = {&FIRST_BUS_1, &FIRST_BUS_2, &FIRST_BUS_3};
constexpr const UsbConnectorMap* SECOND_TABLE[3] = {&SECOND_BUS_1, &SECOND_BUS_2, &SECOND_BUS_3};

struct Tree {
    char dir[USB_PATH_SIZE] = {};
    bool done = false;
    // Kept so that repeated init calls return the first result, a failure included.
    int init_result = -1;
    bool mounted = false; // the discovery mounted the device file system on /dev
    bool scanning = false;
    uint32_t hw_project = 0;
    const UsbConnectorMap* const* table = nullptr;
    UsbBus* buses = nullptr;
    // Records already taken off their bus list but possibly still referenced by a port.
    UsbDevice* retired_head = nullptr; // oldest first
    UsbDevice* retired_tail = nullptr;
    // Pointers into the bus lists, not owners; remove_device() clears the slot before the record
    // can be deleted.
    UsbDevice* units[USB_UNITS] = {};
};

Tree tree;
// Variables and not constants, so that a test can put its own files in their place.
const char* mounts_file = "/proc/mounts";
const char* filesystems_file = "/proc/filesystems";

// A file that exists and holds a line containing one of the words: the first word found,
// words tried in the given order for each line.
const char* find_in_lines(const char* path, std::initializer_list<const char*> words) {
    FILE* file = fopen(path, "r");
    if (!file) return nullptr;
    char line[64];
    const char* found = nullptr;
    while (!found && fgets(line, sizeof line, file))
        for (const char* word : words)
            if (strstr(line, word)) {
                found = word;
                break;
            }
    fclose(file);
    return found;
}

// A directory holding at least one entry that does not begin with ".".
bool usable_directory(const char* path) {
    DIR* directory = opendir(path);
    if (!directory) return false;
    bool found = false;
    while (dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.') {
            found = true;
            break;
        }
    closedir(directory);
    return found;
}

bool choose_directory(const char* device_path) {
    if (!device_path || strlen(device_path) >= USB_PATH_SIZE) return false;
    std::string path = board::path(device_path);
    // The length is tested again because board::path() may return a longer path than it was given,
    // and the result must fit tree.dir with its terminator. tree.dir is written only when all
    // tests pass.
    if (path.size() >= USB_PATH_SIZE || !usable_directory(path.c_str())) return false;
    snprintf(tree.dir, sizeof tree.dir, "%s", path.c_str());
    return true;
}

int finish_init(int result) {
    tree.done = true;
    tree.init_result = result;
    return result;
}

void retire(UsbDevice* device) {
    device->retired_next = nullptr;
    if (tree.retired_tail)
        tree.retired_tail->retired_next = device;
    else
        tree.retired_head = device;
    tree.retired_tail = device;
}

void free_retired() {
    // Stops at the first record still referenced, even if later ones are free; those wait for a
    // later scan. Deleting a referenced record would leave its holder with a dangling pointer.
    while (tree.retired_head && tree.retired_head->refs == 0) {
        UsbDevice* device = tree.retired_head;
        tree.retired_head = device->retired_next;
        if (!tree.retired_head) tree.retired_tail = nullptr;
        delete device;
    }
}

UsbDevice* known_device(UsbBus* bus, uint8_t devnum) {
    for (UsbDevice* device = bus->devices; device; device = device->next)
        if (device->devnum == devnum) return device;
    return nullptr;
}

std::string fetch_string(UsbDevice* device, int index) {
    // In USB descriptors string index 0 means that there is no string, so no request is sent. A
    // failed request gives an empty string too.
    if (index == 0) return {};
    char text[STRING_SIZE];
    if (usb_get_string(device, index, text, sizeof text) <= 0) return {};
    return text;
}

// Reads the device descriptor and the configurations from the open file, then the strings.
void read_descriptors(UsbDevice* device) {
    board::UsbIo& io = board::usb_io();
    uint8_t bytes[18];
    if (io.read(device->fd, bytes, sizeof bytes) == ssize_t(sizeof bytes)) {
        device->desc = usb_device_descriptor_decode(bytes);
        int count = device->desc.configuration_count;
        if (count >= 1 && count <= MAX_CONFIGS) {
            device->configs.resize(size_t(count));
            device->config_count = count;
            for (UsbConfig& config : device->configs) {
                uint8_t header[8];
                // The configurations follow one another in the file, so after a short read the
                // start of the next one is unknown. The loop ends and the remaining entries stay
                // as they were created.
                if (io.read(device->fd, header, sizeof header) != ssize_t(sizeof header)) break;
                // The total length is little-endian and includes these 8 bytes: 0x20, 0x01 gives
                // 0x120 = 288, which leaves 280 to read.
                size_t total = size_t(header[2] | header[3] << 8);
                // A smaller total would make the copy below overrun the buffer and the subtraction
                // wrap round to a huge size.
                if (total < sizeof header) break;
                std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[total]);
                if (!blob) break;
                memcpy(blob.get(), header, sizeof header);
                size_t rest = total - sizeof header;
                if (io.read(device->fd, blob.get() + sizeof header, rest) != ssize_t(rest)) break;
                usb_parse_config(&config, blob.get(), total);
            }
        }
    }
    device->manufacturer = fetch_string(device, device->desc.manufacturer_index);
    device->product = fetch_string(device, device->desc.product_index);
    device->serial = fetch_string(device, device->desc.serial_index);
    for (UsbConfig& config : device->configs) {
        config.text = fetch_string(device, config.string_index);
        for (UsbInterface& interface : config.interfaces)
            for (UsbAltSetting& setting : interface.settings)
                setting.text = fetch_string(device, setting.string_index);
    }
}

bool bus_never_mapped(const UsbBus* bus) {
    // index counts from 0 while the bus numbers count from 1.
    int number = bus->index + 1;
    if ((tree.hw_project == 303 || tree.hw_project == 304) && number == 1) return true;
    if ((tree.hw_project == 297 || tree.hw_project == 302) && number == 2) return true;
    return false;
}

// Gives null for a bus without a map, a position outside the map and a connector with a negative
// unit, so callers have one case to handle.
const UsbConnector* connector(const UsbBus* bus, int position) {
    if (!bus->map || position < 0 || position >= USB_CONNECTOR_POSITIONS) return nullptr;
    const UsbConnector* entry = &bus->map->positions[position];
    return entry->unit >= 0 ? entry : nullptr;
}

UsbDevice* root_hub(const UsbBus* bus) {
    // Linux gives the root hub device number 1 on its bus; the class test alone would also match
    // external hubs.
    for (UsbDevice* device = bus->devices; device; device = device->next)
        if (device->desc.device_class == USB_CLASS_HUB_CODE && device->devnum == 1) return device;
    return nullptr;
}

int unit_of(UsbDevice* device) {
    if (!usb_port_candidate(device)) return -1;
    UsbBus* bus = device->bus;
    if (!bus || bus_never_mapped(bus)) return -1;
    UsbDevice* root = root_hub(bus);
    int position;
    UsbDevice* hub = usb_parent_hub(device, &position);
    if (!hub) return -1;
    if (hub == root) {
        const UsbConnector* entry = connector(bus, position);
        return entry ? entry->unit : -1;
    }
    // Climb towards the root hub; the position on the root hub picks the map entry.
    int below = position; // the element's position on the current hub
    // The limit ends the climb even if the hubs' answers should form a circle.
    for (int depth = 0; depth < MAX_HUB_DEPTH; ++depth) {
        int upper_position;
        UsbDevice* upper = usb_parent_hub(hub, &upper_position);
        if (!upper) return -1;
        if (upper == root) {
            const UsbConnector* entry = connector(bus, upper_position);
            if (!entry) return -1;
            // Example with FIRST_BUS_2: a printer at position 2 of a hub on root position 1 has
            // below = 2 and the entry {1, true}, which gives unit 1 + 2 = 3.
            return entry->expand ? entry->unit + below : entry->unit;
        }
        // With nested hubs the offset comes from the hub nearest the root. A printer at position 3
        // of a hub that sits at position 1 of a hub on root position 1 ends with below = 1, and so
        // unit 2.
        below = upper_position;
        hub = upper;
    }
    return -1;
}

void assign_unit(UsbDevice* device) {
    int unit = unit_of(device);
    // Happens when a printer is replugged between two scans: the new record stands at the head of
    // the list and is looked at before the old one has given up the unit. ASSIGNED stays clear, so
    // the next scan asks again.
    if (unit >= 0 && unit < USB_UNITS && tree.units[unit]) {
        device->unit = -1; // taken: try again in the next scan
        return;
    }
    device->unit = unit >= 0 && unit < USB_UNITS ? unit : -1;
    if (device->unit >= 0) tree.units[device->unit] = device;
    // Set for devices without a unit as well, so hubs and unmapped devices are not looked up again
    // in every scan.
    device->flags |= USB_DEVICE_ASSIGNED;
}

void remove_device(UsbDevice* device) {
    // The handler runs first, while the record still has its unit and its reference, so a port can
    // let go of the device in good order.
    if (device->on_disconnect) device->on_disconnect(device->on_disconnect_data);
    usb_device_ref(device, -1);
    // The slot is cleared only if it holds this very device.
    if (device->unit >= 0 && device->unit < USB_UNITS && tree.units[device->unit] == device)
        tree.units[device->unit] = nullptr;
    retire(device);
}

// Releases the bulky parts but keeps the record and its links, so pointers to the device stay
// valid.
void free_descriptor_data(UsbDevice* device) {
    device->manufacturer.clear();
    device->product.clear();
    device->serial.clear();
    device->configs.clear();
    device->configs.shrink_to_fit();
}

} // namespace

void usb_connector_table_choose(uint32_t hw_project, uint32_t hw_major) {
    tree.hw_project = hw_project;
    switch (hw_project) {
    case 297:
    case 298:
    case 302:
        tree.table = FIRST_TABLE;
        break;
    case 303:
    case 304:
        tree.table = hw_major <= 2 ? FIRST_TABLE : SECOND_TABLE;
        break;
    default:
        // usb_tree_init() then gives the buses a null map, and connector() finds no entry for
        // them.
        tree.table = nullptr;
        break;
    }
}

int usb_tree_init() {
    if (tree.done) return tree.init_result;
    for (UsbDevice*& unit : tree.units)
        unit = nullptr;
    // With devtmpfs already mounted nothing is mounted here. Otherwise the first matching type in
    // the kernel's list is used; if none matches, the search for a directory goes on without a
    // mount.
    if (!find_in_lines(mounts_file, {"devtmpfs"})) {
        const char* type = find_in_lines(filesystems_file, {"usbfs", "usbdevfs", "devtmpfs"});
        if (type) {
            if (board::mount_filesystem("none", "/dev", type) != 0) return finish_init(-1);
            tree.mounted = true;
        }
    }
    // The environment variable comes first; the default is tried when it is unset, too long or
    // names a directory without usable entries.
    if (!choose_directory(getenv("USB_DEVFS_PATH")) && !choose_directory(DEFAULT_DEVFS_PATH)) {
        tree.dir[0] = '\0';
        return finish_init(-1);
    }
    DIR* directory = opendir(tree.dir);
    if (!directory) return finish_init(-1);
    while (dirent* entry = readdir(directory)) {
        size_t length = strlen(entry->d_name);
        if (entry->d_name[0] == '.' || length == 0 || length >= USB_PATH_SIZE ||
            !isdigit(static_cast<unsigned char>(entry->d_name[length - 1])))
            continue;
        auto* bus = new (std::nothrow) UsbBus;
        if (!bus) break;
        memcpy(bus->name, entry->d_name, length + 1);
        snprintf(bus->dir, sizeof bus->dir, "%s", tree.dir);
        // A bus entry named "002" gives number 2, index 1 and the map at table[1]. Numbers outside
        // 1 to 3 get no map.
        int number = atoi(entry->d_name);
        bus->index = uint8_t(number - 1);
        bus->map = tree.table && number >= 1 && number <= 3 ? tree.table[number - 1] : nullptr;
        bus->next = tree.buses;
        tree.buses = bus;
    }
    closedir(directory);
    return finish_init(0);
}

int usb_tree_scan() {
    // Everything here runs on the main thread's tasks, and the scan never waits: a scan
    // started from inside another (a disconnect handler) is the only overlap to refuse.
    if (tree.scanning) return 0;
    tree.scanning = true;
    board::UsbIo& io = board::usb_io();
    free_retired();
    for (UsbBus* bus = tree.buses; bus; bus = bus->next)
        for (UsbDevice* device = bus->devices; device; device = device->next)
            device->flags &= ~USB_DEVICE_SEEN;

    int added = 0;
    UsbDevice* spare = nullptr;
    bool stopped = false;
    for (UsbBus* bus = tree.buses; bus && !stopped; bus = bus->next) {
        char bus_path[2 * USB_PATH_SIZE];
        snprintf(bus_path, sizeof bus_path, "%s/%s", bus->dir, bus->name);
        DIR* directory = opendir(bus_path);
        // The removal pass must be skipped here: devices on buses not yet read carry no SEEN mark
        // and would be taken for unplugged.
        if (!directory) {
            delete spare;
            tree.scanning = false;
            return -1;
        }
        while (dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            // One spare record serves entry after entry until a new device takes it, so a scan
            // that finds nothing new allocates at most one.
            if (!spare) {
                spare = new (std::nothrow) UsbDevice;
                if (!spare) {
                    stopped = true;
                    break;
                }
                spare->flags = USB_DEVICE_SEEN;
            }
            std::string path = std::string(bus_path) + "/" + entry->d_name;
            if (path.size() >= sizeof spare->path) continue;
            memcpy(spare->path, path.c_str(), path.size() + 1);
            int fd = io.open(spare->path);
            // An entry that cannot be opened marks nothing, so a device known from it loses its
            // record in the pass below.
            if (fd < 0) continue;
            usbdevfs_connectinfo info{};
            if (io.connect_info(fd, &info) != 0) {
                io.close(fd);
                continue;
            }
            // The device number is what identifies a device on its bus; a replugged printer with a
            // new number counts as a new device.
            if (UsbDevice* known = known_device(bus, uint8_t(info.devnum))) {
                known->flags |= USB_DEVICE_SEEN;
                io.close(fd);
                continue;
            }
            UsbDevice* device = spare;
            spare = nullptr;
            device->fd = fd;
            device->devnum = uint8_t(info.devnum);
            device->bus = bus;
            // Has to come before the close below, since the descriptors are read through
            // device->fd.
            read_descriptors(device);
            device->unit = -1;
            device->on_disconnect = nullptr;
            device->next = bus->devices;
            bus->devices = device;
            io.close(fd);
            device->fd = -1;
            ++added;
        }
        closedir(directory);
    }
    delete spare;
    // Out of memory leaves marks missing as well, so nothing is assigned or removed in this scan.
    if (stopped) {
        tree.scanning = false;
        return added;
    }

    // A separate pass after all buses are read: the directory may list a printer before its hub,
    // and unit_of() needs the hub's record in the bus list.
    for (UsbBus* bus = tree.buses; bus; bus = bus->next) {
        UsbDevice** link = &bus->devices;
        while (UsbDevice* device = *link) {
            if (device->flags & USB_DEVICE_SEEN) {
                if (!(device->flags & USB_DEVICE_ASSIGNED)) assign_unit(device);
                link = &device->next;
            } else {
                *link = device->next;
                // The record is already off the bus list, so a disconnect handler that walks the
                // list does not meet it.
                remove_device(device);
            }
        }
    }
    tree.scanning = false;
    return added;
}

UsbDevice* usb_unit_device(int unit) {
    return unit >= 0 && unit < USB_UNITS ? tree.units[unit] : nullptr;
}

int usb_device_ref(UsbDevice* device, int delta) {
    if (!device) return 0;
    // A count of 0 is final: adding to it does nothing, so a record that may be deleted at the
    // next scan cannot be taken up again.
    if (delta > 0 && device->refs > 0) ++device->refs;
    if (delta < 0 && device->refs > 0) --device->refs;
    return device->refs;
}

UsbDevice* usb_parent_hub(UsbDevice* device, int* position) {
    board::UsbIo& io = board::usb_io();
    if (device->bus) {
        for (UsbDevice* hub = device->bus->devices; hub; hub = hub->next) {
            if (hub->desc.device_class != USB_CLASS_HUB_CODE || hub == device) continue;
            bool opened_here = hub->fd < 0;
            int fd = opened_here ? io.open(hub->path) : hub->fd;
            if (fd < 0) {
                printf("WARNING: (%s:%d): open failed. Reason: %s\n", __FILE_NAME__, __LINE__,
                       strerror(errno));
                continue;
            }
            usbdevfs_hub_portinfo info{};
            int result = io.hub_portinfo(fd, &info);
            if (result < 0)
                printf("WARNING: (%s:%d): ioctl failed. Reason: %s\n", __FILE_NAME__, __LINE__,
                       strerror(errno));
            io.close(fd);
            hub->fd = -1;
            if (result < 0) continue;
            int ports = static_cast<unsigned char>(info.nports);
            // Each element holds the number of the device on that port. With {9, 3, 0, 0} device 3
            // is found at position 1. *position is written only on success, so callers test the
            // returned hub first.
            for (int port = 0; port < ports && port < int(sizeof info.port); ++port)
                if (static_cast<unsigned char>(info.port[port]) == device->devnum) {
                    *position = port;
                    return hub;
                }
        }
    }
    printf("WARNING (%s:%d): parent hub not found !!\n", __FILE_NAME__, __LINE__);
    return nullptr;
}

// Rules out hubs and devices whose configurations were not read; it does not ask for the printer
// class. An interface is judged by its first setting alone.
bool usb_port_candidate(const UsbDevice* device) {
    if (device->desc.device_class == USB_CLASS_HUB_CODE && device->desc.device_subclass == 0)
        return false;
    if (device->configs.empty()) return false;
    for (const UsbConfig& config : device->configs)
        for (const UsbInterface& interface : config.interfaces) {
            if (interface.settings.empty()) continue;
            const UsbAltSetting& first = interface.settings.front();
            if (first.interface_class == USB_CLASS_HUB_CODE && first.interface_subclass == 0)
                return false;
        }
    return true;
}

void usb_tree_free() {
    for (UsbBus* bus = tree.buses; bus; bus = bus->next)
        for (UsbDevice* device = bus->devices; device; device = device->next)
            free_descriptor_data(device);
    for (UsbDevice* device = tree.retired_head; device; device = device->retired_next)
        free_descriptor_data(device);
    // Only what this process mounted goes: the machine's own /dev stays as it is.
    if (tree.mounted && board::unmount_filesystem("/dev") == 0) tree.mounted = false;
}

const char* usb_devfs_dir() {
    return tree.dir;
}

UsbBus* usb_buses() {
    return tree.buses;
}

bool usb_tree_mounted() {
    return tree.mounted;
}

void usb_tree_proc_files_for_test(const char* mounts, const char* filesystems) {
    mounts_file = mounts ? mounts : "/proc/mounts";
    filesystems_file = filesystems ? filesystems : "/proc/filesystems";
}

// Deletes records whatever their reference count, so no port may still hold a device. Assigning a
// fresh Tree also drops the connector table, which has to be chosen again before the next init;
// the replaced file names stay.
void usb_tree_reset_for_test() {
    while (UsbBus* bus = tree.buses) {
        tree.buses = bus->next;
        while (UsbDevice* device = bus->devices) {
            bus->devices = device->next;
            delete device;
        }
        delete bus;
    }
    while (UsbDevice* device = tree.retired_head) {
        tree.retired_head = device->retired_next;
        delete device;
    }
    tree = Tree{};
}
