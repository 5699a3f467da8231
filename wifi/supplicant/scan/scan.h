// Scanning as the rest of the supplicant core asks for it: scheduling a scan round,
// cancelling it, and the scheduled scans the driver runs.
//
// Until the scanning work lands, a requested round is scheduled and then does nothing.
#pragma once

#include <cstdint>

struct NetworkBlock;
struct SuppIface;

// SuppIface::prev_scan_ssid after a scan for the wildcard SSID.
inline NetworkBlock* const WILDCARD_SSID_SCAN = reinterpret_cast<NetworkBlock*>(uintptr_t(1));

// Schedules a scan round after the delay: an earlier scheduled round is kept, a later one is
// brought forward.
void scan_request(SuppIface* iface, int seconds, int microseconds);

// Cancels a scheduled scan round.
void scan_request_cancel(SuppIface* iface);

// The timeout handler of a scheduled round (first context: the interface).
void scan_round_timeout(void* iface, void* unused);

// A scheduled scan after the delay, when the driver can run one: 0, or -1 when it cannot.
int scan_delayed_sched_scan(SuppIface* iface, int seconds, int microseconds);
void scan_cancel_delayed_sched_scan(SuppIface* iface);

// Stops a scheduled scan that the driver runs; starts the rotation of scheduled scans anew.
void scan_sched_cancel(SuppIface* iface);
void scan_sched_reset(SuppIface* iface);

// Aborts a scan that this interface started.
void scan_abort_running(SuppIface* iface);

// The scan interval (seconds) of network selection.
void scan_interval_set(SuppIface* iface, int seconds);

// Installs the configured scheduled-scan plans, and the default scan elements in the driver.
void scan_sched_plans_install(SuppIface* iface);
void scan_default_ies_install(SuppIface* iface);

// Starts the driver's preferred-network offload with the interface's PNO frequencies: 0,
// or -1; stops it: 0, or -1.
int pno_start(SuppIface* iface);
int pno_stop(SuppIface* iface);

// Frees what an interface's scanning keeps (scheduled-scan state, saved lists).
void scan_deinit(SuppIface* iface);
