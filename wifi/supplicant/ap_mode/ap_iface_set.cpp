// The access-point radios of one supplicant: the hooks through which the access-point core
// reaches the supplicant (its control sockets serve every BSS, so the control hooks do
// nothing; a radio runs on its station interface's driver handle), the walk over the radios
// in AP mode, and the reload.
#include "wifi/supplicant/ap_mode/ap_mode_internal.h"

#include "wifi/ap/iface/ap_iface.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>

namespace {

int ctrl_iface_init(ApBss*) {
    return 0;
}

void ctrl_iface_deinit(ApBss*) {}

int driver_init(ApInterface* ap) {
    auto* iface = static_cast<SuppIface*>(ap->owner);
    if (!iface || !ap->num_bss) return -1;
    ApBss* first = ap->bss[0];
    first->driver = iface->driver;
    first->drv_priv = iface->drv_priv;
    ap->driver_lent = 1;
    return 0;
}

int for_each_interface(ApInterfaceSet* set, int (*cb)(ApInterface* ap, void* ctx), void* ctx) {
    for (size_t i = 0; i < set->count; ++i)
        if (cb(set->iface[i], ctx)) return 1;
    return 0;
}

int reload_config(ApInterface* ap) {
    apiface_disable(ap);
    return apiface_enable(ap);
}

} // namespace

ApInterfaceSet* apmode_set_acquire(SuppIface* iface) {
    SuppGlobal* global = iface->global;
    if (!global) return nullptr;
    if (global->ap_ifaces) return global->ap_ifaces;
    auto* set = static_cast<ApInterfaceSet*>(os_alloc_zeroed(sizeof(ApInterfaceSet)));
    if (!set) return nullptr;
    set->ctrl_iface_init = ctrl_iface_init;
    set->ctrl_iface_deinit = ctrl_iface_deinit;
    set->driver_init = driver_init;
    set->for_each_interface = for_each_interface;
    set->reload_config = reload_config;
    set->terminate_on_error = 0;
    set->ctx = global;
    global->ap_ifaces = set;
    return set;
}

int apmode_set_add(ApInterfaceSet* set, ApInterface* ap) {
    auto* grown = static_cast<ApInterface**>(os_realloc_n(set->iface, set->count + 1, sizeof ap));
    if (!grown) return -1;
    set->iface = grown;
    set->iface[set->count++] = ap;
    ap->interfaces = set;
    return 0;
}

void apmode_set_remove(SuppIface* iface, ApInterface* ap) {
    SuppGlobal* global = iface->global;
    ApInterfaceSet* set = global ? global->ap_ifaces : nullptr;
    if (!set) return;
    for (size_t i = 0; ap && i < set->count; ++i) {
        if (set->iface[i] != ap) continue;
        set->iface[i] = set->iface[--set->count];
        break;
    }
    if (ap) ap->interfaces = nullptr;
    if (set->count == 0) {
        free(set->iface);
        free(set);
        global->ap_ifaces = nullptr;
    }
}
