// The Wi-Fi Direct engine's set-up in the supplicant: its creation with the device's identity,
// channels and the 32 callbacks, the configuration changes of "SET" pushed into it, the
// channel lists refreshed from the driver, the dedicated P2P device interface, the per-
// interface teardown, the activity the scans consult, and the driver's best channels. (The
// global teardown, which ends every group, is with the removals.)
#include "wifi/p2p/p2p_sup_internal.h"
#include "wifi/p2p/p2p_sup_transport.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_services.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/supplicant/wps/wsc_assoc.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Set-up hands this limit to the engine as its peer table's bound; no later configuration change
// touches it.
constexpr unsigned P2P_MAX_PEERS = 100;
// The lower limit is also the fallback for a configured length out of range. Set-up turns 0 into
// 8, keeps 20, and turns 64 into 8.
constexpr unsigned MIN_PASSPHRASE = 8;
constexpr unsigned MAX_PASSPHRASE = 63;
// The class that goes with the drawn channels 1, 6 and 11, both in social_or_configured and when
// the Listen channel follows the station.
constexpr int SOCIAL_CLASS = 81;

// ---- The callbacks of this set-up (the others are in p2p_sup_callbacks.h). ----

void debug_cb(void* context, int level, const char* text) {
    // The context of each callback here is the interface that set_callbacks stored in cb_ctx. The
    // text goes in as an argument of "%s", so a percent sign inside it is not read as a format.
    event_msg_global(supp_iface_of(context), level, "P2P: %s", text);
}

void dev_found_cb(void*, const uint8_t*, const P2pPeerInfo*, int) {}

// Answers whether this device is already a client of the group owner with that device address. The
// walk covers the interfaces of the whole process, since a group may run on another interface than
// the one that made the engine.
int go_connected_cb(void* context, const uint8_t* dev_addr) {
    for (SuppIface* iface = supp_iface_of(context)->global->ifaces; iface; iface = iface->next) {
        if (memcmp(iface->go_dev_addr, dev_addr, 6) != 0) continue;
        NetworkBlock* network = iface->current_ssid;
        // A matching address counts when no network is current yet, or when the current one is a
        // P2P group joined as a client. With some other network current, the walk goes on to the
        // next interface.
        if (!network || (network->p2p_group && network->mode == NETWORK_MODE_INFRA)) return 1;
    }
    return 0;
}

// Tells the engine whether another interface holds or is completing a connection. Association
// alone is not enough: the state must have reached the 4-way handshake, the group handshake or
// completion.
int concurrent_session_cb(void* context) {
    SuppIface* self = supp_iface_of(context);
    for (SuppIface* iface = self->global->ifaces; iface; iface = iface->next) {
        // The engine's own interface is left out, so its own connection is never reported as a
        // concurrent one.
        if (iface == self) continue;
        WpaState state = iface->wpa_state;
        if (state == WpaState::FourWayHandshake || state == WpaState::GroupHandshake ||
            state == WpaState::Completed)
            return 1;
    }
    return 0;
}

// Gives the engine the same answer that other callers of p2psup_operation_running get, so the
// groups being formed and the owner waiting for a client count here as well as the engine's own
// activity.
int in_progress_cb(void* context) {
    return p2psup_operation_running(supp_iface_of(context));
}

// Forwards the question to the driver, with the interface kind chosen by the role: nonzero go asks
// for a group owner, zero for a client. Without the driver operation the answer is -1, and count
// and freq_list stay untouched.
int pref_freq_cb(void* context, int go, unsigned int* count, unsigned int* freq_list) {
    SuppIface* iface = supp_iface_of(context);
    if (!iface->driver->freq_pref_list_get) return -1;
    return iface->driver->freq_pref_list_get(iface->drv_priv,
                                             go ? IfaceKind::P2pGo : IfaceKind::P2pClient, count,
                                             freq_list);
}

// Fills only the callback part of the configuration. It must run before p2pcore_init, which takes
// the whole structure, and the interface has to outlive the engine's use of cb_ctx, because the
// callbacks turn that pointer back into an interface.
void set_callbacks(P2pEngineConfig* config, SuppIface* iface) {
    config->cb_ctx = iface;
    config->debug_print = debug_cb;
    config->p2p_scan = p2psup_scan_cb;
    config->send_probe_resp = p2psup_send_probe_resp_cb;
    config->send_action = p2psup_send_action_cb;
    config->send_action_done = p2psup_send_action_done_cb;
    config->start_listen = p2psup_start_listen_cb;
    config->stop_listen = p2psup_stop_listen_cb;
    config->get_noa = p2psup_get_noa_cb;
    config->dev_found = dev_found_cb;
    config->dev_lost = p2psup_dev_lost_cb;
    config->find_stopped = p2psup_find_stopped_cb;
    config->go_neg_req_rx = p2psup_go_neg_req_cb;
    config->go_neg_completed = p2psup_go_neg_completed_cb;
    config->sd_request = p2psup_sd_request_cb;
    config->sd_response = p2psup_sd_response_cb;
    config->prov_disc_req = p2psup_prov_disc_req_cb;
    config->prov_disc_resp = p2psup_prov_disc_resp_cb;
    config->prov_disc_fail = p2psup_prov_disc_fail_cb;
    config->invitation_process = invitation_process;
    config->invitation_received = p2psup_invitation_received_cb;
    config->invitation_result = p2psup_invitation_result_cb;
    config->go_connected = go_connected_cb;
    config->presence_resp = p2psup_presence_resp_cb;
    config->is_concurrent_session_active = concurrent_session_cb;
    config->is_p2p_in_progress = in_progress_cb;
    config->get_persistent_group = p2psup_get_persistent_group_cb;
    config->get_go_info = p2psup_get_go_info_cb;
    config->remove_stale_groups = p2psup_remove_stale_groups_cb;
    config->p2ps_prov_complete = p2psup_p2ps_prov_done_cb;
    config->prov_disc_resp_cb = p2psup_prov_disc_resp_handled_cb;
    config->p2ps_group_capability = p2psup_p2ps_group_capab_cb;
    config->get_pref_freq_list = pref_freq_cb;
}

// Writes three bytes without a terminator, so the result is not a C string. Both letters must be
// set: a lone first letter gives "XX" just as an empty setting does. The third byte is the same in
// either case.
void country_of(const SuppConfig* conf, char country[3]) {
    if (conf->country[0] && conf->country[1]) {
        country[0] = conf->country[0];
        country[1] = conf->country[1];
    } else {
        country[0] = 'X';
        country[1] = 'X';
    }
    country[2] = 0x04;
}

// Listen or operating channel: the configured pair (forced), else a social channel drawn from
// four random bytes (channel 1 without them).
void social_or_configured(int op_class, int channel, uint8_t* out_class, uint8_t* out_channel,
                          int* forced) {
    // Both halves of the pair are needed. A class without a channel, or a channel without a class,
    // falls through to the random choice.
    if (op_class && channel) {
        *out_class = uint8_t(op_class);
        *out_channel = uint8_t(channel);
        *forced = 1;
        return;
    }
    uint8_t bytes[4] = {};
    uint32_t r = 0;
    // A failed fill leaves r at 0, which gives channel 1. Otherwise the remainder picks one of
    // three: r = 7 gives 7 % 3 = 1 and channel 1 + 5 * 1 = 6, and remainders 0 and 2 give 1 and
    // 11.
    if (os_random_fill(bytes, sizeof bytes) == 0) memcpy(&r, bytes, sizeof r);
    *out_class = SOCIAL_CLASS;
    *out_channel = uint8_t(1 + 5 * (r % 3));
    *forced = 0;
}

// The configuration's preferred channels as the engine takes them (it keeps its own copy).
struct PrefChannels {
    // A null list with a nonzero count is taken as empty. If the allocation fails, count stays 0
    // as well, so count and list always agree and a caller needs to test only one of them.
    explicit PrefChannels(const SuppConfig* conf) {
        unsigned int n = conf->p2p_pref_chan ? conf->num_p2p_pref_chan : 0;
        list = n ? new (std::nothrow) P2pPrefChannel[n] : nullptr;
        count = list ? n : 0;
        for (unsigned int i = 0; i < count; i++)
            list[i] = {conf->p2p_pref_chan[i].op_class, conf->p2p_pref_chan[i].chan};
    }
    ~PrefChannels() { delete[] list; }
    // The array has a single owner; a copy would delete it a second time.
    PrefChannels(const PrefChannels&) = delete;
    PrefChannels& operator=(const PrefChannels&) = delete;
    P2pPrefChannel* list = nullptr;
    unsigned int count = 0;
};

// The slots may have gaps, so the loop tests each one instead of stopping at the first empty slot.
// It only adds: a caller that replaces the elements clears the engine's list first, as
// p2psup_apply_config_changes does.
void vendor_exts_add(P2pEngine* engine, const SuppConfig* conf) {
    for (int i = 0; i < MAX_WPS_VENDOR_EXT; i++)
        if (conf->wps_vendor_ext[i]) p2pcore_vendor_ext_add(engine, conf->wps_vendor_ext[i]);
}

// When the lists cannot be built, the engine is not called and goes on with the lists it has. The
// caller makes sure that the engine exists.
void channel_lists_refresh(SuppIface* iface) {
    P2pChannels own;
    P2pChannels client;
    if (p2psup_channel_lists(iface, &own, &client) == 0)
        p2pcore_update_channel_lists(iface->global->p2p, &own, &client);
}

} // namespace

// Creates the one engine that all interfaces of the process share. A return of 0 does not promise
// an engine: Wi-Fi Direct may be disabled, the driver may lack it, or there may be no channel to
// listen on. Users therefore test global->p2p. A return of -1 means that set-up failed.
int p2psup_engine_init(SuppGlobal* global, SuppIface* iface) {
    const SuppConfig* conf = iface->conf;
    // The last test makes the call harmless for further interfaces: the first capable one creates
    // the engine, and later calls leave it as it is.
    if (conf->p2p_disabled || !iface->drv_flags.has(DriverFlag::P2pCapable) || global->p2p)
        return 0;
    // Zeroed first, because several fields are filled only under a condition. Without WPS data,
    // for instance, the UUID and the configuration methods stay zero.
    P2pEngineConfig config{};
    set_callbacks(&config, iface);
    // The interface's own address becomes the P2P device address, in the engine and in the global
    // record alike, so the two must be set together.
    memcpy(config.dev_addr, iface->own_addr, 6);
    memcpy(global->p2p_dev_addr, iface->own_addr, 6);
    config.dev_name = conf->device_name;
    config.manufacturer = conf->manufacturer;
    config.model_name = conf->model_name;
    config.model_number = conf->model_number;
    config.serial_number = conf->serial_number;
    if (iface->wps) {
        memcpy(config.uuid, iface->wps->uuid, 16);
        config.config_methods = iface->wps->config_methods;
    }
    // The lists have to be in the configuration before the random channel choices below, which are
    // given this same structure.
    if (p2psup_channel_lists(iface, &config.channels, &config.cli_channels) < 0) return -1;

    // A configured pair is marked as forced. Otherwise the choice writes straight into the
    // configuration, and channel_forced keeps its zero.
    if (conf->p2p_listen_reg_class && conf->p2p_listen_channel) {
        config.reg_class = uint8_t(conf->p2p_listen_reg_class);
        config.channel = uint8_t(conf->p2p_listen_channel);
        config.channel_forced = 1;
    } else if (p2pcore_config_random_social(&config, &config.reg_class, &config.channel) < 0) {
        return 0; // no social channel to listen on: no Wi-Fi Direct
    }
    // Same pattern as for Listen, but here a failed choice is an error of set-up, not a quiet end
    // without Wi-Fi Direct.
    if (conf->p2p_oper_reg_class && conf->p2p_oper_channel) {
        config.op_reg_class = uint8_t(conf->p2p_oper_reg_class);
        config.op_channel = uint8_t(conf->p2p_oper_channel);
        config.cfg_op_channel = 1;
    } else if (p2pcore_config_random_social(&config, &config.op_reg_class, &config.op_channel) < 0) {
        return -1;
    }
    // Declared at function level because config.pref_chan points into it: the list must still
    // exist when p2pcore_init reads the configuration.
    PrefChannels preferred(conf);
    if (preferred.count) {
        config.num_pref_chan = preferred.count;
        config.pref_chan = preferred.list;
    }
    country_of(conf, config.country);
    memcpy(config.pri_dev_type, conf->device_type, sizeof config.pri_dev_type);
    // A negative count becomes 0 before the cast, which would otherwise make it a huge size. The
    // cap then keeps the copy within the configuration's fixed array.
    size_t types = conf->num_sec_device_types < 0 ? 0 : size_t(conf->num_sec_device_types);
    if (types > P2P_MAX_SEC_DEV_TYPES) types = P2P_MAX_SEC_DEV_TYPES;
    memcpy(config.sec_dev_type, conf->sec_device_type, types * sizeof config.sec_dev_type[0]);
    config.num_sec_dev_types = types;
    config.concurrent_operations = iface->drv_flags.has(DriverFlag::P2pConcurrent) ? 1 : 0;
    config.max_peers = P2P_MAX_PEERS;
    config.p2p_intra_bss = unsigned(conf->p2p_intra_bss);
    if (conf->p2p_ssid_postfix) {
        size_t length = strlen(conf->p2p_ssid_postfix);
        // A longer postfix is cut to the size of the array. No terminator is stored, so the length
        // field alone tells where it ends.
        if (length > sizeof config.ssid_postfix) length = sizeof config.ssid_postfix;
        memcpy(config.ssid_postfix, conf->p2p_ssid_postfix, length);
        config.ssid_postfix_len = length;
    }
    config.max_listen = iface->max_remain_on_chan;
    // The cast lets one range test handle negative settings too: -1 becomes a very large unsigned
    // value, fails the upper limit and ends as 8.
    unsigned length = unsigned(conf->p2p_passphrase_len);
    config.passphrase_len = length >= MIN_PASSPHRASE && length <= MAX_PASSPHRASE ? length : MIN_PASSPHRASE;

    global->p2p = p2pcore_init(&config);
    if (!global->p2p) return -1;
    // Recorded only once the engine exists, as the interface whose pointer the callbacks receive.
    global->p2p_init_iface = iface;
    // The glue's turns in the station's WPS and in the off-channel frames' TX status.
    wsc_sta_set_p2p_eapol_done_hook(p2psup_wps_eapol_done);
    offchan_set_listen_hook(p2psup_listen_start);
    // These setters take the engine itself, so they can only follow its creation.
    p2pcore_set_vendor_elems(global->p2p, iface->vendor_elem);
    vendor_exts_add(global->p2p, conf);
    p2pcore_set_no_go_freq(global->p2p, &conf->p2p_no_go_freq);
    return 0;
}

// Pushes only the settings whose bit is set in changed_parameters; it reads the bits and leaves
// them set. Several branches reuse the helpers of set-up, so a changed helper affects both the
// first configuration and later ones.
void p2psup_apply_config_changes(SuppIface* iface) {
    P2pEngine* engine = iface->global->p2p;
    if (!engine || !iface->drv_flags.has(DriverFlag::P2pCapable)) return;
    const SuppConfig* conf = iface->conf;
    unsigned changed = conf->changed_parameters;
    if (changed & CFG_CHANGED_DEVICE_NAME) p2pcore_set_dev_name(engine, conf->device_name);
    if (changed & CFG_CHANGED_DEVICE_TYPE) p2pcore_set_pri_dev_type(engine, conf->device_type);
    if ((changed & CFG_CHANGED_CONFIG_METHODS) && iface->wps)
        p2pcore_set_config_methods(engine, iface->wps->config_methods);
    if ((changed & CFG_CHANGED_UUID) && iface->wps) p2pcore_set_uuid(engine, iface->wps->uuid);
    // One bit covers four strings, so all four are sent again even if only one of them changed.
    if (changed & CFG_CHANGED_WPS_STRING) {
        p2pcore_set_manufacturer(engine, conf->manufacturer);
        p2pcore_set_model_name(engine, conf->model_name);
        p2pcore_set_model_number(engine, conf->model_number);
        p2pcore_set_serial_number(engine, conf->serial_number);
    }
    if (changed & CFG_CHANGED_SEC_DEVICE_TYPE) {
        size_t types = conf->num_sec_device_types < 0 ? 0 : size_t(conf->num_sec_device_types);
        p2pcore_set_sec_dev_types(engine, conf->sec_device_type, types);
    }
    if (changed & CFG_CHANGED_VENDOR_EXTENSION) {
        // Cleared before adding, since adding alone would keep elements that the configuration has
        // dropped.
        p2pcore_vendor_ext_clear(engine);
        vendor_exts_add(engine, conf);
    }
    // An incomplete country is not pushed, so the engine keeps its earlier one. The "XX" fallback
    // of country_of is therefore never reached from here.
    if ((changed & CFG_CHANGED_COUNTRY) && conf->country[0] && conf->country[1]) {
        char country[3];
        country_of(conf, country);
        p2pcore_set_country(engine, country);
    }
    if (changed & CFG_CHANGED_P2P_SSID_POSTFIX) {
        const char* postfix = conf->p2p_ssid_postfix;
        // A removed postfix is passed as a null pointer with length 0, which avoids calling strlen
        // on null.
        p2pcore_set_ssid_postfix(engine, reinterpret_cast<const uint8_t*>(postfix),
                                 postfix ? strlen(postfix) : 0);
    }
    if (changed & CFG_CHANGED_P2P_INTRA_BSS) p2pcore_set_intra_bss(engine, conf->p2p_intra_bss);
    if (changed & CFG_CHANGED_P2P_LISTEN_CHANNEL) {
        uint8_t op_class = 0;
        uint8_t channel = 0;
        int forced = 0;
        // With the pair removed from the configuration, a new social channel is drawn and forced
        // becomes 0. Each such change may thus move the Listen channel.
        social_or_configured(conf->p2p_listen_reg_class, conf->p2p_listen_channel, &op_class,
                             &channel, &forced);
        p2pcore_set_listen_channel(engine, op_class, channel, forced);
    }
    if (changed & CFG_CHANGED_P2P_OPER_CHANNEL) {
        uint8_t op_class = 0;
        uint8_t channel = 0;
        int forced = 0;
        social_or_configured(conf->p2p_oper_reg_class, conf->p2p_oper_channel, &op_class, &channel,
                             &forced);
        p2pcore_set_oper_channel(engine, op_class, channel, forced);
    }
    if (changed & CFG_CHANGED_P2P_PREF_CHAN) {
        // The temporary list lives to the end of this block, which is enough because the engine
        // copies it. An empty list is passed as count 0 with a null pointer.
        PrefChannels preferred(conf);
        p2pcore_set_pref_chan(engine, preferred.count, preferred.list);
        p2pcore_set_no_go_freq(engine, &conf->p2p_no_go_freq);
    }
    if (changed & CFG_CHANGED_P2P_PASSPHRASE_LEN)
        p2pcore_set_passphrase_len(engine, unsigned(conf->p2p_passphrase_len));
}

// Brings the engine's channels up to date, then lets the group owners be checked against the
// frequencies now in use. The order matters: the check should see the new lists. The integer
// argument is not used.
void p2psup_refresh_channel_list(SuppIface* iface, int) {
    SuppGlobal* global = iface->global;
    if (!global->p2p || global->p2p_disabled) return;
    channel_lists_refresh(iface);
    SharedFreqData used[MAX_USED_FREQS] = {};
    int count = radio_shared_freqs_data(iface, used, MAX_USED_FREQS);
    // A failed query is treated as no frequency in use, so the loop and the check below never see
    // a negative count.
    if (count < 0) count = 0;
    // Moves Listen to a social channel that the radio already uses, once the station is connected.
    // The search ends early if one of them is the current Listen channel; otherwise the last
    // social one found wins.
    if (iface->conf->p2p_optimize_listen_chan && iface->wpa_state == WpaState::Completed) {
        int listen = p2pcore_get_listen_channel(global->p2p);
        int social = 0;
        bool reached = false;
        for (int i = 0; i < count && !reached; i++) {
            int freq = used[i].freq;
            if (freq != 2412 && freq != 2437 && freq != 2462) continue;
            // The centre frequency gives the channel: (2437 - 2407) / 5 = 6. With Listen on 1 and
            // 2437 and 2412 in use, the second step gives 1, reached becomes true and nothing
            // moves. With only 2437 in use, Listen moves to 6.
            social = (freq - 2407) / 5;
            reached = social == listen;
        }
        // The value 0 for social means that no social frequency is in use, and the Listen channel
        // then stays. The move is passed as not forced.
        if (!reached && social) p2pcore_set_listen_channel(global->p2p, SOCIAL_CLASS, social, 0);
    }
    p2psup_go_channels_check(iface, used, count, 0);
}

void p2psup_station_state_changed(SuppIface* iface) {
    p2psup_refresh_channel_list(iface, 0);
}

// Works in two steps: the driver creates the virtual interface, then the supplicant adds its own
// interface on top of it, with this one as parent. Returns 0 only when both succeed.
int p2psup_add_p2p_dev_iface(SuppIface* iface, const char* conf_p2p_dev) {
    char name[SUPP_IFNAME_MAX + 1];
    int length = snprintf(name, sizeof name, "p2p-dev-%s", iface->ifname);
    // snprintf returns the length the full name needs. A name that would be cut is refused, so the
    // driver is never asked for a shortened one.
    if (length < 0 || length >= int(sizeof name) || !iface->driver->virtual_iface_add) return -1;
    char forced[SUPP_IFNAME_MAX + 1] = {};
    if (iface->driver->virtual_iface_add(iface->drv_priv, IfaceKind::P2pDevice, name, nullptr,
                                         nullptr, nullptr, forced, iface->pending_interface_addr,
                                         nullptr, 0, 0) != 0)
        return -1;
    // The name is pending only while supp_iface_add runs. It is cleared right after, on success
    // and on failure, so that p2psup_iface_deinit does not later remove the device interface as a
    // pending group interface.
    snprintf(iface->pending_interface_name, sizeof iface->pending_interface_name, "%s", name);
    InterfaceParams params{};
    params.ifname = name;
    params.driver = iface->driver->name;
    params.p2p_mgmt = 1;
    // A configuration file of its own replaces the parent's file. The parent's control interface
    // is passed on only when the parent's file is used.
    if (conf_p2p_dev) {
        params.confname = conf_p2p_dev;
    } else {
        params.confname = iface->confname;
        params.ctrl_interface = iface->conf->ctrl_interface;
    }
    SuppIface* device = supp_iface_add(iface->global, &params, iface);
    iface->pending_interface_name[0] = '\0';
    if (!device) return -1;
    // The dedicated interface points to itself as its P2P device.
    device->p2pdev = device;
    return 0;
}

// Undoes what this interface holds, in an order that keeps its P2P record alive until the last
// call. The engine itself is shared and stays.
void p2psup_iface_deinit(SuppIface* iface) {
    // An interface whose build failed may never have opened its driver.
    const bool driver_open = iface->driver && iface->drv_priv;
    if (driver_open && iface->driver->probe_req_reporting)
        iface->driver->probe_req_reporting(iface->drv_priv, 0);
    // These handlers take the interface as context. One left registered would fire on an interface
    // that is gone.
    eloop_remove_timeouts(p2psup_psk_failure_remove_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_formation_timeout_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_idle_timeout_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_freq_conflict_remove_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_group_remove_deferred_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_go_relocate_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_go_channels_check_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_pbc_overlap_cb, iface, nullptr);
    // Removes a group interface that was created in the driver but never put to use. The name is
    // cleared even if the driver cannot be asked, so a second call finds nothing to remove.
    if (iface->pending_interface_name[0] && driver_open && iface->driver->virtual_iface_remove)
        iface->driver->virtual_iface_remove(iface->drv_priv, IfaceKind::P2pGo,
                                            iface->pending_interface_name);
    iface->pending_interface_name[0] = '\0';
    p2psup_transport_deinit(iface);
    radio_work_remove_all(iface, "p2p-listen", 0);
    radio_work_remove_all(iface, "p2p-send-action", 0);
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    // Must come before the record is freed, because the peer address is read from the group
    // parameters that p2psup_iface_state_free wipes and deletes.
    if (state && state->go_params && iface->global && iface->global->p2p)
        p2pcore_prov_info_clear(iface->global->p2p, state->go_params->peer_device_addr);
    p2psup_iface_state_free(iface);
}

// Checks three sources in turn, and the first that is active decides. The engine's own nonzero
// level is returned unchanged, so callers may see values other than 1.
int p2psup_operation_running(SuppIface* iface) {
    SuppGlobal* global = iface->global;
    if (!global->p2p || global->p2p_disabled) return 0;
    if (int level = p2pcore_operation_running(global->p2p)) return level;
    // A formation on the asking interface itself does not count here; only one on another
    // interface makes the answer 1.
    if (global->p2p_group_formation && global->p2p_group_formation != iface) return 1;
    return p2psup_go_waiting_for_client(iface);
}

// The values are stored in the interface even without an engine, so they are not lost when the
// driver reports them early or Wi-Fi Direct is off.
void p2psup_set_best_channels(SuppIface* iface, int freq_24, int freq_5, int freq_overall) {
    iface->p2p_best_24_freq = freq_24;
    iface->p2p_best_5_freq = freq_5;
    iface->p2p_best_overall_freq = freq_overall;
    if (iface->global->p2p) p2pcore_set_best_channels(iface->global->p2p, freq_24, freq_5, freq_overall);
}
