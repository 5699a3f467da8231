// The variable tables of the standard groups the agent serves from its own rows: MIB-II
// system, transmission (Ethernet statistics) and snmp.
#pragma once

#include "snmp/mib/mib.h"

#include <cstdint>

// A group's variable table as the registration table takes it.
struct MibTableRef {
    MibVar* rows;
    int count;
};

extern constinit const MibTableRef mib_system_table;
extern constinit const MibTableRef mib_transmission_table;
extern constinit const MibTableRef mib_snmp_table;

// The transmission group's handlers: the generic ones, after the frame counters have been
// copied afresh.
extern const MibHandlerSet mib_transmission_handlers;

// Storage that initialisation fills.
constexpr int SYS_DESCR_SIZE = 84;
extern char sys_descr_text[SYS_DESCR_SIZE];
extern SnmpOid sys_object_id;
extern int32_t sys_services;

// Index variables of constant value point at the byte of their value (0-16).
extern uint8_t mib_index_bytes[17];

// A dummy byte for rows served wholly by a special handler.
extern uint8_t mib_dummy_storage;

// Where the agent reads what the network layers count. main registers the network's
// functions; an empty slot reads as 0.
struct SnmpNetSources {
    // The frame layer's counter snapshot: 29 32-bit words, refreshed by the call
    // (netif_counters_snapshot).
    const uint32_t* (*frame_counters)() = nullptr;
    // The wired link speed in bit/s, 0 without link (mii_link_speed).
    uint32_t (*link_speed)() = nullptr;
};
void snmp_net_sources_set(const SnmpNetSources& sources);
const SnmpNetSources& snmp_net_sources();

// Copies the frame layer's counters into the words the transmission rows read.
void mib_frame_counters_refresh();
