// WPS on the station, as the WPS control commands start and cancel it: push-button and PIN
// enrolment toward an access point, the station as registrar toward one, and cancel.
#pragma once

#include <cstdint>

struct SuppIface;

// The new settings a station acting as registrar gives the access point; texts as the request
// gave them (the SSID in hex). The key is a secret: whoever owns the texts wipes them.
struct WscNewApSettings {
    const char* ssid_hex = nullptr;
    const char* auth = nullptr;
    const char* encr = nullptr;
    const char* key = nullptr;
};

// Whether a WPS run serves a Wi-Fi Direct group's provisioning.
enum class WscP2pGroup { No, Yes };

// Starts push-button enrolment toward the access point with that BSSID (nullptr: any). 0, or -1
// (also while the interface runs an access point).
int wsc_sta_start_pushbutton(SuppIface* iface, const uint8_t* bssid, WscP2pGroup p2p_group);

// Starts PIN enrolment toward the access point with that BSSID (nullptr or all zeros: any),
// with the PIN text, or with a fresh 8-digit PIN when pin is nullptr. The fresh PIN value (0
// when a PIN was given), or -1.
int wsc_sta_start_pin(SuppIface* iface, const uint8_t* bssid, const char* pin,
                      WscP2pGroup p2p_group, uint16_t device_password_id);

// Starts the station as registrar toward the access point with that BSSID, proving the access
// point's PIN, optionally giving it new settings (nullptr: none). 0, or -1.
int wsc_sta_start_registrar(SuppIface* iface, const uint8_t* bssid, const char* ap_pin,
                            const WscNewApSettings* settings);

// Cancels WPS on the interface (also an access point's pending push button or PIN): 0.
int wsc_sta_cancel(SuppIface* iface);
