// The query codes of the Type-B port: status flags and summary from the status text (or, in
// the 1284.4 mode, from the printer's own hrPrinterDetectedErrorState), the printer's info
// text and what it tells, the input sources, and the mode.
#include "printer/typeb/typeb_port.h"

#include "printer/port/epson_status.h"
#include "printer/typeb/typeb_snmp.h"
#include "printer/typeb/typeb_status.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

const SnmpOid ERROR_STATE_OID = typeb_oid({1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2, 1});

int answer_number(PortQuery& argument, int32_t number) {
    if (!argument.out) return -1;
    *static_cast<int32_t*>(argument.out) = number;
    return 0;
}

// 2 + the position of "BDC" in the command set; without it, 2 + the entries passed.
int32_t bdc_row(const char* command_set) {
    std::string_view list(command_set);
    int32_t position = 0;
    while (!list.empty()) {
        std::string_view entry = list.substr(0, list.find(','));
        if (entry == "BDC") return 2 + position;
        ++position;
        if (entry.size() == list.size()) break;
        list.remove_prefix(entry.size() + 1);
    }
    return 2 + position;
}

} // namespace

int EpsonTypeBPort::query_text(PortQuery& argument, const char* text, size_t length) {
    if (!argument.text || argument.capacity == 0) return -1;
    if (length >= argument.capacity) length = argument.capacity - 1;
    memcpy(argument.text, text, length);
    argument.text[length] = '\0';
    argument.value = intptr_t(length);
    return 0;
}

uint32_t EpsonTypeBPort::status_flags() {
    if (mode == TYPEB_MODE_DOT4) {
        // The printer's own object, over its MIB channel: the agent's row would ask this
        // very status word again.
        SnmpOid oid = ERROR_STATE_OID;
        SnmpValue value;
        if (mib_get(&oid, &value) != 0 || value.length < 1 || snmp_is_integer_type(value.type))
            return PRT_OFFLINE;
        return typeb_error_state_flags(value.data[0]);
    }
    status_refresh();
    return typeb_status_flags(typeb_status_parse(status_text, size_t(status_length)));
}

int EpsonTypeBPort::query(int handle, int code, PortQuery& argument) {
    if (code >= QUERY_EPSON_INPUT_NAME && code < QUERY_EPSON_INPUT_NAME + 5) {
        status_refresh();
        int index = typeb_input_index(status_text, size_t(status_length), code - QUERY_EPSON_INPUT_NAME);
        if (index < 0) return -1;
        const char* name = typeb_input_name(index);
        return query_text(argument, name, strlen(name));
    }
    if (code >= QUERY_EPSON_INPUT_SIZE && code < QUERY_EPSON_INPUT_SIZE + 5) {
        status_refresh();
        return answer_number(argument, typeb_input_capacity(status_text, size_t(status_length),
                                                            code - QUERY_EPSON_INPUT_SIZE));
    }
    if (code >= QUERY_EPSON_INPUT_OTHER && code < QUERY_EPSON_INPUT_OTHER + 5)
        return answer_number(argument, -2);
    switch (code) {
    case QUERY_STATUS_WORD:
        if (!argument.out) return -1;
        if (task_current() < 0) return 0; // nothing can be asked: the value stays
        status_word = status_flags();
        *static_cast<uint32_t*>(argument.out) = status_word;
        return 0;
    case QUERY_EPSON_SUMMARY:
        if (!argument.out) return -1;
        status_refresh();
        *static_cast<uint32_t*>(argument.out) =
            typeb_status_summary(typeb_status_parse(status_text, size_t(status_length)));
        return 0;
    case QUERY_STATUS_TEXT: {
        if (!argument.text || argument.capacity == 0) return -1;
        const char* text = "level 3 ok";
        if (mode < TYPEB_MODE_DOT4) {
            status_refresh();
            text = typeb_status_name(typeb_status_parse(status_text, size_t(status_length)));
        }
        size_t used = strnlen(argument.text, argument.capacity);
        if (used < argument.capacity - 1)
            snprintf(argument.text + used, argument.capacity - used, "%s", text);
        return 0;
    }
    case QUERY_EPSON_STATUS: {
        auto* block = static_cast<DataBlock*>(argument.out);
        if (!block || !block->data) return -1;
        status_refresh();
        int length = status_length < block->size ? status_length : block->size;
        memcpy(block->data, status_text, size_t(length));
        block->length = length;
        return 0;
    }
    case QUERY_EPSON_RESTART:
        return epson_reader_create(this);
    case QUERY_MAIN_SYSTEM_INFO: {
        auto* block = static_cast<DataBlock*>(argument.out);
        if (!block || !block->data) return -1;
        int length = int(strnlen(info, sizeof info));
        if (length > block->size) length = block->size;
        memcpy(block->data, info, size_t(length));
        block->length = length;
        return 0;
    }
    case QUERY_EPSON_CARD_NUMBER:
    case QUERY_EPSON_CARD_NUMBER2: {
        status_refresh();
        uint32_t number = 0;
        bool read = typeb_card_number(status_text, size_t(status_length), &number);
        argument.value = read ? 1 : 0;
        if (read && argument.out) *static_cast<uint32_t*>(argument.out) = number;
        return 0;
    }
    case 34:
    case 35:
        return answer_number(argument, 0);
    case QUERY_EPSON_D4: {
        const char* at = strstr(info, "D4");
        return answer_number(argument, at && (at[2] == ',' || at[2] == '\0') ? 1 : 0);
    }
    case QUERY_EPSON_PROGRAM: {
        const char* start = strstr(info, "PRG(");
        const char* end = start ? strchr(start + 4, ')') : nullptr;
        if (!end) return -1;
        return query_text(argument, start + 4, size_t(end - start - 4));
    }
    case QUERY_EPSON_INPUTS:
        return answer_number(argument, info[2] == 'P' ? 8 : 4);
    case QUERY_EPSON_CMDSET_ROW:
        return answer_number(argument, bdc_row(command_set));
    case QUERY_EPSON_LEVEL:
        return answer_number(argument, mode);
    default:
        return PeripheralIO::query(handle, code, argument);
    }
}
