// The BSS table until the scanning work lands: entries only where a test put them, with the
// element lookups over their elements.
#include "wifi/supplicant/scan/bss_table.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

int wpa_bss_init(SuppIface*) {
    return 0;
}

void wpa_bss_deinit(SuppIface*) {}

void wpa_bss_flush(SuppIface*) {}

void wpa_bss_flush_by_age(SuppIface*, int) {}

void wpa_bss_remove(SuppIface* iface, BssEntry* bss, const char*) {
    iface->bss.unlink(bss);
    notify_bss_removed(iface, bss->bssid, bss->id);
}

BssEntry* wpa_bss_find(SuppIface* iface, const uint8_t* bssid, const uint8_t* ssid,
                       size_t ssid_length) {
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next)
        if (memcmp(bss->bssid, bssid, 6) == 0 && bss->ssid_len == ssid_length &&
            memcmp(bss->ssid, ssid, ssid_length) == 0)
            return bss;
    return nullptr;
}

const uint8_t* wpa_bss_find_ie(const BssEntry* bss, uint8_t id) {
    return ieee80211_find_element(bss->ies, bss->ie_len, id);
}

const uint8_t* wpa_bss_find_vendor_ie(const BssEntry* bss, uint32_t oui_type) {
    return ieee80211_find_vendor_element(bss->ies, bss->ie_len, oui_type);
}

ByteBuffer* wpa_bss_collect_vendor_ie(const BssEntry* bss, uint32_t oui_type) {
    return ieee80211_vendor_ie_gather(bss->ies, bss->ie_len, oui_type);
}
