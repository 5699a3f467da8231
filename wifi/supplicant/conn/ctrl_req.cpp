// The EAP peer's requests for user input as "CTRL-REQ-" events, and the answers that come
// back as "CTRL-RSP-" commands, applied to the network.
#include "wifi/supplicant/conn/eapol_glue.h"

#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// One kind of credential the user can be asked for. The name serves both directions: it follows
// "CTRL-REQ-" in the request and is the key by which the answer is matched.
struct RequestField {
    EapCredentialField field;
    const char* name;
    const char* prompt; // nullptr: the EAP method's own text
};

// Searched linearly by field or by name, so the order is free. OTP and SIM have no fixed prompt,
// as their text comes from the EAP method with each request.
constexpr RequestField FIELDS[] = {
    {EapCredentialField::Identity, "IDENTITY", "Identity"},
    {EapCredentialField::Password, "PASSWORD", "Password"},
    {EapCredentialField::NewPassword, "NEW_PASSWORD", "New Password"},
    {EapCredentialField::Pin, "PIN", "PIN"},
    {EapCredentialField::Otp, "OTP", nullptr},
    {EapCredentialField::Passphrase, "PASSPHRASE", "Private key passphrase"},
    {EapCredentialField::Sim, "SIM", nullptr},
    {EapCredentialField::PskPassphrase, "PSK_PASSPHRASE", "PSK or passphrase"},
    {EapCredentialField::ExtCertCheck, "EXT_CERT_CHECK", "External server certificate validation"},
};

// States of pending_ext_cert_check: an answer is accepted only in the pending state and moves it
// to good or bad.
constexpr int EXT_CERT_PENDING = 1;
constexpr int EXT_CERT_GOOD = 2;
constexpr int EXT_CERT_BAD = 3;

// A heap copy of the value, NUL-terminated; nullptr when out of memory.
uint8_t* copy_of(const char* value, size_t length) {
    // The extra byte holds the NUL and also keeps the size above zero for an empty value, so
    // nullptr can only mean that memory ran out.
    auto* copy = static_cast<uint8_t*>(malloc(length + 1));
    if (copy) {
        memcpy(copy, value, length);
        copy[length] = 0;
    }
    return copy;
}

// Replaces a secret text with a copy of the value: 0, or -1 when out of memory.
int replace_secret(char** slot, const char* value) {
    // Copied before the old text is released, so a failure leaves the old secret in place.
    char* copy = reinterpret_cast<char*>(copy_of(value, strlen(value)));
    if (!copy) return -1;
    os_free_string_wiped(*slot);
    *slot = copy;
    return 0;
}

// Replaces a secret byte string (with its length) with a copy of the value.
int replace_bytes(uint8_t** slot, size_t* slot_length, const char* value, bool secret) {
    // The stored length leaves out the NUL: "abc" takes four bytes and is recorded as length 3.
    size_t length = strlen(value);
    uint8_t* copy = copy_of(value, length);
    if (!copy) return -1;
    // Wiping needs the length of the old value, so the slot's length may be overwritten only after
    // this.
    if (secret)
        os_free_wiped(*slot, *slot_length);
    else
        free(*slot);
    *slot = copy;
    *slot_length = length;
    return 0;
}

// Sets the PSK or passphrase of a network from the user's answer. A value the configuration
// refuses returns -1 before anything else changes.
int apply_psk_passphrase(SuppIface* iface, NetworkBlock* network, const char* value) {
    if (supp_config_network_set(network, "psk", value, 0) < 0) return -1;
    network->mem_only_psk = 1;
    // A raw PSK needs no derivation; only a passphrase has to be turned into a key.
    if (network->passphrase) supp_config_derive_psk(network);
    // In state Scanning with no scan under way the interface is merely waiting, so a scan is
    // requested without delay to use the new key.
    if (iface->wpa_state == WpaState::Scanning && !iface->scanning) scan_request(iface, 0, 0);
    return 0;
}

} // namespace

// The match is exact and case-sensitive; an unknown name gives -1.
int ctrl_req_type_of(const char* name) {
    for (const RequestField& entry : FIELDS)
        if (strcmp(entry.name, name) == 0) return int(entry.field);
    return -1;
}

// The fixed prompt wins over eap_text. If the entry has neither, the result is nullptr and no
// request can be made; for a field not in the table, *prompt is left untouched.
const char* ctrl_req_field_name(EapCredentialField field, const char* eap_text,
                                const char** prompt) {
    for (const RequestField& entry : FIELDS) {
        if (entry.field != field) continue;
        *prompt = entry.prompt ? entry.prompt : eap_text;
        return *prompt ? entry.name : nullptr;
    }
    return nullptr;
}

void ctrl_req_send(SuppIface* iface, NetworkBlock* network, const char* field,
                   const char* prompt) {
    // The SSID comes from the air or the user: escaped, so that it cannot end the line.
    const char* ssid = ssid_to_text(network->ssid, network->ssid_len);
    // The 100 spare bytes cover the fixed words, the network id and the NUL, which together need
    // about 30.
    size_t size = strlen(field) + strlen(prompt) + strlen(ssid) + 100;
    char* text = static_cast<char*>(malloc(size));
    if (!text) return;
    int length = snprintf(text, size, "%s-%d:%s needed for SSID %s", field, network->id, prompt,
                          ssid);
    // A text that did not fit is dropped rather than sent cut short.
    if (length > 0 && size_t(length) < size) event_msg(iface, MSG_INFO, "CTRL-REQ-%s", text);
    free(text);
}

// Sends only fields with a fixed prompt; for OTP, SIM or an unknown name it does nothing, as there
// is no text to show.
void supp_ctrl_req_send(SuppIface* iface, const char* field, NetworkBlock* network) {
    for (const RequestField& entry : FIELDS)
        if (strcmp(entry.name, field) == 0 && entry.prompt)
            ctrl_req_send(iface, network, entry.name, entry.prompt);
}

// Stores the answer in the network's EAP settings or PSK and returns 0, or -1 when it is refused
// or memory runs out. An unknown field name becomes type -1 and ends in the default case.
int supp_ctrl_response_apply(SuppIface* iface, NetworkBlock* network, const char* field,
                             const char* value) {
    EapPeerSettings& eap = network->eap;
    int type = ctrl_req_type_of(field);
    int result = -1;
    bool reassociate = false;
    switch (EapCredentialField(type)) {
    case EapCredentialField::Identity:
        result = replace_bytes(&eap.identity, &eap.identity_len, value, false);
        eap.pending_req_identity = 0;
        reassociate = true;
        break;
    case EapCredentialField::Password:
        result = replace_bytes(&eap.password, &eap.password_len, value, true);
        eap.pending_req_password = 0;
        reassociate = true;
        break;
    case EapCredentialField::NewPassword:
        result = replace_bytes(&eap.new_password, &eap.new_password_len, value, true);
        eap.pending_req_new_password = 0;
        reassociate = true;
        break;
    case EapCredentialField::Pin:
        result = replace_secret(&eap.pin, value);
        eap.pending_req_pin = 0;
        reassociate = true;
        break;
    case EapCredentialField::Passphrase:
        result = replace_secret(&eap.private_key_passwd, value);
        eap.pending_req_passphrase = 0;
        reassociate = true;
        break;
    case EapCredentialField::Otp:
        // A one-time password answers the challenge of the running exchange, so that challenge is
        // dropped and no reassociation is asked for.
        result = replace_bytes(&eap.otp, &eap.otp_len, value, true);
        free(eap.pending_req_otp);
        eap.pending_req_otp = nullptr;
        eap.pending_req_otp_len = 0;
        break;
    case EapCredentialField::Sim:
        result = replace_secret(&eap.external_sim_resp, value);
        break;
    case EapCredentialField::PskPassphrase:
        result = apply_psk_passphrase(iface, network, value);
        break;
    case EapCredentialField::ExtCertCheck:
        // An answer nobody is waiting for is refused, and so is any word but "good" or "bad"; in
        // both cases the state stays as it was.
        if (eap.pending_ext_cert_check != EXT_CERT_PENDING) return -1;
        if (strcmp(value, "good") == 0)
            eap.pending_ext_cert_check = EXT_CERT_GOOD;
        else if (strcmp(value, "bad") == 0)
            eap.pending_ext_cert_check = EXT_CERT_BAD;
        else
            return -1;
        return 0;
    default:
        return -1;
    }
    // Only a stored credential of the network in use calls for a new association; an answer for
    // another network just waits in its settings.
    if (result == 0 && reassociate && network == iface->current_ssid) iface->reassociate = 1;
    return result;
}
