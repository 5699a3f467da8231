// The owner of an EAPOL supplicant in the fuzz targets: hooks that drop everything, network
// settings with an identity and a password, and a machine whose port is enabled. Everything
// runs without a clock: the machine's timeouts stay registered and never fire.
#pragma once

#include "wifi/crypto/crypto_lib.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/supplicant/config/network_block.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz_owner {

inline void start_once() {
    static bool started = [] {
        crypt_lib_start();
        eloop_setup();
        eap_peer_methods_register();
        return true;
    }();
    (void)started;
}

inline uint8_t* text_copy(const char* text) {
    size_t length = strlen(text);
    auto* copy = static_cast<uint8_t*>(calloc(1, length + 1));
    memcpy(copy, text, length);
    return copy;
}

// One machine and its settings, freed at the end of the input.
struct Owner {
    EapPeerSettings settings{};
    EapolSuppMachine* sm = nullptr;
    std::vector<uint8_t> last_sent; // the body of the last EAPOL frame the machine sent

    // With a WPS context, the peer's WSC method runs on it.
    explicit Owner(int required_keys = 0, WscContext* wps = nullptr) {
        start_once();
        settings.identity = text_copy("user");
        settings.identity_len = 4;
        settings.password = text_copy("password");
        settings.password_len = 8;
        auto* hooks = new EapolSuppHooks;
        hooks->eapol_send_ctx = this;
        hooks->eapol_send = [](void* ctx, int, const uint8_t* body, size_t length) {
            static_cast<Owner*>(ctx)->last_sent.assign(body, body + length);
            return 0;
        };
        hooks->set_wep_key = [](void*, int, int, const uint8_t*, size_t) { return 0; };
        hooks->wps = wps;
        sm = eapolsupp_create(hooks);
        if (!sm) abort();
        EapolSuppNetFlags flags;
        flags.accept_802_1x_keys = 1;
        flags.required_keys = required_keys;
        eapolsupp_apply_net_config(sm, &settings, &flags);
        eapolsupp_set_port_enabled(sm, true);
    }
    ~Owner() {
        eapolsupp_destroy(sm);
        free(settings.identity);
        free(settings.password);
        free(settings.new_password);
        free(settings.otp);
        free(settings.pending_req_otp);
    }
    int receive(uint8_t type, const uint8_t* body, size_t length) {
        uint8_t* frame = static_cast<uint8_t*>(malloc(length + 4));
        frame[0] = 2;
        frame[1] = type;
        frame[2] = uint8_t(length >> 8);
        frame[3] = uint8_t(length);
        if (length) memcpy(frame + 4, body, length);
        static const uint8_t source[6] = {2, 0, 0, 0, 0, 1};
        int result = eapolsupp_rx_frame(sm, source, frame, length + 4);
        free(frame);
        return result;
    }
};

} // namespace fuzz_owner
