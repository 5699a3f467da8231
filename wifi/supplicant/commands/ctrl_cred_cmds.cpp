// The credential commands: listing, adding, removing, setting and reading credentials.
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/commands/ctrl_network.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

namespace {

// Works on the credential list of the interface's configuration. Commands that name one credential
// turn the id text into an entry here, and an unparsable or unknown id fails them. Each removal
// goes through one helper, which also announces it and drops the networks that belong to the
// credential, so no path should call cred_remove directly.
SuppCredential* cred_of(SuppIface* iface, const char* text) {
    int id;
    if (ctrl_parse_id(text, &id) < 0) return nullptr;
    return cred_by_id(iface->conf, id);
}

void remove_cred_entry(SuppIface* iface, SuppCredential* cred) {
    // The id is copied first because the entry must not be touched after cred_remove, while the
    // event and the network clean-up still need it.
    int id = cred->id;
    cred_remove(iface->conf, id);
    event_msg(iface, MSG_INFO, "CRED-REMOVED %d", id);
    ctrl_remove_networks_of_cred(iface, id);
}

bool has_domain(const SuppCredential* cred, const char* domain) {
    for (size_t i = 0; i < cred->num_domain; ++i)
        if (strcmp(cred->domain[i], domain) == 0) return true;
    return false;
}

} // namespace

void ctrl_cmd_list_creds(SuppIface* iface, char*, CtrlReply* reply) {
    size_t used = 0;
    ctrl_reply_append(reply, &used, "cred id / realm / username / domain / imsi\n");
    for (SuppCredential* cred = iface->conf->cred; cred; cred = cred->next) {
        // Missing values become empty columns, so a row keeps its four tabs and clients can split
        // by position. Of several domains just the first is shown. A row that does not fit ends
        // the list.
        if (!ctrl_reply_append(reply, &used, "%d\t%s\t%s\t%s\t%s\n", cred->id,
                               cred->realm ? cred->realm : "", cred->username ? cred->username : "",
                               cred->num_domain ? cred->domain[0] : "",
                               cred->imsi ? cred->imsi : ""))
            break;
    }
    reply->length = int(used);
}

void ctrl_cmd_add_cred(SuppIface* iface, char*, CtrlReply* reply) {
    SuppCredential* cred = cred_add(iface->conf);
    if (!cred) return ctrl_reply_fail(reply);
    event_msg(iface, MSG_INFO, "CRED-ADDED %d", cred->id);
    size_t used = 0;
    ctrl_reply_append(reply, &used, "%d\n", cred->id);
    reply->length = int(used);
}

void ctrl_cmd_remove_cred(SuppIface* iface, char* args, CtrlReply* reply) {
    bool all = strcmp(args, "all") == 0;
    // The lengths 8 and 16 are those of the prefixes with their equals sign, so the pointers land
    // on the value. Any text that matches none of the three forms is taken as an id.
    const char* fqdn = strncmp(args, "sp_fqdn=", 8) == 0 ? args + 8 : nullptr;
    const char* provider = strncmp(args, "provisioning_sp=", 16) == 0 ? args + 16 : nullptr;
    if (!all && !fqdn && !provider) {
        SuppCredential* cred = cred_of(iface, args);
        if (!cred) return ctrl_reply_fail(reply);
        return remove_cred_entry(iface, cred);
    }
    SuppCredential* cred = iface->conf->cred;
    while (cred) {
        // The successor is read before a possible removal, since cred may be gone afterwards. If
        // nothing matches, the command still succeeds, unlike removal by an unknown id.
        SuppCredential* next = cred->next;
        if (all || (fqdn && has_domain(cred, fqdn)) ||
            (provider && cred->provisioning_sp && strcmp(cred->provisioning_sp, provider) == 0))
            remove_cred_entry(iface, cred);
        cred = next;
    }
}

void ctrl_cmd_set_cred(SuppIface* iface, char* args, CtrlReply* reply) {
    char *id, *name, *value;
    char** words[] = {&id, &name, &value};
    SuppCredential* cred = nullptr;
    // The words are set only when the split succeeds, so it has to come first in the chain.
    if (ctrl_split_words(args, words, 3) < 0 || !(cred = cred_of(iface, id)) ||
        cred_set(cred, name, value, 0) < 0)
        return ctrl_reply_fail(reply);
    // The event names the changed field but not its value, which may be a password.
    event_msg(iface, MSG_INFO, "CRED-MODIFIED %d %s", cred->id, name);
}

void ctrl_cmd_get_cred(SuppIface* iface, char* args, CtrlReply* reply) {
    char *id, *name;
    char** words[] = {&id, &name};
    SuppCredential* cred = nullptr;
    if (ctrl_split_words(args, words, 2) < 0 || !(cred = cred_of(iface, id)))
        return ctrl_reply_fail(reply);
    char* value = cred_get(cred, name);
    if (!value) return ctrl_reply_fail(reply);
    ctrl_reply_take_text(reply, value);
}
