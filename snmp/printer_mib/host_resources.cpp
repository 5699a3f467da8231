// The rows of Host Resources (1.3.6.1.2.1.25): the memory size and, per printer (1-5), its
// storage entry, its device entry and its printer entry.
#include "snmp/printer_mib/printer_mib.h"

#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"

namespace {

// hrDeviceType of every device: hrDevicePrinter (1.3.6.1.2.1.25.3.1.5).
constinit SnmpOid device_type_printer{SNMP_OID, 9, {43, 6, 1, 2, 1, 25, 3, 1, 5}};
// hrDeviceId: the device has no product OID of its own, so 0.0 as RFC 2790 asks.
constinit SnmpOid device_id_unknown{SNMP_OID, 1, {0}};

constexpr MibColumn HOST_RESOURCES[] = {
    mib_constant("2.2.0", 8192).named("hrMemorySize"),
    mib_per_printer(mib_index("2.3.1.1"), "hrStorageIndex.#"),
    mib_per_printer(mib_text("2.3.1.3", "RAM"), "hrStorageDescr.#"),
    mib_per_printer(mib_handled("2.3.1.5", MIB_HANDLER_PRINTER_QUERY), "hrStorageSize.#"),
    mib_per_printer(mib_handled("2.3.1.6", MIB_HANDLER_PRINTER_QUERY), "hrStorageUsed.#"),
    mib_per_printer(mib_index("3.2.1.1"), "hrDeviceIndex.#"),
    mib_per_printer(mib_given("3.2.1.2", &device_type_printer, SNMP_OID, sizeof(SnmpOid)),
                    "hrDeviceType.#"),
    mib_per_printer(mib_handled("3.2.1.3", MIB_HANDLER_PRINTER_STATUS, MIB_TEXT, 128),
                    "hrDeviceDescr.#"),
    mib_per_printer(mib_given("3.2.1.4", &device_id_unknown, SNMP_OID, sizeof(SnmpOid)),
                    "hrDeviceId.#"),
    mib_per_printer(mib_handled("3.2.1.5", MIB_HANDLER_PRINTER_STATUS), "hrDeviceStatus.#"),
    mib_per_printer(mib_handled("3.2.1.6", MIB_HANDLER_PRINTER_STATUS, SNMP_COUNTER),
                    "hrDeviceErrors.#"),
    mib_per_printer(mib_handled("3.5.1.1", MIB_HANDLER_PRINTER_STATUS), "hrPrinterStatus.#"),
    mib_per_printer(mib_handled("3.5.1.2", MIB_HANDLER_PRINTER_STATUS, SNMP_OCTETS, 1),
                    "hrPrinterDetectedErrorState.#"),
};

} // namespace

MibTableRef mib_host_resources_table() {
    return mib_expanded<HOST_RESOURCES>();
}
