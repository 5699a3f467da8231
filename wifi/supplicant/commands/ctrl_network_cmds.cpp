// The network commands: listing, adding, removing, selecting, enabling and disabling
// networks, setting, reading and copying their fields, and fixing their BSSID.
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/commands/ctrl_network.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The network the id text names, or nullptr.
NetworkBlock* network_of(SuppIface* iface, const char* text) {
    // SELECT_NETWORK and ENABLE_NETWORK pass their whole argument text, options included, so this
    // relies on ctrl_parse_id accepting text behind the number, as in "3 no-connect".
    int id;
    if (ctrl_parse_id(text, &id) < 0) return nullptr;
    return supp_config_network_by_id(iface->conf, id);
}

// Takes down the connection first and the list second: the key state machine and the EAPOL state
// machine are given a null configuration before any block is removed, so neither is left using the
// current network's block. An empty list passes through the loop without effect.
void remove_all_networks(SuppIface* iface) {
    if (iface->sched_scanning) scan_sched_cancel(iface);
    eapolsupp_drop_cached_session(iface->eapol);
    if (iface->current_ssid) {
        wpa_keysm_set_net_config(iface->wpa, nullptr);
        eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
        // Only a state beyond Scanning has a connection to end, so only then is the coming
        // disconnect marked as our own request.
        if (iface->wpa_state > WpaState::Scanning) iface->own_disconnect_req = 1;
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
    }
    // The head is read anew on each pass, so the loop ends only because the removal unlinks the
    // block. The notice and the forgetting come first since both still need it.
    while (NetworkBlock* network = iface->conf->ssid) {
        notify_network_removed(iface, network);
        supp_network_forget(iface, network);
        supp_config_network_remove(iface->conf, network->id);
    }
}

} // namespace

// The words point into the text, which is cut in place, so it must be writable and outlive them.
// With count 3, "0 ssid "my net"" gives "0", "ssid" and the quoted rest with its blank. After -1
// the later words are unset, so callers must not read them. The count must be at least 1.
int ctrl_split_words(char* text, char** words[], size_t count) {
    for (size_t i = 0; i + 1 < count; ++i) {
        *words[i] = text;
        char* blank = strchr(text, ' ');
        if (!blank) return -1;
        *blank = '\0';
        text = blank + 1;
    }
    *words[count - 1] = text;
    return 0;
}

int ctrl_network_update_field(SuppIface* iface, NetworkBlock* network, const char* name,
                              const char* value) {
    int result = supp_config_network_set(network, name, value, 0);
    if (result < 0) return -1;
    // A result of 1 counts as success with nothing to carry on, so cached keys survive and no PSK
    // is derived again.
    if (result == 1) return 0;
    // BSSID and priority only steer which access point is chosen. Every other field may change how
    // keys come about, so the network's cached PMKs can no longer be relied on.
    if (strcmp(name, "bssid") != 0 && strcmp(name, "priority") != 0) {
        wpa_keysm_pmk_cache_flush(iface->wpa, network);
        // Without a current network nothing tells whose session is cached, so it is dropped as
        // well.
        if (network == iface->current_ssid || !iface->current_ssid)
            eapolsupp_drop_cached_session(iface->eapol);
    }
    // The PSK is computed from passphrase and SSID together, so a change of either derives it
    // again. The opening quote marks a passphrase. One set before the SSID is skipped here and
    // derived by the second condition once the SSID arrives.
    if ((strcmp(name, "psk") == 0 && value[0] == '"' && network->ssid) ||
        (strcmp(name, "ssid") == 0 && network->passphrase))
        supp_config_derive_psk(network);
    else if (strcmp(name, "priority") == 0)
        supp_config_priority_rebuild(iface->conf);
    return 0;
}

void ctrl_cmd_list_networks(SuppIface* iface, char* args, CtrlReply* reply) {
    size_t used = 0;
    ctrl_reply_append(reply, &used, "network id / ssid / bssid / flags\n");
    NetworkBlock* network = iface->conf->ssid;
    // Lets a client fetch a long list in several replies: with ids 0, 1 and 4, LAST_ID=1 starts at
    // 4. This relies on the list being in ascending id order. LAST_ID=-1 skips nothing.
    if (strncmp(args, "LAST_ID=", 8) == 0) {
        int last;
        if (ctrl_parse_id(args + 8, &last) < 0) return ctrl_reply_fail(reply);
        if (last != -1)
            while (network && network->id <= last)
                network = network->next;
    }
    for (; network; network = network->next) {
        char bssid[20] = "any";
        if (network->bssid_set) snprintf(bssid, sizeof bssid, MAC_FMT, MAC_ARGS(network->bssid));
        // Either part being nonzero counts. The time is not compared with the clock, so the flag
        // shows for as long as the field is set.
        bool temp_disabled = network->disabled_until.sec || network->disabled_until.usec;
        // A row that does not fit ends the list but not the command: the rows before it are still
        // answered.
        if (!ctrl_reply_append(
                reply, &used, "%d\t%s\t%s\t%s%s%s%s\n", network->id,
                ssid_to_text(network->ssid, network->ssid_len), bssid,
                network == iface->current_ssid ? "[CURRENT]" : "",
                network->disabled ? "[DISABLED]" : "", temp_disabled ? "[TEMP-DISABLED]" : "",
                network->disabled == NETWORK_P2P_PERSISTENT ? "[P2P-PERSISTENT]" : ""))
            break;
    }
    reply->length = int(used);
}

void ctrl_cmd_select_network(SuppIface* iface, char* args, CtrlReply* reply) {
    NetworkBlock* network = nullptr;
    // Only the prefix is compared so that options can follow, as in "any freq=2412". The network
    // then stays nullptr, which stands for no particular one.
    if (strncmp(args, "any", 3) != 0) {
        network = network_of(iface, args);
        if (!network || network->disabled == NETWORK_P2P_PERSISTENT) return ctrl_reply_fail(reply);
    }
    if (const char* freq = strstr(args, " freq=")) {
        // The interface owns the list, so the old one is freed before the new one takes its place.
        // A null result keeps the old list and the selection still goes ahead.
        if (int* freqs = ctrl_freq_list_parse(iface, freq + 6)) {
            free(iface->manual_scan_freqs);
            iface->manual_scan_freqs = freqs;
            iface->scan_req = MANUAL_SCAN_REQ;
        }
    }
    iface->scan_min_time = {};
    supp_network_select(iface, network);
}

void ctrl_cmd_enable_network(SuppIface* iface, char* args, CtrlReply* reply) {
    NetworkBlock* network = nullptr;
    if (strcmp(args, "all") != 0) {
        network = network_of(iface, args);
        if (!network || network->disabled == NETWORK_P2P_PERSISTENT) return ctrl_reply_fail(reply);
        // Changes the flag alone and returns before supp_network_enable, so this request does not
        // itself set off a connection attempt.
        if (strstr(args, " no-connect")) {
            network->disabled = NETWORK_ENABLED;
            return;
        }
    }
    iface->scan_min_time = {};
    supp_network_enable(iface, network);
}

void ctrl_cmd_disable_network(SuppIface* iface, char* args, CtrlReply* reply) {
    NetworkBlock* network = nullptr;
    if (strcmp(args, "all") != 0) {
        network = network_of(iface, args);
        if (!network || network->disabled == NETWORK_P2P_PERSISTENT) return ctrl_reply_fail(reply);
    }
    // Here nullptr stands for all networks, as it does when enabling.
    supp_network_disable(iface, network);
}

void ctrl_cmd_add_network(SuppIface* iface, char*, CtrlReply* reply) {
    NetworkBlock* network = supp_network_add(iface);
    if (!network) return ctrl_reply_fail(reply);
    size_t used = 0;
    ctrl_reply_append(reply, &used, "%d\n", network->id);
    reply->length = int(used);
}

void ctrl_cmd_remove_network(SuppIface* iface, char* args, CtrlReply* reply) {
    // The shared connection is taken down once for the whole list, instead of network by network.
    if (strcmp(args, "all") == 0) return remove_all_networks(iface);
    int id;
    if (ctrl_parse_id(args, &id) < 0 || supp_network_remove(iface, id) < 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_set_network(SuppIface* iface, char* args, CtrlReply* reply) {
    char *id, *name, *value;
    char** words[] = {&id, &name, &value};
    NetworkBlock* network = nullptr;
    if (ctrl_split_words(args, words, 3) < 0 || !(network = network_of(iface, id)))
        return ctrl_reply_fail(reply);
    // The update only tells whether the value was refused, so the old values are kept to see
    // afterwards which notices are due.
    int bssid_set = network->bssid_set;
    uint8_t bssid[6];
    memcpy(bssid, network->bssid, 6);
    int disabled = network->disabled;
    if (ctrl_network_update_field(iface, network, name, value) < 0) return ctrl_reply_fail(reply);
    // The address is compared too, because replacing one fixed BSSID by another leaves the flag
    // unchanged.
    if (bssid_set != network->bssid_set || memcmp(bssid, network->bssid, 6) != 0)
        notify_bssid_set_changed(iface, network);
    // Only crossing into or out of the persistent type is reported. Plain enabling or disabling
    // makes both sides false.
    if ((disabled == NETWORK_P2P_PERSISTENT) != (network->disabled == NETWORK_P2P_PERSISTENT))
        notify_network_type_changed(iface, network);
}

void ctrl_cmd_get_network(SuppIface* iface, char* args, CtrlReply* reply) {
    char *id, *name;
    char** words[] = {&id, &name};
    NetworkBlock* network = nullptr;
    if (ctrl_split_words(args, words, 2) < 0 || !(network = network_of(iface, id)))
        return ctrl_reply_fail(reply);
    char* value = supp_config_network_get_hidden(network, name);
    if (!value) return ctrl_reply_fail(reply);
    // The value is not freed here because the reply takes it over.
    ctrl_reply_take_text(reply, value);
}

void ctrl_dup_network(SuppIface* source, SuppIface* destination, char* args, CtrlReply* reply) {
    char *source_id, *destination_id, *name;
    char** words[] = {&source_id, &destination_id, &name};
    if (ctrl_split_words(args, words, 3) < 0) return ctrl_reply_fail(reply);
    NetworkBlock* from = network_of(source, source_id);
    NetworkBlock* to = network_of(destination, destination_id);
    if (!from || !to) return ctrl_reply_fail(reply);
    // A copy needs the real value, so this uses the plain getter and not the hidden one that
    // GET_NETWORK answers with.
    char* value = supp_config_network_get(from, name);
    if (!value) return ctrl_reply_fail(reply);
    // What follows from the change is carried out on the destination interface, which may differ
    // from the source.
    if (ctrl_network_update_field(destination, to, name, value) < 0) ctrl_reply_fail(reply);
    // Reached after success and refusal alike. The text is wiped because the field may be a key or
    // password.
    os_free_string_wiped(value);
}

void ctrl_cmd_dup_network(SuppIface* iface, char* args, CtrlReply* reply) {
    ctrl_dup_network(iface, iface, args, reply);
}

void ctrl_cmd_bssid(SuppIface* iface, char* args, CtrlReply* reply) {
    char *id, *address_text;
    char** words[] = {&id, &address_text};
    uint8_t address[6];
    NetworkBlock* network = nullptr;
    // All checks come before the write, so a bad address or id leaves the network as it was.
    if (ctrl_split_words(args, words, 2) < 0 || mac_addr_parse(address_text, address) < 0 ||
        !(network = network_of(iface, id)))
        return ctrl_reply_fail(reply);
    memcpy(network->bssid, address, 6);
    // An all-zero address lifts the restriction: 00:00:00:00:00:00 clears the flag, and the list
    // then shows "any".
    network->bssid_set = !mac_is_zero(address);
}

void ctrl_remove_networks_of_cred(SuppIface* iface, int cred_id) {
    NetworkBlock* network = iface->conf->ssid;
    while (network) {
        // The successor is read first because the removal may free the block.
        NetworkBlock* next = network->next;
        if (network->parent_cred_id == cred_id) supp_network_remove(iface, network->id);
        network = next;
    }
}
