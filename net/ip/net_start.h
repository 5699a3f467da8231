// The network start-up: once interface bring-up has the interface, net_start applies the
// IPv4 address (or a link-local candidate), mask and gateway, starts ARP, and then starts
// the address-related and service tasks in a fixed order.
//
// Most of what it starts belongs to modules above this floor (discovery, mail, the web
// server, SNMP) or to network modules that come later (DHCP, SNTP, IPsec). They hand their
// entry points over at start-up; an empty slot is skipped.
#pragma once

#include "core/task.h"

struct NetStartHooks {
    TaskBody zeroconf_task = nullptr;   // "ZConf" (1280): link-local claiming
    TaskBody bonjour_task = nullptr;    // "Bonjour" (1280): the mDNS responder
    void (*http_init)() = nullptr;
    void (*ftp_replies_init)() = nullptr;
    void (*ipp_init)() = nullptr;
    TaskBody update_task = nullptr;     // "update" (2048) while dyn_update is on
    TaskBody bootp_task = nullptr;      // "bootp" (1024) while ip_dhcp or ip_bootp is on
    TaskBody zebra_task = nullptr;      // "zebra" (512)
    void (*snmp_bridge_start)() = nullptr;
    void (*time_init)() = nullptr;      // SNTP: creates "ntpd"
    TaskBody slp_task = nullptr;        // "SlpD" (2048)
    void (*ipsec_start)() = nullptr;    // creates "ipsecd"
    void (*mail_task_start)() = nullptr;
    TaskBody accounting_task = nullptr; // "Accounting" (1024)
    // Interface bring-up: starts the supplicant on the Wi-Fi interface with the Wi-Fi state
    // (a WifiState), or on the wired interface with 0 for 802.1X on the wired port.
    int (*supplicant_start)(const char* interface, int mode) = nullptr;
};

// Replaces the registered hooks; main calls it before the network task starts.
void net_start_hooks_set(const NetStartHooks& hooks);
const NetStartHooks& net_start_hooks();

// The network start-up, run once at the end of interface bring-up (inside its task).
void net_start();

// The task id of "Bonjour" as net_start (or a later start) recorded it; -1 when none runs.
int net_bonjour_task();
void net_set_bonjour_task(int id);
// Creates "Bonjour" (1280) with the registered body unless one runs, and records its id:
// the id of the running or new task, -1 when there is none.
int net_start_bonjour();
