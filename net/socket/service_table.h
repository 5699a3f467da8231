// The table of network services: which ports the device listens on, and which task body
// serves each accepted connection or datagram socket.
//
// The daemon's own services are named here with the conditions under which they are
// registered; their task bodies live in the upper floor, which hands them over at start-up
// (service_bodies_set). A service whose body has not been handed over is absent. Tests add
// their own services through service_add.
#pragma once

#include "core/node.h"
#include "core/task.h"

#include <cstdint>

struct ServiceEntry {
    Node link;       // in conn_manager.services
    int port = 0;    // host order
    int family = 0;  // AF_INET, AF_INET6 once opened as IPv6
    int type = 0;    // SOCK_STREAM or SOCK_DGRAM
    int maximum = 0; // concurrent connections; negative = no limit
    TaskBody body = nullptr;
    intptr_t argument = 0; // second task argument; the first is the NetSocket
    int stack_units = 0;
    const char* name = nullptr;
    int32_t live = 0; // connection tasks running; task_exit decrements it
    int backlog = 0;
};

// TCP services allow this many connections and listen with this backlog.
constexpr int SERVICE_CONNECTIONS = 8;

// Appends a service to the table (before the daemon's own, which services_setup appends);
// it opens with the others. Datagram services take maximum 0 and backlog 0. Returns the
// entry (owned by the table for the whole run), or nullptr when memory is exhausted.
ServiceEntry* service_add(const char* name, int port, int type, int maximum, TaskBody body,
                          intptr_t argument, int stack_units);

// Task bodies of the daemon's services, handed over by the upper floor at start-up.
struct ServiceBodies {
    TaskBody ftp = nullptr;       // "ftpd" 21 and "ftpsd" 990
    TaskBody lpd = nullptr;       // "lpd" 515
    TaskBody httpd = nullptr;     // "httpd", parameter http_port
    TaskBody httpsd = nullptr;    // "httpsd", option -P
    TaskBody ipp = nullptr;       // "ippd" 631
    TaskBody raw_port = nullptr;  // "tcpd", one per logical printer with a raw port
    TaskBody thinprint = nullptr; // "thinprint", parameter tp_port
    TaskBody enpc = nullptr;      // "Enpc", UDP 3289
    TaskBody snmp = nullptr;      // "snmpd", UDP 161
};
void service_bodies_set(const ServiceBodies& bodies);

// Appends the daemon's services, in table order, under their conditions. Called once by
// services_setup.
void services_register_daemon();

// Opens the socket of one service: a listener linked into the manager's socket list and
// read set (TCP), or a bound socket handed to a new task of the service (UDP). A failed
// step leaves the service without a socket.
void service_open(ServiceEntry* entry);
