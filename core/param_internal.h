// Pieces of the parameter table shared by its own files (table, parsing, listing, store);
// other modules use core/param_table.h and core/params.h.
#pragma once

#include "core/param_table.h"

enum class RangeCheck { Yes, No };

// Converts a text form for the row. With RangeCheck::No only the syntax is checked (the
// built-in defaults include values outside a row's range).
int param_value_convert(const ParamDef& row, const char* text, ParamValue* value, RangeCheck check);

// How a text value reaches its field: as a text-store copy, or as the pointer itself (a
// constant default, or a scratch record that is only compared).
enum class TextStorage { Copy, Reference };

// Stores a converted value into the key's field of block. Returns 0, or -1 when a text
// copy cannot be made (the field is then unchanged).
int param_value_store(const ParamKey& key, const ParamValue& value, ParamBlock& block,
                      TextStorage storage);

// The field of a grouped key inside one record of its group.
void* param_record_field(const ParamDef& row, void* record);
const void* param_record_field(const ParamDef& row, const void* record);

// Frees every copy of the text store.
void param_store_clear();

// The full table order index of a row.
inline int param_row_index(const ParamDef& row) {
    return int(&row - param_table);
}

// Resets the hidden state of every row to the table's flags.
void param_hidden_reset();
