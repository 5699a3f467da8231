// The spine of the supplicant: the global context of a run (init, run, deinit, the periodic
// upkeep, stop and reload) and the life of each interface (add with its driver, its
// machines and its control socket; remove in order).
#pragma once

#include "wifi/supplicant/supp_context.h"

struct DriverOps;

// A new global context: EAP methods registered, event loop, entropy pool, global control
// socket, driver slots and the 10-second upkeep. nullptr on any failure (what was built is
// torn down).
SuppGlobal* supp_global_init(const SuppStartParams* params);

// Registers the stop (SIGINT, SIGTERM) and reload (SIGHUP) handlers, unblocks SIGTERM in the
// calling thread, and runs the event loop until it stops: 0.
int supp_global_run(SuppGlobal* global);

// Removes every interface (each monitor sees "CTRL-EVENT-TERMINATING "), closes the global
// socket and the drivers' global data, and frees the context; nullptr is fine.
void supp_global_deinit(SuppGlobal* global);

// The 10-second upkeep (a timeout handler; first context: the global context).
void supp_periodic(void* global, void* unused);

// Leaves Wi-Fi Direct groups and asks the event loop to stop after its current pass.
void supp_terminate(SuppGlobal* global);

// The signal handlers: SIGINT and SIGTERM stop the loop; SIGHUP rereads the configuration
// files of the interfaces that have one.
void supp_signal_terminate(int signal_number, void* global);
void supp_signal_reconfig(int signal_number, void* global);

// A new interface, linked at the head of the global list, or nullptr (parent: nullptr for an
// interface of its own).
SuppIface* supp_iface_add(SuppGlobal* global, const InterfaceParams* params, SuppIface* parent);

// Unlinks the interface and tears it down: 0, or -1 when it is not in the global list.
int supp_iface_remove(SuppGlobal* global, SuppIface* iface, int terminate);

// Tears an interface down and frees it (it is linked nowhere afterwards). With notify the
// interface-removed hook runs; with terminate "CTRL-EVENT-TERMINATING " goes to its monitors.
void supp_iface_deinit(SuppIface* iface, int notify, int terminate);

// The interface with exactly that name, or nullptr.
SuppIface* supp_iface_by_name(SuppGlobal* global, const char* ifname);

// Rereads the interface's configuration file(s): 0, or -1 when it has none or it does not
// parse.
int supp_config_reload(SuppIface* iface);

// The control-interface setting and driver parameters the interface was added with replace
// those of a configuration read from its files (a Wi-Fi Direct management interface added
// without a control setting drops the file's): 0, or -1 when out of memory.
int supp_config_apply_iface_params(SuppIface* iface, SuppConfig* config);

// Passes the configuration's changed settings on (country, external password backend,
// scheduled-scan plans, WPS, Wi-Fi Direct) and clears the change flags.
void supp_apply_config_changes(SuppIface* iface);

// Selects the driver of the table index for the interface (its global data made once): 0,
// or -1.
int supp_driver_select(SuppIface* iface, size_t index);

// The second half of an interface's start, once the driver is open: 0 or -1.
int supp_driver_init(SuppIface* iface);

// (Re)opens the EAPOL packet socket and rereads the own address: 0 or -1.
int supp_update_mac_addr(SuppIface* iface);

// Frees the hardware modes of the interface.
void supp_hw_modes_free(SuppIface* iface);

// Takes the external password backend of the configuration: 0, or -1 when out of memory.
int supp_ext_password_init(SuppIface* iface);

// The interface's name for event messages; nullptr for nullptr.
const char* supp_event_ifname(SuppIface* iface);

// The record of a driver table entry: the table's, or the installed test record in place of
// nl80211.
const DriverOps* supp_driver_record(size_t index);

// Test equipment: from now on the driver lookup answers this record wherever it would
// answer the nl80211 one (named, or by default); nullptr goes back to the table.
void supp_test_driver_install(const DriverOps* record);

// The start counter of the interfaces' first scans (0.1, 1.1, 2.1 s, ...), reset for tests.
void supp_driver_start_counter_reset();
