// The EPSON status-monitor groups (1.3.6.1.4.1.1248.1.1 and .1.2.2), whose rows the EPSON
// printer answers through handler 30, and the two OKI groups (1.3.6.1.4.1.2001), which stay
// off in every edition.
#include "snmp/emulation/emulation.h"

#include "snmp/device/device_facts.h"
#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"

namespace {

constexpr MibColumn epson(const char* suffix, uint16_t length = 64) {
    return mib_handled(suffix, MIB_HANDLER_EPSON_STATUS, MIB_TEXT, length);
}
// The status monitor's own cells, read and written through handler 30.
constexpr MibColumn epson_cell(const char* suffix, uint8_t type) {
    return mib_constant(suffix, 0, type).with_handler(MIB_HANDLER_EPSON_STATUS).writable();
}

constexpr MibColumn SETUP[] = {
    mib_constant("1.0", 3),
    epson_cell("3.1.2.7.0", SNMP_IPADDRESS),
    epson_cell("3.1.2.8.0", SNMP_IPADDRESS),
    epson_cell("3.1.2.9.0", SNMP_INTEGER),
};

constexpr MibColumn STATUS[] = {
    epson("1.1.1.1.1"),
    epson("1.1.1.2.1"),
    epson("1.1.1.3.1"),
    epson("1.1.1.4.1", 256),
    epson("2.1.1.2.1.1"),
    mib_text("2.1.1.3.1.1", "Firmware", 16),
    mib_constant("3.1.1", 0).absent(),
    mib_constant("4.1.1", 0).absent(),
};

constexpr MibColumn oki_query(const char* suffix) {
    return mib_handled(suffix, MIB_HANDLER_PRINTER_QUERY, MIB_TEXT, 64);
}

// The printer-query keys 74 (the maker), 10, 20 and 30 (query codes 30, 31 and 32).
constexpr MibColumn OKI_PRINTER[] = {
    oki_query("10.0"),
    oki_query("20.0"),
    oki_query("30.0"),
    oki_query("74.0"),
};

constexpr MibColumn OKI_IDENTITY[] = {
    mib_text("1.3.0", "OkiLAN 6200e", 16),
    mib_given("1.6.0", device_facts.mac, SNMP_OCTETS, 6),
};

} // namespace

MibTableRef mib_epson_setup_table() {
    return mib_expanded<SETUP>();
}

MibTableRef mib_epson_status_table() {
    return mib_expanded<STATUS>();
}

MibTableRef mib_oki_printer_table() {
    return mib_expanded<OKI_PRINTER>();
}

MibTableRef mib_oki_identity_table() {
    return mib_expanded<OKI_IDENTITY>();
}
