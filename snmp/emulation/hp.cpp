// The HP JetDirect-compatible groups: general status (11.2.3.9.1.1), the interface
// counters (11.2.4.1), the network settings (11.2.4.3), a write-only cell (11.2.13) and
// the password (11.2.15), with the handlers 17, 18, 19 and 24.
#include "snmp/emulation/emulation.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib_standard.h"

#include <cstring>

// Rows 14.0 and 7.0 below point straight at port_count and wifi_inactive, so a change to either
// shows without touching the tables. Both fields must stay four bytes wide, the length their rows
// declare.
EmulationFacts emulation_facts;

namespace {

// Its size is also the row's declared capacity. The row has no key binding, so a Set writes into
// this array.
uint8_t status_cell[256];        // 11.2.3.9.1.1.13.0
// mib_given casts the const away, so the row that uses this must stay read-only.
const uint8_t six_zeros[6] = {}; // 11.2.4.3.12.8.0

// Binds the address of the counter word, not its value at start-up.
constexpr MibColumn frame_counter(const char* suffix, int word) {
    return mib_given(suffix, &mib_frame_words[word], SNMP_COUNTER, 4);
}
constexpr MibColumn frame_number(const char* suffix, int word) {
    return mib_given(suffix, &mib_frame_words[word], SNMP_INTEGER, 4);
}
// The zeroed four-byte cell reads as 0.0.0.0.
constexpr MibColumn no_address(const char* suffix) {
    return mib_constant(suffix, 0, SNMP_IPADDRESS);
}

// The '#' puts the index before the final 0: "2.#.0" with each(1, 3) gives 2.1.0, 2.2.0 and 2.3.0.
// Indices left out of the ranges, such as 4 and 5, get no row, so GetNext steps from 2.3.0 to
// 2.6.0.
constexpr MibColumn HP_GENERAL[] = {
    mib_constant("1.0", 19),
    mib_constant("2.#.0", 0).each(1, 3),
    mib_constant("2.6.0", 0),
    mib_constant("2.#.0", 0).each(8, 19),
    mib_constant("2.#.0", 0).each(21, 24),
    mib_port_text("3.0", "gdStatusDisplay", 254),
    mib_port_text("4.0", "gdStatusJobName", 128),
    mib_port_text("7.0", "gdStatusId", 256),
    mib_cell("10.0", 110, 4),
    mib_cell("11.0", 0, 4),
    mib_given("13.0", status_cell, SNMP_OCTETS, sizeof status_cell).writable(),
    mib_given("14.0", &emulation_facts.port_count, SNMP_INTEGER, 4),
};

constexpr MibColumn HP_STATUS[] = {
    mib_constant("1.1.1.1", 1),
    frame_counter("1.1.2.1", MIB_FRAME_TX_FRAMES),
    frame_counter("1.1.3.1", MIB_FRAME_TX_RING_FULL),
    mib_constant("1.1.#.1", 0, SNMP_COUNTER).each(4, 10),
    frame_counter("1.1.12.1", MIB_FRAME_RX_FRAMES),
    frame_counter("1.1.13.1", MIB_FRAME_NO_BUFFER),
    mib_constant("1.1.#.1", 0, SNMP_COUNTER).each(14, 15),
    mib_handled("6.0", MIB_HANDLER_LINK_TYPE),
    mib_given("7.0", &emulation_facts.wifi_inactive, SNMP_INTEGER, 4),
    mib_constant("8.0", 1),
};

// The address rows have no storage until their keys are bound at agent start. Row 7.9.0 is
// writable although its handler stores nothing.
constexpr MibColumn HP_NETWORK[] = {
    mib_handled("1.2.0", MIB_HANDLER_EMPTY_TEXT, MIB_TEXT, 64),
    frame_number("1.7.0", MIB_FRAME_RX_OCTETS),
    frame_number("1.8.0", MIB_FRAME_TX_OCTETS),
    mib_constant("1.16.0", 0x3F00F00F),
    mib_constant("4.10.0", 2),
    no_address("4.11.0"),
    mib_constant("4.16.0", 0),
    mib_cell("5.1.0", 3, 1),
    mib_address_key("5.2.0", "ip_addr"),
    no_address("5.5.0"),
    mib_constant("5.7.0", 1),
    mib_cell("5.10.0", 120, 4),
    mib_address_key("5.12.0", "ip_mask"),
    mib_address_key("5.13.0", "ip_gate"),
    mib_handled("7.9.0", MIB_HANDLER_HP_CONSTANT).writable(),
    mib_constant("8.3.2.0", 1),
    mib_constant("8.3.3.0", 0),
    mib_constant("8.3.8.0", 1),
    mib_constant("11.1.0", 1),
    mib_constant("12.7.0", 2),
    mib_given("12.8.0", six_zeros, SNMP_OCTETS, sizeof six_zeros),
    mib_constant("13.1.0", 1),
    mib_constant("13.2.0", 10),
    mib_constant("13.5.0", 56),
    no_address("16.2.0"),
    mib_text("18.2.0", "", 128),
    mib_text("18.6.0", "", 128),
};

// write_only() replaces the read-write access that mib_cell gives.
constexpr MibColumn CELL[] = {
    mib_cell("1.2.1.1", 0, 1).write_only(),
};

// Both rows bind the same key and share one handler; they differ in access alone.
constexpr MibColumn PASSWORD[] = {
    mib_key("1.1.0", "passwd", MIB_TEXT, 16, MIB_HANDLER_HP_PASSWORD),
    mib_key("1.2.0", "passwd", MIB_TEXT, 16, MIB_HANDLER_HP_PASSWORD).read_only(),
};

// The link type code by the wired port's kind and the PHY's state.
int32_t link_type(uint32_t network_type, int phy_state) {
    // For states 0 to 3, kind 4 answers two more than the first group: state 3 gives 17 for kind 1
    // and 19 for kind 4.
    switch (network_type) {
    case 1:
    case 2:
    case 5:
    case 7:
        switch (phy_state) {
        case 0:
            return 11;
        case 1:
            return 12;
        case 2:
            return 16;
        case 3:
            return 17;
        case 6:
            return 30;
        case 7:
            return 31;
        // State -1, which the handler passes when there is no link source, ends here.
        default:
            return 1;
        }
    case 4:
        switch (phy_state) {
        case 0:
            return 13;
        case 1:
            return 14;
        case 2:
            return 18;
        case 3:
            return 19;
        // States 6 and 7 have codes in the first group but answer 1 here.
        default:
            return 1;
        }
    default:
        return 1;
    }
}

} // namespace

// The rows are expanded at compile time into static storage, so repeated calls return the same
// rows, not copies. The other table functions work alike.
MibTableRef mib_hp_general_table() {
    return mib_expanded<HP_GENERAL>();
}

MibTableRef mib_hp_status_table() {
    return mib_expanded<HP_STATUS>();
}

MibTableRef mib_hp_network_table() {
    return mib_expanded<HP_NETWORK>();
}

MibTableRef mib_hp_cell_table() {
    return mib_expanded<CELL>();
}

MibTableRef mib_hp_password_table() {
    return mib_expanded<PASSWORD>();
}

// A Set stores the text under the row's key and returns the store's result. A Get tells just
// whether a password exists; a null and an empty one both give NOT_SET.
int hp_password_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return mib_key_store(row->name, reinterpret_cast<const char*>(value->data));
    mib_value_text(value, param_block.passwd && *param_block.passwd ? "SET" : "NOT_SET");
    return SNMP_NO_ERROR;
}

int hp_link_type_handler(MibVar*, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    const SnmpNetSources& sources = snmp_net_sources();
    int forced = 0;
    // Without a link source the state is -1, which link_type turns into 1 for any port kind.
    int state = sources.link_state ? sources.link_state(&forced) : -1;
    value->set_integer(value->type, link_type(product.network_type, state));
    return SNMP_NO_ERROR;
}

// Ignores the set flag: a Set succeeds, stores nothing and has its value replaced by the constant,
// which the response then echoes.
int hp_constant_handler(MibVar*, SnmpValue* value, int) {
    value->set_integer(value->type, 0x33000009);
    return SNMP_NO_ERROR;
}

// Uses no row storage; the value is filled with an empty text on a Get, and a Set is refused.
int hp_empty_text_handler(MibVar*, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    mib_value_text(value, "");
    return SNMP_NO_ERROR;
}
