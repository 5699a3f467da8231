// Variable tables as data: a group's table is written as a list of columns, each a suffix
// with an optional range of indices, and expanded at compile time into one MibVar row per
// index. The rows of index n carry the column's name with '#' replaced by n ("lp#_tcp_port"
// gives "lp2_tcp_port" for index 2), so per-port, per-printer and per-job rows come from
// one line each.
//
//     constexpr MibColumn COLUMNS[] = {
//         mib_index("3.2.1.1").each(1, 8),
//         mib_number_key("3.2.1.5", "lp#_tcp_port", 2).each(1, 8),
//     };
//     MibTableRef table = mib_expanded<COLUMNS>();
//
// A column's storage is the configuration key its name binds (bound when the agent starts,
// mib_bind_keys), a cell of its own with a starting value (constants, index values and
// memory cells), storage the column names, or a dummy byte for rows that a special handler
// serves wholly.
#pragma once

#include "snmp/mib/mib.h"
#include "snmp/mib/mib_special.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// The type of text rows: a display string.
constexpr uint8_t MIB_TEXT = SNMP_DISPLAY_STRING;

// A dummy byte for rows served wholly by a special handler.
extern uint8_t mib_dummy_storage;

enum class MibStorage : uint8_t { Key, Cell, Given, Dummy };

struct MibColumn {
    const char* suffix = ""; // dotted, below the group's OID; the index is appended
    uint8_t first = 0;       // the index range; 0 and 0 for a column without index
    uint8_t last = 0;
    uint8_t step = 1;
    uint8_t present_last = 255; // rows of a higher index start absent (a column without
                                // index: 0 starts absent)
    uint8_t read_only_last = 0; // rows up to this index are read-only
    const char* name = nullptr; // '#' stands for the index
    uint8_t type = SNMP_INTEGER;
    uint8_t access = MIB_READ_ONLY;
    uint16_t length = 4;
    uint8_t handler = 0;
    uint8_t binding = MIB_BIND_NONE;
    MibStorage storage = MibStorage::Dummy;
    int32_t start = 0;           // a cell's starting value
    bool start_is_index = false; // a cell that holds the row's index
    void* given = nullptr;

    // Rows for the indices from..to (both included), every step-th.
    constexpr MibColumn each(int from, int to, int every = 1) const {
        MibColumn column = *this;
        column.first = uint8_t(from);
        column.last = uint8_t(to);
        column.step = uint8_t(every);
        return column;
    }
    // Rows up to index n are read-only (predefined entries).
    constexpr MibColumn read_only_to(int n) const {
        MibColumn column = *this;
        column.read_only_last = uint8_t(n);
        return column;
    }
    // Rows above index n start absent; initialisation turns them on by name.
    constexpr MibColumn present_to(int n) const {
        MibColumn column = *this;
        column.present_last = uint8_t(n);
        return column;
    }
    // Every row starts absent.
    constexpr MibColumn absent() const { return present_to(0); }
    constexpr MibColumn read_only() const {
        MibColumn column = *this;
        column.access = MIB_READ_ONLY;
        return column;
    }
    constexpr MibColumn writable() const {
        MibColumn column = *this;
        column.access = MIB_READ_WRITE;
        return column;
    }
    constexpr MibColumn write_only() const {
        MibColumn column = *this;
        column.access = MIB_WRITE_ONLY;
        return column;
    }
    constexpr MibColumn named(const char* text) const {
        MibColumn column = *this;
        column.name = text;
        return column;
    }
    constexpr MibColumn with_handler(uint8_t index) const {
        MibColumn column = *this;
        column.handler = index;
        return column;
    }
    // A Set is answered and stores nothing.
    constexpr MibColumn discarding() const {
        MibColumn column = *this;
        column.binding = MIB_BIND_DISCARD;
        return column;
    }
    constexpr MibColumn typed(uint8_t new_type, uint16_t new_length) const {
        MibColumn column = *this;
        column.type = new_type;
        column.length = new_length;
        return column;
    }
};

// Read-only constants and read-write memory cells of an integer type.
constexpr MibColumn mib_constant(const char* suffix, int32_t value, uint8_t type = SNMP_INTEGER,
                                 uint16_t width = 4) {
    MibColumn column;
    column.suffix = suffix;
    column.type = type;
    column.length = width;
    column.storage = MibStorage::Cell;
    column.start = value;
    return column;
}
constexpr MibColumn mib_cell(const char* suffix, int32_t value, uint16_t width) {
    return mib_constant(suffix, value, SNMP_INTEGER, width).writable();
}
// The row's own index, read-only, one byte.
constexpr MibColumn mib_index(const char* suffix, const char* name = nullptr) {
    MibColumn column = mib_constant(suffix, 0, SNMP_INTEGER, 1);
    column.start_is_index = true;
    column.name = name;
    return column;
}

// Storage the column names (a text, an OID record, a counter), read-only.
constexpr MibColumn mib_given(const char* suffix, const void* storage, uint8_t type,
                              uint16_t length) {
    MibColumn column;
    column.suffix = suffix;
    column.type = type;
    column.length = length;
    column.storage = MibStorage::Given;
    column.given = const_cast<void*>(storage);
    return column;
}
// A constant text (a display string).
constexpr MibColumn mib_text(const char* suffix, const char* text, uint16_t length = 64) {
    return mib_given(suffix, text, SNMP_DISPLAY_STRING, length);
}

// A row served by a special handler, read-only.
constexpr MibColumn mib_handled(const char* suffix, uint8_t handler, uint8_t type = SNMP_INTEGER,
                                uint16_t length = 4) {
    MibColumn column;
    column.suffix = suffix;
    column.type = type;
    column.length = length;
    column.handler = handler;
    return column;
}

// Rows bound to configuration keys: read-write, their storage the key's value.
constexpr MibColumn mib_key(const char* suffix, const char* key, uint8_t type, uint16_t length,
                            uint8_t handler = 0) {
    MibColumn column;
    column.suffix = suffix;
    column.name = key;
    column.type = type;
    column.length = length;
    column.handler = handler;
    column.access = MIB_READ_WRITE;
    column.binding = MIB_BIND_KEY;
    column.storage = MibStorage::Key;
    return column;
}
constexpr MibColumn mib_text_key(const char* suffix, const char* key, uint16_t length) {
    return mib_key(suffix, key, SNMP_DISPLAY_STRING, length);
}
constexpr MibColumn mib_number_key(const char* suffix, const char* key, uint16_t width) {
    return mib_key(suffix, key, SNMP_INTEGER, width);
}
constexpr MibColumn mib_address_key(const char* suffix, const char* key) {
    return mib_key(suffix, key, SNMP_IPADDRESS, 4);
}

// A text of a printer port (type, model, maker, device ID) that its special handler reads.
constexpr MibColumn mib_port_text(const char* suffix, const char* name, uint16_t length) {
    return mib_handled(suffix, MIB_HANDLER_PORT_TEXT, MIB_TEXT, length).named(name);
}

// Rows for each printer (1-5), absent until initialisation turns on those the device has.
constexpr MibColumn mib_per_printer(MibColumn column, const char* name) {
    return column.named(name).each(1, 5).absent();
}

namespace mib_columns {

constexpr size_t rows_of(const MibColumn& column) {
    return column.last ? size_t((column.last - column.first) / column.step + 1) : 1;
}

constexpr int index_of(const MibColumn& column, size_t k) {
    return column.last ? column.first + int(k) * column.step : 0;
}

constexpr bool has_mark(const char* name) {
    for (const char* c = name; c && *c; ++c)
        if (*c == '#') return true;
    return false;
}

constexpr size_t text_length(const char* text) {
    size_t length = 0;
    while (text && text[length])
        ++length;
    return length;
}

constexpr size_t digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

constexpr size_t row_count(const auto& columns) {
    size_t count = 0;
    for (const MibColumn& column : columns)
        count += rows_of(column);
    return count;
}

constexpr size_t cell_count(const auto& columns) {
    size_t count = 0;
    for (const MibColumn& column : columns)
        if (column.storage == MibStorage::Cell) count += rows_of(column);
    return count;
}

// Bytes of the generated names (each terminated).
constexpr size_t name_bytes(const auto& columns) {
    size_t bytes = 0;
    for (const MibColumn& column : columns) {
        if (!has_mark(column.name)) continue;
        for (size_t k = 0; k < rows_of(column); ++k)
            bytes += text_length(column.name) - 1 + digits(index_of(column, k)) + 1;
    }
    return bytes + 1;
}

// Appends the name with '#' replaced by n; returns the position after its terminator.
constexpr size_t write_name(char* pool, size_t at, const char* name, int n) {
    for (const char* c = name; *c; ++c) {
        if (*c != '#') {
            pool[at++] = *c;
            continue;
        }
        if (n >= 100) pool[at++] = char('0' + n / 100);
        if (n >= 10) pool[at++] = char('0' + n / 10 % 10);
        pool[at++] = char('0' + n % 10);
    }
    pool[at++] = '\0';
    return at;
}

template <size_t Bytes> constexpr std::array<char, Bytes> names(const auto& columns) {
    std::array<char, Bytes> pool{};
    size_t at = 0;
    for (const MibColumn& column : columns) {
        if (!has_mark(column.name)) continue;
        for (size_t k = 0; k < rows_of(column); ++k)
            at = write_name(pool.data(), at, column.name, index_of(column, k));
    }
    return pool;
}

// The cells of a table: four bytes each, holding the starting value in the host's order in
// the row's width.
template <size_t Count> struct Cells { alignas(4) uint8_t bytes[4 * Count + 4]; };

template <size_t Count> constexpr Cells<Count> cells(const auto& columns) {
    Cells<Count> result{};
    size_t cell = 0;
    for (const MibColumn& column : columns) {
        if (column.storage != MibStorage::Cell) continue;
        for (size_t k = 0; k < rows_of(column); ++k, ++cell) {
            uint32_t value = uint32_t(column.start_is_index ? index_of(column, k) : column.start);
            // Integers in the row's width; for other types the value is one byte.
            int width = snmp_is_integer_type(column.type) ? std::min<int>(column.length, 4) : 1;
            for (int byte = 0; byte < width; ++byte) {
                int shift =
                    std::endian::native == std::endian::little ? 8 * byte : 8 * (width - 1 - byte);
                result.bytes[4 * cell + size_t(byte)] = uint8_t(value >> shift);
            }
        }
    }
    return result;
}

// Writes the sub-identifiers of a dotted text as the row's suffix: a '#' stands for the
// index; a suffix without '#' gets the index (when there is one) appended.
constexpr void write_suffix(MibVar& row, const char* dotted, int index) {
    uint32_t subids[MIB_SUFFIX_MAX + 1] = {};
    int count = 0;
    uint32_t number = 0;
    bool digits_seen = false;
    bool index_placed = false;
    for (const char* c = dotted;; ++c) {
        if (*c >= '0' && *c <= '9') {
            number = number * 10 + uint32_t(*c - '0');
            digits_seen = true;
            continue;
        }
        if (*c == '#') {
            number = uint32_t(index);
            digits_seen = true;
            index_placed = true;
            continue;
        }
        if (digits_seen) subids[count++] = number;
        number = 0;
        digits_seen = false;
        if (!*c) break;
    }
    if (index > 0 && !index_placed) subids[count++] = uint32_t(index);
    row.suffix_length = 0;
    for (int i = 0; i < count; ++i) {
        if (subids[i] >= 128) row.suffix[row.suffix_length++] = uint8_t(0x80 | subids[i] >> 7);
        row.suffix[row.suffix_length++] = uint8_t(subids[i] & 0x7F);
    }
}

// The order of suffixes: their BER bytes compared in turn (which is the numeric order of
// the sub-identifiers), a prefix first.
constexpr bool suffix_before(const MibVar& a, const MibVar& b) {
    uint64_t key_a = 0, key_b = 0;
    for (int i = 0; i < MIB_SUFFIX_MAX; ++i) {
        key_a = key_a << 8 | (i < a.suffix_length ? a.suffix[i] : 0);
        key_b = key_b << 8 | (i < b.suffix_length ? b.suffix[i] : 0);
    }
    return key_a != key_b ? key_a < key_b : a.suffix_length < b.suffix_length;
}

template <size_t Rows>
constexpr std::array<MibVar, Rows> rows(const auto& columns, const char* pool, uint8_t* cells) {
    std::array<MibVar, Rows> result{};
    size_t row_at = 0;
    size_t name_at = 0;
    size_t cell = 0;
    for (const MibColumn& column : columns) {
        bool generated = has_mark(column.name);
        for (size_t k = 0; k < rows_of(column); ++k) {
            int n = index_of(column, k);
            MibVar& row = result[row_at++];
            row.name = column.name;
            if (generated) {
                row.name = pool + name_at;
                name_at += text_length(column.name) - 1 + digits(n) + 1;
            }
            row.type = column.type;
            row.present = n > 0 && n <= column.read_only_last ? MIB_READ_ONLY : column.access;
            bool absent = column.last ? n > column.present_last : column.present_last == 0;
            row.access = absent ? MIB_ABSENT : row.present;
            row.length = column.length;
            row.handler = column.handler;
            row.binding = column.binding;
            switch (column.storage) {
            case MibStorage::Key:
                row.value = nullptr;
                break;
            case MibStorage::Cell:
                row.value = cells + 4 * cell++;
                break;
            case MibStorage::Given:
                row.value = column.given;
                break;
            case MibStorage::Dummy:
                row.value = &mib_dummy_storage;
                break;
            }
            write_suffix(row, column.suffix, n);
        }
    }
    std::sort(result.begin(), result.end(), suffix_before);
    return result;
}

template <size_t Count> struct Rows { std::array<MibVar, Count> rows; };

// One table's names, cells and rows, expanded from its columns.
template <const auto& Columns> struct Expanded {
    static constexpr size_t ROWS = row_count(Columns);
    static constexpr auto NAMES = names<name_bytes(Columns)>(Columns);
    static inline constinit Cells<cell_count(Columns)> cells_of_table =
        mib_columns::cells<cell_count(Columns)>(Columns);
    static inline constinit Rows<ROWS> table = {
        mib_columns::rows<ROWS>(Columns, NAMES.data(), cells_of_table.bytes)};
};

} // namespace mib_columns

// The columns of several arrays in one (tables that share a run of columns).
template <size_t... Sizes>
constexpr std::array<MibColumn, (Sizes + ...)> mib_join(const MibColumn (&... parts)[Sizes]) {
    std::array<MibColumn, (Sizes + ...)> joined{};
    size_t at = 0;
    ((std::copy(parts, parts + Sizes, joined.begin() + at), at += Sizes), ...);
    return joined;
}

// The rows expanded from a constexpr array of columns.
template <const auto& Columns> MibTableRef mib_expanded() {
    using Table = mib_columns::Expanded<Columns>;
    return {Table::table.rows.data(), int(Table::ROWS)};
}
