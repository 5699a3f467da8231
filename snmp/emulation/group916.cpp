// The private groups under 1.3.6.1.4.1.916: identity (916.1), actions (916.2), interface
// counters (916.4) and the network settings (916.6), with the handlers 38 and 39. Their
// rows carry the name "zebra"; a Set of a writable row that has no key of its own and no
// handler is answered and stores nothing.
#include "snmp/emulation/emulation.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_constants.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/version.h"
#include "printer/pages/status_page.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib_standard.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* ZEBRA = "zebra";

// The handler picks its answer by the numbers in the row's suffix, so a new row made with this
// needs a matching case in group916_info_handler; otherwise it is answered as no such name.
constexpr MibColumn info(const char* suffix, uint8_t type = MIB_TEXT, uint16_t length = 32) {
    return mib_handled(suffix, MIB_HANDLER_INFO_916, type, length).named(ZEBRA);
}
constexpr MibColumn constant(const char* suffix, int32_t value) {
    return mib_constant(suffix, value).named(ZEBRA);
}
constexpr MibColumn text(const char* suffix, const char* value, uint16_t length = 64) {
    return mib_text(suffix, value, length).named(ZEBRA);
}
// A writable row without a key of its own: a Set changes nothing.
constexpr MibColumn unbound(MibColumn column) {
    // Two of the rows wrapped by this point straight at param_block fields, the BOOTP address and
    // the TCP port of lp[0]. discarding() keeps a Set from reaching those fields.
    return column.named(ZEBRA).writable().discarding();
}

// The maker address and contact rows point at buffers that are empty until emulation_facts_fill
// has run. No row handled by group916_info_handler may start with 3 here, because the handler
// takes a leading 3 for the network group.
constexpr MibColumn IDENTITY[] = {
    constant("1.0", 1),
    constant("2.0", 2),
    text("3.0", "Marvolin DavidEzezaz"),
    info("4.0"),
    info("5.0"),
    info("6.0", SNMP_OCTETS, 6),
    constant("7.0", 2),
    info("8.0"),
    info("9.0"),
    mib_given("10.0", &snmp_config_changed, SNMP_INTEGER, 4).named(ZEBRA),
    text("11.0", PRODUCT_CONSTANTS.maker),
    text("12.0", emulation_facts.maker_address),
    text("13.0", PRODUCT_CONSTANTS.phone),
    text("14.0", emulation_facts.maker_contacts, 128),
    constant("15.1.0", 1),
    text("15.2.1.2.1", "TCP/IP", 32),
    constant("15.2.1.3.1", 1),
    constant("33.0", 1),
};

// The # becomes 2, 3 and 4, the three numbers group916_action_handler has cases for. A wider range
// would add rows that answer 0 and do nothing.
constexpr MibColumn ACTIONS[] = {
    constant("1.0", 1),
    mib_handled("#.0", MIB_HANDLER_ACTION_916).named(ZEBRA).writable().each(2, 4),
};

constexpr MibColumn COUNTERS_916[] = {
    constant("1.0", 1),
    mib_given("2.0", &mib_frame_words[MIB_FRAME_TX_FRAMES], SNMP_COUNTER, 4).named(ZEBRA),
    mib_given("3.0", &mib_frame_words[MIB_FRAME_RX_FRAMES], SNMP_COUNTER, 4).named(ZEBRA),
    mib_constant("#.0", 0, SNMP_COUNTER, 1).named(ZEBRA).each(4, 8),
};

// The three address rows are bound to configuration keys, so a Set of them is stored, while a Set
// of an unbound row is answered and dropped. Rows 3.1.4.4.0 and 3.1.4.6.0 share one handler and
// one state; the first is the switch, the second only shows it.
constexpr MibColumn NETWORK_916[] = {
    constant("1.2.0", 2),
    constant("2.1.0", 6),
    constant("2.3.1.0", 1),
    // The entry of printer port 1.
    constant("2.3.2.1.1.1", 0),
    text("2.3.2.1.2.1", "LPT1"),
    text("2.3.2.1.3.1", "Online"),
    constant("2.3.2.1.4.1", 1),
    constant("2.3.2.1.5.1", 4),
    constant("2.3.2.1.6.1", 2),
    constant("2.3.2.1.7.1", 1),
    constant("2.3.2.1.8.1", 1),
    text("2.3.2.1.9.1", ""),
    text("2.3.2.1.10.1", ""),
    constant("2.3.2.1.11.1", 1),
    constant("2.3.2.1.12.1", 32763),
    constant("2.3.2.1.13.1", 1),
    constant("2.3.2.1.14.1", 2),
    mib_handled("2.3.2.1.15.1", MIB_HANDLER_PORT_TEXT, MIB_TEXT, 64).named(ZEBRA),
    text("2.3.2.1.16.1", ""),
    constant("2.3.2.1.17.1", 46399488),
    constant("2.3.2.1.18.1", 1),
    constant("2.3.2.1.19.1", 255),
    constant("2.3.2.1.20.1", 255),
    constant("2.3.2.1.21.1", 255),
    constant("2.3.2.1.22.1", 254),
    constant("2.4.0", 92774),
    constant("3.1.1.0", 5),
    constant("3.1.2.0", 2),
    mib_address_key("3.1.4.1.0", "ip_addr"),
    mib_address_key("3.1.4.2.0", "ip_gate"),
    mib_address_key("3.1.4.3.0", "ip_mask"),
    info("3.1.4.4.0", SNMP_INTEGER, 4).writable(),
    unbound(mib_constant("3.1.4.5.0", 31)),
    info("3.1.4.6.0", SNMP_INTEGER, 4),
    unbound(mib_given("3.1.4.7.0", &param_block.ip_bootp_addr, SNMP_IPADDRESS, 4)),
    constant("3.1.4.8.0", 1),
    constant("3.1.4.13.0", 1),
    unbound(mib_text("3.1.4.14.0", "", 64)),
    constant("3.1.4.15.0", 0),
    constant("3.1.4.16.0", 0),
    unbound(mib_given("3.1.4.17.0", &param_block.lp[0].tcp_port, SNMP_INTEGER, 2)),
    constant("3.1.4.18.0", 10),
    text("3.1.5.1.0", "None"),
    constant("3.1.6.0", 4047),
};

// The DHCP/BOOTP switch: both on for 2, both off otherwise; a key that changes is stored.
void address_source_set(bool on) {
    const char* text = on ? "on" : "off";
    for (const char* key : {"ip_dhcp", "ip_bootp"}) {
        uint8_t current = !strcmp(key, "ip_dhcp") ? param_block.ip_dhcp : param_block.ip_bootp;
        // A key already in the wanted state is skipped and leaves no record. With DHCP on and
        // BOOTP off, switching on stores ip_bootp alone.
        if (bool(current) == on) continue;
        // The change flag goes to 2 only when a key was really stored. A refused key is not
        // reported from here; the caller reads param_block afterwards and so answers with the
        // state in force.
        if (params_set(key, text, PARAMS_FORCE) == PARAMS_STORED) snmp_config_changed = 2;
    }
}

} // namespace

MibTableRef mib_916_identity_table() {
    return mib_expanded<IDENTITY>();
}

MibTableRef mib_916_action_table() {
    return mib_expanded<ACTIONS>();
}

MibTableRef mib_916_counter_table() {
    return mib_expanded<COUNTERS_916>();
}

MibTableRef mib_916_network_table() {
    return mib_expanded<NETWORK_916>();
}

void emulation_facts_fill(bool wifi_active) {
    const ProductConstants& maker = PRODUCT_CONSTANTS;
    emulation_facts.port_count = int32_t(product.printer_ports);
    emulation_facts.wifi_inactive = wifi_active ? 0 : 2;
    // snprintf cuts a text that is too long and still ends it with a zero, so at most 63
    // characters of street and town are kept.
    snprintf(emulation_facts.maker_address, sizeof emulation_facts.maker_address, "%s, %s",
             maker.street, maker.town);
    snprintf(emulation_facts.maker_contacts, sizeof emulation_facts.maker_contacts,
             "Phone: %s, Fax: %s, E-mail: %s", maker.support_phone, maker.fax, maker.support_mail);
}

int group916_info_handler(MibVar* row, SnmpValue* value, int is_set) {
    // Negative positions count from the start of the suffix and positive ones from its end. For
    // 3.1.4.4.0, -1 gives 3, 1 gives the final 0 and 2 gives the 4 before it; for the identity row
    // 8.0, -1 gives 8.
    int s = mib_suffix_subid(row, -1);
    if (s == 3) {
        bool switch_row = mib_suffix_subid(row, 1) == 0 && mib_suffix_subid(row, 2) == 4;
        if (is_set) {
            if (!switch_row) return SNMP_READ_ONLY;
            // Any value but 2 switches both keys off. Control then falls through to the read
            // below, so the reply to a Set shows the resulting state and not the number sent.
            address_source_set(value->integer() == 2);
        }
        value->set_integer(value->type, param_block.ip_dhcp || param_block.ip_bootp ? 2 : 1);
        return SNMP_NO_ERROR;
    }
    // The identity rows have 0 as their second number, as in 4.0, so a Set of them ends here.
    if (is_set && mib_suffix_subid(row, -2) != 1) return SNMP_READ_ONLY;
    char text[32];
    switch (s) {
    case 4:
        mib_value_text(value, product.product_name);
        return SNMP_NO_ERROR;
    case 5:
        // The device name may be a null pointer, which is answered as an empty text.
        mib_value_text(value, param_block.device_name ? param_block.device_name : "");
        return SNMP_NO_ERROR;
    case 6:
        value->set_bytes(value->type, product.mac, sizeof product.mac);
        return SNMP_NO_ERROR;
    case 8:
        mib_value_text(value, "12456");
        return SNMP_NO_ERROR;
    case 9:
        snprintf(text, sizeof text, "%d.%d.%d", version_major(SOFTWARE_RELEASE),
                 version_minor(SOFTWARE_RELEASE), version_build(SOFTWARE_RELEASE));
        mib_value_text(value, text);
        return SNMP_NO_ERROR;
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

int group916_action_handler(MibVar* row, SnmpValue* value, int is_set) {
    // A Set of any other number is accepted without effect, and a read takes the same path to the
    // 0 at the end.
    if (is_set && value->integer() == 2) {
        switch (mib_suffix_subid(row, -1)) {
        case 2:
            // The restart is only noted in the mode, as is the factory reset below, so the handler
            // still returns and the request gets its normal reply.
            snmp_shutdown_mode = SHUTDOWN_RESTART;
            break;
        case 3:
            // The page is printed by a task of its own, so the handler does not wait for it.
            // Success means that the task was created, not that the page has come out.
            if (task_create(statuspage_print_task, PAGE_TASK_STACK, 0, PAGE_MODE_STATUS, "ZSPage") <
                0)
                return SNMP_GEN_ERR;
            break;
        case 4:
            snmp_shutdown_mode = SHUTDOWN_FACTORY_RESET;
            break;
        default:
            break;
        }
    }
    value->set_integer(value->type, 0);
    return SNMP_NO_ERROR;
}
