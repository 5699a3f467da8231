// The Wi-Fi Direct glue's record of an interface: made on first use, freed with the
// interface; the group-parameter copy it holds carries the passphrase and is wiped.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/os_services.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <new>

P2pSupIface* p2psup_iface_state(SuppIface* iface) {
    if (!iface->p2p) iface->p2p = new (std::nothrow) P2pSupIface{};
    return static_cast<P2pSupIface*>(iface->p2p);
}

void p2psup_go_params_drop(SuppIface* iface) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    if (!state || !state->go_params) return;
    if (iface->ap_configured_ctx2 == state->go_params) {
        iface->ap_configured_cb = nullptr;
        iface->ap_configured_ctx1 = nullptr;
        iface->ap_configured_ctx2 = nullptr;
    }
    os_wipe(state->go_params, sizeof *state->go_params);
    delete state->go_params;
    state->go_params = nullptr;
}

void p2psup_iface_state_free(SuppIface* iface) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    if (!state) return;
    p2psup_go_params_drop(iface);
    os_free_string_wiped(state->wps_pin);
    os_wipe(state->connect.pin, sizeof state->connect.pin);
    delete state;
    iface->p2p = nullptr;
}
