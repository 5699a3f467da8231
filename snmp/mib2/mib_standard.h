// The variable tables of the standard groups the agent serves from its own rows: MIB-II
// system, transmission (Ethernet statistics) and snmp, with their handlers (uptime and
// times, snmpEnableAuthenTraps). Other groups that show the frame layer's counters read
// them from here too.
#pragma once

#include "snmp/mib/mib.h"

#include <cstdint>

MibTableRef mib_system_table();
MibTableRef mib_transmission_table();
MibTableRef mib_snmp_table();

// The handlers of groups that show frame counters: the generic ones, after the counters
// have been copied afresh.
extern const MibHandlerSet mib_counter_handlers;

// Storage that initialisation fills.
constexpr int SYS_DESCR_SIZE = 84;
extern char sys_descr_text[SYS_DESCR_SIZE];
extern SnmpOid sys_object_id;
extern int32_t sys_services;

// Index variables of constant value point at the byte of their value (0-16).
extern uint8_t mib_index_bytes[17];

// Where the agent reads what the network layers count. main registers the network's
// functions; an empty slot reads as 0.
struct SnmpNetSources {
    // The frame layer's counter snapshot: 29 32-bit words, refreshed by the call
    // (netif_counters_snapshot).
    const uint32_t* (*frame_counters)() = nullptr;
    // The wired link speed in bit/s, 0 without link (mii_link_speed).
    uint32_t (*link_speed)() = nullptr;
    // The wired PHY's link state: 0-3 and 6-7 for speeds and duplex modes, other values
    // for no link (mii_read_status).
    int (*link_state)(int* forced) = nullptr;
    // The Wi-Fi client's connection state (2 connected, 3-4 and 5-6 the steps before).
    int (*wifi_connection_state)() = nullptr;
};
void snmp_net_sources_set(const SnmpNetSources& sources);
const SnmpNetSources& snmp_net_sources();

// The words of the frame layer's counter snapshot that rows show (0-based).
constexpr int MIB_FRAME_WORDS = 29;
constexpr int MIB_FRAME_RX_OCTETS = 0;
constexpr int MIB_FRAME_RX_FRAMES = 1;
constexpr int MIB_FRAME_OVERSIZE = 4;
constexpr int MIB_FRAME_NO_BUFFER = 5;
constexpr int MIB_FRAME_ZERO = 6; // a word nothing counts
constexpr int MIB_FRAME_TX_OCTETS = 10;
constexpr int MIB_FRAME_TX_FRAMES = 11;
constexpr int MIB_FRAME_TX_RING_FULL = 28;

// The copies of the counter words the rows read.
extern uint32_t mib_frame_words[MIB_FRAME_WORDS];

// Copies the frame layer's counters into the words the rows read.
void mib_frame_counters_refresh();

// Handler 2: by column, 3 the agent's uptime, 4 the current time as text, 5 and 6 the
// seconds since the tick kept in the storage.
int mib_time_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 6: 1 while authenticationFailure traps go to the first destination, else 2.
int mib_auth_traps_handler(MibVar* row, SnmpValue* value, int is_set);
