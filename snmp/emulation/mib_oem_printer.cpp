/*
 * Expands the group's rows at compile time and pairs them with a handler set whose GetNext can be
 * redirected at run time. Rows that depend on the printer share one special handler, while the
 * rest read fixed storage. The redirection is a single pointer for all ports, so the port argument
 * must tell the printers apart.
 */
#include "snmp/emulation/mib_oem_printer.h"

#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"

namespace {

// Must stay behind a read-only row, since mib_given drops the const.
const uint8_t sixteen_zeros[16] = {};

// Texts get a capacity of 64, other types four bytes. The name is no configuration key, as
// mib_handled sets no binding.
constexpr MibColumn printer(const char* suffix, const char* name, uint8_t type = SNMP_INTEGER) {
    return mib_handled(suffix, MIB_HANDLER_TESSARO_QUERY, type, type == MIB_TEXT ? 64 : 4)
        .named(name);
}
constexpr MibColumn oem_constant(const char* suffix, int32_t value,
                                 const char* name = "tqo------") {
    return mib_constant(suffix, value).named(name);
}
constexpr MibColumn empty(const char* suffix, const char* name = "tqo-----------") {
    return mib_text(suffix, "", 64).named(name);
}

// Expansion sorts the rows, so the two five-row columns interleave: 5.4.1.5.1.1, 5.4.1.5.1.2, then
// 5.4.1.5.2.1. Where one suffix is a prefix of another, as with 23.1.1.2.1, the shorter comes
// first.
constexpr MibColumn OEM_PRINTER[] = {
    printer("5.1.1.1.1", "tqo-----------", MIB_TEXT),
    oem_constant("5.1.1.8.1", 2, "tqoMemoryBanks"),
    oem_constant("5.1.1.9.1", 1, "tqoMemBanksUsed"),
    printer("5.1.1.11.1", "tqoMemory"),
    printer("5.1.1.12.1", "tqoMemoryUsed"),
    oem_constant("5.1.1.14.1", 4, "tqoHostBuffMode"),
    oem_constant("5.1.1.15.1", 49, "tqoHostBuffSize"),
    oem_constant("5.1.1.19.1", 1, "tqoRasterMemMode"),
    oem_constant("5.1.1.25.1", 1),
    oem_constant("5.1.1.27.1", 0),
    printer("5.1.1.28.1", "tqoSerial", MIB_TEXT),
    printer("5.1.1.29.1", "tqoAssetNr", MIB_TEXT).writable(),
    mib_given("5.1.1.30.1", sixteen_zeros, SNMP_OCTETS, 16).named("tqo-----------"),
    empty("5.4.1.2.1.1"),
    printer("5.4.1.5.#.1", "tqoFirmware", MIB_TEXT).each(1, 5),
    printer("5.4.1.5.#.2", "tqoEngiWare", MIB_TEXT).each(1, 5),
    oem_constant("20.1.1.2.1.1", 4, "tqo-----------"),
    oem_constant("20.1.1.2.1.2", 3, "tqo-----------"),
    oem_constant("20.1.1.2.1.3", 5, "tqo-----------"),
    oem_constant("20.1.1.3.1.1", 3, "tqo-----------"),
    oem_constant("20.1.1.3.1.2", 0, "tqo-----------"),
    oem_constant("20.1.1.3.1.3", 3, "tqo-----------"),
    oem_constant("20.1.1.4.1.1", 255, "tqo-----------"),
    empty("23.1.1.2.1"),
    empty("23.1.1.2.1.1"),
    empty("23.1.1.3.1", "tqoSubUAbsMod"),
    empty("23.1.1.3.1.1", "tqoSubUAbsMod"),
    empty("28.1.1.3.1.1", "tqo_ENDOFALL"),
};

MibHandler printer_getnext = nullptr;

int oem_printer_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    // The hook's result is final: a noSuchName from it is not retried on the table.
    if (printer_getnext) return printer_getnext(oid, group, value, port);
    return mib_table_getnext(oid, group, value, port);
}

} // namespace

MibTableRef mib_oem_printer_table() {
    return mib_expanded<OEM_PRINTER>();
}

// Holds the wrapper rather than the hook, so a later registration takes effect without changing
// this set.
const MibHandlerSet mib_oem_printer_handlers = {mib_table_get, mib_table_set, oem_printer_getnext};

void mib_oem_printer_getnext_set(MibHandler getnext) {
    printer_getnext = getnext;
}
