// The global command dispatcher: requests routed to one interface with "IFNAME=", the
// Wi-Fi Direct requests redirected to the interface that runs Wi-Fi Direct management, and
// the commands of the supplicant as a whole (adding, removing and listing interfaces,
// stopping, suspend and resume, the global status).
#include "wifi/supplicant/ctrl/ctrl_dispatch.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/ctrl/ctrl_reply.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char NO_IFNAME_MATCH[] = "FAIL-NO-IFNAME-MATCH\n";

// These words are compared whole, so they cover a request sent without arguments. "P2P_FIND" is
// found here, while "P2P_FIND 10" is found by its entry in P2P_PREFIX.
constexpr const char* P2P_EXACT[] = {
    "LIST_NETWORKS", "P2P_FIND",           "P2P_STOP_FIND",      "P2P_LISTEN",
    "P2P_GROUP_ADD", "P2P_GET_PASSPHRASE", "P2P_SERVICE_UPDATE", "P2P_SERVICE_FLUSH",
    "P2P_FLUSH",     "P2P_CANCEL",         "P2P_PRESENCE_REQ",   "P2P_EXT_LISTEN"};
// Each entry ends in a blank, which keeps a longer command word from matching: "P2P_SET x 1"
// matches "P2P_SET ", but "P2P_SETTING" does not. A command that is valid both with and without
// arguments needs an entry in both tables.
constexpr const char* P2P_PREFIX[] = {"GET_NETWORK ",
                                      "REMOVE_NETWORK ",
                                      "P2P_FIND ",
                                      "P2P_CONNECT ",
                                      "P2P_LISTEN ",
                                      "P2P_GROUP_REMOVE ",
                                      "P2P_GROUP_ADD ",
                                      "P2P_GROUP_MEMBER ",
                                      "P2P_PROV_DISC ",
                                      "P2P_SERV_DISC_REQ ",
                                      "P2P_SERV_DISC_CANCEL_REQ ",
                                      "P2P_SERV_DISC_RESP ",
                                      "P2P_SERV_DISC_EXTERNAL ",
                                      "P2P_SERVICE_ADD ",
                                      "P2P_SERVICE_DEL ",
                                      "P2P_SERVICE_REP ",
                                      "P2P_REJECT ",
                                      "P2P_INVITE ",
                                      "P2P_PEER ",
                                      "P2P_SET ",
                                      "P2P_UNAUTHORIZE ",
                                      "P2P_PRESENCE_REQ ",
                                      "P2P_EXT_LISTEN ",
                                      "P2P_REMOVE_CLIENT ",
                                      "WPS_NFC_TOKEN ",
                                      "WPS_NFC_TAG_READ ",
                                      "NFC_GET_HANDOVER_SEL ",
                                      "NFC_GET_HANDOVER_REQ ",
                                      "NFC_REPORT_HANDOVER ",
                                      "P2P_ASP_PROVISION ",
                                      "P2P_ASP_PROVISION_RESP "};

// True when the request is to be offered to the interface in global->p2p_init_iface before the
// global commands see it. LIST_NETWORKS, GET_NETWORK and REMOVE_NETWORK are in the tables too,
// which is why they get "UNKNOWN COMMAND" on the global socket when that interface is not set.
bool redirected_to_p2p(const char* request) {
    for (const char* word : P2P_EXACT)
        if (strcmp(request, word) == 0) return true;
    for (const char* word : P2P_PREFIX)
        if (strncmp(request, word, strlen(word)) == 0) return true;
    return false;
}

// The TAB-separated fields of INTERFACE_ADD; empty fields 2 to 7 count as absent.
struct AddFields {
    // Pointers into the caller's text, valid as long as that buffer is; entries from count on are
    // null.
    char* field[8];
    // Counts empty fields too, so a field below count can still be null.
    int count;
};

// Cuts the text in place by putting a NUL over each TAB. "wlan1\t\tnl80211" gives count 3 with
// "wlan1", null and "nl80211". Text behind an eighth TAB is dropped, since the loop ends once
// eight fields are stored.
AddFields split_fields(char* text) {
    AddFields fields{};
    while (fields.count < 8) {
        fields.field[fields.count++] = text;
        char* tab = strchr(text, '\t');
        if (!tab) break;
        *tab = '\0';
        text = tab + 1;
    }
    // The first and the eighth field keep their empty strings: interface_add refuses an empty
    // name, and an empty eighth field is neither "ap" nor "sta" and is refused as well.
    for (int i = 1; i < 7 && i < fields.count; ++i)
        if (fields.field[i][0] == '\0') fields.field[i] = nullptr;
    return fields;
}

// Returns 0 only when a new interface was added. With "create" the driver makes the network
// interface first and the supplicant takes it up afterwards, so a failed second step has to undo
// the first.
int interface_add(SuppGlobal* global, char* args) {
    AddFields fields = split_fields(args);
    const char* ifname = fields.field[0];
    if (!ifname || !*ifname) return -1;
    bool create = false;
    IfaceKind kind = IfaceKind::Station;
    // The seventh field is either absent or exactly "create". It and the eighth are checked before
    // the driver is called, so a misspelt request such as "create\tmesh" fails without having made
    // anything.
    if (fields.count > 6 && fields.field[6]) {
        if (strcmp(fields.field[6], "create") != 0) return -1;
        if (fields.count > 7) {
            if (strcmp(fields.field[7], "ap") == 0)
                kind = IfaceKind::ApBss;
            else if (strcmp(fields.field[7], "sta") != 0)
                return -1;
        }
        // Driver calls need the private data of an interface already in the list, so "create"
        // fails while the supplicant has none.
        SuppIface* first = global->ifaces;
        uint8_t address[6];
        if (!first || !first->driver->virtual_iface_add ||
            first->driver->virtual_iface_add(first->drv_priv, kind, ifname, nullptr, nullptr,
                                             nullptr, nullptr, address, nullptr, 0, 0) < 0)
            return -1;
        create = true;
    }
    SuppIface* added = nullptr;
    // A name that is already in the list leaves added null, which ends in the failure return
    // below. The strings in params point into the request text.
    if (!supp_iface_by_name(global, ifname)) {
        InterfaceParams params{};
        params.ifname = ifname;
        params.confname = fields.count > 1 ? fields.field[1] : nullptr;
        params.driver = fields.count > 2 ? fields.field[2] : nullptr;
        params.ctrl_interface = fields.count > 3 ? fields.field[3] : nullptr;
        params.driver_param = fields.count > 4 ? fields.field[4] : nullptr;
        params.bridge_ifname = fields.count > 5 ? fields.field[5] : nullptr;
        added = supp_iface_add(global, &params, nullptr);
    }
    if (added) {
        // Kept for interface_remove, which deletes the network interface through the driver only
        // when this flag is set.
        added->created_by_command = create;
        return 0;
    }
    // Takes back what virtual_iface_add made. The result is not looked at because the command
    // fails either way.
    if (create) {
        SuppIface* first = global->ifaces;
        if (first && first->driver->virtual_iface_remove)
            first->driver->virtual_iface_remove(first->drv_priv, IfaceKind::Station, ifname);
    }
    return -1;
}

// The name comes from the request and not from the record, so it can still be handed to the driver
// once the record has been removed.
int interface_remove(SuppGlobal* global, const char* ifname) {
    SuppIface* iface = supp_iface_by_name(global, ifname);
    if (!iface) return -1;
    // Read before supp_iface_remove, because the record must not be touched after that call.
    bool created = iface->created_by_command;
    if (supp_iface_remove(global, iface, 0) < 0) return -1;
    if (!created) return 0;
    // The interface that INTERFACE_ADD made goes through a remaining interface's driver; when
    // none remains, nothing is touched.
    SuppIface* first = global->ifaces;
    // The supplicant has already let go of the interface here, so this failure does not mean that
    // it is still listed. Removing the last interface, if "create" made it, ends this way.
    if (!first || !first->driver->virtual_iface_remove) return -1;
    return first->driver->virtual_iface_remove(first->drv_priv, IfaceKind::Station, ifname) == 0
               ? 0
               : -1;
}

// The p2p lines come first and only when global->p2p is set; then each interface gives two lines
// in list order. The first append that does not fit ends the listing.
void global_status(SuppGlobal* global, CtrlReply* reply) {
    size_t used = 0;
    bool fits = true;
    if (global->p2p) {
        fits = global->p2p_disabled
                   ? ctrl_reply_append(reply, &used, "p2p_state=DISABLED\n")
                   : ctrl_reply_append(
                         reply, &used, "p2p_device_address=" MAC_FMT "\np2p_state=%s\n",
                         MAC_ARGS(global->p2p_dev_addr), supp_p2p().state_name(global->p2p));
    }
    for (SuppIface* iface = global->ifaces; fits && iface; iface = iface->next)
        fits = ctrl_reply_append(reply, &used, "ifname=%s\naddress=" MAC_FMT "\n", iface->ifname,
                                 MAC_ARGS(iface->own_addr));
    reply->length = int(used);
}

// Expects "source destination rest". "wlan1 wlan0 0 0 ssid" is cut at its first two blanks, and "0
// 0 ssid" goes on to ctrl_dup_network unparsed. A missing blank or an unknown interface name gives
// FAIL.
void global_dup_network(SuppGlobal* global, char* args, CtrlReply* reply) {
    char* blank = strchr(args, ' ');
    if (!blank) return ctrl_reply_fail(reply);
    *blank = '\0';
    char* destination_name = blank + 1;
    blank = strchr(destination_name, ' ');
    if (!blank) return ctrl_reply_fail(reply);
    *blank = '\0';
    SuppIface* source = supp_iface_by_name(global, args);
    SuppIface* destination = supp_iface_by_name(global, destination_name);
    if (!source || !destination) return ctrl_reply_fail(reply);
    ctrl_dup_network(source, destination, blank + 1, reply);
}

} // namespace

void ctrl_global_iface_list(SuppGlobal*, CtrlReply* reply) {
    // No driver of this system lists interfaces of its own.
    reply->length = 0;
}

// The option is whatever follows "INTERFACES" in the request, and "ctrl" anywhere in it adds the
// control interface setting to each line, with "N/A" where the configuration has none.
void ctrl_global_interfaces(SuppGlobal* global, const char* option, CtrlReply* reply) {
    bool ctrl = strstr(option, "ctrl") != nullptr;
    size_t used = 0;
    for (SuppIface* iface = global->ifaces; iface; iface = iface->next) {
        const char* setting = iface->conf->ctrl_interface;
        bool fits = ctrl ? ctrl_reply_append(reply, &used, "%s ctrl_iface=%s\n", iface->ifname,
                                             setting ? setting : "N/A")
                         : ctrl_reply_append(reply, &used, "%s\n", iface->ifname);
        // The reply keeps the lines that went in before the one that did not fit.
        if (!fits) break;
    }
    reply->length = int(used);
}

// Tries three routes in order: the interface named by "IFNAME=", the interface in p2p_init_iface,
// then the global commands. The request is cut up in place. The caller frees the returned buffer;
// a null return with length 1 stands for FAIL and with length 2 for OK.
char* ctrl_global_process(SuppGlobal* global, char* request, size_t* reply_length) {
    if (strncmp(request, "IFNAME=", 7) == 0) {
        // Without a blank there is no command to route, so a bare "IFNAME=wlan0" falls through and
        // ends as an unknown command.
        if (char* blank = strchr(request + 7, ' ')) {
            *blank = '\0';
            for (SuppIface* iface = global->ifaces; iface; iface = iface->next)
                if (strcmp(iface->ifname, request + 7) == 0)
                    return ctrl_iface_process(iface, blank + 1, reply_length);
            // A heap copy, because the caller wipes and frees what it gets. If the copy fails,
            // length 1 turns the answer into FAIL.
            char* reply = strdup(NO_IFNAME_MATCH);
            *reply_length = reply ? strlen(NO_IFNAME_MATCH) : 1;
            return reply;
        }
    }
    // A null result is not passed on: the request then goes to the global commands below, which
    // set reply_length anew.
    if (global->p2p_init_iface && redirected_to_p2p(request)) {
        if (char* reply = ctrl_iface_process(global->p2p_init_iface, request, reply_length))
            return reply;
    }
    // A fresh reply stands for OK, so commands that succeed without output, such as SUSPEND or
    // INTERFACE_ADD, leave it as it is.
    CtrlReply reply = ctrl_reply_new(CTRL_GLOBAL_REPLY_SIZE);
    if (!reply.text) return ctrl_reply_finish(&reply, reply_length);
    if (strcmp(request, "PING") == 0) {
        ctrl_reply_set(&reply, "PONG\n");
    } else if (strncmp(request, "INTERFACE_ADD ", 14) == 0) {
        if (interface_add(global, request + 14) < 0) ctrl_reply_fail(&reply);
    } else if (strncmp(request, "INTERFACE_REMOVE ", 17) == 0) {
        if (interface_remove(global, request + 17) < 0) ctrl_reply_fail(&reply);
    } else if (strcmp(request, "INTERFACE_LIST") == 0) {
        ctrl_global_iface_list(global, &reply);
    } else if (strncmp(request, "INTERFACES", 10) == 0) {
        ctrl_global_interfaces(global, request + 10, &reply);
    } else if (strcmp(request, "TERMINATE") == 0) {
        supp_terminate(global);
    } else if (strcmp(request, "SUSPEND") == 0) {
        notify_suspend(global);
    } else if (strcmp(request, "RESUME") == 0) {
        notify_resume(global);
    } else if (strncmp(request, "SET ", 4) == 0) {
        if (!global->p2p_init_iface) {
            ctrl_reply_fail(&reply);
        } else {
            // The interface dispatcher returns a buffer of its own, so the one made above is
            // released first or it would leak.
            free(reply.text);
            return ctrl_iface_process(global->p2p_init_iface, request, reply_length);
        }
    } else if (strncmp(request, "DUP_NETWORK ", 12) == 0) {
        global_dup_network(global, request + 12, &reply);
    } else if (strcmp(request, "STATUS") == 0) {
        global_status(global, &reply);
    } else if (strncmp(request, "RELOG", 5) == 0) {
        // Nothing is logged.
    } else {
        ctrl_reply_set(&reply, "UNKNOWN COMMAND\n");
    }
    return ctrl_reply_finish(&reply, reply_length);
}
