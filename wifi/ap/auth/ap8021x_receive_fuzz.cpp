// Fuzz target: ap8021x_receive on a BSS of the recording driver with an associated station.
// The first input byte chooses the BSS: bit 0 WPA2-PSK (EAPOL-Key frames go to the WPA
// authenticator), else IEEE 802.1X with the built-in EAP server; the rest are EAPOL frames,
// each a length byte and that many bytes, received from the station one after the other.
#include "wifi/ap/auth/ieee8021x.h"

#include "wifi/ap/eap_server_methods.h"
#include "wifi/ap/testing/ap_harness.h"
#include "wifi/crypto/entropy.h"

#include <cstring>

namespace {

int fixed_source(uint8_t* buffer, size_t length) {
    memset(buffer, 0x3c, length);
    return 0;
}

void stop(void*, void*) {
    eloop_request_stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = eapsrv_identity_register() == 0;
    (void)registered;
    if (size < 1) return 0;
    entropy_set_system_source(fixed_source);
    {
        ap_test::ApHarness h;
        ApBssConfig* conf = h.bss_conf;
        if (data[0] & 1) {
            conf->wpa = WpaProto::Rsn;
            conf->wpa_key_mgmt = WpaKeyMgmt::Psk;
            conf->wpa_pairwise = WpaCipher::Ccmp;
            conf->rsn_pairwise = WpaCipher::Ccmp;
            // A PSK of its own, without the passphrase's 4096 rounds of PBKDF2 per input.
            auto* entry = static_cast<ApPskEntry*>(os_alloc_zeroed(sizeof(ApPskEntry)));
            if (!entry) return 0;
            entry->group = 1;
            memset(entry->psk, 0x11, sizeof(entry->psk));
            conf->wpa_psk = entry;
        } else {
            conf->ieee802_1x = 1;
            conf->eap_server = 1;
        }
        apbssconf_security_derive(conf, 1);
        if (h.setup() == 0) {
            const ap_test::Bytes sta = ap_test::mac(2);
            const ap_test::Bytes rsn = {0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04,
                                        0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00,
                                        0x00, 0x0f, 0xac, 0x02, 0x00, 0x00};
            h.connect(sta, data[0] & 1 ? ap_test::cat({ap_test::ssid_element(h.name()),
                                                       ap_test::rates_element(), rsn})
                                       : ap_test::Bytes());
            size_t pos = 1;
            while (pos < size) {
                size_t length = data[pos++];
                if (length > size - pos) length = size - pos;
                ap8021x_receive(h.bss, sta.data(), data + pos, length);
                pos += length;
                eloop_add_timeout(0, 0, stop, nullptr, nullptr);
                eloop_main();
            }
        }
    }
    entropy_set_system_source(nullptr);
    return 0;
}
