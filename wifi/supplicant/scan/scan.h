// Scanning: when an interface scans (the scan timer, the only start of a normal scan), what
// it asks the driver to scan (SSIDs in rotation, frequencies, filters, extra Probe Request
// elements), the scan as a "scan" radio work, the driver's scheduled scans and preferred-
// network offload with their SSID rotation and plans, MAC address randomisation, and the
// fetched results turned into the sorted input of the BSS table and of network selection.
#pragma once

#include "wifi/drivers/driver_events.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct NetworkBlock;
struct ScanParams;
struct ScanResult;
struct ScanResults;
struct SuppIface;

// SuppIface::prev_scan_ssid after a scan for the wildcard SSID.
inline NetworkBlock* const WILDCARD_SSID_SCAN = reinterpret_cast<NetworkBlock*>(uintptr_t(1));

// The kind bit of the Probe Request's vendor elements among SuppIface::vendor_elem.
constexpr int VENDOR_ELEM_PROBE_REQ = 14;

// Schedules the scan timer after the delay: a pending timer due later is brought forward, one
// due sooner stays. Nothing on a Wi-Fi Direct device management interface.
void scan_request(SuppIface* iface, int seconds, int microseconds);
void scan_request_cancel(SuppIface* iface);
int scan_request_pending(SuppIface* iface);

// The scan timer's handler (first context: the interface): builds and starts a scan.
void scan_round_timeout(void* iface, void* unused);

// The scan interval of retry scans; a pending timer moves to the earlier of its remaining
// time and the new interval.
void scan_interval_set(SuppIface* iface, int seconds);

// Sets or clears the scanning flag (the scanning hook runs on a change).
void supp_scanning_set(SuppIface* iface, int scanning);

// The enabled networks of the interface.
int supp_enabled_network_count(SuppIface* iface);

// Builds the scan of the timer and starts it (scan_build.cpp).
void scan_build_and_start(SuppIface* iface);

// The extra Probe Request elements: extended capabilities, WPS, P2P and the configured
// vendor elements, in a new buffer; nullptr when there are none.
ByteBuffer* scan_extra_ies_build(SuppIface* iface);

// Queues the scan (a copy of the parameters) as a "scan" radio work: 0, or -1 while the
// interface has a scan work or when out of memory.
int scan_trigger(SuppIface* iface, const ScanParams* params);

// A deep copy of scan parameters, and its release (nullptr is fine).
ScanParams* scan_params_clone(const ScanParams* params);
void scan_params_free(ScanParams* params);

// Asks the driver to abort the interface's own running scan: its result, 0 when none runs,
// -1 without the operation.
int scan_abort_running(SuppIface* iface);

// Fetches the driver's results, sorts them and updates the BSS table with them (info: what
// the scan covered, or nullptr): the results (the caller frees them), or nullptr.
ScanResults* scan_results_get(SuppIface* iface, const driver_event::ScanInfo* info, int new_scan);

// Fetches and updates the BSS table only: 0, or -1 when there were no results.
int scan_results_update(SuppIface* iface);

// "CTRL-EVENT-SCAN-RESULTS " to the monitors (with the manual scan's id when it asked for
// one and it is the interface's own running scan), and the results and done hooks.
void scan_results_announce(SuppIface* iface, int own);

// The scan-results handler of scan-only requests (SCAN TYPE=ONLY).
void scan_only_results_handler(SuppIface* iface, ScanResults* results);

// The signal-to-noise ratio with an assumed noise floor where the driver gave none, and the
// estimated throughput (kbit/s) from the rates and the HT/VHT elements and the own capability
// (SuppIface::hw_capab) when the driver gave none. Both written into the result.
void scan_res_snr_fix(ScanResult* result);
unsigned int scan_res_est_throughput(int own_capab, const ScanResult* result);

// The order of results: negative when a sorts first. The WPS form while a WPS run searches.
int scan_res_compare(const ScanResult* a, const ScanResult* b);
int scan_res_compare_wps(const ScanResult* a, const ScanResult* b);

// A stable merge sort of the results: the order of the comparison where it is consistent,
// and never outside the array where it is not.
void scan_res_sort(ScanResult** results, size_t count,
                   int (*compare)(const ScanResult* a, const ScanResult* b));

// Scheduled scans (sched_scan.cpp). A scheduled scan after the delay: 0, or -1 when the
// driver cannot run one.
int scan_delayed_sched_scan(SuppIface* iface, int seconds, int microseconds);
void scan_cancel_delayed_sched_scan(SuppIface* iface);

// Starts the scheduled scan with the next SSIDs of the rotation: 0 (also when it runs), or
// negative when the driver cannot or will not (the caller scans normally).
int sched_scan_run(SuppIface* iface);

// Stops a scheduled scan (the driver confirms with SCHED_SCAN_STOPPED).
void scan_sched_cancel(SuppIface* iface);
// Starts the rotation anew (and stops a running scheduled scan).
void scan_sched_reset(SuppIface* iface);
// Stops a running scheduled scan so that it starts again (new channels, new randomisation).
void sched_scan_abort(SuppIface* iface);

// Preferred-network offload: 0, -1, or -11 while associating; stop: 0, or -1.
int pno_start(SuppIface* iface);
int pno_stop(SuppIface* iface);

// The plan text "INTERVAL:ITERATIONS ... INTERVAL" into the interface's plans: 0, or -1 (the
// old plans stay); an empty text clears them.
int sched_scan_plans_parse(SuppIface* iface, const char* text);

// Installs the configured plans (SET sched_scan_plans, a configuration read).
void scan_sched_plans_install(SuppIface* iface);

// Gives the driver the extended-capabilities element for the scans it starts on its own.
void scan_default_ies_install(SuppIface* iface);

// MAC address randomisation for a kind (MAC_ADDR_RAND_SCAN, _SCHED_SCAN or _PNO), with an
// address and mask to keep (nullptr: fully random): 0, or -1 for another kind or no memory.
int scan_mac_rand_enable(SuppIface* iface, unsigned int kind, const uint8_t* address,
                         const uint8_t* mask);
void scan_mac_rand_disable(SuppIface* iface, unsigned int kinds);

// Frees what the interface's scanning keeps (saved lists, plans, addresses, timers).
void scan_deinit(SuppIface* iface);
