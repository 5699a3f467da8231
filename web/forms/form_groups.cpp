/*
 * Handles the form fields that only make sense together: notification masks and lists, and the
 * numbered IPsec records. The two entry points at the end split a field name into prefix, one
 * digit and suffix, and pass it to the handler of its group. Handlers collect values in the
 * FormFields object and write them with form.set when the end field arrives. The result tells the
 * caller whether the field is finished (Done), still needs the general handling and storing (GoOn)
 * or belongs to no group here (NotInGroup). Emptying the name of an IPsec template or key exchange
 * also releases the records that refer to it.
 */
#include "web/forms/form_groups.h"

#include "core/param_table.h"
#include "web/forms/form_fields.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int GROUP_NAME_SIZE = 64;
constexpr int GROUP_VALUE_SIZE = 300;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Builds a setting's name from its parts: "ipsec_rule", 2 and "_enabled" give
// "ipsec_rule2_enabled".
std::string key(const char* prefix, int number, const char* suffix) {
    char name[GROUP_NAME_SIZE];
    snprintf(name, sizeof name, "%s%d%s", prefix, number, suffix);
    return name;
}

std::string current(const std::string& name) {
    char value[GROUP_VALUE_SIZE];
    setting_value_text(name.c_str(), value, sizeof value);
    return value;
}

bool current_empty(const std::string& name) {
    return current(name).empty();
}

// An empty or non-numeric setting counts as 0, which matches no record, since records are numbered
// from 1.
int current_number(const std::string& name) {
    return atoi(current(name).c_str());
}

// Appends the value and a comma; an entry that would not fit stays out.
void list_append(std::string& list, const char* value, size_t limit) {
    // The comma counts too: with a limit of 127, a list of 120 characters still takes a value of 6
    // but not one of 7. A shorter value that comes later may still fit.
    if (list.size() + strlen(value) + 1 <= limit) list.append(value).append(",");
}

// --- notification groups ---

// The field suffixes of a notification group: what they do, to which kind of notification,
// and the settings' suffix ("nf1_trap_mask1").
enum class NotifyAction { MaskBegin, MaskItem, MaskEnd, ListBegin, ListItem, ListEnd };
struct NotifySuffix {
    const char* text;
    NotifyAction action;
    bool trap; // else mail
    int item;  // 0 or 1 for the items
    const char* setting;
};
// Suffixes are compared whole, so the order of the rows does not matter. The item number of begin
// and end rows has no effect, as those act on both items.
constexpr NotifySuffix NOTIFY_SUFFIXES[] = {
    {"_trap_mask_begin", NotifyAction::MaskBegin, true, 0, "_trap_mask"},
    {"_trap_mask1", NotifyAction::MaskItem, true, 0, "_trap_mask"},
    {"_trap_mask2", NotifyAction::MaskItem, true, 1, "_trap_mask"},
    {"_trap_mask_end", NotifyAction::MaskEnd, true, 0, "_trap_mask"},
    {"_mailing_begin", NotifyAction::MaskBegin, false, 0, "_mail_mask"},
    {"_mail_mask1", NotifyAction::MaskItem, false, 0, "_mail_mask"},
    {"_mail_mask2", NotifyAction::MaskItem, false, 1, "_mail_mask"},
    {"_mailing_end", NotifyAction::MaskEnd, false, 0, "_mail_mask"},
    {"_trap_list_begin", NotifyAction::ListBegin, true, 0, "_trap_list"},
    {"_trap_list1", NotifyAction::ListItem, true, 0, "_trap_list"},
    {"_trap_list2", NotifyAction::ListItem, true, 1, "_trap_list"},
    {"_trap_list_end", NotifyAction::ListEnd, true, 0, "_trap_list"},
    {"_mail_list_begin", NotifyAction::ListBegin, false, 0, "_mail_list"},
    {"_mail_list1", NotifyAction::ListItem, false, 0, "_mail_list"},
    {"_mail_list2", NotifyAction::ListItem, false, 1, "_mail_list"},
    {"_mail_list_end", NotifyAction::ListEnd, false, 0, "_mail_list"},
};

// Items count from 0 but settings from 1: group 1, "_trap_mask" and item 1 give "nf1_trap_mask2".
std::string notify_key(int group, const char* setting, int item) {
    return key("nf", group, setting) + char('1' + item);
}

// Applies one field of a notification group; true when it goes on to the general handling
// as well (the mailing begin field does).
bool notify_apply(FormFields& form, int group, const NotifySuffix& suffix, const char* value) {
    FormFields::NotifyGroup& notify = form.notify[group - 1];
    FormFields::NotifyKind& kind = suffix.trap ? notify.trap : notify.mail;
    int i = suffix.item;
    switch (suffix.action) {
    case NotifyAction::MaskBegin:
        // Both masks open at zero, so a box that is not sent loses its bit. If no box follows, the
        // end field stores 0 for both.
        kind.mask[0] = kind.mask[1] = FormFields::Mask{true, 0};
        return !suffix.trap;
    case NotifyAction::MaskItem:
        if (!kind.mask[i].open)
            kind.mask[i] = {true, uint16_t(current_number(notify_key(group, suffix.setting, i)))};
        // Values are added, not combined bit by bit: 1 and 4 give 5. Each box therefore has to
        // send a bit the mask does not hold yet.
        kind.mask[i].value = uint16_t(kind.mask[i].value + atoi(value));
        return false;
    case NotifyAction::MaskEnd:
        for (int item = 0; item < 2; ++item) {
            // A mask that neither the begin field nor an item opened is left as stored: a form
            // with only "_trap_mask2" and the end field does not write the first mask.
            if (!kind.mask[item].open) continue;
            char text[8];
            snprintf(text, sizeof text, "%u", unsigned(kind.mask[item].value));
            kind.mask[item] = FormFields::Mask{};
            form.set(notify_key(group, suffix.setting, item).c_str(), text);
        }
        return false;
    case NotifyAction::ListBegin:
        // An empty list differs from none at all: begin and end without items store "" and so
        // clear both lists.
        kind.list[0].emplace();
        kind.list[1].emplace();
        return false;
    case NotifyAction::ListItem:
        // Unlike a mask, a list without its begin field starts empty and not from the stored
        // value, so its items replace the old list.
        if (!kind.list[i]) kind.list[i].emplace();
        list_append(*kind.list[i], value, FORM_LIST_TEXT);
        return false;
    case NotifyAction::ListEnd:
        for (int item = 0; item < 2; ++item) {
            if (!kind.list[item]) continue;
            form.set(notify_key(group, suffix.setting, item).c_str(), kind.list[item]->c_str());
            kind.list[item].reset();
        }
        return false;
    }
    return false;
}

// --- IPsec groups ---

struct IpsecPrefix {
    const char* prefix;
    ParamGroup group;
};

// The rules are listed although they have no handler, because ipsec_group_field then drops a rule
// field whose number is out of range instead of passing it on.
constexpr IpsecPrefix IPSEC_PREFIXES[] = {
    {"ipsec_rule", ParamGroup::IpsecRule},
    {"iaddr_tmpl", ParamGroup::IaddrTmpl},
    {"iserv_tmpl", ParamGroup::IservTmpl},
    {"ipsec_tmpl", ParamGroup::IpsecTmpl},
    {"ipsec_key_exchange", ParamGroup::IpsecKeyExchange},
};

// Every rule whose field (a template number) names the record is switched off and loses it.
void rules_release(FormFields& form, const char* field, int number) {
    for (int rule = 1; rule <= IPSEC_RULE_COUNT; ++rule) {
        // If address template 2 is released and ipsec_rule3_iaddr_tmpl is 2, that field becomes 0
        // and ipsec_rule3_enabled becomes off.
        if (current_number(key("ipsec_rule", rule, field)) != number) continue;
        form.set(key("ipsec_rule", rule, field).c_str(), "0");
        form.set(key("ipsec_rule", rule, "_enabled").c_str(), "off");
    }
}

GroupField address_template(FormFields& form, int n, const char* suffix, const char* value) {
    if (!strcmp(suffix, "_begin")) return GroupField::Done;
    if (!strcmp(suffix, "_end")) {
        // The stored name is looked at, so the name field has to come before the end field, or the
        // old name decides.
        if (current_empty(key("iaddr_tmpl", n, "_name")))
            for (const char* field : {"_ip_remote", "_ip6_local", "_ip6_remote"})
                form.set(key("iaddr_tmpl", n, field).c_str(), "");
        return GroupField::Done;
    }
    if (!strcmp(suffix, "_name") && !*value) rules_release(form, "_iaddr_tmpl", n);
    return GroupField::GoOn;
}

GroupField service_template(FormFields& form, int n, const char* suffix, const char* value) {
    // The index is limited only by the group's count in the parameter table, which must not exceed
    // FORM_IPSEC_SETS.
    std::optional<std::string>& services = form.ipsec_services[n - 1];
    if (!strcmp(suffix, "_begin")) {
        services.emplace();
        return GroupField::Done;
    }
    if (!strcmp(suffix, "_services")) {
        // Services sent without a begin field are dropped, unlike notification items, and the end
        // field then stores nothing.
        if (services) list_append(*services, value, FORM_LIST_TEXT);
        return GroupField::Done;
    }
    if (!strcmp(suffix, "_end")) {
        if (services) {
            bool named = !current_empty(key("iserv_tmpl", n, "_name"));
            form.set(key("iserv_tmpl", n, "_services").c_str(), named ? services->c_str() : "");
            services.reset();
        }
        return GroupField::Done;
    }
    if (!strcmp(suffix, "_name") && !*value) rules_release(form, "_iserv_tmpl", n);
    return GroupField::GoOn;
}

// An SA template without a name keeps no settings of its own.
void sa_template_clear(FormFields& form, int n, bool name_too) {
    // The end field finds the name already empty and leaves it; a released key exchange empties it
    // here along with the rest.
    if (name_too) form.set(key("ipsec_tmpl", n, "_name").c_str(), "");
    form.set(key("ipsec_tmpl", n, "_psk").c_str(), "");
    form.set(key("ipsec_tmpl", n, "_certificate").c_str(), "0");
    form.set(key("ipsec_tmpl", n, "_verify").c_str(), "off");
    form.set(key("ipsec_tmpl", n, "_key_exchange").c_str(), "0");
}

GroupField sa_template(FormFields& form, int n, const char* suffix, const char* value) {
    if (!strcmp(suffix, "_begin")) return GroupField::Done;
    if (!strcmp(suffix, "_end")) {
        if (current_empty(key("ipsec_tmpl", n, "_name"))) sa_template_clear(form, n, false);
        return GroupField::Done;
    }
    if (!strcmp(suffix, "_name") && !*value) rules_release(form, "_ipsec_tmpl", n);
    return GroupField::GoOn;
}

// The position in this table is also the index into ike_texts, so both have to keep the same
// order.
constexpr const char* IKE_LISTS[3] = {"_modes", "_encryption_algo_ph2", "_auth_algo_ph2"};

struct IkeDefault {
    const char* suffix;
    const char* value;
};
constexpr IkeDefault IKE_DEFAULTS[] = {
    {"_modes", "main"},
    {"_dh_group", "0"},
    {"_encryption_algo_ph1", "0"},
    {"_hash_algo_ph1", "0"},
    {"_lifetime_ph1", ""},
    {"_encapsulation_mode", "0"},
    {"_pfs_group", "1"},
    {"_encryption_algo_ph2", "aes"},
    {"_auth_algo_ph2", "hmac_sha1"},
    {"_lifetime_ph2", ""},
    {"_with_ah", "off"},
};

GroupField key_exchange(FormFields& form, int n, const char* suffix, const char* value) {
    // As with the services, the group's count must stay within FORM_IPSEC_SETS for this index.
    std::optional<std::string>(&texts)[3] = form.ike_texts[n - 1];
    if (!strcmp(suffix, "_begin")) {
        for (auto& text : texts)
            text.emplace();
        return GroupField::Done;
    }
    for (int i = 0; i < 3; ++i) {
        if (strcmp(suffix, IKE_LISTS[i]) != 0) continue;
        if (texts[i]) list_append(*texts[i], value, FORM_LIST_TEXT);
        return GroupField::Done;
    }
    if (!strcmp(suffix, "_end")) {
        bool named = !current_empty(key("ipsec_key_exchange", n, "_name"));
        for (int i = 0; i < 3; ++i) {
            if (!texts[i]) continue;
            form.set(key("ipsec_key_exchange", n, IKE_LISTS[i]).c_str(),
                     named ? texts[i]->c_str() : "");
            texts[i].reset();
        }
        // The defaults have to follow the loop above, which stores "" for the lists of a nameless
        // set. A nameless set sent with mode "aggressive" thus ends up with "main".
        if (!named)
            for (const IkeDefault& entry : IKE_DEFAULTS)
                form.set(key("ipsec_key_exchange", n, entry.suffix).c_str(), entry.value);
        return GroupField::Done;
    }
    if (!strcmp(suffix, "_name") && !*value) {
        for (int t = 1; t <= IPSEC_TMPL_COUNT; ++t) {
            if (current_number(key("ipsec_tmpl", t, "_key_exchange")) != n) continue;
            sa_template_clear(form, t, true);
            // form.set clears the template's name without passing through sa_template, so its
            // rules have to be released here. If exchange 2 is used by template 1 and that by rule
            // 3, emptying the exchange's name clears the template and switches the rule off.
            rules_release(form, "_ipsec_tmpl", t);
        }
    }
    return GroupField::GoOn;
}

} // namespace

GroupField notify_group_field(FormFields& form, const char* name, const char* value) {
    // Only one digit is read: in "nf12_trap_mask1" the rest is "2_trap_mask1", which matches no
    // suffix, so the name is left to the other handlers.
    if (strncmp(name, "nf", 2) != 0 || !is_digit(name[2])) return GroupField::NotInGroup;
    for (const NotifySuffix& suffix : NOTIFY_SUFFIXES) {
        if (strcmp(name + 3, suffix.text) != 0) continue;
        int group = name[2] - '0';
        if (group < 1 || group > FORM_NOTIFY_GROUPS) return GroupField::Done; // ignored
        return notify_apply(form, group, suffix, value) ? GroupField::GoOn : GroupField::Done;
    }
    return GroupField::NotInGroup;
}

GroupField ipsec_group_field(FormFields& form, const char* name, const char* value) {
    for (const IpsecPrefix& entry : IPSEC_PREFIXES) {
        size_t length = strlen(entry.prefix);
        if (strncmp(name, entry.prefix, length) != 0 || !is_digit(name[length])) continue;
        int n = name[length] - '0';
        if (n < 1 || n > param_group_info(entry.group).count) return GroupField::Done;
        // For "iserv_tmpl1_services" the prefix has 10 characters, n is 1 and the suffix is
        // "_services".
        const char* suffix = name + length + 1;
        switch (entry.group) {
        case ParamGroup::IaddrTmpl:
            return address_template(form, n, suffix, value);
        case ParamGroup::IservTmpl:
            return service_template(form, n, suffix, value);
        case ParamGroup::IpsecTmpl:
            return sa_template(form, n, suffix, value);
        case ParamGroup::IpsecKeyExchange:
            return key_exchange(form, n, suffix, value);
        default:
            return GroupField::NotInGroup; // the rules have no handling of their own
        }
    }
    return GroupField::NotInGroup;
}
