// The station's own WPA or RSN element, as it goes into the (Re)Association Request and
// message 2/4, and the parser of EAPOL-Key key data (elements and key data encapsulations).
#pragma once

#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

// What the own element says: the negotiated protocol, ciphers and AKM, and the PMKID of the
// current PMKSA entry (nullptr when there is none).
struct OwnIeParams {
    WpaProtoSet proto;
    WpaCipherSet pairwise_cipher;
    WpaCipherSet group_cipher;
    WpaKeyMgmtSet key_mgmt;
    const uint8_t* pmkid = nullptr;
};

// Writes the element: RSN 22 bytes (40 with a PMKID), WPA (and any other protocol) 24 bytes.
// Its length, or -1 when the buffer is too small, a cipher has no selector (or the pairwise
// cipher is neither valid nor NONE) or the AKM has none.
int wpaie_make_own(const OwnIeParams& params, uint8_t* buffer, size_t length);

// The parsed key data. Pointers point into the caller's key data; absent things are nullptr
// with length 0.
struct KeyDataElements {
    const uint8_t* wpa_ie = nullptr; // whole elements
    size_t wpa_ie_length = 0;
    const uint8_t* rsn_ie = nullptr;
    size_t rsn_ie_length = 0;
    const uint8_t* pmkid = nullptr; // 16 bytes
    const uint8_t* gtk = nullptr;   // key-id byte, reserved byte, GTK
    size_t gtk_length = 0;
    const uint8_t* mac_addr = nullptr;
    size_t mac_addr_length = 0;
    const uint8_t* mdie = nullptr;
    size_t mdie_length = 0;
    const uint8_t* ftie = nullptr;
    size_t ftie_length = 0;
    const uint8_t* reassoc_deadline = nullptr;
    const uint8_t* key_lifetime = nullptr;
    const uint8_t* lnkid = nullptr;
    size_t lnkid_length = 0;
    const uint8_t* ext_capab = nullptr;
    size_t ext_capab_length = 0;
    const uint8_t* supp_rates = nullptr;
    size_t supp_rates_length = 0;
    const uint8_t* ext_supp_rates = nullptr;
    size_t ext_supp_rates_length = 0;
    const uint8_t* ht_capabilities = nullptr; // payloads from here on
    const uint8_t* vht_capabilities = nullptr;
    const uint8_t* supp_channels = nullptr;
    size_t supp_channels_length = 0;
    const uint8_t* supp_oper_classes = nullptr;
    size_t supp_oper_classes_length = 0;
    uint8_t qosinfo = 0;
    uint16_t aid = 0;
    const uint8_t* wmm = nullptr; // from the OUI on
    size_t wmm_length = 0;
    const uint8_t* ip_addr_req = nullptr;
    const uint8_t* ip_addr_alloc = nullptr; // client address, netmask, group owner address
};

// Parses key data; the walk stops at padding (a vendor element of length 0). 0, or -1 when an
// element runs past the end.
int kde_parse(const uint8_t* data, size_t length, KeyDataElements* out);
