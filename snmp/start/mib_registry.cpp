// The registration table: every MIB group the agent serves, in ascending OID order, with its
// rows, its handlers and whether it starts on. Groups that the printer itself answers once
// a printer family is recognised take the printer-first (P), EPSON (E) or HP (H) handlers,
// and the handler swaps of the printer-family switches.
#include "snmp/mib/mib.h"

#include "net/snmp/ber.h"
#include "snmp/device/device_facts.h"
#include "snmp/device/mib_device.h"
#include "snmp/emulation/emulation.h"
#include "snmp/emulation/mib_oem_printer.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib2.h"
#include "snmp/mib2/mib_standard.h"
#include "snmp/printer_mib/printer_mib.h"
#include "snmp/printer_side/printer_side.h"

#include <iterator>

namespace {

// Builds one entry of the table. oid_from_text turns the dotted text into encoded bytes in
// group.oid, at most MIB_GROUP_OID_MAX of them, and returns their number. The first two arcs share
// one byte, so "1.3.6.1.2.1.1" becomes 6 bytes starting with 43 (40 x 1 + 3), while an arc above
// 127, such as 4417, takes more than one byte.
MibGroup make_group(const char* dotted, MibTableRef table, const MibHandlerSet* handlers,
                    uint8_t enabled) {
    MibGroup group{table.rows, table.count, handlers, enabled, 0, {}};
    group.oid_length = uint8_t(oid_from_text(dotted, group.oid, MIB_GROUP_OID_MAX));
    return group;
}

// For groups without rows of their own. The null rows pointer is what marks them: snmp_init tests
// it before sorting, and the tables test before it looks at the count.
constexpr MibTableRef NO_TABLE{nullptr, 0};
// ON and OFF are only the state at the start. snmp_init changes it through mib_group_enable:
// 1.3.6.1.4.1.11.2.4.2 starts OFF and stays on after initialisation when hp_jetadmin is set.
constexpr uint8_t ON = 1;
constexpr uint8_t OFF = 0;
const MibHandlerSet* const GENERIC = &mib_table_handlers;
const MibHandlerSet* const COUNTER_HANDLERS = &mib_counter_handlers;
const MibHandlerSet* const P = &printer_first_handlers;
const MibHandlerSet* const E = &epson_group_handlers;
const MibHandlerSet* const H = &hp_emul_handlers;

} // namespace

std::span<MibGroup> mib_groups() {
    // Built on the first call and kept, so each caller gets a view of the same array and a handler
    // set replaced by snmp_init stays replaced. Entries go in ascending order by arc value, not by
    // text (.7 comes before .10), and no group's OID may begin another's. The tables test checks
    // both, and a new group also needs its line in REGISTRATIONS there.
    static MibGroup groups[] = {
        make_group("1.3.6.1.2.1.1", mib_system_table(), GENERIC, ON),
        make_group("1.3.6.1.2.1.2", NO_TABLE, &mib2_if_handlers, ON),
        make_group("1.3.6.1.2.1.3", NO_TABLE, &mib2_at_handlers, ON),
        make_group("1.3.6.1.2.1.4", NO_TABLE, &mib2_ip_handlers, ON),
        make_group("1.3.6.1.2.1.5", NO_TABLE, &mib2_icmp_handlers, ON),
        make_group("1.3.6.1.2.1.6", NO_TABLE, &mib2_tcp_handlers, ON),
        make_group("1.3.6.1.2.1.7", NO_TABLE, &mib2_udp_handlers, ON),
        make_group("1.3.6.1.2.1.10", mib_transmission_table(), COUNTER_HANDLERS, ON),
        make_group("1.3.6.1.2.1.11", mib_snmp_table(), GENERIC, ON),
        make_group("1.3.6.1.2.1.25", mib_host_resources_table(), GENERIC, ON),
        make_group("1.3.6.1.2.1.43", mib_printer_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.11.2.3.9.1.1", mib_hp_general_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.11.2.3.9.4.2", NO_TABLE, H, OFF),
        make_group("1.3.6.1.4.1.11.2.4.1", mib_hp_status_table(), COUNTER_HANDLERS, ON),
        make_group("1.3.6.1.4.1.11.2.4.2", NO_TABLE, GENERIC, OFF),
        make_group("1.3.6.1.4.1.11.2.4.3", mib_hp_network_table(), COUNTER_HANDLERS, ON),
        make_group("1.3.6.1.4.1.11.2.13", mib_hp_cell_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.11.2.15", mib_hp_password_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.916.1", mib_916_identity_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.916.2", mib_916_action_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.916.4", mib_916_counter_table(), COUNTER_HANDLERS, ON),
        make_group("1.3.6.1.4.1.916.6", mib_916_network_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.1248.1.1", mib_epson_setup_table(), E, OFF),
        make_group("1.3.6.1.4.1.1248.1.2.2", mib_epson_status_table(), E, OFF),
        make_group("1.3.6.1.4.1.2001.1.1.1.1", mib_oki_printer_table(), P, OFF),
        make_group("1.3.6.1.4.1.2001.1.2.916", mib_oki_identity_table(), P, OFF),
        make_group("1.3.6.1.4.1.2699.1.2.1.1", mib_pwg_general_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.2699.1.2.1.2.1", mib_pwg_printer_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.2699.1.2.1.3.1", mib_pwg_port_table(), GENERIC, ON),
        make_group("1.3.6.1.4.1.4417.2", mib_device_table(), &mib_device_handlers, ON),
        make_group("1.3.6.1.4.1.4417.3", mib_printer_objects_table(), &mib_device_handlers, OFF),
        make_group("1.3.6.1.4.1.4417.4", NO_TABLE, P, OFF),
        make_group("1.3.6.1.4.1.5163.43", mib_oem_printer_table(), &mib_oem_printer_handlers, ON),
        make_group("1.3.6.1.4.1.40931", NO_TABLE, P, OFF),
        make_group("1.3.6.1.4.1.47208.1", NO_TABLE, P, OFF),
    };
    return {groups, std::size(groups)};
}

std::span<const MibHandlerSwap> mib_handler_swaps() {
    // Groups are named by OID, not by position, so inserting a group into mib_groups does not
    // disturb these entries. Both groups listed here start with GENERIC in mib_groups. The last
    // pointer is null in the entries numbered 10, so code that reads it has to allow for that.
    static const MibHandlerSwap swaps[] = {
        {1, "1.3.6.1.2.1.25", H, GENERIC},
        {1, "1.3.6.1.2.1.43", H, GENERIC},
        {10, "1.3.6.1.2.1.25", P, nullptr},
        {10, "1.3.6.1.2.1.43", P, nullptr},
    };
    return {swaps, std::size(swaps)};
}
