// Fuzz target: the authenticator's readers of station input, wpa_auth_kde_parse over the
// input and wpa_auth_validate_sta_ie with the input as the element of a (Re)Association
// Request, on a BSS offering WPA and RSN with CCMP and TKIP, PSK and 802.1X.
#include "wifi/ap/wpa_auth/wpa_auth.h"
#include "wifi/helpers/eloop.h"

#include <cstring>

namespace {

const uint8_t AA[6] = {2, 0, 0, 0, 0, 1};
const uint8_t SPA[6] = {2, 0, 0, 0, 0, 2};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WpaAuthKde kde;
    if (wpa_auth_kde_parse(data, size, &kde) == 0) {
        // Every part found lies inside the input.
        if (kde.rsn_ie && (kde.rsn_ie < data || kde.rsn_ie + kde.rsn_ie_length > data + size))
            __builtin_trap();
        if (kde.gtk && (kde.gtk < data || kde.gtk + kde.gtk_length > data + size))
            __builtin_trap();
    }
    eloop_setup();
    WpaAuthConfig config{};
    config.wpa = WpaProtoSet(WpaProto::Wpa) | WpaProto::Rsn;
    config.wpa_key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Psk) | WpaKeyMgmt::Ieee8021x;
    config.wpa_pairwise = WpaCipherSet(WpaCipher::Ccmp) | WpaCipher::Tkip;
    config.rsn_pairwise = WpaCipherSet(WpaCipher::Ccmp) | WpaCipher::Tkip;
    config.wpa_group = WpaCipher::Tkip;
    config.okc = 1;
    WpaAuthCallbacks cb;
    WpaAuthenticator* auth = wpa_auth_create(AA, &config, &cb);
    WpaAuthStation* sm = auth ? wpa_auth_sta_init(auth, SPA, nullptr) : nullptr;
    if (sm) wpa_auth_validate_sta_ie(auth, sm, size ? data : nullptr, size);
    wpa_auth_sta_deinit(sm);
    wpa_auth_destroy(auth);
    eloop_teardown();
    return 0;
}
