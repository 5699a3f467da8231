// The status commands: STATUS with its variants, MIB, the PMKSA caches, and the link figures
// the driver measures (SIGNAL_POLL, PKTCNT_POLL).
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/l2_packet.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

namespace {

constexpr size_t IP_TEXT_SIZE = 30;
constexpr WpaKeyMgmtSet IEEE8021X_NO_WPA = WpaKeyMgmt::Ieee8021xNoWpa;

// Returns a complete line with its line end, or an empty text for an unknown mode, which then adds
// nothing to the report.
const char* mode_line(int mode) {
    switch (mode) {
    case NETWORK_MODE_INFRA:
        return "mode=station\n";
    case NETWORK_MODE_IBSS:
        return "mode=IBSS\n";
    case NETWORK_MODE_AP:
        return "mode=AP\n";
    case NETWORK_MODE_P2P_GO:
        return "mode=P2P GO\n";
    case NETWORK_MODE_P2P_GROUP_FORMATION:
        return "mode=P2P GO - group formation\n";
    case NETWORK_MODE_MESH:
        return "mode=mesh\n";
    default:
        return "";
    }
}

// Adds what a writer wrote at *used, when its result lies within the room it had.
void add_written(size_t* used, int written, size_t room) {
    // A result equal to the room means that the terminator did not fit: with a room of 10, 9 is
    // added and 10 is not. Text left out this way stays in the buffer beyond *used and is
    // overwritten by the next writer.
    if (written >= 0 && size_t(written) < room) *used += size_t(written);
}

// The lines about the association: false when one did not fit.
bool association_lines(SuppIface* iface, CtrlReply* reply, size_t* used, bool verbose, bool wps) {
    if (!ctrl_reply_append(reply, used, "bssid=" MAC_FMT "\nfreq=%u\n", MAC_ARGS(iface->bssid),
                           unsigned(iface->assoc_freq)))
        return false;
    if (NetworkBlock* network = iface->current_ssid) {
        uint8_t driver_ssid[SSID_MAX_LEN];
        const uint8_t* ssid = network->ssid;
        size_t ssid_length = network->ssid_len;
        // A network block without an SSID does not say which one was joined, so the driver is
        // asked. A failed or oversized answer gives length 0, and the unset driver_ssid is then
        // not to be read.
        if (ssid_length == 0) {
            int length = iface->driver->query_ssid
                             ? iface->driver->query_ssid(iface->drv_priv, driver_ssid)
                             : -1;
            ssid = driver_ssid;
            ssid_length = length > 0 && size_t(length) <= SSID_MAX_LEN ? size_t(length) : 0;
        }
        if (!ctrl_reply_append(reply, used, "ssid=%s\nid=%d\n", ssid_to_text(ssid, ssid_length),
                               network->id))
            return false;
        // The passphrase is shown only for the "-WPS" variant, and only where this interface runs
        // the network with a PSK key management.
        if (wps && network->passphrase && network->key_mgmt.any(WPA_AKM_PSK_FAMILY) &&
            (network->mode == NETWORK_MODE_AP || network->mode == NETWORK_MODE_P2P_GO) &&
            !ctrl_reply_append(reply, used, "passphrase=%s\n", network->passphrase))
            return false;
        if (network->id_str && !ctrl_reply_append(reply, used, "id_str=%s\n", network->id_str))
            return false;
        if (!ctrl_reply_append(reply, used, "%s", mode_line(network->mode))) return false;
    }
    size_t room = reply->size - *used;
    // An interface in access point mode reports from its AP side, any other from the key machine.
    // If that text does not fit it is left out, and the report still goes on.
    int written = iface->ap_iface
                      ? apmode_status_text(iface, reply->text + *used, room, verbose)
                      : wpa_keysm_status_text(iface->wpa, reply->text + *used, room, verbose);
    add_written(used, written, room);
    return true;
}

// The report of ctrl_status after the association lines: false when a line did not fit.
bool status_lines(SuppIface* iface, CtrlReply* reply, size_t* used, bool verbose) {
    if (!ctrl_reply_append(reply, used, "wpa_state=%s\n", supp_state_name(int(iface->wpa_state))))
        return false;
    char ip[IP_TEXT_SIZE];
    // The chain keeps two cases apart: having no IP address just skips the line, while a line that
    // does not fit ends the report.
    if (iface->l2 && l2sock_ip_addr(iface->l2, ip, sizeof ip) == 0 &&
        !ctrl_reply_append(reply, used, "ip_address=%s\n", ip))
        return false;
    if (iface->global->p2p && !ctrl_reply_append(reply, used, "p2p_device_address=" MAC_FMT "\n",
                                                 MAC_ARGS(iface->global->p2p_dev_addr)))
        return false;
    if (!ctrl_reply_append(reply, used, "address=" MAC_FMT "\n", MAC_ARGS(iface->own_addr)))
        return false;
    // The EAPOL part is given only when the key management in use involves 802.1X.
    if (iface->key_mgmt.any(WPA_AKM_8021X_FAMILY) || iface->key_mgmt == IEEE8021X_NO_WPA) {
        size_t room = reply->size - *used;
        add_written(used, eapolsupp_status_text(iface->eapol, reply->text + *used, room, verbose),
                    room);
    }
    size_t session_length = 0;
    if (const uint8_t* session = eapolsupp_get_session_id(iface->eapol, &session_length)) {
        // The line goes in whole or not at all: the report then ends before it.
        const size_t line_start = *used;
        bool fits = ctrl_reply_append(reply, used, "eap_session_id=");
        if (fits) {
            size_t room = reply->size - *used;
            size_t written = hex_to_text(reply->text + *used, room, session, session_length);
            // Two digits per byte are expected, and room must remain for the line end and the
            // terminator: 65 bytes make 130 digits and need a room of at least 132. Fewer digits
            // would be a cut id.
            fits = written != 0 && written == 2 * session_length && written + 1 < room;
            if (fits) *used += written;
        }
        if (!fits || !ctrl_reply_append(reply, used, "\n")) {
            *used = line_start;
            return false;
        }
    }
    size_t room = reply->size - *used;
    add_written(used, rsnpreauth_status_text(iface->wpa, reply->text + *used, room, verbose), room);
    char uuid[WSC_UUID_TEXT_SIZE];
    uuid_to_text(iface->conf->uuid, uuid, sizeof uuid);
    return ctrl_reply_append(reply, used, "uuid=%s\n", uuid);
}

} // namespace

void ctrl_cmd_status(SuppIface* iface, char* args, CtrlReply* reply) {
    // This variant hands the whole reply to the driver and adds none of the lines below.
    if (strcmp(args, "-DRIVER") == 0) {
        if (!iface->driver->status_text) return ctrl_reply_fail(reply);
        int length = iface->driver->status_text(iface->drv_priv, reply->text, reply->size);
        // Here a text that fills the buffer completely is accepted, unlike in add_written, where
        // the result must stay below the room.
        reply->length = length >= 0 && size_t(length) <= reply->size ? length : -1;
        return;
    }
    bool verbose = strcmp(args, "-VERBOSE") == 0;
    bool wps = strcmp(args, "-WPS") == 0;
    size_t used = 0;
    size_t kept = 0;
    bool complete = true;
    // Before association there is no BSSID or network to report, so the reply starts with
    // wpa_state.
    if (iface->wpa_state >= WpaState::Associated)
        complete = association_lines(iface, reply, &used, verbose, wps);
    kept = used;
    // Once an association line did not fit, nothing more is tried, so the reply has no gap in the
    // middle. The result of status_lines is not needed: what was written up to the stop is still
    // sent.
    if (complete) {
        status_lines(iface, reply, &used, verbose);
        kept = used;
    }
    reply->length = int(kept);
}

void ctrl_cmd_mib(SuppIface* iface, char*, CtrlReply* reply) {
    int first = wpa_keysm_mib_text(iface->wpa, reply->text, reply->size);
    // The key machine's part is required and a cut one fails the command. The EAPOL part after it
    // is optional and is left out if it does not fit.
    if (first < 0 || size_t(first) >= reply->size) return ctrl_reply_fail(reply);
    size_t used = size_t(first);
    size_t room = reply->size - used;
    add_written(&used, eapolsupp_mib_text(iface->eapol, reply->text + used, room), room);
    reply->length = int(used);
}

void ctrl_cmd_pmksa(SuppIface* iface, char*, CtrlReply* reply) {
    size_t used = 0;
    size_t room = reply->size;
    // The station's cache comes first and the access point's entries follow at used. If the first
    // part does not fit, used stays 0 and the second starts at the front of the buffer.
    add_written(&used, wpa_keysm_pmk_cache_text(iface->wpa, reply->text, room), room);
    room = reply->size - used;
    add_written(&used, apmode_ctrl_pmksa_list(iface, reply->text + used, room), room);
    reply->length = int(used);
}

void ctrl_cmd_pmksa_flush(SuppIface* iface, char*, CtrlReply*) {
    wpa_keysm_pmk_cache_flush(iface->wpa, nullptr);
    apmode_ctrl_pmksa_flush(iface);
}

void ctrl_cmd_signal_poll(SuppIface* iface, char*, CtrlReply* reply) {
    // Zeroed first, so that averages and centre frequencies the driver does not fill in stay 0 and
    // their lines are left out below.
    SignalInfo info{};
    if (!iface->driver->signal_query || iface->driver->signal_query(iface->drv_priv, &info) != 0)
        return ctrl_reply_fail(reply);
    size_t used = 0;
    // The rate is divided as an integer: a current_txrate of 144400 prints as LINKSPEED=144.
    bool fits = ctrl_reply_append(reply, &used, "RSSI=%d\nLINKSPEED=%d\nNOISE=%d\nFREQUENCY=%u\n",
                                  info.current_signal, info.current_txrate / 1000,
                                  info.current_noise, info.frequency);
    if (fits && info.chanwidth != CHAN_WIDTH_UNKNOWN)
        fits = ctrl_reply_append(reply, &used, "WIDTH=%s\n", chan_width_name(info.chanwidth));
    // Both centre frequencies must be known, since they are reported as a pair.
    if (fits && info.center_frq1 > 0 && info.center_frq2 > 0)
        fits = ctrl_reply_append(reply, &used, "CENTER_FRQ1=%d\nCENTER_FRQ2=%d\n", info.center_frq1,
                                 info.center_frq2);
    if (fits && info.avg_signal)
        fits = ctrl_reply_append(reply, &used, "AVG_RSSI=%d\n", info.avg_signal);
    if (fits && info.avg_beacon_signal)
        fits = ctrl_reply_append(reply, &used, "AVG_BEACON_RSSI=%d\n", info.avg_beacon_signal);
    // The reply is all or nothing: one line that does not fit makes it a failure, whereas STATUS
    // sends the lines it has.
    reply->length = fits ? int(used) : -1;
}

void ctrl_cmd_pktcnt_poll(SuppIface* iface, char*, CtrlReply* reply) {
    StaStats stats{};
    // The counters are those of the peer at the current BSSID. TXBAD below is the number of frames
    // whose retries failed.
    if (!iface->driver->sta_stats_read ||
        iface->driver->sta_stats_read(iface->drv_priv, &stats, iface->bssid) != 0)
        return ctrl_reply_fail(reply);
    size_t used = 0;
    ctrl_reply_append(reply, &used, "TXGOOD=%lu\nTXBAD=%lu\nRXGOOD=%lu\n",
                      static_cast<unsigned long>(stats.tx_packets),
                      static_cast<unsigned long>(stats.tx_retry_failed),
                      static_cast<unsigned long>(stats.rx_packets));
    reply->length = int(used);
}
