// Name lookup, the text forms of every type, and the text store.
#include "core/param_table.h"

#include "core/param_internal.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/text_codecs.h"
#include "core/texts.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A name split into its group, record index and the suffix that names the row.
struct SplitName {
    ParamGroup group = ParamGroup::None;
    int index = 0;
    // Points into the name that was split, so it is valid only as long as that text.
    const char* suffix = nullptr;
};

bool is_digit(char character) {
    return character >= '0' && character <= '9';
}

// Tries the two-letter groups, then nat, then the IPsec groups; a name that fits none comes back
// whole in group None. "lp3_mode" becomes group Lp, index 2 and suffix "_mode".
SplitName split_name(const char* name) {
    SplitName whole{ParamGroup::None, 0, name};
    struct ShortPrefix {
        const char* prefix;
        ParamGroup group;
    };
    static constexpr ShortPrefix SHORT[] = {{"lp", ParamGroup::Lp},
                                            {"pp", ParamGroup::Pp},
                                            {"ip", ParamGroup::Ip},
                                            {"nf", ParamGroup::Nf}};
    // The digit test keeps ungrouped names apart: "ip_addr" starts with "ip" but has '_' in third
    // place, so it stays whole. Reading name[2] is within the text because two characters have
    // already matched.
    for (const ShortPrefix& entry : SHORT)
        if (!strncmp(name, entry.prefix, 2) && name[2] >= '1' && name[2] <= '8')
            return {entry.group, name[2] - '1', name + 3};

    if (!strncmp(name, "nat", 3) && is_digit(name[3]) && name[3] != '0') {
        int number = name[3] - '0';
        const char* suffix = name + 4;
        // A second digit is optional: "nat7" gives index 6 and "nat24" gives index 23, while
        // "nat25" is above NAT_COUNT and is treated as an ungrouped name.
        if (is_digit(*suffix)) {
            number = number * 10 + (*suffix - '0');
            ++suffix;
        }
        if (number <= NAT_COUNT) return {ParamGroup::Nat, number - 1, suffix};
        return whole;
    }

    static constexpr ParamGroup IPSEC[] = {ParamGroup::IpsecRule, ParamGroup::IaddrTmpl,
                                           ParamGroup::IservTmpl, ParamGroup::IpsecTmpl,
                                           ParamGroup::IpsecKeyExchange};
    for (ParamGroup group : IPSEC) {
        const ParamGroupInfo& info = param_group_info(group);
        size_t length = strlen(info.prefix);
        if (strncmp(name, info.prefix, length)) continue;
        char digit = name[length];
        // Only one digit is read, so this scheme works for groups of at most 9 records. A count of
        // 4 accepts '1' to '4'; any other character lets the loop try the next prefix.
        if (digit >= '1' && digit < '1' + info.count)
            return {group, digit - '1', name + length + 1};
    }
    return whole;
}

enum class Visibility { VisibleOnly, All };

// Searches the table in order and compares the group as well as the suffix, since different groups
// may use the same suffix. A null, empty or unknown name gives a default ParamKey.
ParamKey lookup(const char* name, Visibility visibility) {
    if (!name || !*name) return {};
    SplitName split = split_name(name);
    for (const ParamDef& row : param_table) {
        if (row.group != split.group || strcmp(row.name, split.suffix)) continue;
        // Section rows hold no value, so their names must not resolve to a key.
        if (row.type == ParamType::Section || row.type == ParamType::FirstSection) continue;
        // A hidden row is passed over rather than ending the search, so a later visible row of the
        // same name can still match.
        if (visibility == Visibility::VisibleOnly && param_is_hidden(row)) continue;
        return {&row, split.index};
    }
    return {};
}

bool is_blank(char character) {
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

// A whole text as one number: blanks around it allowed, nothing else. Returns false when
// the text is not a number of that base or does not fit 64 bits.
bool parse_number(const char* text, int base, bool allow_sign, int64_t* result) {
    while (is_blank(*text))
        ++text;
    bool negative = false;
    if (allow_sign && (*text == '-' || *text == '+')) {
        negative = *text == '-';
        ++text;
    }
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    // strtoull would itself skip blanks and take a sign, so the first character must be a digit
    // here; this refuses "- 5", and "-5" where no sign is allowed.
    if (!*text || !(base == 16 ? isxdigit(uint8_t(*text)) : is_digit(*text))) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long magnitude = strtoull(text, &end, base);
    // The magnitude is held to 32 bits: 4294967295 passes and 4294967296 is refused. That also
    // keeps the negation below well inside int64_t.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return false;
    while (is_blank(*end))
        ++end;
    if (*end) return false;
    *result = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

struct ModeName {
    const char* name;
    PrintMode mode;
};
// Names are compared with exact case, so "auto" is not accepted for "Auto".
constexpr ModeName MODES[] = {
    {"ASCII", PRINT_MODE_ASCII},     {"PostScript", PRINT_MODE_POSTSCRIPT},
    {"Quillet", PRINT_MODE_QUILLET}, {"Auto", PRINT_MODE_AUTO},
    {"DATAMAX", PRINT_MODE_DATAMAX}, {"Bravill-Z", PRINT_MODE_BRAVILL_Z},
};

// Groups of digits separated by one character, each group at most limit; an empty group is
// 0. Returns false for anything else.
bool parse_groups(const char* text, int count, char separator, int base, uint8_t* bytes) {
    // With count 4 and '.', "10.0..5" gives 10, 0, 0, 5. Groups are written as they are read, so
    // bytes may be partly filled when the result is false.
    for (int group = 0; group < count; ++group) {
        unsigned value = 0;
        while (*text && *text != separator) {
            int digit;
            if (is_digit(*text))
                digit = *text - '0';
            else if (base == 16 && hex_digit(*text) >= 0)
                digit = hex_digit(*text);
            else
                return false;
            // The limit is tested after each digit, so value never grows past 255 * 16 + 15 and
            // cannot overflow, however long the group is.
            value = value * base + digit;
            if (value > 0xFF) // a group that does not fit its byte is refused, not wrapped
                return false;
            ++text;
        }
        bytes[group] = uint8_t(value);
        bool last = group == count - 1;
        // The last group must end the text and the others must end at a separator: "1.2.3" fails
        // at its third group, "1.2.3.4.5" at its fourth.
        if (last ? *text != '\0' : *text != separator) return false;
        if (!last) ++text;
    }
    return true;
}

// For text and mode rows, minimum and maximum are lengths in bytes, both ends included.
bool length_fits(const ParamDef& row, const char* text) {
    if (row.maximum == 0 && row.minimum == 0) return true; // the type's own syntax bounds it
    int64_t length = int64_t(strlen(text));
    return length >= row.minimum && length <= row.maximum;
}

// A text value holds no control characters: in the text listing, which is read back line by
// line, a line break would make the rest of the value a setting of its own. Only the mail
// signature keeps its line breaks, which the listing writes as "\r" and "\n".
bool text_characters_fit(const ParamDef& row, const char* text) {
    bool signature = !strcmp(row.name, "nf_smtp_sign");
    for (const char* c = text; *c; ++c) {
        // Where char is signed, bytes from 0x80 up would be negative and look like control
        // characters; the cast lets UTF-8 text through.
        auto byte = static_cast<unsigned char>(*c);
        if (signature && (byte == '\r' || byte == '\n')) continue;
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

bool in_range(const ParamDef& row, int64_t number, RangeCheck check) {
    return check == RangeCheck::No || (number >= row.minimum && number <= row.maximum);
}

// The text store: one heap copy per text field that has been set.
struct StoreEntry {
    // The address of the pointer inside the block, used as the key of the entry; null marks a free
    // slot.
    const char** field;
    // Owned by the entry and released when the field gets a new text or the store is cleared.
    char* copy;
};
StoreEntry* store_entries = nullptr;
size_t store_size = 0;

// Returns the slot of this field, else the first free one, else null when the table is full or
// could not be allocated. A match wins over a free slot, so one field never owns two copies.
StoreEntry* store_slot(const char** field) {
    if (!store_entries) param_store_init();
    StoreEntry* free_slot = nullptr;
    for (size_t i = 0; i < store_size; ++i) {
        if (store_entries[i].field == field) return &store_entries[i];
        if (!store_entries[i].field && !free_slot) free_slot = &store_entries[i];
    }
    return free_slot;
}

} // namespace

ParamKey param_lookup(const char* name) {
    return lookup(name, Visibility::VisibleOnly);
}

ParamKey param_lookup_any(const char* name) {
    return lookup(name, Visibility::All);
}

void* param_record_field(const ParamDef& row, void* record) {
    return static_cast<char*>(record) + row.field;
}

const void* param_record_field(const ParamDef& row, const void* record) {
    return static_cast<const char*>(record) + row.field;
}

// Adds byte offsets: the start of the group, index times the record size, then the field within
// the record. Index 2 thus lies two strides past the group's base. The key must have a row,
// because it is dereferenced without a test.
void* param_field(const ParamKey& key, ParamBlock& block) {
    const ParamGroupInfo& group = param_group_info(key.row->group);
    return reinterpret_cast<char*>(&block) + group.base + size_t(key.index) * group.stride +
           key.row->field;
}

// The cast only reuses the address calculation; nothing is written, and the result is const again.
const void* param_field(const ParamKey& key, const ParamBlock& block) {
    return param_field(key, const_cast<ParamBlock&>(block));
}

int char_is_xdigit(int character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

// Works on value alone and touches no block. A text result still points to the caller's text, so
// it must be stored or compared while that text exists.
int param_value_convert(const ParamDef& row, const char* text, ParamValue* value,
                        RangeCheck check) {
    *value = ParamValue{};
    if (!text) return -1;
    int64_t number = 0;
    switch (row.type) {
    case ParamType::Text:
        if (check == RangeCheck::Yes) {
            if (!length_fits(row, text) || !text_characters_fit(row, text)) return -1;
            if (!strcmp(row.name, "language") && !language_code_valid(text)) return -1;
            // A secret row refuses the literal five asterisks, so a checked conversion cannot put
            // them in place of the real secret.
            if ((row.flags & PF_SECRET) && !strcmp(text, "*****")) return -1;
        }
        value->text = text;
        return 0;
    case ParamType::PortNumber:
        // One digit naming an existing port; "0" or a port beyond the count is refused.
        if (!is_digit(text[0]) || text[1] != '\0' || text[0] == '0') return -1;
        // Ports are kept 0-based: "3" becomes 2, which a product with two printer ports refuses.
        value->number = uint32_t(text[0] - '1');
        if (check == RangeCheck::Yes && value->number >= product.printer_ports) return -1;
        return 0;
    case ParamType::OnOff:
        if (!strcmp(text, "on"))
            value->number = 1;
        else if (!strcmp(text, "off"))
            value->number = 0;
        else
            return -1;
        return 0;
    case ParamType::U16:
        // The 65535 limit holds even without the range check, so the later narrowing to uint16_t
        // loses nothing.
        if (!parse_number(text, 10, false, &number) || number > 0xFFFF ||
            !in_range(row, number, check))
            return -1;
        value->number = uint32_t(number);
        return 0;
    case ParamType::Mode:
        if (check == RangeCheck::Yes && !length_fits(row, text)) return -1;
        for (const ModeName& mode : MODES) {
            if (strcmp(text, mode.name)) continue;
            bool label_mode = mode.mode == PRINT_MODE_DATAMAX || mode.mode == PRINT_MODE_BRAVILL_Z;
            // The two label modes depend on the edition only in a checked conversion; built-in
            // defaults may name them regardless.
            if (check == RangeCheck::Yes && label_mode && !edition_is_plain()) return -1;
            value->number = mode.mode;
            return 0;
        }
        return -1;
    case ParamType::HexU32:
        if (!parse_number(text, 16, false, &number) || !in_range(row, number, check)) return -1;
        value->number = uint32_t(number);
        return 0;
    case ParamType::Ipv4: {
        uint8_t bytes[4] = {};
        // An empty text skips the parser and leaves the zeroed bytes, so it means 0.0.0.0.
        if (*text && !parse_groups(text, 4, '.', 10, bytes)) return -1;
        memcpy(&value->number, bytes, 4);
        return 0;
    }
    case ParamType::Mac:
        // Unlike an IPv4 address, an empty text is refused here, because the first group finds no
        // ':' after it.
        return parse_groups(text, 6, ':', 16, value->mac) ? 0 : -1;
    case ParamType::I32:
        if (!parse_number(text, 10, true, &number) || number < INT32_MIN || number > INT32_MAX ||
            !in_range(row, number, check))
            return -1;
        // Negative numbers travel as their 32-bit pattern: -1 is held as 0xFFFFFFFF and becomes -1
        // again when stored or compared as int32_t.
        value->number = uint32_t(int32_t(number));
        return 0;
    case ParamType::Section:
    case ParamType::FirstSection:
        return 0;
    }
    return -1;
}

int param_value_parse(const ParamDef& row, const char* text, ParamValue* value) {
    return param_value_convert(row, text, value, RangeCheck::Yes);
}

int param_value_store(const ParamKey& key, const ParamValue& value, ParamBlock& block,
                      TextStorage storage) {
    void* field = param_field(key, block);
    // Each case writes exactly the width of its type, so a row's type must agree with the member
    // declared in ParamBlock; a wider write would spill into the neighbouring field.
    switch (key.row->type) {
    case ParamType::Text:
        // A reference bypasses the text store: nothing is copied or freed, and the text must
        // outlive its use through this block.
        if (storage == TextStorage::Copy)
            return param_text_set(static_cast<const char**>(field), value.text);
        *static_cast<const char**>(field) = value.text;
        return 0;
    case ParamType::PortNumber:
    case ParamType::OnOff:
    case ParamType::Mode:
        *static_cast<uint8_t*>(field) = uint8_t(value.number);
        return 0;
    case ParamType::U16:
        *static_cast<uint16_t*>(field) = uint16_t(value.number);
        return 0;
    case ParamType::HexU32:
    case ParamType::Ipv4:
        *static_cast<uint32_t*>(field) = value.number;
        return 0;
    case ParamType::I32:
        *static_cast<int32_t*>(field) = int32_t(value.number);
        return 0;
    case ParamType::Mac:
        memcpy(field, value.mac, 6);
        return 0;
    case ParamType::Section:
    case ParamType::FirstSection:
        return 0;
    }
    return 0;
}

// Converts completely before storing, so a refused text leaves param_block as it was. Returns -1
// for a refused text or a failed copy.
int param_parse(const ParamKey& key, const char* text) {
    ParamValue value;
    if (param_value_parse(*key.row, text, &value) < 0) return -1;
    if (param_value_store(key, value, param_block, TextStorage::Copy) < 0) return -1;
    // Matches by prefix, so a new row whose name starts with "dns" would trigger this too. It runs
    // once the block holds the new value.
    if (!strncmp(key.row->name, "dns", 3)) resolv_conf_write(key.row->name);
    return 0;
}

// Compares with the running param_block, using the same field widths as param_value_store.
bool param_value_equal(const ParamKey& key, const ParamValue& value) {
    const void* field = param_field(key, param_block);
    switch (key.row->type) {
    case ParamType::Text: {
        const char* current = *static_cast<const char* const*>(field);
        // A null field counts as empty text, but value.text itself must not be null.
        return !strcmp(current ? current : "", value.text);
    }
    case ParamType::PortNumber:
    case ParamType::OnOff:
    case ParamType::Mode:
        return *static_cast<const uint8_t*>(field) == uint8_t(value.number);
    case ParamType::U16:
        return *static_cast<const uint16_t*>(field) == uint16_t(value.number);
    case ParamType::HexU32:
    case ParamType::Ipv4:
        return *static_cast<const uint32_t*>(field) == value.number;
    case ParamType::I32:
        return *static_cast<const int32_t*>(field) == int32_t(value.number);
    case ParamType::Mac:
        return !memcmp(field, value.mac, 6);
    case ParamType::Section:
    case ParamType::FirstSection:
        // Section rows have nothing to differ in, so they never count as changed.
        return true;
    }
    return true;
}

// Compares two converted values without looking at the block; for text rows both pointers must be
// non-null.
bool param_values_same(const ParamDef& row, const ParamValue& a, const ParamValue& b) {
    switch (row.type) {
    case ParamType::Text:
        return !strcmp(a.text, b.text);
    case ParamType::Mac:
        return !memcmp(a.mac, b.mac, 6);
    case ParamType::Section:
    case ParamType::FirstSection:
        return true;
    // The remaining types all keep their value in number, so one comparison serves them.
    default:
        return a.number == b.number;
    }
}

void param_store_init() {
    if (store_entries) return;
    size_t count = 0;
    // Reserves a slot per text field and record: a text row in a group of 8 records adds 8. Only
    // fields of the table are counted.
    for (const ParamDef& row : param_table)
        if (row.type == ParamType::Text) count += size_t(param_group_info(row.group).count);
    // calloc leaves every field null, which is what marks a slot as free. If it fails, the size
    // stays 0 and the next store_slot call tries again.
    store_entries = static_cast<StoreEntry*>(calloc(count, sizeof(StoreEntry)));
    store_size = store_entries ? count : 0;
}

// Keeps the slot table for reuse. The block's text fields are not reset, so they need new values
// before they are read again.
void param_store_clear() {
    for (size_t i = 0; i < store_size; ++i) {
        free(store_entries[i].copy);
        store_entries[i] = StoreEntry{};
    }
}

int param_text_set(const char** field, const char* text) {
    StoreEntry* slot = store_slot(field);
    if (!slot) return -1;
    // The new copy is made before the old one is freed, because text may be the field's own
    // current value. A failed copy also leaves the field unchanged. Null is stored as empty text.
    char* copy = strdup(text ? text : "");
    if (!copy) return -1;
    free(slot->copy);
    slot->field = field;
    slot->copy = copy;
    *field = copy;
    return 0;
}
