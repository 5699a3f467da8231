// Test equipment for the WPS exchanges: a party (a context with its registrar and one run)
// that records its events and credentials as text, and a conversation that passes the
// messages of two parties to each other and writes down what went.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wsc_test {

inline std::string hex_text(const uint8_t* bytes, size_t n) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

struct Party {
    WscContext* wps = nullptr;
    WscRun* run = nullptr;
    std::vector<std::string> events;
    std::vector<WscCredential> creds;

    // A context of device n (address 02:00:00:00:00:n, UUID of n bytes): WPA/WPA2-Personal
    // with TKIP and AES, configured, config methods 0x2388, and a registrar without hooks.
    Party(uint8_t n, bool ap) {
        wps = wsc_context_new();
        wps->ap = ap ? 1 : 0;
        wps->wps_state = WSC_STATE_CONFIGURED;
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, n};
        memcpy(wps->dev.mac_addr, mac, 6);
        memset(wps->uuid, n, 16);
        wps->dev.device_name = strdup("device");
        wps->dev.manufacturer = strdup("maker");
        wps->dev.model_name = strdup("model");
        wps->dev.model_number = strdup("1");
        wps->dev.serial_number = strdup("2");
        wps->dev.pri_dev_type[1] = 3;
        wps->dev.rf_bands = WSC_RF_24GHZ;
        wps->config_methods = wps->dev.config_methods = 0x2388;
        wps->auth_types = wps->ap_auth_type = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
        wps->encr_types = wps->encr_types_rsn = wps->encr_types_wpa = wps->ap_encr_type =
            WSC_ENCR_TKIP | WSC_ENCR_AES;
        set_ssid("HomeNet");
        wps->cred_cb = [](void* ctx, const WscCredential* cred) {
            auto* party = static_cast<Party*>(ctx);
            party->creds.push_back(*cred);
            return party->cred_result;
        };
        wps->event_cb = [](void* ctx, WscEvent event, const WscEventData* data) {
            static_cast<Party*>(ctx)->note(event, *data);
        };
        wps->cb_ctx = this;
        WscRegistrarConfig config{};
        wps->registrar = wsc_registrar_init(wps, &config);
    }
    ~Party() {
        wsc_run_free(run);
        wsc_context_free(wps);
    }
    Party(const Party&) = delete;
    Party& operator=(const Party&) = delete;

    void set_ssid(const char* ssid) {
        wps->ssid_len = uint32_t(strlen(ssid));
        memcpy(wps->ssid, ssid, wps->ssid_len);
    }
    void set_key(const char* key) {
        free(wps->network_key);
        wps->network_key_len = strlen(key);
        wps->network_key = static_cast<uint8_t*>(malloc(wps->network_key_len + 1));
        memcpy(wps->network_key, key, wps->network_key_len);
    }
    // Replaces the registrar by one with these settings.
    void set_registrar(const WscRegistrarConfig& config) {
        wsc_registrar_deinit(wps->registrar);
        wps->registrar = wsc_registrar_init(wps, &config);
    }
    void arm_pin(const char* pin) {
        wsc_registrar_add_pin(wps->registrar, nullptr, nullptr,
                              reinterpret_cast<const uint8_t*>(pin), strlen(pin), 0);
    }

    void start_enrollee(const char* pin, uint16_t dev_pw_id = DEV_PW_DEFAULT, bool pbc = false) {
        WscRunConfig config{};
        config.wps = wps;
        if (pin) {
            config.pin = reinterpret_cast<const uint8_t*>(pin);
            config.pin_len = strlen(pin);
            config.dev_pw_id = dev_pw_id;
        }
        config.pbc = pbc;
        wsc_run_free(run);
        run = wsc_run_create(&config);
    }
    void start_registrar(const WscCredential* new_settings = nullptr) {
        WscRunConfig config{};
        config.wps = wps;
        config.registrar = 1;
        config.new_ap_settings = new_settings;
        wsc_run_free(run);
        run = wsc_run_create(&config);
    }

    void note(WscEvent event, const WscEventData& data) {
        char text[120];
        switch (event) {
        case WSC_EV_M2D:
            snprintf(text, sizeof text, "m2d id=%u error=%u", data.m2d.dev_password_id,
                     data.m2d.config_error);
            break;
        case WSC_EV_FAIL:
            snprintf(text, sizeof text, "fail msg=%d error=%u indication=%u", data.fail.msg,
                     data.fail.config_error, data.fail.error_indication);
            break;
        case WSC_EV_PWD_AUTH_FAIL:
            snprintf(text, sizeof text, "pwd-auth-fail enrollee=%d part=%d",
                     data.pwd_auth_fail.enrollee, data.pwd_auth_fail.part);
            break;
        case WSC_EV_SUCCESS:
            snprintf(text, sizeof text, "success");
            break;
        case WSC_EV_PBC_OVERLAP:
            snprintf(text, sizeof text, "pbc-overlap");
            break;
        case WSC_EV_AP_PIN_SUCCESS:
            snprintf(text, sizeof text, "ap-pin-success");
            break;
        default:
            snprintf(text, sizeof text, "event %d", int(event));
            break;
        }
        events.push_back(text);
    }

    std::string cred_text(size_t i) const {
        const WscCredential& c = creds.at(i);
        char text[300];
        snprintf(text, sizeof text, "ssid=%s auth=0x%04x encr=0x%04x key=%s",
                 std::string(reinterpret_cast<const char*>(c.ssid), c.ssid_len).c_str(),
                 c.auth_type, c.encr_type,
                 std::string(reinterpret_cast<const char*>(c.key), c.key_len).c_str());
        return text;
    }

    int cred_result = 0;
};

// The name of a message as the conversation writes it.
inline std::string message_name(int op_code, const ByteBuffer* msg) {
    if (op_code == WSC_OP_ACK) return "ACK";
    if (op_code == WSC_OP_NACK) return "NACK";
    if (op_code == WSC_OP_DONE) return "Done";
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0 || !attrs.msg_type) return "?";
    static const char* const NAMES[] = {"M1", "M2", "M2D", "M3", "M4", "M5", "M6", "M7", "M8"};
    const int type = *attrs.msg_type;
    return type >= WSC_M1 && type <= WSC_M8 ? NAMES[type - WSC_M1] : "type" + std::to_string(type);
}

// Changes a message on its way; nullptr leaves it as it is.
using Tamper = void (*)(const std::string& name, ByteBuffer* msg, Party& from, Party& to);

// Passes messages from the first party to the second and back until a side answers with
// something other than "continue" or has nothing to send. Writes "M1 M2 ... =R" (R the
// last result) or "... none" (a side had nothing to send).
inline std::string converse(Party& first, Party& second, Tamper tamper = nullptr) {
    Party* from = &first;
    Party* to = &second;
    std::string trace;
    for (int step = 0; step < 24; ++step) {
        int op_code = 0;
        ByteBuffer* msg = wsc_run_next_msg(from->run, &op_code);
        if (!msg) return trace + "none";
        const std::string name = message_name(op_code, msg);
        trace += name + " ";
        if (tamper) tamper(name, msg, *from, *to);
        const int result = wsc_run_process_msg(to->run, op_code, msg);
        bytebuf_free(msg);
        if (result != WSC_RESULT_CONTINUE) return trace + "=" + std::to_string(result);
        std::swap(from, to);
    }
    return trace + "...";
}

} // namespace wsc_test
