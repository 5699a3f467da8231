// Fuzz target: the EAPOL-Key key data parser, on key data from the air.
#include "wifi/security/wpa/wpa_ie.h"

#include <cstdlib>
#include <cstring>

namespace {

// Feeds arbitrary bytes to the key data parser and, when it accepts them, reads through pointers
// it returned, so that a memory checker such as AddressSanitizer reports one reaching outside the
// input. The XOR ends in a volatile to keep the reads from being optimised away; null pointers are
// skipped.
void touch(const uint8_t* bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; bytes && i < n; ++i)
        sum = uint8_t(sum ^ bytes[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The heap copy ends exactly where the input does, so an overread leaves the allocation.
    auto* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!copy) return 0;
    if (size) memcpy(copy, data, size);
    KeyDataElements kde;
    if (kde_parse(copy, size, &kde) == 0) {
        // Everything found lies inside the key data.
        touch(kde.wpa_ie, kde.wpa_ie_length);
        touch(kde.rsn_ie, kde.rsn_ie_length);
        touch(kde.pmkid, 16);
        touch(kde.gtk, kde.gtk_length);
        touch(kde.mac_addr, kde.mac_addr_length);
        touch(kde.ip_addr_alloc, 12);
        touch(kde.ip_addr_req, 1);
        touch(kde.wmm, kde.wmm_length);
        touch(kde.ht_capabilities, 26);
        touch(kde.vht_capabilities, 12);
        touch(kde.supp_oper_classes, kde.supp_oper_classes_length);
        touch(kde.lnkid, kde.lnkid_length);
        touch(kde.ftie, kde.ftie_length);
    }
    free(copy);
    return 0;
}
