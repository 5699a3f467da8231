// The per-interface command dispatcher: the 125 command words in the order they are tried
// (the Wi-Fi Direct words as their code registers them), each matched whole or as a prefix
// and compared with case, and the words it answers itself (PING, IFNAME, RELOG, NOTE and the
// access-point words).
#include "wifi/supplicant/ctrl/ctrl_dispatch.h"

#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/supp_context.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

using CommandWord = CtrlCommandWord;

constexpr CtrlMatch EXACT = CtrlMatch::Exact;
constexpr CtrlMatch PREFIX = CtrlMatch::Prefix;

// The first row that matches answers, so the order is part of the behaviour: a prefix word takes
// every later word that begins with it. STATUS as a prefix also answers STATUS-VERBOSE, while
// PMKSA is exact and so leaves PMKSA_FLUSH to its own row. A blank at the end of a word belongs to
// it and demands an argument separator. The one row with a null word marks where the registered
// Wi-Fi Direct words are tried, so code that walks the table must test the word before using the
// row.
const CommandWord COMMANDS[] = {
    // Basic, status and settings commands.
    {"PING", EXACT, ctrl_cmd_ping},
    {"IFNAME", EXACT, ctrl_cmd_ifname},
    {"RELOG", PREFIX, ctrl_cmd_ok},
    {"NOTE ", PREFIX, ctrl_cmd_ok},
    {"MIB", EXACT, ctrl_cmd_mib},
    {"STATUS", PREFIX, ctrl_cmd_status},
    {"PMKSA", EXACT, ctrl_cmd_pmksa},
    {"PMKSA_FLUSH", EXACT, ctrl_cmd_pmksa_flush},
    {"SET ", PREFIX, ctrl_cmd_set},
    {"DUMP", PREFIX, ctrl_cmd_dump},
    {"GET ", PREFIX, ctrl_cmd_get},
    {"LOGON", EXACT, ctrl_cmd_logon},
    {"LOGOFF", EXACT, ctrl_cmd_logoff},
    {"REASSOCIATE", EXACT, ctrl_cmd_reassociate},
    {"REATTACH", EXACT, ctrl_cmd_reattach},
    {"RECONNECT", EXACT, ctrl_cmd_reconnect},
    {"PREAUTH ", PREFIX, ctrl_cmd_preauth},
    // WPS.
    {"WPS_PBC", EXACT, ctrl_cmd_wps_pbc},
    {"WPS_PBC ", PREFIX, ctrl_cmd_wps_pbc},
    {"WPS_PIN ", PREFIX, ctrl_cmd_wps_pin},
    {"WPS_CHECK_PIN ", PREFIX, ctrl_cmd_wps_check_pin},
    {"WPS_CANCEL", EXACT, ctrl_cmd_wps_cancel},
    {"WPS_REG ", PREFIX, ctrl_cmd_wps_reg},
    {"WPS_AP_PIN ", PREFIX, ctrl_cmd_wps_ap_pin},
    // Wi-Fi Direct: the words its code registers (ctrl_iface_set_p2p_words) take this place.
    {nullptr, EXACT, nullptr},
    // Connection, network and scan commands.
    {"CTRL-RSP-", PREFIX, ctrl_cmd_ctrl_rsp},
    {"RECONFIGURE", EXACT, ctrl_cmd_reconfigure},
    {"TERMINATE", EXACT, ctrl_cmd_terminate},
    {"BSSID ", PREFIX, ctrl_cmd_bssid},
    {"BLACKLIST", PREFIX, ctrl_cmd_blacklist},
    {"LOG_LEVEL", PREFIX, ctrl_cmd_log_level},
    {"LIST_NETWORKS ", PREFIX, ctrl_cmd_list_networks},
    {"LIST_NETWORKS", EXACT, ctrl_cmd_list_networks},
    {"DISCONNECT", EXACT, ctrl_cmd_disconnect},
    {"SCAN", EXACT, ctrl_cmd_scan},
    {"SCAN ", PREFIX, ctrl_cmd_scan},
    {"SCAN_RESULTS", EXACT, ctrl_cmd_scan_results},
    {"ABORT_SCAN", EXACT, ctrl_cmd_abort_scan},
    {"SELECT_NETWORK ", PREFIX, ctrl_cmd_select_network},
    {"ENABLE_NETWORK ", PREFIX, ctrl_cmd_enable_network},
    {"DISABLE_NETWORK ", PREFIX, ctrl_cmd_disable_network},
    {"ADD_NETWORK", EXACT, ctrl_cmd_add_network},
    {"REMOVE_NETWORK ", PREFIX, ctrl_cmd_remove_network},
    {"SET_NETWORK ", PREFIX, ctrl_cmd_set_network},
    {"GET_NETWORK ", PREFIX, ctrl_cmd_get_network},
    {"DUP_NETWORK ", PREFIX, ctrl_cmd_dup_network},
    {"LIST_CREDS", EXACT, ctrl_cmd_list_creds},
    {"ADD_CRED", EXACT, ctrl_cmd_add_cred},
    {"REMOVE_CRED ", PREFIX, ctrl_cmd_remove_cred},
    {"SET_CRED ", PREFIX, ctrl_cmd_set_cred},
    {"GET_CRED ", PREFIX, ctrl_cmd_get_cred},
    {"GET_CAPABILITY ", PREFIX, ctrl_cmd_get_capability},
    {"AP_SCAN ", PREFIX, ctrl_cmd_ap_scan},
    {"SCAN_INTERVAL ", PREFIX, ctrl_cmd_scan_interval},
    {"INTERFACE_LIST", EXACT, ctrl_cmd_interface_list},
    {"INTERFACES", PREFIX, ctrl_cmd_interfaces},
    {"BSS ", PREFIX, ctrl_cmd_bss},
    // Access-point, radio and maintenance commands.
    {"STA-FIRST", EXACT, ctrl_cmd_sta_first},
    {"STA ", PREFIX, ctrl_cmd_sta},
    {"STA-NEXT ", PREFIX, ctrl_cmd_sta_next},
    {"DEAUTHENTICATE ", PREFIX, ctrl_cmd_deauthenticate},
    {"DISASSOCIATE ", PREFIX, ctrl_cmd_disassociate},
    {"CHAN_SWITCH ", PREFIX, ctrl_cmd_chan_switch},
    {"STOP_AP", EXACT, ctrl_cmd_stop_ap},
    {"SUSPEND", EXACT, ctrl_cmd_suspend},
    {"RESUME", EXACT, ctrl_cmd_resume},
    {"ROAM ", PREFIX, ctrl_cmd_roam},
    {"STA_AUTOCONNECT ", PREFIX, ctrl_cmd_sta_autoconnect},
    {"BSS_EXPIRE_AGE ", PREFIX, ctrl_cmd_bss_expire_age},
    {"BSS_EXPIRE_COUNT ", PREFIX, ctrl_cmd_bss_expire_count},
    {"BSS_FLUSH ", PREFIX, ctrl_cmd_bss_flush},
    {"WMM_AC_STATUS", EXACT, ctrl_cmd_wmm_ac_status},
    {"WMM_AC_ADDTS ", PREFIX, ctrl_cmd_wmm_ac_addts},
    {"WMM_AC_DELTS ", PREFIX, ctrl_cmd_wmm_ac_delts},
    {"SIGNAL_POLL", PREFIX, ctrl_cmd_signal_poll},
    {"SIGNAL_MONITOR", PREFIX, ctrl_cmd_signal_monitor},
    {"PKTCNT_POLL", PREFIX, ctrl_cmd_pktcnt_poll},
    {"DRIVER_FLAGS", EXACT, ctrl_cmd_driver_flags},
    {"VENDOR ", PREFIX, ctrl_cmd_vendor},
    {"REAUTHENTICATE", EXACT, ctrl_cmd_reauthenticate},
    {"FLUSH", EXACT, ctrl_cmd_flush},
    {"RADIO_WORK ", PREFIX, ctrl_cmd_radio_work},
    {"VENDOR_ELEM_ADD ", PREFIX, ctrl_cmd_vendor_elem_add},
    {"VENDOR_ELEM_GET ", PREFIX, ctrl_cmd_vendor_elem_get},
    {"VENDOR_ELEM_REMOVE ", PREFIX, ctrl_cmd_vendor_elem_remove},
    {"NEIGHBOR_REP_REQUEST", PREFIX, ctrl_cmd_neighbor_rep_request},
    {"ERP_FLUSH", EXACT, ctrl_cmd_erp_flush},
    {"MAC_RAND_SCAN ", PREFIX, ctrl_cmd_mac_rand_scan},
    {"GET_PREF_FREQ_LIST ", PREFIX, ctrl_cmd_get_pref_freq_list},
};

// Borrowed, not copied: the registered array must live as long as requests are dispatched. While
// nothing is registered the count is 0 and the null pointer is never indexed.
const CommandWord* p2p_words = nullptr;
size_t p2p_word_count = 0;

// The word at the index in the order the words are tried, the registered Wi-Fi Direct words
// in their place; nullptr past the end.
const CommandWord* word_at(size_t index) {
    // The index counts down once for each named row. With 24 words ahead of the null row, index 24
    // reaches it as 0 and gives the first registered word.
    for (const CommandWord& command : COMMANDS) {
        if (command.word) {
            if (index == 0) return &command;
            --index;
        } else if (index < p2p_word_count) {
            return &p2p_words[index];
        } else {
            // Steps over the registered words as a block: with 37 of them, index 61 reaches this
            // row as 37 and becomes 0, which gives CTRL-RSP-, the next row.
            index -= p2p_word_count;
        }
    }
    return nullptr;
}

// A request shorter than a prefix word does not match, because its terminating NUL differs from
// the word's next character: "NOTE" fails against "NOTE ". An exact word refuses even one blank
// more, as in "PING ".
bool matches(const CommandWord& command, const char* request) {
    size_t length = strlen(command.word);
    return command.match == CtrlMatch::Exact ? strcmp(request, command.word) == 0
                                             : strncmp(request, command.word, length) == 0;
}

// Tries the words in the same order as word_at() counts them, so both must treat the null row
// alike. The result points into the table or the registered array and is not the caller's to free.
const CommandWord* find_command(const char* request) {
    for (const CommandWord& command : COMMANDS) {
        if (command.word) {
            if (matches(command, request)) return &command;
            continue;
        }
        for (size_t i = 0; i < p2p_word_count; ++i)
            if (matches(p2p_words[i], request)) return &p2p_words[i];
    }
    return nullptr;
}

// An access-point report written by the access point: its length, or -1 without one.
void ap_report(CtrlReply* reply, int length) {
    // The access point has already written into reply->text, so only the length is left to set. A
    // length greater than the buffer is treated like a negative one, and -1 turns the reply into a
    // failure.
    reply->length = length >= 0 && size_t(length) <= reply->size ? length : -1;
}

// On 0 the reply stays as ctrl_reply_new() made it, which is answered as OK.
void ap_action(CtrlReply* reply, int result) {
    if (result != 0) ctrl_reply_fail(reply);
}

} // namespace

// A later call replaces the earlier words rather than adding to them. A null array forces the
// count to 0, whatever count is passed, which keeps the loops off the null pointer.
void ctrl_iface_set_p2p_words(const CtrlCommandWord* words, size_t count) {
    p2p_words = words;
    p2p_word_count = words ? count : 0;
}

// The 1 taken off is the null row: 89 rows less 1, plus 37 registered words, make 125.
size_t ctrl_iface_word_count() {
    return sizeof COMMANDS / sizeof COMMANDS[0] - 1 + p2p_word_count;
}

const char* ctrl_iface_word(size_t index) {
    const CommandWord* command = word_at(index);
    return command ? command->word : nullptr;
}

// The request must be writable, since the handler gets a pointer into it and not a copy.
char* ctrl_iface_process(SuppIface* iface, char* request, size_t* reply_length) {
    CtrlReply reply = ctrl_reply_new(CTRL_IFACE_REPLY_SIZE);
    if (!reply.text) return ctrl_reply_finish(&reply, reply_length);
    if (const CommandWord* command = find_command(request)) {
        // The handler sees what follows the word: "SET_NETWORK 0 ssid" leaves "0 ssid",
        // "STATUS-VERBOSE" leaves "-VERBOSE", and an exact word leaves an empty string. With
        // keeps_blank the word's last character stays in front of the arguments, so such a word
        // has to end in its blank.
        size_t skip = strlen(command->word) - (command->keeps_blank ? 1 : 0);
        command->handler(iface, request + skip, &reply);
    } else {
        ctrl_reply_set(&reply, "UNKNOWN COMMAND\n");
    }
    return ctrl_reply_finish(&reply, reply_length);
}

// Reads a decimal number at the start of the text and ignores what follows it, so "12 ssid" gives
// 12. A sign is accepted, which leaves refusing negative ids to the caller. On failure *id keeps
// its old value.
int ctrl_parse_id(const char* text, int* id) {
    const char* start = text;
    while (*start == ' ' || *start == '\t')
        ++start;
    const char* digits = *start == '-' || *start == '+' ? start + 1 : start;
    // strtol() returns 0 for text without digits, so without this check "x" would pass as id 0.
    if (*digits < '0' || *digits > '9') return -1;
    // strtol() sets errno on overflow but does not clear it on success; an old value would make a
    // good number fail.
    errno = 0;
    long value = strtol(start, nullptr, 10);
    // Where long is wider than int, 3000000000 raises no error in strtol() and is caught by the
    // range alone.
    if (errno || value < INT_MIN || value > INT_MAX) return -1;
    *id = int(value);
    return 0;
}

void ctrl_cmd_ping(SuppIface*, char*, CtrlReply* reply) {
    ctrl_reply_set(reply, "PONG\n");
}

void ctrl_cmd_ifname(SuppIface* iface, char*, CtrlReply* reply) {
    // The name goes out without a line feed, unlike PONG.
    ctrl_reply_set(reply, iface->ifname);
}

// Leaving the reply untouched is what answers OK.
void ctrl_cmd_ok(SuppIface*, char*, CtrlReply*) {}

void ctrl_cmd_sta_first(SuppIface* iface, char*, CtrlReply* reply) {
    ap_report(reply, apmode_ctrl_sta_first(iface, reply->text, reply->size));
}

void ctrl_cmd_sta(SuppIface* iface, char* args, CtrlReply* reply) {
    ap_report(reply, apmode_ctrl_sta(iface, args, reply->text, reply->size));
}

void ctrl_cmd_sta_next(SuppIface* iface, char* args, CtrlReply* reply) {
    ap_report(reply, apmode_ctrl_sta_next(iface, args, reply->text, reply->size));
}

void ctrl_cmd_deauthenticate(SuppIface* iface, char* args, CtrlReply* reply) {
    ap_action(reply, apmode_ctrl_deauthenticate(iface, args));
}

void ctrl_cmd_disassociate(SuppIface* iface, char* args, CtrlReply* reply) {
    ap_action(reply, apmode_ctrl_disassociate(iface, args));
}

void ctrl_cmd_chan_switch(SuppIface* iface, char* args, CtrlReply* reply) {
    ap_action(reply, apmode_ctrl_chan_switch(iface, args));
}

void ctrl_cmd_stop_ap(SuppIface* iface, char*, CtrlReply* reply) {
    ap_action(reply, apmode_ctrl_stop_ap(iface));
}

void ctrl_cmd_interface_list(SuppIface* iface, char*, CtrlReply* reply) {
    ctrl_global_iface_list(iface->global, reply);
}

// The word carries no blank of its own, so "INTERFACES ctrl" arrives here with " ctrl", blank
// included, and plain "INTERFACES" with an empty string.
void ctrl_cmd_interfaces(SuppIface* iface, char* args, CtrlReply* reply) {
    ctrl_global_interfaces(iface->global, args, reply);
}
