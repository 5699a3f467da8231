/*
 * Keeps the single certificate work object, the generation state and the tables that describe each
 * field. Values are zero-terminated strings packed one behind the other in the object's text area,
 * and each slot points to the start of its value. cert_request_validate is the step from editing
 * to generating: it checks the slots, copies them into gen_fields and sets the validated state.
 * From then on cert_work_free leaves the object alone until cert_gen_state_set moves the state on.
 */
#include "net/tls/cert_store.h"

#include "core/texts.h"
#include "core/ticks.h"
#include "net/tls/cert_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Describes one slot. A row's position in FIELD_ROWS is its slot number, so the rows must stay in
// the order of the slot constants.
struct FieldRow {
    int label_id; // -1: no label
    const char* key;
    int flags;
};

// clang-format off
constexpr FieldRow FIELD_ROWS[CERT_SLOTS] = {
    {0, "cert_cn", 0x340},          {1, "cert_o", 0x340},
    {2, "cert_ou", 0x40},           {3, "cert_l", 0x340},
    {4, "cert_st", 0x40},           {5, "cert_c", 0x302},
    {6, "cert_dom", 0x40},          {7, "cert_v3s", 0x40},
    {8, "cert_serial", 0x40},       {9, "cert_kid", 0x40},
    {10, "cert_email", 0x28},
    {-1, "cert_val_start_y", 0},    {-1, "cert_val_start_m", 0},  {-1, "cert_val_start_d", 0},
    {-1, "cert_val_end_y", 0},      {-1, "cert_val_end_m", 0},    {-1, "cert_val_end_d", 0},
    {11, "cert_val_start", 0},      {12, "cert_val_end", 0},      {13, "cert_file", 0},
    {14, "sha1", 0},                {15, "sha2", 0},
    {0, "", 0}, {1, "", 0}, {2, "", 0}, {3, "", 0}, {4, "", 0}, {5, "", 0}, {6, "", 0},
    {-1, "", 0},                    {-1, "", 0},
};
// clang-format on

const char* labels[CERT_SLOTS];
const char* keys[CERT_SLOTS];
int flags[CERT_SLOTS];

CertWork* work_object = nullptr;
int gen_state = CERT_GEN_IDLE;
CertGenFields gen_fields;

// Guards only the first use: a direct call of cert_fields_init fills the tables again and fetches
// the labels anew.
bool fields_ready = false;

// The tables are filled on first use rather than by a static initialiser, which could run
// before the texts it reads.
void fields_ensure() {
    if (!fields_ready) cert_fields_init();
}

bool slot_usable(int slot, int group_offset) {
    // Both parts are tested for being negative before they are added, so a negative offset cannot
    // turn a bad slot into a valid sum.
    return slot >= 0 && group_offset >= 0 && slot + group_offset < CERT_SLOTS;
}

int read_number(const CertWork* object, int slot) {
    // An unset slot reads as "" and so gives 0, which date_valid refuses for a year, a month and a
    // day alike.
    return atoi(cert_obj_field(object, slot));
}

bool leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool date_valid(int year, int month, int day) {
    static constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it is used as an index into MONTH_DAYS.
    if (year < 2000 || month < 1 || month > 12 || day < 1) return false;
    // February 2024 has 28 + 1 = 29 days, so the 29th passes; in 2023 it is refused.
    int days = MONTH_DAYS[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
    return day <= days;
}

} // namespace

int cert_fields_init() {
    for (int slot = 0; slot < CERT_SLOTS; ++slot) {
        const FieldRow& row = FIELD_ROWS[slot];
        labels[slot] = row.label_id >= 0 ? text_by_id(row.label_id) : "";
        keys[slot] = row.key;
        flags[slot] = row.flags;
    }
    fields_ready = true;
    return 1;
}

const char* cert_field_label(int slot) {
    fields_ensure();
    return slot >= 0 && slot < CERT_SLOTS && labels[slot] ? labels[slot] : "";
}

const char* cert_field_key(int slot) {
    fields_ensure();
    return slot >= 0 && slot < CERT_SLOTS && keys[slot] ? keys[slot] : "";
}

int cert_field_flags(int slot) {
    fields_ensure();
    return slot >= 0 && slot < CERT_SLOTS ? flags[slot] : 0;
}

CertWork* cert_work_create() {
    // Null means either that an object exists already or that memory ran out; the caller cannot
    // tell which. An existing object is left as it is.
    if (work_object) return nullptr;
    work_object = new (std::nothrow) CertWork;
    return work_object;
}

void cert_work_free() {
    // The call does nothing in these states, because cert_gen_elapsed still reads the validation
    // time from the object. In other states, pointers obtained from cert_work, cert_field_value or
    // cert_text_buffer become invalid.
    if (gen_state == CERT_GEN_VALIDATED || gen_state == CERT_GEN_RUNNING) return;
    delete work_object;
    work_object = nullptr;
    gen_state = CERT_GEN_IDLE;
}

CertWork* cert_work() {
    return work_object;
}

int cert_field_set(CertWork* object, int slot, const char* text, int length, int group_offset,
                   const char* prefix, bool append) {
    if (slot >= 32) {
        fprintf(stderr, "ERROR: illegal idx:%d\n", slot);
        return 0;
    }
    if (!object || !text || !slot_usable(slot, group_offset)) return 0;
    // A negative length means that text ends in a zero byte. Otherwise exactly length bytes are
    // taken, which allows values cut out of a longer string.
    size_t text_length = length < 0 ? strlen(text) : size_t(length);
    size_t prefix_length = prefix ? strlen(prefix) : 0;
    char* area_end = object->text + CERT_TEXT_AREA;
    // Appending turns the previous value's zero byte into the separator.
    bool joins = append && object->text_end > object->text;
    // The extra byte is the closing zero. With 10 bytes left, the prefix "DNS:" and a text of 5
    // just fit; a text of 6 is refused with the object unchanged.
    if (size_t(area_end - object->text_end) < prefix_length + text_length + 1) return 0;
    char* start = object->text_end;
    if (joins) start[-1] = slot == CERT_DC ? '/' : ',';
    if (prefix_length) memcpy(start, prefix, prefix_length);
    memcpy(start + prefix_length, text, text_length);
    start[prefix_length + text_length] = '\0';
    object->text_end = start + prefix_length + text_length + 1;
    // A joined value keeps its old start. Setting a slot anew points it to the new copy, and the
    // old text goes on taking up room until the area is emptied.
    if (!joins) object->slots[slot + group_offset] = start;
    return 1;
}

namespace {

int set_hex(CertWork* object, int slot, bool reverse, const uint8_t* bytes, int count,
            int group_offset, const char* format) {
    // An empty value must be refused, since position[-1] below would otherwise lie before the
    // value's start.
    if (slot > 31 || !object || count <= 0 || !slot_usable(slot, group_offset)) {
        fprintf(stderr, "%s ERROR: illegal idx:%d valen:%d or no object:%p\n", "setHexAttribut",
                slot, count, static_cast<void*>(object));
        return 0;
    }
    size_t needed = size_t(count) * 3;
    if (size_t(object->text + CERT_TEXT_AREA - object->text_end) < needed) return 0;
    char* start = object->text_end;
    char* position = start;
    for (int i = 0; i < count; ++i) {
        uint8_t byte = bytes[reverse ? count - 1 - i : i];
        snprintf(position, 4, format, byte);
        position += 3;
    }
    // The last ":" gives way to the closing zero: the bytes 0x0A and 0xFF are first written as
    // "0a:ff:" and end as "0a:ff".
    position[-1] = '\0';
    object->text_end = position;
    object->slots[slot + group_offset] = start;
    return 1;
}

} // namespace

int setHexAttribut(CertWork* object, int slot, bool reverse, const uint8_t* bytes, int count,
                   int group_offset) {
    // The format must yield exactly three characters for a byte, because set_hex moves on by three
    // each time.
    return set_hex(object, slot, reverse, bytes, count, group_offset, "%02x:");
}

// Fingerprints are shown in capitals, as browsers show them.
int cert_set_fingerprint(CertWork* object, int slot, const uint8_t* bytes, int count) {
    return set_hex(object, slot, false, bytes, count, 0, "%02X:");
}

const char* cert_field_value(int slot) {
    if (!work_object) return nullptr;
    return cert_obj_field(work_object, slot);
}

const char* cert_obj_field(const CertWork* object, int slot) {
    // Gives "" instead of null, so callers can pass the result straight to atoi or test its first
    // character.
    if (!object || slot < 0 || slot >= CERT_SLOTS || !object->slots[slot]) return "";
    return object->slots[slot];
}

int cert_request_validate(CertWork* object, bool request_mode) {
    // A running generation works from gen_fields, which a new validation would overwrite.
    // Validating again before the run starts is allowed and replaces the copy.
    if (!object || gen_state == CERT_GEN_RUNNING) return 0;
    fields_ensure();
    object->request_mode = request_mode;
    for (int slot = 0; slot < CERT_SLOTS; ++slot)
        if ((flags[slot] & CERT_FIELD_REQUIRED) && !*cert_obj_field(object, slot)) return 0;
    // A signing request carries no validity period, so its dates are not looked at.
    if (!request_mode) {
        int start_year = read_number(object, CERT_START_YEAR);
        int start_month = read_number(object, CERT_START_MONTH);
        int start_day = read_number(object, CERT_START_DAY);
        int end_year = read_number(object, CERT_END_YEAR);
        int end_month = read_number(object, CERT_END_MONTH);
        int end_day = read_number(object, CERT_END_DAY);
        if (!date_valid(start_year, start_month, start_day) ||
            !date_valid(end_year, end_month, end_day))
            return 0;
        // The weights keep calendar order, since 372 is 12 * 31: December 31 adds 12 * 31 + 31 =
        // 403, and January 1 of the next year adds 372 + 31 + 1 = 404. An end equal to the start
        // passes.
        if (end_year * 372 + end_month * 31 + end_day <
            start_year * 372 + start_month * 31 + start_day)
            return 0;
    }
    // Copy and state change only after the last check, so a refused validation leaves the previous
    // ones in place.
    for (int slot = 0; slot < CERT_SLOTS; ++slot)
        gen_fields.values[slot] = cert_obj_field(object, slot);
    gen_fields.key_bits = object->key_bits;
    gen_fields.request_mode = request_mode;
    gen_state = CERT_GEN_VALIDATED;
    // Kept in the same unit, ticks divided by 100, that cert_gen_elapsed subtracts it in.
    object->validated_at = ticks_now() / 100;
    return 1;
}

CertGenFields& cert_gen_fields() {
    return gen_fields;
}

void cert_gen_state_set(int state) {
    gen_state = state;
}

int cert_gen_state() {
    return gen_state;
}

int cert_gen_kind(int a, int b) {
    if (gen_state != CERT_GEN_RUNNING) return 0;
    return gen_fields.request_mode ? b : a;
}

int cert_gen_elapsed(int step) {
    if (!work_object) return 0;
    int seconds = ticks_now() / 100 - work_object->validated_at;
    // Rounds down to a multiple of step: 47 with step 10 gives 40. A step of 0 or less leaves the
    // value as it is and avoids a division by zero.
    if (step > 0) seconds -= seconds % step;
    return seconds;
}

int cert_key_bits() {
    return work_object ? work_object->key_bits : 0;
}

char* cert_text_buffer() {
    // The buffer is part of the work object and lives only as long as it does.
    return work_object ? work_object->pem : nullptr;
}

char* cert_buffer_clear(CertWork* object) {
    if (!object) return nullptr;
    // Clears the whole buffer, so that a shorter text written later is not followed by the rest of
    // a longer one.
    memset(object->pem, 0, sizeof object->pem);
    return object->pem;
}
