// An autonomous Wi-Fi Direct group owner (the road of "P2P_GROUP_ADD"): frequency, SSID and
// passphrase, the group interface, the group owner's network started through the station's
// connect path as an access point, the report "P2P-GROUP-STARTED" once the access point is
// configured, and the group owner's group in the engine for the access point's lifetime.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/ap/ap_records.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/ap_mode/ap_wps_ops.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Brings up a group owner and links its access point to the P2P engine. p2psup_group_add settles
// frequency and credentials, gets a group interface and calls p2psup_go_start, which queues a
// temporary network on the station's connect path. When the access point is configured,
// p2psup_go_configured either announces the group or, during formation, opens WPS for the one
// peer. The engine's group is made by p2psup_go_group_create, feeds P2P elements to the beacon
// through a callback, and is taken down by p2psup_detach_ap_group. The parameters held in the
// interface's P2P state must outlive the wait for the access point.
constexpr int PBSS_FREQ_MIN = 56160;
constexpr int P2P_WPS_METHOD_PBC = 3;

// The text needs 65 bytes. Each step writes two digits and a terminator that the next step
// overwrites; the last terminator lands at index 64.
void psk_hex(const uint8_t* psk, char* text) {
    for (int i = 0; i < 32; i++)
        snprintf(text + 2 * i, 3, "%02x", psk[i]);
}

// The group owner's network for the parameters: nullptr when it cannot be made.
NetworkBlock* go_network(SuppIface* iface, const P2pGroupParams* params, bool in_formation) {
    // The configuration owns the network from here on, so the failure paths below remove it by id
    // and do not free it directly.
    NetworkBlock* network = supp_config_network_add(iface->conf);
    if (!network) return nullptr;
    supp_config_network_defaults(network);
    network->temporary = 1;
    network->p2p_group = 1;
    network->p2p_persistent_group = params->persistent ? 1 : 0;
    // In formation mode the group is not announced when the access point comes up;
    // p2psup_formation_done switches the mode to group owner on success.
    network->mode = in_formation ? NETWORK_MODE_P2P_GROUP_FORMATION : NETWORK_MODE_P2P_GO;
    network->frequency = params->freq;
    network->ht40 = params->ht40;
    network->vht = params->vht;
    network->max_oper_chwidth = params->max_oper_chwidth;
    network->vht_center_freq2 = int(params->vht_center_freq2);
    // At least one byte is requested, so a null result means lack of memory and not an empty SSID.
    network->ssid = static_cast<uint8_t*>(malloc(params->ssid_len ? params->ssid_len : 1));
    if (!network->ssid) {
        supp_config_network_remove(iface->conf, network->id);
        return nullptr;
    }
    memcpy(network->ssid, params->ssid, params->ssid_len);
    network->ssid_len = params->ssid_len;
    network->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Psk);
    network->proto = WpaProtoSet(WpaProto::Rsn);
    network->pairwise_cipher = WpaCipherSet(WpaCipher::Ccmp);
    network->group_cipher = WpaCipherSet(WpaCipher::Ccmp);
    network->auth_alg = AuthAlgSet(AuthAlg::Open);
    // The 60 GHz band uses a personal BSS and GCMP in place of CCMP: 60480 takes this branch, 5805
    // does not.
    if (params->freq > PBSS_FREQ_MIN) {
        network->pbss = 1;
        network->pairwise_cipher = WpaCipherSet(WpaCipher::Gcmp);
        network->group_cipher = WpaCipherSet(WpaCipher::Gcmp);
    }
    if (params->passphrase[0]) {
        network->passphrase = strdup(params->passphrase);
        if (!network->passphrase) {
            event_msg(iface, MSG_ERROR, "P2P: Failed to copy passphrase for GO");
            supp_config_network_remove(iface->conf, network->id);
            return nullptr;
        }
    }
    // A ready key is used as it is. Otherwise it is derived from the passphrase, which has to come
    // after the SSID is set because the SSID is the salt of the derivation.
    if (params->psk_set) {
        memcpy(network->psk, params->psk, sizeof network->psk);
        network->psk_set = 1;
    } else if (network->passphrase) {
        supp_config_derive_psk(network);
    }
    // Read from the P2P device's configuration, since a separate group interface may have a
    // configuration of its own.
    network->ap_max_inactivity = iface->p2pdev->conf->p2p_go_max_inactivity;
    return network;
}

} // namespace

int p2p_go_params(P2pEngine* engine, P2pGroupParams* params) {
    return p2pcore_group_credentials(engine, params);
}

// Resets the whole structure first, so credentials and the persistent flag have to be filled in
// after this call. Returns -1 when no frequency can be used, and then params holds no frequency.
int p2psup_go_params_prepare(SuppIface* iface, P2pGroupParams* params, int freq, int vht_center_freq2,
                             int ht40, int vht, int max_oper_chwidth, const P2pChannels* channels) {
    *params = P2pGroupParams{};
    params->role_go = 1;
    params->ht40 = ht40;
    params->vht = vht;
    params->max_oper_chwidth = max_oper_chwidth;
    params->vht_center_freq2 = unsigned(vht_center_freq2);
    int chosen = p2psup_go_freq_choose(iface, freq, channels);
    if (chosen <= 0) return -1;
    params->freq = chosen;
    return 0;
}

// Callers pass either the key or the passphrase, and the missing one is left out of the event. The
// network supplies just the SSID here; the frequency comes separately because a client learns it
// from its connection.
void p2psup_group_started_event(SuppIface* iface, bool go, NetworkBlock* network, int freq,
                                const uint8_t* psk, const char* passphrase,
                                const uint8_t* go_dev_addr, bool persistent, const char* extra) {
    char psk_text[65] = "";
    if (psk) psk_hex(psk, psk_text);
    bool with_passphrase = passphrase && passphrase[0];
    event_msg_global(iface->p2pdev, MSG_INFO,
                     "P2P-GROUP-STARTED %s %s ssid=\"%s\" freq=%d%s%s%s%s%s go_dev_addr=" MAC_FMT
                     "%s%s",
                     iface->ifname, go ? "GO" : "client",
                     ssid_to_text(network->ssid, network->ssid_len), freq, psk ? " psk=" : "",
                     psk_text, with_passphrase ? " passphrase=\"" : "",
                     with_passphrase ? passphrase : "", with_passphrase ? "\"" : "",
                     MAC_ARGS(go_dev_addr), persistent ? " [PERSISTENT]" : "", extra ? extra : "");
    // The hexadecimal text is the group's key, so it is erased from the stack after use.
    os_wipe(psk_text, sizeof psk_text);
}

// Only prepares the start: the access point comes up later from the scan request, and the result
// arrives in p2psup_go_configured.
void p2psup_go_start(SuppIface* iface, const P2pGroupParams* params, bool in_formation) {
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state) return;
    p2psup_go_params_drop(iface);
    // A copy is kept because the caller wipes its own parameters as soon as this returns, while
    // the callback needs them later.
    state->go_params = new (std::nothrow) P2pGroupParams(*params);
    if (!state->go_params) return;
    // Clears the marks of an earlier group on this interface; a leftover reported mark would keep
    // the first client from completing the new formation.
    iface->show_group_started = 0;
    iface->p2p_group_formation_reported = 0;
    state->formation_completed = 0;
    memset(iface->go_dev_addr, 0, 6);
    NetworkBlock* network = go_network(iface, params, in_formation);
    if (!network) return;
    iface->ap_configured_cb = p2psup_go_configured;
    iface->ap_configured_ctx1 = iface;
    // Points into the P2P state and not at the caller's structure, so it is valid until
    // p2psup_go_params_drop.
    iface->ap_configured_ctx2 = state->go_params;
    // The network is given directly to the connect path, and the request with zero delay starts
    // that path without first looking for a BSS.
    iface->connect_without_scan = network;
    iface->disconnected = 0;
    iface->reassociate = 1;
    scan_request(iface, 0, 0);
}

void p2psup_go_configured(void* context1, void* context2) {
    auto* iface = static_cast<SuppIface*>(context1);
    auto* params = static_cast<P2pGroupParams*>(context2);
    // The callback is for one start only. Clearing it first means that a later reconfiguration of
    // the access point does not announce the group again.
    iface->ap_configured_cb = nullptr;
    iface->ap_configured_ctx1 = nullptr;
    iface->ap_configured_ctx2 = nullptr;
    P2pSupIface* state = p2psup_iface_state(iface);
    NetworkBlock* network = iface->current_ssid;
    if (!params || !state || !network) return;
    size_t n = 0;
    // The list is copied up to its first 0 or the maximum, then terminated. A full list puts the
    // terminator at index P2P_MAX_FREQ_LIST, so the destination needs one element more than that.
    for (; n < P2P_MAX_FREQ_LIST && params->freq_list[n]; n++)
        state->freq_restriction[n] = params->freq_list[n];
    state->freq_restriction[n] = 0;
    SuppGlobal* global = iface->global;

    // An autonomous group has no formation to wait for, so it is announced as soon as the access
    // point is up.
    if (network->mode == NETWORK_MODE_P2P_GO) {
        if (global->p2p_group_formation == iface) global->p2p_group_formation = nullptr;
        p2psup_group_started_event(iface, true, network, params->freq,
                                   params->passphrase[0] ? nullptr : params->psk,
                                   params->passphrase, global->p2p_dev_addr,
                                   params->persistent != 0, "");
        // Tells p2psup_go_client_authorized that the group has been announced, so its first client
        // does not trigger a formation success.
        iface->p2p_group_formation_reported = 1;
        // A P2PS peer enrols with the default PIN that every P2PS device knows: armed for
        // that peer when it is known, and only for the WPS walk time.
        SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
        if (p2pdev->p2ps_default_pin_mark) {
            P2pSupConnect* connect = p2psup_connect_state(p2pdev);
            p2psup_p2ps_default_pin_arm(iface, connect ? connect->p2ps_pin_peer : nullptr);
            // Used up by this group; the next one has to be marked anew.
            p2pdev->p2ps_default_pin_mark = 0;
        }
        os_clock_now(&global->p2p_go_wait_client);
        if (params->persistent) p2psup_persistent_go_started(iface);
        p2psup_cross_connect_setup(iface);
        p2psup_idle_timeout_set(iface);
        // With a limit for the first connection, the running group is treated as still forming. If
        // no client is authorised in time, the formation timeout fails it and deletes the group;
        // p2psup_go_client_authorized cancels the timer.
        if (state->first_conn_timeout) {
            state->formation_completed = 0;
            global->p2p_group_formation = iface;
            eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
            eloop_add_timeout(unsigned(state->first_conn_timeout), 0, p2psup_formation_timeout_cb,
                              iface->p2pdev, nullptr);
        }
        return;
    }
    // From here on the group comes from a negotiation: its single known peer is admitted and WPS
    // is opened for it, by button or by the stored PIN. The success report waits for that
    // exchange.
    if (network->mode != NETWORK_MODE_P2P_GROUP_FORMATION) return;
    // The filter goes in before WPS opens, so no other station can take the peer's place. If it
    // cannot be set, WPS is not started.
    if (apmode_set_mac_filter(iface, params->peer_interface_addr) < 0) return;
    if (params->wps_method == P2P_WPS_METHOD_PBC)
        apmode_wps_pbc(iface, nullptr, params->peer_device_addr);
    else if (state->wps_pin)
        apmode_wps_pin(iface, params->peer_interface_addr, state->wps_pin, nullptr, 0, 0);
    // The parameters have served their purpose; params points to released memory after this line.
    p2psup_go_params_drop(iface);
}

// Returns 0 once the start is queued, not when the group is running; that is reported by the event
// "P2P-GROUP-STARTED". On -1 no group interface has been taken.
int p2psup_group_add(SuppIface* iface, bool persistent, int freq, int freq2, bool ht40, bool vht,
                     int max_oper_chwidth) {
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global)) return -1;
    p2psup_pending_client_psk_drop(global);
    // An ongoing search would keep the radio moving between channels while the group owner needs
    // to stay on its own.
    p2psup_stop_find(iface);

    int requested = p2psup_requested_freq(iface, freq);
    if (requested < 0) return -1;
    P2pGroupParams params;
    if (p2psup_go_params_prepare(iface, &params, requested, freq2, ht40, vht, max_oper_chwidth,
                                 nullptr) < 0)
        return -1;
    // A frequency that the engine does not support for a group owner passes just when it is a
    // radar channel and the driver handles radar detection.
    if (!p2pcore_supported_freq_go(global->p2p, unsigned(params.freq)) &&
        !(iface->drv_flags.has(DriverFlag::DfsOffload) && ieee80211_freq_is_radar(params.freq)))
        return -1;
    // Without a passphrase (the random source failed) the group would run without a key.
    if (p2p_go_params(global->p2p, &params) < 0 || !params.passphrase[0]) {
        os_wipe(&params, sizeof params);
        return -1;
    }
    params.persistent = persistent ? 1 : 0;
    // Taken after the parameters are complete, so that the earlier failures leave no unused
    // interface behind.
    SuppIface* group = p2psup_group_iface_get(iface, true);
    if (!group) {
        os_wipe(&params, sizeof params);
        return -1;
    }
    p2psup_go_start(group, &params, false);
    os_wipe(&params, sizeof params);
    return 0;
}

// Returns nullptr when P2P is off, the network is no P2P group or memory runs out; the access
// point then has no group in the engine.
P2pGroup* p2psup_go_group_create(SuppIface* iface, NetworkBlock* network) {
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global) || !network->p2p_group) return nullptr;
    auto* config = new (std::nothrow) P2pGroupConfig{};
    if (!config) return nullptr;
    if (network->p2p_persistent_group)
        config->persistent_group =
            iface->conf->persistent_reconnect ? P2P_GROUP_PERSISTENT_RECONNECT : P2P_GROUP_PERSISTENT;
    memcpy(config->interface_addr, iface->own_addr, 6);
    // The smaller of the configured and the driver's limit: 10 configured and 8 supported gives 8.
    // A driver value of 0 means no limit is known, and the configured one stands.
    unsigned int limit = unsigned(iface->conf->max_num_sta);
    if (iface->max_stations && iface->max_stations < limit) limit = iface->max_stations;
    config->max_clients = limit;
    memcpy(config->ssid, network->ssid, network->ssid_len);
    config->ssid_len = network->ssid_len;
    config->freq = network->frequency;
    const SuppConfig* dev_conf = iface->p2pdev->conf;
    static const uint8_t zero[4] = {};
    // Address allocation in the 4-way handshake is switched on as soon as one of the four
    // configured addresses is not zero.
    config->ip_addr_alloc = memcmp(dev_conf->ip_addr_go, zero, 4) || memcmp(dev_conf->ip_addr_mask, zero, 4) ||
                            memcmp(dev_conf->ip_addr_start, zero, 4) || memcmp(dev_conf->ip_addr_end, zero, 4);
    config->cb_ctx = iface;
    // The engine may call this while p2pgo_group_new is still running, before go_group is set, so
    // the callback works from the interface alone.
    config->ie_update = p2psup_go_ie_update_cb;
    config->idle_update = p2psup_go_idle_cb;
    P2pGroup* group = p2pgo_group_new(global->p2p, config);
    if (!group) {
        // The configuration is released here only on failure; a created group keeps it.
        delete config;
        return nullptr;
    }
    // An autonomous group is past formation from the start. One still forming is told so later, by
    // p2psup_formation_done.
    if (network->mode != NETWORK_MODE_P2P_GROUP_FORMATION) p2pgo_formation_done(group);
    if (P2pSupIface* state = p2psup_iface_state(iface)) state->go_group = group;
    return group;
}

// Takes ownership of both buffers: they are either stored in the BSS, replacing and freeing the
// earlier ones, or freed here when there is no BSS.
void p2psup_go_ie_update_cb(void* context, ByteBuffer* beacon_ies, ByteBuffer* proberesp_ies) {
    auto* iface = static_cast<SuppIface*>(context);
    ApInterface* ap = iface->ap_iface;
    // The group's first elements come while the access point makes its BSS, before the BSS
    // holds the group: they are the BSS's all the same (a freed group sends no more).
    ApBss* bss = ap && ap->num_bss ? ap->bss[0] : nullptr;
    if (!bss) {
        bytebuf_free(beacon_ies);
        bytebuf_free(proberesp_ies);
        return;
    }
    // Without a new beacon element the present one stays. The probe response element is replaced
    // in any case, so a null there removes it.
    if (beacon_ies) {
        bytebuf_free(bss->p2p_beacon_ie);
        bss->p2p_beacon_ie = beacon_ies;
    }
    bytebuf_free(bss->p2p_probe_resp_ie);
    bss->p2p_probe_resp_ie = proberesp_ies;
    // The new elements reach the air only when the driver gets the rebuilt beacon.
    apmode_update_beacon(iface);
}

// Can be called without an access point or P2P state; each part is skipped if it is missing.
void p2psup_detach_ap_group(SuppIface* iface) {
    ApInterface* ap = iface->ap_iface;
    // The BSS's pointer is cleared before the group is freed, so the access point cannot reach
    // freed memory.
    if (ap && ap->num_bss) ap->bss[0]->p2p_group = nullptr;
    P2pSupIface* state = static_cast<P2pSupIface*>(iface->p2p);
    if (state) {
        p2pgo_group_free(state->go_group);
        state->go_group = nullptr;
    }
    // A start still waiting is called off too: its callback would otherwise run for an access
    // point that is going away, and the connect path would bring the network up again.
    iface->ap_configured_cb = nullptr;
    iface->ap_configured_ctx1 = nullptr;
    iface->ap_configured_ctx2 = nullptr;
    iface->connect_without_scan = nullptr;
}
