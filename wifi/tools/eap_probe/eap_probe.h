// eap-probe: one EAPOL supplicant with its EAP peer on a wired interface, driven from outside
// for tests with independent peers (a RADIUS server behind an 802.1X relay). Never part of the
// daemon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EapPeerSettings;
struct WscContext;

// The settings a probe runs with, from its FIELD=VALUE arguments.
struct ProbeConfig {
    int eapol_flags = 0;
    int eap_workaround = 0;
    std::vector<std::string> unknown; // fields no row takes
};

// Fills the settings from one "FIELD=VALUE" (values without quotes): 0, or -1 for a field
// that does not exist or a value it refuses.
int probe_set_field(EapPeerSettings* settings, ProbeConfig* config, const char* assignment);

// Frees what probe_set_field put into the settings, wiping the secrets.
void probe_free_settings(EapPeerSettings* settings);

// Replaces one credential field (an answer of the user): identity, password, new_password,
// otp. 0, or -1 for another field.
int probe_answer(EapPeerSettings* settings, const char* field, const char* value);

// --preauth: a WPA key machine on the interface (RSN, 802.1X, connected) pre-authenticates
// with the access point aa over 0x88C7 and prints "pmksa AA PMKID" for each new PMKSA cache
// entry, until "quit" or SIGTERM: the exit status.
int probe_run_preauth(EapPeerSettings* settings, const ProbeConfig& config, const char* ifname,
                      const uint8_t* aa);

// With a WPS identity ("WFA-SimpleConfig-Enrollee-1-0" or "-Registrar-1-0"), a WPS context of
// the probe's own (device address own_addr) whose credentials print as
// "cred ssid=HEX auth=0xNNNN encr=0xNNNN key_idx=N key=HEX"; else nullptr. Freed with
// wsc_context_free.
WscContext* probe_wsc_context(const EapPeerSettings& settings, const uint8_t own_addr[6]);

// The bytes as lower-case hex.
std::string probe_hex(const uint8_t* bytes, size_t n);
