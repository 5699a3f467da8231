// The one network the print server configures in the supplicant, made from the Wi-Fi and EAP
// parameters: "ADD_NETWORK", its fields by "SET_NETWORK" (key management, network name,
// mode, WEP keys, ciphers and protocol, PSK, EAP method, identity and certificates, phase
// settings, the free add-on line, background scanning), "ENABLE_NETWORK" and "AP_SCAN". It is
// sent once per start; a parameter change takes effect through a restart.
#pragma once

// Sends the configuration on a control socket of its own. mode 1: a wireless network; 0:
// 802.1X on the wired port; other modes: no key management line. A refused line does not
// stop the sequence. 1 when the last command ("AP_SCAN") was accepted, 0 otherwise, also
// when no control socket could be opened or "ADD_NETWORK" gave no network id.
int wifi_configure(int mode, const char* interface);
