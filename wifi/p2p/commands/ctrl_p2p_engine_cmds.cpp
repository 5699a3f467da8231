// The Wi-Fi Direct commands on the engine and the interface's Wi-Fi Direct settings: the peer
// report (P2P_PEER), the settings (P2P_SET), P2P_FLUSH, and the driver's power save.
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"
#include "wifi/p2p/commands/ctrl_p2p_commands.h"
#include "wifi/p2p/commands/ctrl_p2p_replies.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/supplicant/supp_context.h"

#include <algorithm>
#include <cstring>

namespace {

// The channel lists are made again because the disallowed frequencies changed.
constexpr int P2P_CHANNELS_DISALLOW_CHANGED = 4;

// A fixed-size name of a peer as text (the engine terminates it; the bound makes sure).
template <size_t N> int name_length(const char (&)[N]) {
    // N counts the terminator, so N - 1 is the longest text the array can hold. Used as the
    // precision of "%.*s", which has to be an int, it stops printf from reading past the array.
    // The parameter is an array reference, so a plain pointer, whose size would be lost, does not
    // compile.
    return int(N - 1);
}

// The report's first part: the device address and the fixed lines. false when they do not fit.
bool peer_fixed_lines(const P2pPeerInfo& peer, CtrlReply* reply, size_t* used) {
    char type[WSC_DEV_TYPE_TEXT_SIZE];
    if (!wsc_devtype_to_text(peer.pri_dev_type, type, sizeof type)) return false;
    // All fixed lines go in with one call, so they fit together or not at all, and the caller can
    // answer with an empty report instead of half a peer.
    return ctrl_reply_append(
        reply, used,
        MAC_FMT "\npri_dev_type=%s\ndevice_name=%.*s\nmanufacturer=%.*s\nmodel_name=%.*s\n"
                "model_number=%.*s\nserial_number=%.*s\nconfig_methods=0x%x\ndev_capab=0x%x\n"
                "group_capab=0x%x\nlevel=%d\n",
        MAC_ARGS(peer.p2p_device_addr), type, name_length(peer.device_name), peer.device_name,
        name_length(peer.manufacturer), peer.manufacturer, name_length(peer.model_name),
        peer.model_name, name_length(peer.model_number), peer.model_number,
        name_length(peer.serial_number), peer.serial_number, unsigned(peer.config_methods),
        unsigned(peer.dev_capab), unsigned(peer.group_capab), peer.level);
}

// The report's lines after the fixed ones; false at the first that does not fit.
bool peer_further_lines(SuppIface* iface, const P2pPeerInfo& peer, CtrlReply* reply,
                        size_t* used) {
    // The length is capped at the size of the array before it is used, and the division drops an
    // incomplete type at the end: 16 bytes give two types, 12 would give one.
    size_t types = std::min(peer.wps_sec_dev_type_list_len, sizeof peer.wps_sec_dev_type_list) /
                   WSC_DEV_TYPE_LEN;
    for (size_t i = 0; i < types; i++) {
        char type[WSC_DEV_TYPE_TEXT_SIZE];
        // When the append fails, *used still points to the end of the previous line. The caller
        // relies on this, as it takes *used for the report's length.
        if (!wsc_devtype_to_text(peer.wps_sec_dev_type_list + i * WSC_DEV_TYPE_LEN, type,
                                 sizeof type) ||
            !ctrl_reply_append(reply, used, "sec_dev_type=%s\n", type))
            return false;
    }
    if (const NetworkBlock* group = p2psup_find_persistent(iface, peer.p2p_device_addr, nullptr, 0))
        if (!ctrl_reply_append(reply, used, "persistent=%d\n", group->id)) return false;

    // The engine's own lines of its entry for the peer (none for a peer it does not hold).
    int length =
        p2pcore_peer_text(iface->global->p2p, &peer, reply->text + *used, reply->size - *used);
    // A negative length means no lines to add, and the report goes on with the vendor elements.
    // Zero ends the report, and so does a length that fills the room or exceeds it, because the
    // terminator needs a byte too: with 100 bytes left, 99 fit and 100 do not. *used then stays,
    // so text already written there is not part of the report.
    if (length == 0 || (length > 0 && size_t(length) >= reply->size - *used)) return false;
    if (length > 0) *used += size_t(length);

    const ByteBuffer* vendor = peer.vendor_elems;
    // Without vendor elements the report is complete, which is a success.
    if (!vendor || vendor->used == 0) return true;
    // "vendor_elems=", two digits a byte, the line feed and room for a terminator.
    size_t room = reply->size - *used;
    // Checked for the whole line before anything is written, since the line is made in three steps
    // and must not end among its digits. For 7 bytes it needs 13 + 14 + 2 = 29.
    if (strlen("vendor_elems=") + 2 * vendor->used + 2 > room) return false;
    // The result can be ignored: the check above has made room for this part.
    ctrl_reply_append(reply, used, "vendor_elems=");
    *used += hex_to_text(reply->text + *used, reply->size - *used, vendor->data, vendor->used);
    return ctrl_reply_append(reply, used, "\n");
}

// Applies a P2P_SET field. 0, or -1 for a refused value.
int apply_setting(SuppIface* iface, P2pEngine* engine, const P2pSetRequest& set) {
    SuppGlobal* global = iface->global;
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a field is added. Errors of the called functions, whatever their negative value, become
    // -1.
    switch (set.field) {
    case P2pSetField::Discoverability:
        p2pcore_set_client_discoverability(engine, set.value);
        return 0;
    case P2pSetField::Managed:
        p2pcore_set_managed(engine, set.value);
        return 0;
    case P2pSetField::ListenChannel:
        return p2pcore_set_listen_channel(engine, set.listen_class, set.listen_channel, 1) < 0 ? -1
                                                                                              : 0;
    case P2pSetField::SsidPostfix:
        // The length goes along with the text, so the postfix does not depend on a terminator.
        return p2pcore_set_ssid_postfix(engine, reinterpret_cast<const uint8_t*>(set.text),
                                        set.text_length) < 0
                   ? -1
                   : 0;
    case P2pSetField::Noa:
        return p2psup_set_noa(iface, set.noa_count, set.noa_start, set.noa_duration) < 0 ? -1 : 0;
    case P2pSetField::Ps:
        // The three power save fields share one function. Each passes its value in its own place
        // and -1 in the other two.
        return ctrl_p2p_powersave(iface, set.value, -1, -1) < 0 ? -1 : 0;
    case P2pSetField::Oppps:
        return ctrl_p2p_powersave(iface, -1, set.value, -1) < 0 ? -1 : 0;
    case P2pSetField::Ctwindow:
        return ctrl_p2p_powersave(iface, -1, -1, set.value) < 0 ? -1 : 0;
    case P2pSetField::Disabled:
        // Disabling also ends what is under way: the search, the authorised invitation and the
        // engine's state. Enabling again just clears the flag and restores none of it.
        global->p2p_disabled = set.value;
        if (set.value) {
            p2psup_stop_find(iface);
            memset(iface->p2p_auth_invite, 0, sizeof iface->p2p_auth_invite);
            p2pcore_flush(engine);
        }
        return 0;
    case P2pSetField::ConcPref:
        global->conc_pref = set.value;
        return 0;
    case P2pSetField::ForceLongSd:
        iface->p2p_force_long_sd = set.value;
        return 0;
    case P2pSetField::PeerFilter:
        p2pcore_set_peer_filter(engine, set.address);
        return 0;
    case P2pSetField::CrossConnect:
        return p2psup_set_cross_connect(global, set.value != 0) < 0 ? -1 : 0;
    case P2pSetField::GoApsd:
        // The value is written only when U-APSD is switched on. After "3" and then "disable" the
        // flag is 0 while ap_uapsd still holds 3.
        iface->set_ap_uapsd = set.apsd_enabled;
        if (set.apsd_enabled) iface->ap_uapsd = set.apsd;
        return 0;
    case P2pSetField::ClientApsd:
        iface->set_uapsd = set.apsd_enabled;
        if (set.apsd_enabled) iface->uapsd = set.apsd;
        return 0;
    case P2pSetField::DisallowFreq:
        // The channel lists depend on these ranges, so they are made again after a successful
        // parse; a refused text returns before that.
        if (freq_ranges_parse(&global->p2p_disallow_freq, set.text) < 0) return -1;
        p2psup_refresh_channel_list(iface, P2P_CHANNELS_DISALLOW_CHANGED);
        return 0;
    case P2pSetField::DiscInt:
        return p2pcore_set_disc_interval(engine, set.disc_min, set.disc_max,
                                         set.disc_max_listen) < 0
                   ? -1
                   : 0;
    case P2pSetField::PerStaPsk:
        global->p2p_per_sta_psk = set.value != 0;
        return 0;
    case P2pSetField::DisableIpAddrReq:
        iface->p2p_disable_ip_addr_req = set.value;
        return 0;
    }
    // Reached just for a field value outside the enumerators, which is refused like a bad value.
    return -1;
}

} // namespace

// Writes into the buffer directly and sets the length last, which replaces the "OK\n" the reply
// started with.
void ctrl_p2p_peer_report(SuppIface* iface, const P2pPeerInfo& peer, CtrlReply* reply) {
    size_t used = 0;
    if (!peer_fixed_lines(peer, reply, &used)) {
        reply->length = 0;
        return;
    }
    // The result is ignored on purpose: false means that the buffer was full, and the lines up to
    // used are still a valid report.
    peer_further_lines(iface, peer, reply, &used);
    reply->length = int(used);
}

void ctrl_cmd_p2p_peer(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pEngine* engine = iface->global->p2p;
    P2pPeerRequest request;
    // The engine is checked first, so without one the arguments are not even parsed.
    if (!engine || ctrl_p2p_peer_parse(args, &request) != 0) {
        ctrl_reply_fail(reply);
        return;
    }
    // A null address asks for the first peer. For Next the address names the peer before the
    // wanted one, so a client can walk the list by sending back the address it got last.
    const uint8_t* address = request.which == P2pPeerWhich::First ? nullptr : request.address;
    const P2pPeerInfo* peer =
        p2pcore_peer_info(engine, address, request.which == P2pPeerWhich::Next);
    // No such peer, or none after the given one; for a client walking the list this "FAIL" is the
    // end.
    if (!peer) {
        ctrl_reply_fail(reply);
        return;
    }
    ctrl_p2p_peer_report(iface, *peer, reply);
}

void ctrl_cmd_p2p_set(SuppIface* iface, char* args, CtrlReply* reply) {
    P2pEngine* engine = iface->global->p2p;
    P2pSetRequest request;
    // The order of the conditions matters: apply_setting uses the engine without a check of its
    // own, and the request is filled only after a successful parse. On success the reply keeps its
    // "OK\n".
    if (!engine || ctrl_p2p_set_parse(args, &request) != 0 ||
        apply_setting(iface, engine, request) != 0)
        ctrl_reply_fail(reply);
}

// Works with or without an engine, since the interface's own fields have to be cleared in both
// cases. The P2P_SET settings kept on the global, such as p2p_disabled, are not touched here.
void ctrl_p2p_flush(SuppIface* iface) {
    // An address of zeros stands for no authorised peer.
    memset(iface->p2p_auth_invite, 0, sizeof iface->p2p_auth_invite);
    iface->p2p_force_long_sd = 0;
    p2psup_stop_find(iface);
    (iface->parent ? iface->parent : iface)->p2ps_default_pin_mark = 0;
    if (iface->global->p2p) p2pcore_flush(iface->global->p2p);
}

// Nothing here can fail, so the reply is left at "OK\n".
void ctrl_cmd_p2p_flush(SuppIface* iface, char*, CtrlReply*) {
    ctrl_p2p_flush(iface);
}
