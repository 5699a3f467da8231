// Network settings inside WPS messages: reading a credential or an AP's settings, the
// reduction of type sets to one type, and the credential body.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/text/text_value.h"

#include <cstring>

// Converts between received WPS attributes and a WscCredential, and writes a credential back as
// attributes. Reading checks presence and key rules and returns -1 on a violation, when cred may
// already be partly filled. The reduce functions pick one type from a bit set, and wsc_put_cred
// wraps the output of wsc_put_cred_body in a credential attribute.
int wsc_read_network_settings(const WscAttrs* attrs, WscCredential* cred, bool need_network_index) {
    memset(cred, 0, sizeof *cred);
    if (need_network_index && !attrs->network_idx) return -1;
    if (!attrs->ssid) return -1;
    size_t ssid_len = attrs->ssid_len;
    // Drops zero padding at the end: "net" followed by two zero bytes goes from length 5 to 3.
    while (ssid_len && attrs->ssid[ssid_len - 1] == 0)
        ssid_len--;
    if (ssid_len <= WSC_SSID_MAX) {
        memcpy(cred->ssid, attrs->ssid, ssid_len);
        cred->ssid_len = uint32_t(ssid_len);
    }
    if (!attrs->auth_type || !attrs->encr_type) return -1;
    cred->auth_type = wsc_get_be16(attrs->auth_type);
    cred->encr_type = wsc_get_be16(attrs->encr_type);
    if (attrs->network_key_idx) cred->key_idx = *attrs->network_key_idx;
    if (attrs->network_key) {
        // An over-long key is not copied and leaves key_len 0, which the PSK check below rejects.
        if (attrs->network_key_len <= WSC_KEY_MAX) {
            memcpy(cred->key, attrs->network_key, attrs->network_key_len);
            cred->key_len = attrs->network_key_len;
        }
    } else if (cred->auth_type != WSC_AUTH_OPEN || cred->encr_type != WSC_ENCR_NONE) {
        return -1;
    }
    if (!attrs->mac_addr) return -1;
    memcpy(cred->mac_addr, attrs->mac_addr, 6);
    // Tested as bits, since auth_type may name several types at once.
    if (cred->auth_type & (WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK)) {
        // Removes one terminating zero that was counted in the length, so 9 bytes become 8. A
        // 64-byte key, the length of a hex PSK, is left alone.
        if (cred->key_len > 8 && cred->key_len < 64 && cred->key[cred->key_len - 1] == 0)
            cred->key_len--;
        if (cred->key_len < 8 || bytes_have_control_char(cred->key, cred->key_len)) return -1;
    }
    return 0;
}

// Prefers WPA2-PSK, then WPA-PSK, then open: a set with both PSK types gives WPA2-PSK. A value
// with none of the three comes back unchanged.
uint16_t wsc_reduce_auth_type(uint16_t auth_types) {
    if (auth_types & WSC_AUTH_WPA2_PSK) return WSC_AUTH_WPA2_PSK;
    if (auth_types & WSC_AUTH_WPA_PSK) return WSC_AUTH_WPA_PSK;
    if (auth_types & WSC_AUTH_OPEN) return WSC_AUTH_OPEN;
    return auth_types;
}

// AES wins over TKIP, so a mixed set gives AES; a value with neither comes back unchanged.
uint16_t wsc_reduce_encr_type(uint16_t encr_types) {
    if (encr_types & WSC_ENCR_AES) return WSC_ENCR_AES;
    if (encr_types & WSC_ENCR_TKIP) return WSC_ENCR_TKIP;
    return encr_types;
}

int wsc_put_cred_body(ByteBuffer* msg, const WscCredential* cred) {
    // Both lengths are capped at their limits before the fields are read.
    const size_t ssid_len = cred->ssid_len < WSC_SSID_MAX ? cred->ssid_len : WSC_SSID_MAX;
    const size_t key_len = cred->key_len < WSC_KEY_MAX ? cred->key_len : WSC_KEY_MAX;
    // Stops at the first failed write and leaves the earlier attributes in msg; wsc_put_cred rolls
    // them back itself.
    if (wsc_put_u8(msg, ATTR_NETWORK_INDEX, 1) < 0 ||
        wsc_put_attr(msg, ATTR_SSID, cred->ssid, ssid_len) < 0 ||
        wsc_put_u16(msg, ATTR_AUTH_TYPE, cred->auth_type) < 0 ||
        wsc_put_u16(msg, ATTR_ENCR_TYPE, cred->encr_type) < 0 ||
        wsc_put_attr(msg, ATTR_NETWORK_KEY, cred->key, key_len) < 0 ||
        wsc_put_mac_addr(msg, cred->mac_addr) < 0)
        return -1;
    return 0;
}

int wsc_put_cred(ByteBuffer* msg, const WscCredential* cred) {
    // Holds two bytes of type and two of length, filled in once the body size is known.
    uint8_t* header = wsc_reserve(msg, 4);
    if (!header) return -1;
    const size_t body_start = msg->used;
    if (wsc_put_cred_body(msg, cred) < 0) {
        // Cuts off the header too, so msg ends where it did before the call.
        msg->used = body_start - 4;
        return -1;
    }
    const size_t body_len = msg->used - body_start;
    // Worked out again from msg->data, because appending the body may have moved the buffer.
    header = msg->data + body_start - 4;
    header[0] = uint8_t(ATTR_CRED >> 8);
    header[1] = uint8_t(ATTR_CRED & 0xFF);
    // High byte first: a body of 322 bytes is written as 0x01, 0x42.
    header[2] = uint8_t(body_len >> 8);
    header[3] = uint8_t(body_len);
    return 0;
}

// Writes two lowercase digits per byte, high half first: 0xAF becomes "af". The 64 digits get no
// terminator, and the other fields of cred stay as they are.
void wsc_cred_set_hex_key(WscCredential* cred, const uint8_t psk[32]) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (size_t i = 0; i < 32; ++i) {
        cred->key[2 * i] = uint8_t(DIGITS[psk[i] >> 4]);
        cred->key[2 * i + 1] = uint8_t(DIGITS[psk[i] & 0xF]);
    }
    cred->key_len = 64;
}
