// The IEEE 1284 device ID of a port: its fields and the printer family they name.
#include "printer/port/peripheral_io.h"

#include "core/param_block.h"
#include "printer/port/printer_hooks.h"

#include <cstring>
#include <strings.h>

namespace {

// What a matching row does beyond setting the family: switch the MIB edition, set the
// foreign-printer flag, or set that flag and the title flag.
enum FamilyEffect { EFFECT_NONE, EFFECT_EPSON_MIB, EFFECT_FOREIGN, EFFECT_FOREIGN_TITLE };

struct FamilyRow {
    const char* manufacturer;
    int32_t family;
    FamilyEffect effect;
};

// Names are compared whole and without regard to case, so a longer variant of a name needs its own
// row.
constexpr FamilyRow FAMILIES[] = {
    {"EPSON", FAMILY_EPSON, EFFECT_EPSON_MIB},
    {"Hewlett-Packard", FAMILY_HP, EFFECT_NONE},
    {"hp", FAMILY_HP, EFFECT_NONE},
    {"Tessaro", FAMILY_TESSARO, EFFECT_NONE},
    {"BRAVILL", FAMILY_LABEL, EFFECT_NONE},
    {"Halvost", FAMILY_LABEL, EFFECT_FOREIGN},
    {"QEV", FAMILY_LABEL, EFFECT_FOREIGN},
    {"DORNAVEK", FAMILY_LABEL, EFFECT_FOREIGN},
    {"Ulvetta", FAMILY_LABEL, EFFECT_FOREIGN},
    {"prui", FAMILY_LABEL, EFFECT_FOREIGN},
    {"Sorbelt", FAMILY_LABEL, EFFECT_FOREIGN_TITLE},
    {"WENK", FAMILY_WENK, EFFECT_NONE},
    {"WENK_TA", FAMILY_WENK, EFFECT_NONE},
};

// Copies the text after the first key found (at most size - 1 bytes, cut at ';'); keeps
// the field when neither key occurs.
void copy_field(const char* device_id, const char* key, const char* long_key, char* field,
                size_t size) {
    // The short key wins wherever it stands in the ID; the long one is tried only when the short
    // one is absent. From "MDL:X100;CMD:PCL;" the key "MDL:" gives "X100".
    const char* found = strstr(device_id, key);
    size_t key_length = strlen(key);
    if (!found) {
        found = strstr(device_id, long_key);
        key_length = strlen(long_key);
    }
    if (!found) return;
    const char* value = found + key_length;
    size_t length = strcspn(value, ";");
    // One byte is kept for the terminator, so size must be at least 1; with size 4, "X100" becomes
    // "X10".
    if (length > size - 1) length = size - 1;
    memcpy(field, value, length);
    field[length] = '\0';
}

} // namespace

// Without a device ID the fields, family and flags stay as they are.
void PeripheralIO::scan_device_id() {
    if (device_id_end <= 0 || device_id[0] == '\0') return;
    copy_field(device_id, "MDL:", "MODEL:", model, sizeof model);
    copy_field(device_id, "CMD:", "COMMAND SET:", command_set, sizeof command_set);
    copy_field(device_id, "MFG:", "MANUFACTURER:", manufacturer, sizeof manufacturer);

    // Uses the manufacturer just copied, or the earlier one when the ID names none. Without a
    // matching row the family keeps its value.
    for (const FamilyRow& row : FAMILIES) {
        if (strcasecmp(manufacturer, row.manufacturer) != 0) continue;
        family = row.family;
        if (row.effect == EFFECT_EPSON_MIB) printer_mib_edition_switch(3, 1);
        if (row.effect == EFFECT_FOREIGN || row.effect == EFFECT_FOREIGN_TITLE)
            edition_flags[EDITION_FOREIGN_PRINTER] = 1;
        if (row.effect == EFFECT_FOREIGN_TITLE) edition_flags[EDITION_PRINTER_TITLE] = 1;
        break;
    }
    // Comes after the loop so that it tests the family just found. This function only sets flags,
    // it clears none.
    if (edition_flags[EDITION_LABEL_FAMILY] && family != FAMILY_LABEL)
        edition_flags[EDITION_FOREIGN_PRINTER] = 1;
    // Runs last, with the new fields, family and flags in place, and also when no row matched.
    printer_bonjour_rebuild(port_index);
}
