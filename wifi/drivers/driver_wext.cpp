// The wireless-extensions back-end's record: the operations of wifi/drivers/wext/ in their
// slots.
#include "wifi/drivers/driver_ops.h"

#include "wifi/drivers/wext/wext_internal.h"

// Designated initialisers have to follow the order in which DriverOps declares its fields, so a
// new operation goes in at its declared place, not at the end. An operation that is not named
// here, such as ap_iface_open, keeps whatever default the record gives it, so a caller cannot
// assume that this back-end fills the slot.
const DriverOps driver_wext_ops = {
    .name = "wext",
    .description = "Linux wireless extensions (generic)",
    .query_bssid = wext_ops::query_bssid,
    .query_ssid = wext_ops::query_ssid,
    .install_key = wext_ops::install_key,
    .iface_open = wext_ops::iface_open,
    .iface_close = wext_ops::iface_close,
    .tkip_countermeasures = wext_ops::tkip_countermeasures,
    .send_deauth = wext_ops::send_deauth,
    .start_association = wext_ops::start_association,
    .pmkid_add = wext_ops::pmkid_add,
    .pmkid_remove = wext_ops::pmkid_remove,
    .pmkid_flush = wext_ops::pmkid_flush,
    .query_capabilities = wext_ops::query_capabilities,
    .link_operstate_set = wext_ops::link_operstate_set,
    .scan_results_fetch = wext_ops::scan_results_fetch,
    .scan_start = wext_ops::scan_start,
    .radio_name_get = wext_ops::radio_name_get,
    .signal_query = wext_ops::signal_query,
    .status_text = wext_ops::status_text,
};
