// The wireless-extensions back-end's record: the operations of wifi/drivers/wext/ in their
// slots.
#include "wifi/drivers/driver_ops.h"

#include "wifi/drivers/wext/wext_internal.h"

using namespace wext_ops;

const DriverOps driver_wext_ops = {
    .name = "wext",
    .description = "Linux wireless extensions (generic)",
    .query_bssid = query_bssid,
    .query_ssid = query_ssid,
    .install_key = install_key,
    .iface_open = iface_open,
    .iface_close = iface_close,
    .tkip_countermeasures = tkip_countermeasures,
    .send_deauth = send_deauth,
    .start_association = start_association,
    .pmkid_add = pmkid_add,
    .pmkid_remove = pmkid_remove,
    .pmkid_flush = pmkid_flush,
    .query_capabilities = query_capabilities,
    .link_operstate_set = link_operstate_set,
    .scan_results_fetch = scan_results_fetch,
    .scan_start = scan_start,
    .radio_name_get = radio_name_get,
    .signal_query = signal_query,
    .status_text = status_text,
};
