// The interface's glue to its security machines: the hook records of the WPA key machine and
// of the EAPOL supplicant with every callback, the receive path of EAPOL frames from the
// packet sockets (a frame that comes before the association is held for it), the settings
// each machine gets for a network, and the credential requests of the EAP peer ("CTRL-REQ-")
// with the answers that come back ("CTRL-RSP-").
#pragma once

#include "wifi/security/eapol_supp_hooks.h"

#include <cstddef>
#include <cstdint>

struct NetworkBlock;
struct SuppIface;
struct WpaKeyMachineHooks;

// The EAPOL frame version 2 header (4 bytes) and its packet types.
constexpr size_t EAPOL_HEADER_LEN = 4;
constexpr uint8_t EAPOL_TYPE_EAP = 0;
constexpr uint8_t EAPOL_TYPE_START = 1;
constexpr uint8_t EAPOL_TYPE_KEY = 3;

// A new hook record of the interface for its WPA key machine (the machine owns it), or
// nullptr when out of memory.
WpaKeyMachineHooks* supp_wpa_hooks_new(SuppIface* iface);

// Creates the interface's EAPOL supplicant with its hook record: 0, or -1.
int supp_eapol_init(SuppIface* iface);

// An EAPOL frame from the interface's packet socket (context: the interface), and a frame
// with its Ethernet header from the bridge's.
void supp_rx_eapol(void* iface, const uint8_t* source, const uint8_t* frame, size_t length);
void supp_rx_eapol_bridge(void* iface, const uint8_t* source, const uint8_t* frame, size_t length);

// The network's settings to the WPA key machine (nullptr: none).
void supp_wpa_net_config(SuppIface* iface, NetworkBlock* network);

// A new EAPOL frame of the type: the header (with the configuration's EAPOL version) and the
// body (zeros without one); its total length and where the body starts. The caller frees it;
// nullptr when out of memory.
uint8_t* eapol_frame_build(SuppIface* iface, uint8_t type, const void* body, uint16_t body_length,
                           size_t* frame_length, void** body_position);

// Credential requests. The field of a "CTRL-RSP-" field name, or -1; the field name and the
// prompt of a field (the EAP method's text for OTP and SIM: nullptr without one), or nullptr.
int ctrl_req_type_of(const char* name);
const char* ctrl_req_field_name(EapCredentialField field, const char* eap_text,
                                const char** prompt);

// "CTRL-REQ-<field>-<id>:<prompt> needed for SSID <ssid>" to the monitors, the SSID escaped.
void ctrl_req_send(SuppIface* iface, NetworkBlock* network, const char* field,
                   const char* prompt);

// An answer to a credential request, applied to the network: 0, or -1 for an unknown field or
// a refused value.
int supp_ctrl_response_apply(SuppIface* iface, NetworkBlock* network, const char* field,
                             const char* value);

// The AP's WPA and RSN elements of the current BSS (by BSSID and the current network's SSID)
// to the key machine: 0, or -1 when none is known or one is refused.
int supp_ap_ies_from_bss(SuppIface* iface);
