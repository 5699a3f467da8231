// For the WPS fuzz targets: a context and a run with fixed keys standing in any state, and
// a message built from fuzz input that carries the right nonce, optional Encrypted
// Settings (with a valid Key Wrap Authenticator) and an optional valid Authenticator, so
// that the handlers behind those checks are reached.
#pragma once

#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_keys.h"

#include <cstdlib>
#include <cstring>

namespace wsc_fuzz {

inline int fixed_source(uint8_t* buffer, size_t length) {
    memset(buffer, 0x5a, length);
    return 0;
}

// A context of either kind with a registrar, keys and a PIN for any enrollee.
inline WscContext* context(bool ap) {
    entropy_set_system_source(fixed_source);
    WscContext* wps = wsc_context_new();
    wps->ap = ap ? 1 : 0;
    wps->wps_state = WSC_STATE_CONFIGURED;
    memset(wps->uuid, 0x33, 16);
    wps->ssid_len = 4;
    memcpy(wps->ssid, "fuzz", 4);
    wps->config_methods = 0x2388;
    wps->auth_types = wps->ap_auth_type = 0x0022;
    wps->encr_types = wps->encr_types_rsn = wps->encr_types_wpa = wps->ap_encr_type = 0x000C;
    wps->network_key = static_cast<uint8_t*>(malloc(10));
    memcpy(wps->network_key, "passphrase", 10);
    wps->network_key_len = 10;
    wps->cred_cb = [](void*, const WscCredential*) { return 0; };
    WscRegistrarConfig config{};
    wps->registrar = wsc_registrar_init(wps, &config);
    wsc_registrar_add_pin(wps->registrar, nullptr, nullptr,
                          reinterpret_cast<const uint8_t*>("12345670"), 8, 0);
    return wps;
}

// A run in the state given, with fixed nonces, keys, public values, password halves and
// hashes, and a last message for the Authenticator.
inline WscRun* run_in(WscContext* wps, bool registrar, WscState state) {
    WscRunConfig config{};
    config.wps = wps;
    config.registrar = registrar;
    config.pin = reinterpret_cast<const uint8_t*>("12345670");
    config.pin_len = 8;
    WscRun* run = wsc_run_create(&config);
    run->state = state;
    memset(run->nonce_e, 0xE1, sizeof run->nonce_e);
    memset(run->nonce_r, 0xF2, sizeof run->nonce_r);
    memset(run->authkey, 0x11, sizeof run->authkey);
    memset(run->keywrapkey, 0x22, sizeof run->keywrapkey);
    uint8_t public_value[WSC_PUBLIC_KEY_LEN];
    memset(public_value, 0x44, sizeof public_value);
    run->dh_pubkey_e = bytebuf_from_bytes(public_value, sizeof public_value);
    run->dh_pubkey_r = bytebuf_from_bytes(public_value, sizeof public_value);
    wsc_derive_psk_halves(run, run->dev_password, run->dev_password_len);
    const uint8_t last[] = {0x10, 0x4A, 0x00, 0x01, 0x10};
    run->last_msg = bytebuf_from_bytes(last, sizeof last);
    return run;
}

// A message: both nonces, the attributes given, the settings given wrapped as Encrypted
// Settings with their Key Wrap Authenticator (flag 1), and an Authenticator (flag 2).
inline ByteBuffer* message(const WscRun* run, unsigned flags, const uint8_t* attrs,
                           size_t attrs_len, const uint8_t* settings, size_t settings_len) {
    ByteBuffer* msg = bytebuf_new(80 + attrs_len + settings_len + 64);
    wsc_put_enrollee_nonce(msg, run->nonce_e);
    wsc_put_registrar_nonce(msg, run->nonce_r);
    bytebuf_put(msg, attrs, attrs_len);
    if (flags & 1) {
        ByteBuffer* plain = bytebuf_new(settings_len + 12);
        bytebuf_put(plain, settings, settings_len);
        wsc_put_key_wrap_auth(run, plain);
        wsc_put_encr_settings(run, msg, plain);
        bytebuf_free(plain);
    }
    if (flags & 2) wsc_put_authenticator(run, msg);
    return msg;
}

// Splits the input at a place its first byte chooses.
inline size_t split_at(const uint8_t* data, size_t size) {
    return size ? data[0] % (size + 1) : 0;
}

// One input for a run: the first byte chooses the state (of eight), the op code (of five)
// and a station or an access point; the second the help the message gets; the rest splits
// into plain attributes and the settings to encrypt. An M1 for a registrar waiting for it
// is taken as it comes. The run processes the message and is asked for its next one.
inline void exercise(bool registrar, const WscState (&states)[8], const int (&op_codes)[5],
                     const uint8_t* data, size_t size) {
    if (size < 3) return;
    const uint8_t choice = data[0], help = data[1];
    data += 2;
    size -= 2;
    const size_t split = split_at(data, size - 1);
    const uint8_t* attrs = data + 1;
    WscContext* wps = context(choice & 0x80);
    const WscState state = states[choice % 8];
    WscRun* run = run_in(wps, registrar, state);
    ByteBuffer* msg = registrar && state == WscState::EXPECT_M1
                          ? bytebuf_from_bytes(data, size)
                          : message(run, help, attrs, split, attrs + split, size - 1 - split);
    wsc_run_process_msg(run, op_codes[(choice >> 3) % 5], msg);
    int op_code = 0;
    bytebuf_free(wsc_run_next_msg(run, &op_code));
    bytebuf_free(msg);
    wsc_run_free(run);
    wsc_context_free(wps);
}

} // namespace wsc_fuzz
