// The WPS credential record and its one hand-over to the print server: the supplicant saves
// each credential a WPS run delivers (before it sends "WPS-CRED-RECEIVED"), and the print
// server's Wi-Fi client copies the saved record out when that event reaches it. The two sides
// run in different threads; the saved record is written and copied under one lock, so a copy
// never mixes two credentials, and a copy waits for the end of the message being saved.
#pragma once

#include <cstdint>

constexpr uint32_t WSC_SSID_MAX = 32;
constexpr uint32_t WSC_KEY_MAX = 64;

// Authentication type bits.
constexpr uint16_t WSC_AUTH_OPEN = 0x0001;
constexpr uint16_t WSC_AUTH_WPA_PSK = 0x0002;
constexpr uint16_t WSC_AUTH_SHARED = 0x0004;
constexpr uint16_t WSC_AUTH_WPA = 0x0008;
constexpr uint16_t WSC_AUTH_WPA2 = 0x0010;
constexpr uint16_t WSC_AUTH_WPA2_PSK = 0x0020;

// Encryption type bits.
constexpr uint16_t WSC_ENCR_NONE = 0x0001;
constexpr uint16_t WSC_ENCR_WEP = 0x0002;
constexpr uint16_t WSC_ENCR_TKIP = 0x0004;
constexpr uint16_t WSC_ENCR_AES = 0x0008;

struct WscCredential {
    uint8_t ssid[WSC_SSID_MAX]; // not terminated, the rest 0
    uint32_t ssid_len;          // 0..32
    uint16_t auth_type;         // WSC_AUTH_* bits
    uint16_t encr_type;         // WSC_ENCR_* bits
    uint8_t key_idx;            // the Network Key Index attribute, 0 when absent
    uint8_t key[WSC_KEY_MAX];   // a passphrase of 8..63 characters or 64 hex digits, the rest 0
    uint32_t key_len;           // 0..64
    uint8_t mac_addr[6];
    const uint8_t* cred_attr; // the Credential attribute while the callback runs; never followed
    uint32_t cred_attr_len;   //   after it (the message it points into is freed)
};

// An accepted credential becomes the saved credential, with the SSID and key lengths held to
// 32 and 64 and without the raw attribute (it points into a message that is freed).
void wsc_cred_save(const WscCredential& credential);

// Copies the saved credential into destination and wipes the saved one: 0; -1 (destination
// untouched) when no credential has been saved since the last copy. While the credentials of
// one message are being saved, the copy waits (at most CRED_BATCH_WAIT_MS) until the last of
// them is: the print server acts on the first event and must get the message's last
// credential (of a WPA and a WPA2 one, the WPA2 one).
int wsc_cred_copy_saved(WscCredential* destination);

// Brackets the saving of one message's credentials (the supplicant thread, around M8).
void wsc_cred_batch_begin();
void wsc_cred_batch_end();
constexpr int CRED_BATCH_WAIT_MS = 2000;

// Overwrites a credential record with zeros (also the key) in a way the compiler keeps.
void wsc_cred_wipe(WscCredential* credential);
