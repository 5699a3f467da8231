// The private groups of printer makers' management tools, so that those tools find the
// device: an HP JetDirect-compatible set under 1.3.6.1.4.1.11.2, four groups under
// 1.3.6.1.4.1.916 whose rows carry the name "zebra", the EPSON status-monitor groups under
// 1.3.6.1.4.1.1248 and two OKI groups under 1.3.6.1.4.1.2001 (the Tessaro group is
// mib_oem_printer.h). Which of them are on is decided by the registration table, the
// edition switches and the agent's initialisation.
#pragma once

#include "snmp/mib/mib.h"

#include <cstdint>

MibTableRef mib_hp_general_table();   // 1.3.6.1.4.1.11.2.3.9.1.1
MibTableRef mib_hp_status_table();    // 1.3.6.1.4.1.11.2.4.1
MibTableRef mib_hp_network_table();   // 1.3.6.1.4.1.11.2.4.3
MibTableRef mib_hp_cell_table();      // 1.3.6.1.4.1.11.2.13
MibTableRef mib_hp_password_table();  // 1.3.6.1.4.1.11.2.15
MibTableRef mib_916_identity_table(); // 1.3.6.1.4.1.916.1
MibTableRef mib_916_action_table();   // 1.3.6.1.4.1.916.2
MibTableRef mib_916_counter_table();  // 1.3.6.1.4.1.916.4
MibTableRef mib_916_network_table();  // 1.3.6.1.4.1.916.6
MibTableRef mib_epson_setup_table();  // 1.3.6.1.4.1.1248.1.1
MibTableRef mib_epson_status_table(); // 1.3.6.1.4.1.1248.1.2.2
MibTableRef mib_oki_printer_table();  // 1.3.6.1.4.1.2001.1.1.1.1
MibTableRef mib_oki_identity_table(); // 1.3.6.1.4.1.2001.1.2.916

// What initialisation fills for these groups.
struct EmulationFacts {
    int32_t port_count = 0;
    int32_t wifi_inactive = 0; // 2 when Wi-Fi is not the active interface, else 0
    char maker_address[64] = {};
    char maker_contacts[128] = {};
};
extern EmulationFacts emulation_facts;
void emulation_facts_fill(bool wifi_active);

// Handler 17: the HP password rows, "SET" or "NOT_SET"; a write sets passwd.
int hp_password_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 18: the link type code of the wired port.
int hp_link_type_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 19: the constant 0x33000009; writes are accepted and change nothing.
int hp_constant_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 24: an empty text.
int hp_empty_text_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 38: the 916 group's information rows and its DHCP/BOOTP switch.
int group916_info_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 39: the 916 group's actions (restart, status page, factory reset on a write of 2).
int group916_action_handler(MibVar* row, SnmpValue* value, int is_set);
