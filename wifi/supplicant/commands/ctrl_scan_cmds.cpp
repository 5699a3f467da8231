// The scan commands: SCAN with its options and busy rules, ABORT_SCAN, AP_SCAN, the scan
// interval, the BSS expiry settings, BSS_FLUSH and MAC_RAND_SCAN. The BSS reports are in
// ctrl_bss_cmds.cpp.
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/cmd_parse/ctrl_scan_parse.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The network ids of a SCAN request as the scan reads them (id + 1, zero-terminated).
int* network_id_list(const ScanCmdOptions& options) {
    // The extra zeroed element is the terminator, and the + 1 keeps network id 0 apart from it:
    // ids 0 and 3 become {1, 4, 0}. A failed allocation gives null, the same as a request without
    // ids.
    if (!options.num_network_ids) return nullptr;
    auto* list = static_cast<int*>(calloc(options.num_network_ids + 1, sizeof(int)));
    for (size_t i = 0; list && i < options.num_network_ids; ++i)
        list[i] = options.network_ids[i] + 1;
    return list;
}

// Stores what a manual scan asks for (the frequencies are taken over).
void store_manual(SuppIface* iface, ScanCmdOptions* options) {
    // Called only on the paths that go on to request the scan, so a request refused as busy leaves
    // the settings of the earlier manual scan alone.
    iface->manual_scan_passive = options->passive;
    iface->manual_scan_use_id = options->use_id;
    iface->manual_scan_only_new = options->only_new;
    free(iface->manual_scan_network_ids);
    iface->manual_scan_network_ids = network_id_list(*options);
    free(iface->manual_scan_freqs);
    iface->manual_scan_freqs = options->freqs;
    // The list now belongs to iface. Without this reset, ctrl_scan_options_free would release it
    // at the end of the command while iface still points to it.
    options->freqs = nullptr;
    // A scan that is not type-only removes the handler only if it is the scan-only one; a handler
    // installed by someone else stays in place.
    if (options->type_only)
        iface->scan_res_handler = scan_only_results_handler;
    else if (iface->scan_res_handler == scan_only_results_handler)
        iface->scan_res_handler = nullptr;
}

void reply_scan_id(SuppIface* iface, CtrlReply* reply) {
    // Without use_id neither the counter nor the reply changes. With it, the client gets the
    // number of the scan just requested.
    if (!iface->manual_scan_use_id) return;
    ++iface->manual_scan_id;
    reply->length = snprintf(reply->text, reply->size, "%u\n", iface->manual_scan_id);
}

} // namespace

void ctrl_cmd_ap_scan(SuppIface* iface, char* args, CtrlReply* reply) {
    if (supp_set_ap_scan(iface, text_atoi(args)) < 0) ctrl_reply_fail(reply);
}

// The pno setting parses its "freq=" list through this function too. The result is kept on iface
// and released with free().
int* ctrl_freq_list_parse(SuppIface* iface, const char* text) {
    return ctrl_freq_list_from_modes(iface->hw_modes, iface->num_hw_modes, text);
}

void ctrl_cmd_scan(SuppIface* iface, char* args, CtrlReply* reply) {
    if (iface->wpa_state == WpaState::InterfaceDisabled) return ctrl_reply_fail(reply);
    // A scan work already on the radio refuses the command before any option is parsed or any
    // stored SSID is replaced.
    if (radio_work_find(iface, "scan")) return ctrl_reply_set(reply, "FAIL-BUSY\n");
    // An access point is about to start on the interface: its start goes first, and a scan
    // asked for now would not be made. Once it runs, a scan is taken (the driver brings the
    // radio back to its channel).
    if (iface->connect_without_scan) return ctrl_reply_set(reply, "FAIL-BUSY\n");
    ScanCmdOptions options{};
    // Empty arguments are a plain scan: parsing is skipped and the zeroed options stand.
    if (*args && ctrl_scan_options_parse(args, iface->hw_modes, iface->num_hw_modes, &options) < 0)
        return ctrl_reply_fail(reply);
    // The explicit SSIDs are replaced even when the scan is then refused as busy.
    free(iface->ssids_from_scan_req);
    // Pointer and count are cleared before the allocation, so if calloc fails the interface holds
    // an empty list and not a freed pointer.
    iface->ssids_from_scan_req = nullptr;
    iface->num_ssids_from_scan_req = 0;
    if (options.num_ssids) {
        iface->ssids_from_scan_req =
            static_cast<ScanFilterSsid*>(calloc(options.num_ssids, sizeof(ScanFilterSsid)));
        if (iface->ssids_from_scan_req) {
            memcpy(iface->ssids_from_scan_req, options.ssids,
                   options.num_ssids * sizeof(ScanFilterSsid));
            iface->num_ssids_from_scan_req = options.num_ssids;
        }
    }
    // Tested before the busy states: a scheduled scan gives way to a manual one, so it is
    // cancelled and the request goes ahead even if scanning is also set.
    if (iface->sched_scanning) {
        store_manual(iface, &options);
        scan_sched_cancel(iface);
        iface->scan_req = MANUAL_SCAN_REQ;
        scan_request(iface, 0, 0);
        reply_scan_id(iface, reply);
    } else if (iface->scanning || (iface->wpa_state >= WpaState::Authenticating &&
                                   iface->wpa_state <= WpaState::GroupHandshake)) {
        // The range covers the states from authentication to the group handshake, where leaving
        // the channel could break the exchange. Nothing was stored, so options still owns its
        // frequencies and they are freed below.
        ctrl_reply_set(reply, "FAIL-BUSY\n");
    } else {
        store_manual(iface, &options);
        iface->normal_scans = 0;
        iface->scan_req = MANUAL_SCAN_REQ;
        iface->after_wps = 0;
        iface->known_wps_freq = 0;
        scan_request(iface, 0, 0);
        reply_scan_id(iface, reply);
    }
    // Every branch above ends here. After store_manual the frequency pointer is null, so the list
    // handed to iface survives.
    ctrl_scan_options_free(&options);
}

void ctrl_cmd_abort_scan(SuppIface* iface, char*, CtrlReply* reply) {
    if (scan_abort_running(iface) < 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_scan_interval(SuppIface* iface, char* args, CtrlReply* reply) {
    if (supp_set_scan_interval(iface, text_atoi(args)) < 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_bss_expire_age(SuppIface* iface, char* args, CtrlReply* reply) {
    // Going through unsigned catches negative input with one comparison: -1 becomes 0xffffffff,
    // which is above 0x7fffffff and is refused. What passes fits an int unchanged.
    unsigned int age = unsigned(text_atoi(args));
    if (age > 0x7fffffff || supp_set_bss_expiration_age(iface, int(age)) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_bss_expire_count(SuppIface* iface, char* args, CtrlReply* reply) {
    // The same range check as for the age: -5 becomes 4294967291 and is refused.
    unsigned int count = unsigned(text_atoi(args));
    if (count > 0x7fffffff || supp_set_bss_expiration_count(iface, int(count)) < 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_bss_flush(SuppIface* iface, char* args, CtrlReply*) {
    int age = text_atoi(args);
    // Zero is not treated as an age limit but selects the flush that takes no age.
    if (age == 0)
        wpa_bss_flush(iface);
    else
        wpa_bss_flush_by_age(iface, age);
}

void ctrl_cmd_mac_rand_scan(SuppIface* iface, char* args, CtrlReply* reply) {
    MacRandRequest request;
    // The kinds must be non-empty and lie within the supported mask. With support 0b011, a request
    // for 0b101 leaves 0b100 after the masking and fails as a whole, so no kind is changed.
    if (ctrl_mac_rand_parse(args, iface->mac_addr_rand_supported, &request) < 0 ||
        !request.kinds || (request.kinds & ~iface->mac_addr_rand_supported) ||
        (request.enable != 0 && request.enable != 1))
        return ctrl_reply_fail(reply);
    if (request.enable == 0) {
        scan_mac_rand_disable(iface, request.kinds);
        // A running PNO is stopped and started again so that it runs with the changed address
        // setting. Only if that branch is not taken can a scheduled scan be aborted for its own
        // kind.
        if (iface->pno && (request.kinds & MAC_ADDR_RAND_PNO)) {
            pno_stop(iface);
            pno_start(iface);
        } else if (iface->sched_scanning && (request.kinds & MAC_ADDR_RAND_SCHED_SCAN)) {
            sched_scan_abort(iface);
        }
        return;
    }
    // Address and mask come as a pair or not at all.
    if (request.has_addr != request.has_mask) return ctrl_reply_fail(reply);
    // The lowest bit of the first octet marks a group address. The mask must fix that bit and the
    // address must have it clear, so a randomised source address stays unicast: a first octet of
    // 0x02 passes, 0x03 does not.
    if (request.has_addr && (!(request.mask[0] & 0x01) || (request.addr[0] & 0x01)))
        return ctrl_reply_fail(reply);
    const uint8_t* addr = request.has_addr ? request.addr : nullptr;
    const uint8_t* mask = request.has_addr ? request.mask : nullptr;
    if (request.kinds & MAC_ADDR_RAND_SCAN) scan_mac_rand_enable(iface, MAC_ADDR_RAND_SCAN, addr, mask);
    if (request.kinds & MAC_ADDR_RAND_SCHED_SCAN) {
        scan_mac_rand_enable(iface, MAC_ADDR_RAND_SCHED_SCAN, addr, mask);
        // While PNO is active the scheduled scan is left running here; PNO is restarted below, and
        // only if its own kind was asked for.
        if (iface->sched_scanning && !iface->pno) sched_scan_abort(iface);
    }
    if (request.kinds & MAC_ADDR_RAND_PNO) {
        scan_mac_rand_enable(iface, MAC_ADDR_RAND_PNO, addr, mask);
        if (iface->pno) {
            pno_stop(iface);
            pno_start(iface);
        }
    }
}
