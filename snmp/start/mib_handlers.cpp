// The special handlers by their index, from the rooms whose rows name them.
#include "snmp/mib/mib_special.h"

#include "snmp/device/device_handlers.h"
#include "snmp/emulation/emulation.h"
#include "snmp/mib2/mib_standard.h"
#include "snmp/printer_mib/printer_mib.h"

#include <array>

namespace {

// Built at compile time, so lookups do not depend on the order in which static objects are set up.
// Each handler is stored under its named index, not by position, so renumbering the indexes cannot
// shift one handler into another's place.
constexpr std::array<MibSpecialHandler, MIB_HANDLERS> HANDLERS = [] {
    // Starts with every entry empty: an index without a line below has no handler, so a new index
    // needs one here before rows can use it.
    std::array<MibSpecialHandler, MIB_HANDLERS> table{};
    table[MIB_HANDLER_TIME] = mib_time_handler;
    table[MIB_HANDLER_COMMAND] = device_command_handler;
    table[MIB_HANDLER_AUTH_TRAPS] = mib_auth_traps_handler;
    table[MIB_HANDLER_EMULATION] = device_emulation_handler;
    table[MIB_HANDLER_ON_OFF] = device_on_off_handler;
    table[MIB_HANDLER_PORT_TEXT] = device_port_text_handler;
    table[MIB_HANDLER_PWG_PRINTER] = pwg_printer_handler;
    table[MIB_HANDLER_PWG_PORT] = pwg_port_handler;
    table[MIB_HANDLER_SECRET] = device_secret_handler;
    table[MIB_HANDLER_HP_PASSWORD] = hp_password_handler;
    table[MIB_HANDLER_LINK_TYPE] = hp_link_type_handler;
    table[MIB_HANDLER_HP_CONSTANT] = hp_constant_handler;
    table[MIB_HANDLER_HOST_ADDRESS] = device_host_address_handler;
    table[MIB_HANDLER_EMPTY_TEXT] = hp_empty_text_handler;
    table[MIB_HANDLER_PRINTER_PORT] = device_printer_port_handler;
    table[MIB_HANDLER_WIFI] = device_wifi_handler;
    table[MIB_HANDLER_JOBS] = device_job_handler;
    // Serves the rows that query() builds in the printer table; the next line serves those of
    // interpreter().
    table[MIB_HANDLER_PRINTER_QUERY] = printer_query_handler;
    table[MIB_HANDLER_INTERPRETER] = printer_interpreter_handler;
    table[MIB_HANDLER_EPSON_STATUS] = printer_epson_status_handler;
    table[MIB_HANDLER_PRINTER_STATUS] = printer_status_handler;
    table[MIB_HANDLER_BONJOUR_NAME] = device_bonjour_name_handler;
    table[MIB_HANDLER_PRINTER_GENERAL] = printer_general_handler;
    table[MIB_HANDLER_MAIL_DUE] = device_mail_due_handler;
    table[MIB_HANDLER_MAIL_SIGNATURE] = device_mail_signature_handler;
    table[MIB_HANDLER_TESSARO_QUERY] = tessaro_query_handler;
    table[MIB_HANDLER_SERVICE_INFO] = device_service_info_handler;
    table[MIB_HANDLER_INFO_916] = group916_info_handler;
    table[MIB_HANDLER_ACTION_916] = group916_action_handler;
    return table;
}();

} // namespace

// The span views the static array, so it stays valid for the whole run, and the handler index is
// the position in it.
std::span<const MibSpecialHandler> mib_special_handlers() {
    return HANDLERS;
}
