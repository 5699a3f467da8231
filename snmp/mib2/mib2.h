// The MIB-II groups built from the kernel: interfaces (from /proc/net/dev and interface
// ioctls), at, ip, icmp, tcp and udp (counters from /proc/net/snmp, tables from
// /proc/net/arp, route, tcp and udp). Each kernel file is read at most once per tick and
// every request of that tick is answered from the copy, so values are as fresh as the tick.
#pragma once

#include "snmp/mib/mib.h"

#include <cstddef>
#include <memory>
#include <vector>

// The groups' handlers; their Set always answers readOnly.
extern const MibHandlerSet mib2_if_handlers;
extern const MibHandlerSet mib2_at_handlers;
extern const MibHandlerSet mib2_ip_handlers;
extern const MibHandlerSet mib2_icmp_handlers;
extern const MibHandlerSet mib2_tcp_handlers;
extern const MibHandlerSet mib2_udp_handlers;
int mib2_if_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_if_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_at_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_at_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_ip_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_ip_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_icmp_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_icmp_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_tcp_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_tcp_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_udp_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib2_udp_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);

// The kernel files the groups read. Tests point them at files of their own.
struct Mib2Files {
    const char* snmp = "/proc/net/snmp";
    const char* dev = "/proc/net/dev";
    const char* arp = "/proc/net/arp";
    const char* route = "/proc/net/route";
    const char* tcp = "/proc/net/tcp";
    const char* udp = "/proc/net/udp";
};
// Setting the files also drops the copies read so far.
void mib2_files_set(const Mib2Files& files);
const Mib2Files& mib2_files();

// The size of the buffers the groups read kernel file lines into.
constexpr int PROC_LINE_SIZE = 1024;

// A kernel file as read in the current tick, taken line by line. The first reader in a tick
// reads the file; every later reader in the same tick gets the same copy, so a walk or a
// burst of requests reads each file once per tick (10 ms) instead of once per variable. A
// reader keeps its copy alive, so readers of one file may nest across a tick's end.
class ProcLines {
public:
    explicit ProcLines(const char* path);
    // False when the file could not be read; errno then tells why.
    bool readable() const { return m_text != nullptr; }
    // The next line as fgets takes it: at most size - 1 bytes, up to and including the
    // newline, terminated. False at the end of the file.
    bool next(char* line, size_t size);
    bool at_end() const { return m_position >= size_t(m_text ? m_text->size() : 0); }

private:
    std::shared_ptr<const std::vector<char>> m_text;
    size_t m_position = 0;
};

// The counter named name (as in the heading line: "InMsgs") of the section ("Ip", "Icmp",
// "Tcp", "Udp") of /proc/net/snmp into the value's data (length 4; the caller sets the
// type). Reading by name keeps the objects right when a kernel inserts fields. 0, or 2
// when the file cannot be read ("fopen(/proc/net/snmp): %m" on standard output) or holds
// no such counter.
int mib2_snmp_counter(const char* section, const char* name, SnmpValue* value);

// The number of lines of a file after the first skip lines, -1 when it cannot be opened.
int proc_line_count(const char* path, int skip);

// Field k of interface line n (0 = the first) of /proc/net/dev: k = 0 the name (OCTET
// STRING), k > 0 the k-th number after the ':' (its low 32 bits, as a Counter). 0, or 2
// when the file cannot be read, the line does not exist or has too few numbers.
int proc_netdev_field(int n, int k, SnmpValue* value);

// The 1-based position of the interface named by the first length characters of name
// among the interface lines of /proc/net/dev; -1 when it is not there or the file cannot
// be read ("fopen(/proc/net/dev): %m" on standard error).
int netdev_if_index(const char* name, int length);

// ifType from an ARP hardware type and the interface name.
int mib2_if_type(int hardware_type, const char* name);
