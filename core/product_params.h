// The product description: what hardware this is, which printer ports it has and what the
// device is called, as the board's kernel publishes it in "/proc/product_params".
//
// The record is read once before main (the parameters' static initialiser, core/params.cpp)
// and every module then reads `product` directly. This module also names and classifies
// the physical printer ports and writes the hardware version text.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PRODUCT_TEXT_SIZE = 128;
constexpr int PRINTER_PORTS_MAX = 8;

// The build's software release number, shown in the hardware version text: major version
// in the top 8 bits, minor in the next 8, build number in the low 16 (10.4.17).
constexpr uint32_t SOFTWARE_RELEASE = 0x0A040011;
// The project version tag of the build; its version part follows the last "-".
constexpr const char* SOFTWARE_VERSION_TAG = "qm7-software-10_4.179";

struct ProductParams {
    uint32_t hw_project;
    uint32_t hw_major;
    uint32_t hw_minor;
    char product_name[PRODUCT_TEXT_SIZE];
    char default_name[PRODUCT_TEXT_SIZE]; // the device name and default of sys_name
    uint8_t mac[6];                       // from ethaddr0
    uint32_t network_type;                // the wired port's link-mode capability
    uint32_t phy0_addr;
    uint32_t printer_ports;               // physical printer ports, 0-8
    uint32_t usb_ports;                   // printer ports of kind USB
    uint32_t usb_ports_phy;               // physical USB connectors
    char device_types[PRODUCT_TEXT_SIZE]; // one letter per port: U, C, S, B, R, E
    uint32_t year;
    uint32_t month;
    uint32_t serial_no;
    uint32_t creation_time;
};

// The one product description (all zero until read, and when the file is missing).
extern constinit ProductParams product;

// Kinds of the physical printer ports.
enum PortKind : uint32_t {
    PORT_KIND_NONE = 0, // none, or an interface-card slot
    PORT_KIND_USB = 1,
    PORT_KIND_PARALLEL = 2,
    PORT_KIND_SERIAL = 3,
    PORT_KIND_TYPE_B = 8, // Epson Type-B
    PORT_KIND_LUVO = 9,
};

// The kind of each physical port, set by params_init from device_types.
extern constinit uint32_t port_kinds[PRINTER_PORTS_MAX];

// Clears the record and fills it from "/proc/product_params" under the board root; a
// missing file leaves it cleared.
void product_params_read(ProductParams* record);

// The same from a given file (the path is used as it stands).
void product_params_read_file(ProductParams* record, const char* path);

// The port objects tell the kind and unit number of the port in a slot. The port manager
// registers them once its port objects exist; until then both answer from the product
// description: the kind from port_kinds, the unit as the count of earlier ports of the same
// kind. Either function returns -1 for a slot without a port.
struct PortObjectHooks {
    int (*kind)(int index) = nullptr; // a PortKind
    int (*unit)(int index) = nullptr;
};
void port_object_hooks_set(const PortObjectHooks& hooks);

// The kind code of the port in slot index (0-7) for the management protocols: USB 7,
// parallel 0, serial 1, LUVO 9; -1 for other kinds and for an index outside 0-7.
int port_kind_code(int index);

// "USB%d" (unit + 1), "LPT%d" (index + 1), "COM%d" (unit + 1), "Epson Typ-B", "LUVO", or ""
// for other kinds and an index outside 0-7. A static text, overwritten by the next call.
const char* port_display_name(int index);

// Writes "/%d/%d/-/0/0.0/0.0" with hw_project and the software release number, bounded by
// size; returns the length written.
int hw_version_text(char* buffer, size_t size);

// Creates or truncates the file at path (used as it stands) and writes the text. Returns 1,
// or 0 after perror(path).
int file_write_text(const char* path, const char* text);
