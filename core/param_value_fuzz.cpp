// Fuzz target: the text form of a setting as it arrives from a web form, FTP, SNMP, a mail
// command or a parameter file. The first byte picks the table row, the rest is the text. An
// accepted value must be listed in a form that parses back to the same value.
#include "core/param_internal.h"
#include "core/params.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ParamDef& row = param_table[data[0] % PARAM_ROWS];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ParamValue value;
    if (param_value_parse(row, text.c_str(), &value) < 0) return 0;
    if (row.type == ParamType::Text || row.type == ParamType::Section ||
        row.type == ParamType::FirstSection)
        return 0;

    ParamKey key{&row, 0};
    ParamBlock saved = param_block;
    param_value_store(key, value, param_block, TextStorage::Reference);
    char listed[64];
    param_value_text(key, listed, sizeof listed);
    ParamValue again;
    if (param_value_parse(row, listed, &again) < 0 || !param_value_equal(key, again)) abort();
    param_block = saved;
    return 0;
}
