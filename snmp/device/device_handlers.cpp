/*
 * Serves the configuration rows whose value is more than a copy of stored memory. A handler gets
 * the row, the value to fill or apply and the is_set flag, and returns an SNMP status. Reads
 * convert a stored byte or text, or ask the ports, the resolver or the mail service. Writes of a
 * setting are turned into the parameter's text form and passed to mib_key_store under row->name.
 * Commands that must wait for the response only leave a mark, in snmp_shutdown_mode or as a task
 * event.
 */
#include "snmp/device/device_handlers.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/param_table.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/dns/host_resolve.h"
#include "printer/job/print_job.h"
#include "printer/pages/status_page.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/device/device_facts.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t COMMAND_LATER = 254; // done after the response
constexpr uint8_t COMMAND_DONE = 0;
constexpr uint8_t COMMAND_REFUSED = 255;

const char* received_text(const SnmpValue* value) {
    return reinterpret_cast<const char*>(value->data);
}

uint8_t stored_byte(const MibVar* row) {
    return *static_cast<const uint8_t*>(row->value);
}

uint8_t command_run(int32_t command) {
    switch (command) {
    case 9:
        // Only the wish is recorded here. Acting at once would cut off the response that carries
        // the result 254.
        snmp_shutdown_mode = SHUTDOWN_FACTORY_RESET;
        return COMMAND_LATER;
    case 10:
        snmp_shutdown_mode = SHUTDOWN_RESTART;
        return COMMAND_LATER;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {
        // Command 11 stands for the first port, so command - 10 is the number of ports needed: 13
        // needs three and is refused on a device with two. The task gets the port counted from 0,
        // so 12 prints for port 1.
        if (port_count() < command - 10) return COMMAND_REFUSED;
        int task = task_create(statuspage_print_task, PAGE_TASK_STACK, command - 11,
                               PAGE_MODE_STATUS, "SPg3");
        return task >= 0 ? COMMAND_DONE : COMMAND_REFUSED;
    }
    case 64: {
        int mail = task_find("EMail");
        if (mail >= 0) task_post(mail, EV_MAIL);
        return COMMAND_LATER;
    }
    default:
        return COMMAND_REFUSED;
    }
}

// The word the parameter table takes for a print mode; the label printers' modes only on a
// plain edition.
const char* emulation_word(int32_t mode) {
    // The range is checked before the cast to uint8_t, which would otherwise turn 257 into mode 1
    // and store a valid word for an invalid number.
    if (mode < 0 || mode > 0xFF) return nullptr;
    bool label_mode = mode == PRINT_MODE_DATAMAX || mode == PRINT_MODE_BRAVILL_Z;
    if (label_mode && !edition_is_plain()) return nullptr;
    const char* word = param_mode_name(uint8_t(mode));
    // An empty name means the parameter table has no word for this mode.
    return *word ? word : nullptr;
}

void text_cut(SnmpValue* value, const MibVar* row, const char* text) {
    // The row's length counts a terminator, so a row of 256 shows at most 255 characters. The test
    // for 0 keeps the unsigned subtraction from wrapping to a huge capacity.
    size_t capacity = row->length > 0 ? size_t(row->length) - 1 : 0;
    value->set_bytes(value->type, text, int(strnlen(text, capacity)));
}

// The name of the first job in the job list.
const char* first_job_name() {
    PrintJob* job = job_newest();
    return job && job->state != JOB_FREE ? job->name : "no print job available";
}

// Maps a row's key to the record holding both its host text and its IPv4 address. A key not listed
// here makes device_host_address_handler answer SNMP_GEN_ERR, so a new host row needs a line here
// too.
HostAddr* host_record(const char* key) {
    if (!key) return nullptr;
    if (!strcmp(key, "nf_trap_ip1")) return &param_block.nf_trap_ip1;
    if (!strcmp(key, "nf_trap_ip2")) return &param_block.nf_trap_ip2;
    if (!strcmp(key, "nf_smtp_srv")) return &param_block.nf_smtp_srv;
    return nullptr;
}

} // namespace

int device_command_handler(MibVar* row, SnmpValue* value, int is_set) {
    auto* result = static_cast<uint8_t*>(row->value);
    // The result replaces the command in the answer: a Set of 12 echoes 0 when the page task
    // started. A refused command is still SNMP_NO_ERROR and shows only as 255.
    if (is_set) *result = command_run(value->integer());
    value->set_integer(value->type, *result);
    return SNMP_NO_ERROR;
}

int device_emulation_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (!is_set) {
        value->set_integer(value->type, stored_byte(row));
        return SNMP_NO_ERROR;
    }
    const char* word = emulation_word(value->integer());
    // A mode outside the list would store nothing: it is refused.
    if (!word) return SNMP_BAD_VALUE;
    return mib_key_store(row->name, word);
}

int device_on_off_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (!is_set) {
        value->set_integer(value->type, stored_byte(row) ? 1 : 0);
        return SNMP_NO_ERROR;
    }
    return mib_key_store(row->name, value->integer() == 1 ? "on" : "off");
}

int device_port_text_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    // The last sub-identifier is the instance and the one before it the column: 2.2.1.15.2 gives n
    // = 2, hence port 1 counted from 0, and column 15.
    int32_t n = mib_suffix_subid(row, 1);
    // Rows of one instance (.0) show the printer of the request.
    int port = n > 0 ? n - 1 : mib_current_port;
    switch (mib_suffix_subid(row, 2)) {
    case 3: {
        int code = port_type_code(port);
        if (snmp_is_integer_type(row->type)) {
            value->set_integer(value->type, code);
        } else {
            char text[16];
            snprintf(text, sizeof text, "%d", code);
            text_cut(value, row, text);
        }
        return SNMP_NO_ERROR;
    }
    case 4:
        text_cut(value, row, first_job_name());
        return SNMP_NO_ERROR;
    case 7:
        // Column 7 describes the printer of the request whatever the instance is; column 24
        // follows the instance.
        text_cut(value, row, port_device_id(mib_current_port).c_str());
        return SNMP_NO_ERROR;
    case 15:
        text_cut(value, row, port_model(port).c_str());
        return SNMP_NO_ERROR;
    case 16:
        text_cut(value, row, port_manufacturer(port).c_str());
        return SNMP_NO_ERROR;
    case 17:
        text_cut(value, row, port_command_set(port).c_str());
        return SNMP_NO_ERROR;
    case 24:
        text_cut(value, row, port_device_id(port).c_str());
        return SNMP_NO_ERROR;
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

int device_secret_handler(MibVar* row, SnmpValue* value, int is_set) {
    ParamKey key = row->name ? param_lookup_any(row->name) : ParamKey{};
    // The key is tested first because key.row is used right after. The type test matters as well:
    // the read below takes the field for a pointer to text.
    if (!key || key.row->type != ParamType::Text || !(key.row->flags & PF_SECRET))
        return SNMP_GEN_ERR;
    if (is_set) {
        if (snmp_is_integer_type(value->type)) return SNMP_BAD_VALUE;
        // Writing the mask "*****" back succeeds and leaves the stored secret as it was, so a
        // manager may return what it has read.
        return mib_key_store(row->name, received_text(value));
    }
    const char* text = *static_cast<const char* const*>(param_field(key));
    mib_value_text(value, text && *text ? "*****" : "");
    return SNMP_NO_ERROR;
}

int device_host_address_handler(MibVar* row, SnmpValue* value, int is_set) {
    HostAddr* host = host_record(row->name);
    if (!host) return SNMP_GEN_ERR;
    if (!is_set) {
        // The address is brought up to date from the host's name before its four bytes are copied
        // out.
        host_resolve(host);
        value->set_bytes(SNMP_IPADDRESS, &host->ipv4, 4);
        return SNMP_NO_ERROR;
    }
    if (value->type != SNMP_IPADDRESS || value->length != 4) return SNMP_BAD_VALUE;
    uint8_t bytes[4];
    memcpy(bytes, value->data, 4);
    char text[16];
    snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", bytes[0], bytes[1], bytes[2], bytes[3]);
    int status = mib_key_store(row->name, text);
    // The binary address follows only after a successful store, so a refused Set leaves text and
    // address in agreement.
    if (status == SNMP_NO_ERROR) memcpy(&host->ipv4, bytes, 4);
    return status;
}

int device_printer_port_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (!is_set) {
        // The stored byte counts ports from 0 and the row from 1, so a stored 1 reads as 2.
        value->set_integer(value->type, stored_byte(row) + 1);
        return SNMP_NO_ERROR;
    }
    int32_t port = value->integer();
    if (port < 1 || port > port_count()) return SNMP_BAD_VALUE;
    char text[16];
    snprintf(text, sizeof text, "%d", int(port));
    return mib_key_store(row->name, text);
}

int device_bonjour_name_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    const char* name = printer_bonjour_name(mib_suffix_subid(row, 1) - 1);
    text_cut(value, row, name ? name : "");
    return SNMP_NO_ERROR;
}

int device_mail_due_handler(MibVar*, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    const SnmpDeviceSources& sources = snmp_device_sources();
    int32_t due = sources.mail_poll_due ? sources.mail_poll_due() : 0;
    int32_t now = (ticks_now() + 50) / TICKS_PER_SECOND;
    // A poll that is overdue or not planned reads as 0, never as a negative time: due 130 at
    // second 100 gives 30, due 90 gives 0.
    value->set_integer(value->type, due > now ? due - now : 0);
    return SNMP_NO_ERROR;
}

int device_mail_signature_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return mib_key_store(row->name, received_text(value));
    mib_value_text(value, params_mail_signature());
    return SNMP_NO_ERROR;
}

int device_service_info_handler(MibVar*, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    char text[64];
    hw_version_text(text, sizeof text);
    mib_value_text(value, text);
    return SNMP_NO_ERROR;
}
