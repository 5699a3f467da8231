// What the glue's discovery, Listen and frame-transport files share: stopping a find, dropping
// an Action frame that waits for the radio, a Listen period of at most the driver's limit, the
// social frequencies a P2P scan may use, and the per-interface teardown of the three radio
// works and their timers. Only the glue (wifi/p2p/p2p_sup_*.cpp) includes this.
#pragma once

struct ScanResults;
struct SuppIface;

// Radio work types of Wi-Fi Direct.
inline constexpr const char* P2P_SCAN_WORK = "p2p-scan";
inline constexpr const char* P2P_LISTEN_WORK = "p2p-listen";
inline constexpr const char* P2P_SEND_ACTION_WORK = "p2p-send-action";

// The scan-results handlers of a find, and of a find that was stopped (the results are only
// acknowledged to the engine). Both end the P2P scan work.
void p2psup_scan_results_cb(SuppIface* iface, ScanResults* results);
void p2psup_scan_results_ignore_cb(SuppIface* iface, ScanResults* results);

// Stops discovery as stop-find, group add, Listen and teardown need it: the pending Action
// frame, the long Listen, the engine's find, and the find's scan-results handler.
void p2psup_find_stop_core(SuppIface* iface);

// Ends the send-action work and the off-channel wait, and drops a frame that still waits
// for the radio.
void p2psup_pending_action_drop(SuppIface* iface);

// Asks the engine for Listen of the time in ms, at most the driver's remain-on-channel limit:
// the engine's result.
int p2psup_listen_start(SuppIface* iface, unsigned int ms);

// 1 when a P2P scan may use the social frequency (2412, 2437, 2462 or 60480 MHz), else 0.
int p2psup_social_freq_usable(SuppIface* iface, int freq);

// The long-Listen timer's handler (first context: the interface): the remaining time ends.
void p2psup_long_listen_timeout(void* iface, void* unused);

// The send-action work's wait after the TX status (first context: the interface).
void p2psup_send_action_wait_cb(void* iface, void* unused);

// Removes the interface's P2P scan, Listen and send-action works and their timers.
void p2psup_transport_deinit(SuppIface* iface);
