// The TLS-based methods' tests: an EAPOL supplicant on recording hooks (as eapol_harness.h)
// whose owner also keeps configuration blobs, so that "blob://" certificates and PAC files
// can be found and stored, and the tunnelled methods' states made by hand around its EAP peer.
#pragma once

#include "wifi/security/eapol/testing/eapol_harness.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/testing/test_board.h"
#include "wifi/testing/test_hex.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace eap_tls_test {

using Bytes = std::vector<uint8_t>;

// The parts one after the other.
inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A tunnelled TLV (PEAP, EAP-FAST): the 2-byte type, the 2-byte length, the value.
inline Bytes tlv(uint16_t type, const Bytes& value) {
    return wifi_test::joined(
        {uint8_t(type >> 8), uint8_t(type), uint8_t(value.size() >> 8), uint8_t(value.size())},
        value);
}

// One at a time: each registers the methods anew.
class TlsHarness {
public:
    explicit TlsHarness(eapol_test::Settings* settings, EapolSuppNetFlags flags = {}) {
        wifi_test::board_root();
        eapol_test::fake_now = OsTime{5000, 0};
        os_clock_set_source(eapol_test::fake_clock);
        eloop_setup();
        eapmeth_unregister_all();
        eap_peer_methods_register();
        eapol_test::current = &record;
        event_msg_set_sink(eapol_test::record_event);
        // The recording hooks take the record as their context: the blobs are the active
        // harness's.
        active = this;
        EapolSuppHooks* hooks = eapol_test::recording_hooks(&record);
        hooks->get_config_blob = [](void*, const char* name) { return active->find(name); };
        hooks->set_config_blob = [](void*, ConfigBlob* blob) { active->store(blob); };
        sm = eapolsupp_create(hooks);
        eapolsupp_apply_net_config(sm, settings ? &settings->eap : nullptr, &flags);
    }
    ~TlsHarness() {
        eapolsupp_destroy(sm);
        for (ConfigBlob& blob : m_blobs) {
            free(blob.name);
            free(blob.data);
        }
        event_msg_set_sink(nullptr);
        eapol_test::current = nullptr;
        eapmeth_unregister_all();
        eloop_teardown();
        os_clock_set_source(nullptr);
        active = nullptr;
    }
    TlsHarness(const TlsHarness&) = delete;
    TlsHarness& operator=(const TlsHarness&) = delete;

    EapPeerMachine* peer() { return eapolsupp_eap_peer(sm); }

    void add_blob(const std::string& name, const Bytes& data) {
        auto* blob = new ConfigBlob{};
        blob->name = strdup(name.c_str());
        blob->data = static_cast<uint8_t*>(malloc(data.size() ? data.size() : 1));
        if (!data.empty()) memcpy(blob->data, data.data(), data.size());
        blob->len = data.size();
        store(blob);
    }
    const ConfigBlob* find(const std::string& name) const {
        for (const ConfigBlob& blob : m_blobs)
            if (name == blob.name) return &blob;
        return nullptr;
    }
    Bytes blob_bytes(const std::string& name) const {
        const ConfigBlob* blob = find(name);
        return blob ? Bytes(blob->data, blob->data + blob->len) : Bytes();
    }

    int receive_eap(const Bytes& packet) {
        Bytes frame = {2, 0, uint8_t(packet.size() >> 8), uint8_t(packet.size())};
        frame.insert(frame.end(), packet.begin(), packet.end());
        return eapolsupp_rx_frame(sm, eapol_test::Harness::AUTHENTICATOR, frame.data(),
                                  frame.size());
    }

    eapol_test::Record record;
    EapolSuppMachine* sm = nullptr;

private:
    static inline TlsHarness* active = nullptr;

    // The configuration takes the record over, replacing one of the same name.
    void store(ConfigBlob* blob) {
        for (ConfigBlob& old : m_blobs)
            if (strcmp(old.name, blob->name) == 0) {
                free(old.name);
                free(old.data);
                old = *blob;
                delete blob;
                return;
            }
        m_blobs.push_back(*blob);
        delete blob;
    }
    std::vector<ConfigBlob> m_blobs; // by value: find() hands out pointers into it
};

} // namespace eap_tls_test
