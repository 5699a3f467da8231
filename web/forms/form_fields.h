// The form applier: turns the name=value pairs of a configuration form into settings. Each
// pair goes through params_store; the groups whose values several fields make up (the
// notification masks and lists, the IPsec records) are collected between their begin and
// end fields, and the WEP keys, the print-data decryption key, the language and the IPv4
// address get the handling of their own. configure_submit (web/forms/configure.h) runs it
// for cgibin/configure; the IPsec file and certificate pages apply their pairs with it too.
#pragma once

#include "core/params.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class WebRequest;

constexpr int FORM_NOTIFY_GROUPS = 8;
constexpr int FORM_LIST_TEXT = 127; // characters of a notification list
constexpr int FORM_IPSEC_SETS = 4;  // service templates and key-exchange sets
constexpr int WEP_HEX_SIZE = 29;    // "0x", 26 digits and the terminator
constexpr int FORM_VALUE_SIZE = 260;

// One form while its pairs are applied. Everything collected belongs to this form alone: a
// group whose end field never comes changes nothing.
class FormFields {
public:
    explicit FormFields(WebRequest& request);
    FormFields(const FormFields&) = delete;
    FormFields& operator=(const FormFields&) = delete;

    WebRequest& request;

    // From "wvlan_keymod" and "wvlan_keysize": 1 five characters, 2 ten hex digits, 3
    // thirteen characters, 4 twenty-six hex digits.
    int wep_key_mode = 0;
    int wep_key_size = 0;
    char wep_hex[WEP_HEX_SIZE] = {};

    // A 16-bit mask of a notification group, collected from its boxes: it starts from the
    // stored value unless the group's begin field came first.
    struct Mask {
        bool open = false;
        uint16_t value = 0;
    };
    // The masks and lists of one kind of notification (traps or mails) of a group.
    struct NotifyKind {
        Mask mask[2];
        std::optional<std::string> list[2];
    };
    struct NotifyGroup {
        NotifyKind trap;
        NotifyKind mail;
    };
    NotifyGroup notify[FORM_NOTIFY_GROUPS];

    // The IPsec texts collected between a group's begin and end fields.
    std::optional<std::string> ipsec_services[FORM_IPSEC_SETS];
    std::optional<std::string> ike_texts[FORM_IPSEC_SETS][3]; // modes, ph2 encryption, ph2 auth

    // A value the applier put in place of the one sent (a kept secret, a key in its
    // canonical form).
    char replacement[FORM_VALUE_SIZE] = {};

    // Stores a setting: params_store, with a refusal of a visible key recorded.
    ParamsOutcome set(const char* name, const char* value);
    // Records a field as refused whatever it names (a field the query's limit cut).
    void refuse(const char* name);
    // The refused fields, separated by ", " (empty when none was).
    const std::string& refused() const { return m_refused; }

private:
    std::string m_refused;
};

// Splits the first pair off text (cutting it in place), applies it and gives back its name
// and its value: URL-decoded, or what the applier put in its place. The pair runs to the
// first '&'; a pair without '=' has an empty value. Returns the characters consumed, the
// '&' included.
int form_field_apply(FormFields& form, char* text, char** name, char** value);

// Goes through the request's query pair by pair with form_field_apply, handing each name and
// value to visit, until the query ends or visit returns false.
void form_pairs_apply(WebRequest& request,
                      const std::function<bool(char* name, char* value)>& visit);

// The current value of a setting in its listed form (secrets as "*****" when set, IPv4
// addresses zero-padded), hidden settings included; "" for a name that is no setting.
// Bounded by size.
void setting_value_text(const char* name, char* buffer, int size);

// Checks a WEP key against the form's key mode. A value of the mode's form is put in the
// form the key is stored in (hex keys as "0x" and the digits, in form.wep_hex) and 1 is
// returned; an empty value (a hidden WEP row sends one) clears the key, 1 as well; any
// other value is refused: 0, and the stored key stays.
int wep_key_check(FormFields& form, char** value);
