/*
 * Holds one process-wide set of callbacks and forwards each printer call to its slot, or returns a
 * fixed fallback while that slot is null.
 */
#include "printer/port/printer_hooks.h"

#include "core/param_block.h"

namespace {
PrinterHooks hooks;
}

// Overwrites the whole set, so a slot left null in new_hooks is emptied. To change one slot, copy
// printer_hooks(), edit the copy and pass it back.
void printer_hooks_set(const PrinterHooks& new_hooks) {
    hooks = new_hooks;
}

const PrinterHooks& printer_hooks() {
    return hooks;
}

void printer_mib_edition_switch(int code, int on) {
    if (hooks.mib_edition_switch) hooks.mib_edition_switch(code, on);
}

void printer_bonjour_rebuild(int port_index) {
    if (param_block.bonjour && hooks.bonjour_names_build) hooks.bonjour_names_build(port_index);
}

int printer_mib_getnext(SnmpOid* oid, SnmpValue* value, int port) {
    // The fallback is non-zero because 0 would tell the caller that the OID and value were
    // replaced.
    return hooks.mib_getnext ? hooks.mib_getnext(oid, value, port) : 2;
}

int printer_mib_is_generic_group(const uint8_t* oid, int length) {
    return hooks.mib_is_generic_group ? hooks.mib_is_generic_group(oid, length) : 1;
}

int printer_mib_table_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    return hooks.mib_table_getnext ? hooks.mib_table_getnext(oid, group, value, port) : 2;
}

int printer_time_format(char* buffer, size_t size, Tick tick, const char* format) {
    if (hooks.time_format) return hooks.time_format(buffer, size, tick, format);
    // The text is terminated even without a hook, so callers can print it; a size of 0 leaves the
    // buffer untouched.
    if (size > 0) buffer[0] = '\0';
    return 0;
}

const char* printer_bonjour_name(int port_index) {
    // Callers must expect nullptr.
    return hooks.bonjour_instance_name ? hooks.bonjour_instance_name(port_index) : nullptr;
}

int printer_mail_status_section(char* buffer, size_t size, int kind) {
    if (hooks.mail_status_section) return hooks.mail_status_section(buffer, size, kind);
    if (size > 0) buffer[0] = '\0';
    return 0;
}
