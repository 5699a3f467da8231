// The field groups of the form applier (web/forms/form_fields.h) whose values several
// fields make up: the notification masks and lists, and the IPsec records.
#pragma once

class FormFields;

// What a group field left to do.
enum class GroupField {
    NotInGroup, // not a field of these groups: the general handling applies
    Done,       // applied (or ignored); nothing more to do
    GoOn,       // handled, and the general handling applies as well
};

// "nf" followed by a group digit and one of the notification suffixes.
GroupField notify_group_field(FormFields& form, const char* name, const char* value);

// The IPsec groups: "ipsec_rule", "iaddr_tmpl", "iserv_tmpl", "ipsec_tmpl" and
// "ipsec_key_exchange", each followed by a record digit.
GroupField ipsec_group_field(FormFields& form, const char* name, const char* value);
