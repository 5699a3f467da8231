// Driver events until their whole dispatch lands: the association events go to their
// handlers (so that association runs on its own), everything else is taken and changes
// nothing. An observer, while one is set, takes every event in the dispatcher's place.
#include "wifi/supplicant/driver_event.h"

#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/supp_context.h"

namespace {

SuppDriverEventObserver observer = nullptr;
void* observer_context = nullptr;

} // namespace

void supp_driver_event_observer_set(SuppDriverEventObserver function, void* context) {
    observer = function;
    observer_context = function ? context : nullptr;
}

void supp_driver_event(void* ctx, DriverEvent event, DriverEventData* data) {
    if (observer) {
        observer(observer_context, ctx, DriverEventScope::Interface, event, data);
        return;
    }
    auto* iface = static_cast<SuppIface*>(ctx);
    if (iface->wpa_state == WpaState::InterfaceDisabled) return;
    switch (event) {
    case DriverEvent::ASSOC:
        supp_event_assoc(iface, data);
        break;
    case DriverEvent::ASSOCINFO:
        if (data) supp_event_associnfo(iface, data);
        break;
    case DriverEvent::DISASSOC:
        supp_event_disassoc(iface, data);
        break;
    case DriverEvent::DEAUTH:
        supp_event_deauth(iface, data);
        break;
    case DriverEvent::MICHAEL_MIC_FAILURE:
        supp_event_michael_mic_failure(iface, data);
        break;
    case DriverEvent::ASSOC_REJECT:
        supp_event_assoc_reject(iface, data);
        break;
    case DriverEvent::AUTH:
        supp_event_auth(iface, data);
        break;
    case DriverEvent::AUTH_TIMED_OUT:
        supp_event_auth_timed_out(iface, data);
        break;
    case DriverEvent::ASSOC_TIMED_OUT:
        supp_event_assoc_timed_out(iface, data);
        break;
    case DriverEvent::EAPOL_RX:
        supp_event_eapol_rx(iface, data);
        break;
    case DriverEvent::PMKID_CANDIDATE:
        supp_event_pmkid_candidate(iface, data);
        break;
    case DriverEvent::DRIVER_GTK_REKEY:
        supp_event_driver_gtk_rekey(iface, data);
        break;
    default:
        break;
    }
}

void supp_driver_event_global(SuppGlobal* global, DriverEvent event, DriverEventData* data) {
    if (observer) {
        observer(observer_context, global, DriverEventScope::Global, event, data);
        return;
    }
}
