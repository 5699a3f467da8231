// What the enrollee and registrar exchanges share: their entry points for the run's
// dispatch, the message room, the last-message copy, and the credential record's reading,
// reduction and encoding.
#pragma once

#include "wifi/security/wps/wsc_common.h"

#include <cstring>

constexpr size_t WSC_MSG_ROOM = 1000;

// A built message when every step built its part, else nullptr (the message is freed).
inline ByteBuffer* wsc_finished(WscBuffer msg, bool built) {
    return built ? msg.release() : nullptr;
}

// The RF band of the connection from the context's callback, 0 without one.
inline uint8_t wsc_rf_band(const WscContext* wps) {
    return wps->rf_band_cb ? uint8_t(wps->rf_band_cb(wps->cb_ctx) & 0xFF) : 0;
}

// A received nonce is present and equals the run's.
inline bool wsc_nonce_equal(const uint8_t* received, const uint8_t* own) {
    return received && memcmp(received, own, WSC_NONCE_LEN) == 0;
}

// The run refuses the message: its next message is WSC_NACK.
inline void wsc_refuse(WscRun* run) {
    run->state = WscState::BUILD_NACK;
}

// The enrollee exchange.
ByteBuffer* wsc_enrollee_get_msg(WscRun* run, int* op_code);
int wsc_enrollee_process_msg(WscRun* run, int op_code, const ByteBuffer* msg);

// The registrar exchange.
ByteBuffer* wsc_registrar_get_msg(WscRun* run, int* op_code);
int wsc_registrar_process_msg(WscRun* run, int op_code, const ByteBuffer* msg);

// Replaces the run's last message by a copy of msg: 0, or -1 when memory runs out.
int wsc_keep_last_msg(WscRun* run, const ByteBuffer* msg);

// Reads network settings (a Credential's attributes, or an AP's settings) into a cleared
// record: SSID (trailing zeros removed), Authentication and Encryption Type and MAC Address
// required, the Network Index too when asked; Network Key Index when present; the Network
// Key when at most 64 bytes, and required unless the network is open without encryption.
// A Personal key of 9 to 63 bytes ending in a zero byte loses it; it must then hold at
// least 8 bytes and no control character. 0 or -1.
int wsc_read_network_settings(const WscAttrs* attrs, WscCredential* cred, bool need_network_index);

// WPA2-Personal when present, else WPA-Personal, else Open, else the set unchanged.
uint16_t wsc_reduce_auth_type(uint16_t auth_types);
// AES when present, else TKIP, else the set unchanged.
uint16_t wsc_reduce_encr_type(uint16_t encr_types);

// The credential body: Network Index 1, SSID, Authentication Type, Encryption Type, Network
// Key, MAC Address. 0 or -1.
int wsc_put_cred_body(ByteBuffer* msg, const WscCredential* cred);
// The same wrapped in a Credential attribute. 0 or -1.
int wsc_put_cred(ByteBuffer* msg, const WscCredential* cred);

// The 64 lower-case hex digits of 32 bytes as a credential key.
void wsc_cred_set_hex_key(WscCredential* cred, const uint8_t psk[32]);
