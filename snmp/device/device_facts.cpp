/*
 * Copies product data, the firmware version, the flash state and service counts into device_facts,
 * and does so before the generic table code answers a Get or GetNext. The MIB rows point straight
 * into that record, so the refresh has to come before the lookup; otherwise a request would answer
 * with the values of an earlier one. Sets go to mib_table_set without a refresh. The button and
 * mail counts stay 0 until snmp_device_sources_set() has registered their functions.
 */
#include "snmp/device/device_facts.h"

#include "core/flash_stream.h"
#include "core/product_params.h"
#include "snmp/mib/mib_table.h"

#include <cstring>

DeviceFacts device_facts;
uint8_t mib_command_result;

namespace {

SnmpDeviceSources device_sources;

int device_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    device_facts_refresh();
    return mib_table_get(oid, group, value, port);
}

int device_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    device_facts_refresh();
    return mib_table_getnext(oid, group, value, port);
}

} // namespace

const MibHandlerSet mib_device_handlers{device_get, mib_table_set, device_getnext};

void snmp_device_sources_set(const SnmpDeviceSources& sources) {
    // The struct is copied, so the caller's object need not outlive the call, but the functions it
    // points to must stay callable.
    device_sources = sources;
}

const SnmpDeviceSources& snmp_device_sources() {
    return device_sources;
}

void device_facts_refresh() {
    DeviceFacts& facts = device_facts;
    // The row shows at most 16 characters of the name.
    size_t length = strnlen(product.default_name, sizeof facts.default_name - 1);
    memcpy(facts.default_name, product.default_name, length);
    facts.default_name[length] = '\0';
    memcpy(facts.mac, product.mac, sizeof facts.mac);
    facts.hw_project = int32_t(product.hw_project);
    facts.firmware = int32_t(SOFTWARE_RELEASE);
    facts.serial_no = int32_t(product.serial_no);
    facts.year = int32_t(product.year);
    facts.month = int32_t(product.month);
    facts.hw_major = int32_t(product.hw_major);
    facts.hw_minor = int32_t(product.hw_minor);
    facts.network_type = int32_t(product.network_type);
    facts.port_count = int32_t(product.printer_ports);
    facts.firmware_update_error = flash_state() == FLASH_FAILED ? 1 : 0;
    facts.button_events = device_sources.button_events ? device_sources.button_events() : 0;
    for (int which = 0; which < 6; ++which)
        facts.mail_counters[which] =
            device_sources.mail_counter ? device_sources.mail_counter(which) : 0;
}
