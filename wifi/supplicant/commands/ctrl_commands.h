// The handlers of the per-interface command words, by the file that holds them. Each takes
// the interface, the text after its word (cut up in place as it likes; "" for an exact
// word) and the reply (ctrl_reply.h). The dispatcher (ctrl_dispatch.cpp) holds the table
// that maps the words to them.
#pragma once

#include "wifi/supplicant/ctrl/ctrl_reply.h"

#include <cstddef>

struct SuppGlobal;
struct SuppIface;

using CtrlIfaceHandler = void (*)(SuppIface* iface, char* args, CtrlReply* reply);

// One command word of the dispatcher's table: matched whole or as a prefix (compared with
// case), its handler, and whether the argument starts with the word's closing blank.
enum class CtrlMatch { Exact, Prefix };
struct CtrlCommandWord {
    const char* word;
    CtrlMatch match;
    CtrlIfaceHandler handler;
    bool keeps_blank = false;
};

// The Wi-Fi Direct command words (wifi/p2p/commands), which the Wi-Fi Direct code registers
// (the array must outlive the supplicant's runs). They are tried after the WPS words and
// before the connection words; until they are registered those words are unknown.
void ctrl_iface_set_p2p_words(const CtrlCommandWord* words, size_t count);

// ctrl_dispatch.cpp: the words the dispatcher answers itself, and the access-point words.
void ctrl_cmd_ping(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_ifname(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_ok(SuppIface*, char*, CtrlReply*); // RELOG, NOTE
void ctrl_cmd_sta_first(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_sta(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_sta_next(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_deauthenticate(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_disassociate(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_chan_switch(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_stop_ap(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_interface_list(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_interfaces(SuppIface*, char*, CtrlReply*);

// ctrl_status_cmds.cpp: status reports.
void ctrl_cmd_mib(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_status(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_pmksa(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_pmksa_flush(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_signal_poll(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_pktcnt_poll(SuppIface*, char*, CtrlReply*);

// ctrl_settings_cmds.cpp: settings and capabilities.
void ctrl_cmd_set(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_dump(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_get(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_log_level(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_get_capability(SuppIface*, char*, CtrlReply*);

// ctrl_network_cmds.cpp: networks.
void ctrl_cmd_bssid(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_list_networks(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_select_network(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_enable_network(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_disable_network(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_add_network(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_remove_network(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_set_network(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_get_network(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_dup_network(SuppIface*, char*, CtrlReply*);

// DUP_NETWORK between two interfaces (also the global form): "SRC_ID DST_ID FIELD".
void ctrl_dup_network(SuppIface* source, SuppIface* destination, char* args, CtrlReply* reply);

// ctrl_cred_cmds.cpp: credentials.
void ctrl_cmd_list_creds(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_add_cred(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_remove_cred(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_set_cred(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_get_cred(SuppIface*, char*, CtrlReply*);

// ctrl_connect_cmds.cpp: connection control.
void ctrl_cmd_logon(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_logoff(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_reassociate(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_reattach(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_reconnect(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_preauth(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_ctrl_rsp(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_reconfigure(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_terminate(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_blacklist(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_disconnect(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_suspend(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_resume(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_roam(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_sta_autoconnect(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_reauthenticate(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_flush(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_erp_flush(SuppIface*, char*, CtrlReply*);

// ctrl_scan_cmds.cpp: scanning and the BSS table.
void ctrl_cmd_scan(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_scan_results(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_abort_scan(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_ap_scan(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_scan_interval(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_bss(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_bss_expire_age(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_bss_expire_count(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_bss_flush(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_mac_rand_scan(SuppIface*, char*, CtrlReply*);

// A zero-terminated list (heap) of the frequencies of the interface's enabled channels that
// lie in the ranges of the text ("MIN[-MAX],..."), without duplicates, in the order of its
// hardware modes; nullptr when it has no modes, the text does not parse or nothing matches.
int* ctrl_freq_list_parse(SuppIface* iface, const char* text);

// ctrl_radio_cmds.cpp: radio, driver and measurement commands.
void ctrl_cmd_wmm_ac_status(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_wmm_ac_addts(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_wmm_ac_delts(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_signal_monitor(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_driver_flags(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_vendor(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_radio_work(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_vendor_elem_add(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_vendor_elem_get(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_vendor_elem_remove(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_neighbor_rep_request(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_get_pref_freq_list(SuppIface*, char*, CtrlReply*);

// Ends every external radio work of the interface's radio (the interface goes away).
void ctrl_ext_work_flush(SuppIface* iface);

// ctrl_wps_cmds.cpp: WPS.
void ctrl_cmd_wps_pbc(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_wps_pin(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_wps_check_pin(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_wps_cancel(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_wps_reg(SuppIface*, char*, CtrlReply*);
void ctrl_cmd_wps_ap_pin(SuppIface*, char*, CtrlReply*);

// ctrl_settings_cmds.cpp: the driver's Wi-Fi Direct power save (legacy, opportunistic, CT
// window; -1 keeps one), which SET and P2P_SET change: 0, or non-zero on failure.
int ctrl_p2p_powersave(SuppIface* iface, int legacy_ps, int opp_ps, int ctwindow);

// ctrl_global.cpp: the listings the interface socket offers too, into the reply.
void ctrl_global_iface_list(SuppGlobal* global, CtrlReply* reply);
void ctrl_global_interfaces(SuppGlobal* global, const char* option, CtrlReply* reply);

// The dispatcher's table, in test order: its count and a word (nullptr past the end).
size_t ctrl_iface_word_count();
const char* ctrl_iface_word(size_t index);

// An id of a network or credential: leading decimal digits (a minus sign allowed), anything
// after them ignored. 0, or -1 for a text without leading digits or out of range.
int ctrl_parse_id(const char* text, int* id);

// FLUSH: the interface back to its start-up state (ctrl_flush.cpp).
void ctrl_flush(SuppIface* iface);

// Runs the EAPOL supplicant's pending request again after a CTRL-RSP- answer (a 0-second
// timeout; first context: the interface).
void ctrl_eapol_response_cb(void* iface, void* unused);
