// The connection and disconnection requests of the control commands, and what follows a
// failed connection attempt: the blacklist count, other access points of the network first,
// the growing delay of the next scan, and the temporary disable of a network that keeps
// failing.
#include "wifi/supplicant/conn/network_control.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t MAX_OTHER_FREQS = 10;

// The delay of the next scan after the failure count (ms).
int rescan_delay_ms(int count) {
    switch (count) {
    case 1:
        return 100;
    case 2:
        return 500;
    case 3:
        return 1000;
    case 4:
        return 5000;
    default:
        return 10000;
    }
}

// The seconds a network stays disabled after f failures.
int disable_seconds(int failures) {
    if (failures > 50) return 300;
    if (failures > 10) return 120;
    if (failures > 5) return 90;
    if (failures > 3) return 60;
    if (failures == 3) return 30;
    if (failures == 2) return 20;
    return 10;
}

// Up to 10 distinct frequencies of the current network's other access points that are not
// blacklisted, zero-terminated in a new list; nullptr when there is none.
int* other_ap_freqs(SuppIface* iface) {
    const BssEntry* current = iface->current_bss;
    int freqs[MAX_OTHER_FREQS + 1] = {};
    size_t count = 0;
    for (BssEntry* bss = iface->bss.head; bss && count < MAX_OTHER_FREQS; bss = bss->next) {
        if (bss == current || bss->ssid_len != current->ssid_len ||
            memcmp(bss->ssid, current->ssid, bss->ssid_len) != 0 ||
            blacklist_find(iface, bss->bssid))
            continue;
        bool known = false;
        for (size_t i = 0; i < count && !known; ++i)
            known = freqs[i] == bss->freq;
        if (!known) freqs[count++] = bss->freq;
    }
    if (count == 0) return nullptr;
    auto* list = static_cast<int*>(calloc(count + 1, sizeof(int)));
    if (list) memcpy(list, freqs, count * sizeof(int));
    return list;
}

} // namespace

void supp_request_connection(SuppIface* iface) {
    iface->normal_scans = 0;
    iface->reassociate = 1;
    iface->scan_req = NORMAL_SCAN_REQ;
    iface->extra_blacklist_count = 0;
    iface->disconnected = 0;
    if (supp_connect_from_recent_scan(iface) == 1)
        iface->reattach = 0;
    else
        scan_request(iface, 0, 0);
}

void supp_request_disconnection(SuppIface* iface) {
    iface->disconnected = 1;
    sme_forget_prev_bssid(iface);
    iface->reassociate = 0;
    scan_sched_cancel(iface);
    scan_request_cancel(iface);
    supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
    eloop_remove_timeouts(supp_network_reenabled_handler, iface, nullptr);
}

void supp_connection_failed(SuppIface* iface, const uint8_t* bssid) {
    supp_connect_work_done(iface);
    eloop_remove_timeouts(supp_auth_timeout, iface, nullptr);
    if (iface->own_disconnect_req) {
        iface->own_disconnect_req = 0;
        return;
    }
    if (iface->disconnected) return;
    int count = blacklist_add(iface, bssid);
    if (count == 1 && iface->current_bss) {
        if (int* freqs = other_ap_freqs(iface)) {
            // Counted once more so that selection passes it while the others are tried.
            blacklist_add(iface, bssid);
            free(iface->next_scan_freqs);
            iface->next_scan_freqs = freqs;
        }
    }
    count += iface->extra_blacklist_count;
    if (count > 3 && iface->current_ssid) supp_auth_failed(iface, "CONN_FAILED");
    int delay = rescan_delay_ms(count);
    scan_request(iface, delay / 1000, (delay % 1000) * 1000);
}

void supp_auth_failed(SuppIface* iface, const char* reason) {
    NetworkBlock* network = iface->current_ssid;
    if (!network || network->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Wps)) return;
    int failures = ++network->auth_failures;
    if (network->p2p_group && (iface->p2p_in_provisioning || iface->show_group_started)) return;
    int duration = disable_seconds(failures);
    if (network->key_mgmt.any(WPA_AKM_8021X_FAMILY) && failures > 1)
        duration += int(os_random_u32() % uint32_t(10 * failures));
    OsTime now;
    os_clock_now(&now);
    if (network->disabled_until.sec && network->disabled_until.sec >= now.sec + duration) return;
    network->disabled_until.sec = now.sec + duration;
    network->disabled_until.usec = 0;
    event_msg(iface, MSG_INFO,
              "CTRL-EVENT-SSID-TEMP-DISABLED id=%d ssid=\"%s\" auth_failures=%u duration=%d "
              "reason=%s",
              network->id, ssid_to_text(network->ssid, network->ssid_len), unsigned(failures),
              duration, reason);
}
