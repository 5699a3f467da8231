// Snapshots of the kernel's tables for the MIB-II groups: one loader per table reads its
// /proc file (or the interface list with ioctls) into rows sorted by their instance index.
#pragma once

#include "net/snmp/snmp_value.h"

#include <cstdint>
#include <memory>
#include <net/if.h>

constexpr int PROC_INDEX_MAX = 24;

struct ProcRow {
    uint8_t index[PROC_INDEX_MAX] = {}; // the instance index in BER content form
    int index_length = 0;
    int32_t if_index = -1;
    int32_t type = 0;        // ipNetToMediaType, ipRouteType, tcpConnState
    int32_t metric = 0;      // ipRouteMetric1
    int32_t protocol = 0;    // ipRouteProto
    uint32_t flags = 0;      // ARP flags
    uint8_t address[4] = {}; // address, destination or local address
    uint8_t second[4] = {};  // netmask, gateway or remote address
    uint8_t third[4] = {};   // broadcast address, route mask
    uint8_t hardware[6] = {};
    int local_port = 0;
    int remote_port = 0;
    char name[IFNAMSIZ + 1] = {}; // the interface (interfaces table)
    uint32_t counters[16] = {};   // /proc/net/dev numbers 1-16 (interfaces table)
};

struct ProcTable {
    std::unique_ptr<ProcRow[]> rows;
    int count = 0;
};

// The loaders: fill the table (empty when the source cannot be read) and sort it by index.
void interfaces_table_load(ProcTable* table);
void at_table_load(ProcTable* table);  // atTable: index ifIndex.a.b.c.d
void ntm_table_load(ProcTable* table); // ipNetToMediaTable: the same rows, with their type
void ipaddr_table_load(ProcTable* table);
void route_table_load(ProcTable* table);
void tcp_table_load(ProcTable* table);
void udp_table_load(ProcTable* table);

// Appends an IPv4 address (network order bytes) or a number to a row's index.
void proc_index_add_address(ProcRow* row, const uint8_t address[4]);
void proc_index_add_number(ProcRow* row, uint32_t number);

// Copies an interface name into a buffer of at least IFNAMSIZ bytes, cut and terminated.
void interface_name_copy(char* destination, const char* name);

// tcpConnState of a kernel TCP state number.
int tcp_conn_state(unsigned kernel_state);
