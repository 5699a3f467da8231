// The access point's hooks into the group owner's group: the group an interface runs, a
// station's P2P element as text, and the Notice of Absence, which stations without Wi-Fi
// Direct would not understand and so hold off while they are associated.
#include "wifi/p2p/p2p_go.h"

#include "wifi/ap/ap_records.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/supplicant/supp_context.h"

namespace {

constexpr uint8_t NOA_COUNT_PERIODIC = 255;

} // namespace

const P2pGroup* p2pgo_group_of(const SuppIface* iface) {
    const ApInterface* ap = iface ? iface->ap_iface : nullptr;
    if (!ap || ap->num_bss == 0 || !ap->bss[0]) return nullptr;
    return ap->bss[0]->p2p_group;
}

int p2pgo_sta_p2p_ie_text(ApBss*, ApStation* sta, char* buffer, size_t size) {
    if (!sta->p2p_ie || size == 0) return 0;
    int length = p2pcore_attr_text(sta->p2p_ie, buffer, buffer + size);
    if (length < 0) {
        buffer[0] = 0;
        return 0;
    }
    return length;
}

int p2pgo_ap_set_noa(ApBss* bss, uint8_t count, int start, int duration) {
    if (count == 0) {
        bss->p2p_noa_enabled = 0;
        bss->p2p_noa_start = 0;
        bss->p2p_noa_duration = 0;
        return apdrv_set_noa(bss, 0, start, duration);
    }
    if (count != NOA_COUNT_PERIODIC) return apdrv_set_noa(bss, count, start, duration);
    bss->p2p_noa_enabled = 1;
    bss->p2p_noa_start = start;
    bss->p2p_noa_duration = duration;
    if (bss->num_sta_no_p2p > 0) return 0;
    return apdrv_set_noa(bss, count, start, duration);
}

void p2pgo_legacy_sta_joined(ApBss* bss) {
    if (bss->p2p_noa_enabled) apdrv_set_noa(bss, 0, 0, 0);
}

void p2pgo_legacy_sta_left(ApBss* bss) {
    if (bss->p2p_noa_enabled)
        apdrv_set_noa(bss, NOA_COUNT_PERIODIC, bss->p2p_noa_start, bss->p2p_noa_duration);
}
