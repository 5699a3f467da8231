// Adding an interface: its configuration, the driver chosen from the table by name and
// opened, its radio, capabilities and hardware modes, the security machines, the packet
// socket, the control socket and the other per-interface modules, in a fixed order.
#include "wifi/supplicant/supp_iface.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/eapol_glue.h"
#include "wifi/supplicant/conn/l2_packet.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/ctrl/ctrl_dispatch.h"
#include "wifi/supplicant/ctrl/ctrl_iface.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/radio/gas_query.h"
#include "wifi/supplicant/radio/rrm.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/wps/wsc_sta.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Stands in when the driver reports a longest stay of 0, and also when its capabilities could not
// be read at all.
constexpr unsigned int DEFAULT_REMAIN_ON_CHAN_MS = 1000;
constexpr int INITIAL_SCAN_INTERVAL = 5;
// Added to the whole seconds of a start slot, so slots 0, 1 and 2 give 0.1, 1.1 and 2.1 seconds.
constexpr unsigned int FIRST_SCAN_DELAY_US = 100000;

// Borrowed, not owned. While it is set, supp_driver_record answers it for the nl80211 entry, and
// interfaces keep the same pointer in iface->driver, so the record must outlive them.
const DriverOps* test_driver = nullptr;

// The interfaces started so far in this process: their first scans are spread 0.1, 1.1 and
// 2.1 seconds after their start.
unsigned int driver_start_counter = 0;

// Any value of disabled other than NETWORK_ENABLED counts as not enabled, and an empty list gives
// false. supp_driver_init uses the answer to choose between the Inactive state and a first scan.
bool config_has_enabled_network(const SuppConfig* config) {
    for (const NetworkBlock* network = config->ssid; network; network = network->next)
        if (network->disabled == NETWORK_ENABLED) return true;
    return false;
}

// Step 4: the configuration, from the files or empty.
int load_config(SuppIface* iface, const InterfaceParams& params) {
    // Tells a missing text, which is allowed, from a strdup that ran out of memory; both leave a
    // null copy. Copies made before a failure stay on the interface and are freed by
    // supp_iface_deinit.
    bool failed = false;
    auto copy = [&failed](const char* text) -> char* {
        char* result = text ? strdup(text) : nullptr;
        if (text && !result) failed = true;
        return result;
    };
    iface->param_ctrl_interface = copy(params.ctrl_interface);
    iface->param_driver_param = copy(params.driver_param);
    iface->param_p2p_mgmt = params.p2p_mgmt;
    if (failed) return -1;
    // With no file to read, the control setting and the driver parameters go straight into the
    // empty configuration, so supp_config_apply_iface_params is not needed on this path.
    if (!params.confname) {
        iface->conf = supp_config_new_empty(params.ctrl_interface, params.driver_param);
        return iface->conf ? 0 : -1;
    }
    // The absolute path keeps naming the same file if the process changes its working directory
    // before a later reread.
    iface->confname = os_rel_to_abs_path(params.confname);
    if (!iface->confname) return -1;
    iface->conf = supp_config_read(iface->confname, nullptr);
    if (!iface->conf) return -1;
    // The second file is read into the configuration the first one produced, so iface->conf stays
    // the one object to own and free.
    if (params.confanother) {
        iface->confanother = os_rel_to_abs_path(params.confanother);
        if (!iface->confanother || !supp_config_read(iface->confanother, iface->conf)) return -1;
    }
    // Runs after both files, so that the settings the interface was added with win over whatever
    // either file says.
    return supp_config_apply_iface_params(iface, iface->conf);
}

// Steps 7 and 8: the first driver of the comma list that is selected and opens. 0, or -1
// with the event that says why.
int select_and_open(SuppIface* iface, const char* driver_text) {
    // Without a name, entry 0 of the table is taken. position and used_end then stay null: the
    // name search is skipped, and one failed open ends the function.
    if (!driver_text) {
        if (supp_driver_select(iface, 0) < 0) return -1;
    }
    const char* position = driver_text;
    // Each pass selects the next usable name and tries to open it. With "wext,nl80211", if wext is
    // selected but does not open, used_end is at the comma, position moves to "nl80211" and a
    // second pass tries that.
    for (;;) {
        const char* used_end = nullptr;
        while (position) {
            const char* comma = strchr(position, ',');
            size_t length = comma ? size_t(comma - position) : strlen(position);
            bool selected = false;
            // The length is compared first because the name in the list ends at a comma, not at a
            // zero: "nl8021" has 6 characters and so never matches the 7 of "nl80211". A name
            // whose driver cannot make its global data is passed over like an unknown one.
            for (size_t i = 0; i < driver_table_count() && !selected; ++i) {
                const char* name = driver_table[i]->name;
                if (strlen(name) == length && strncmp(name, position, length) == 0)
                    selected = supp_driver_select(iface, i) == 0;
            }
            if (selected) {
                // Points at the comma or at the terminating zero behind the chosen name, which
                // later tells whether another name is left to try.
                used_end = position + length;
                break;
            }
            position = comma ? comma + 1 : nullptr;
        }
        // Also reached on a later pass: with "nl80211,foo", where nl80211 does not open, the
        // second pass finds no entry for foo and reports the whole list as unsupported.
        if (driver_text && !used_end) {
            event_msg(iface, MSG_ERROR, "Unsupported driver '%s'", driver_text);
            return -1;
        }
        const DriverOps* driver = iface->driver;
        // The variant that takes the global data is preferred; supp_driver_select has just set
        // global_drv_priv for it. A driver with neither function leaves drv_priv null and is
        // handled as one that failed to open.
        if (driver->iface_open_with_global)
            iface->drv_priv =
                driver->iface_open_with_global(iface, iface->ifname, iface->global_drv_priv);
        else if (driver->iface_open)
            iface->drv_priv = driver->iface_open(iface, iface->ifname);
        if (iface->drv_priv) return 0;
        if (used_end && *used_end == ',') {
            position = used_end + 1;
            continue;
        }
        event_msg(iface, MSG_ERROR, "Failed to initialize driver interface");
        return -1;
    }
}

// Step 11: the radio of the interface, shared with the interfaces on the same one.
int join_radio(SuppIface* iface) {
    // The name comes from the opened driver, so this can only run after select_and_open.
    const char* name =
        iface->driver->radio_name_get ? iface->driver->radio_name_get(iface->drv_priv) : nullptr;
    // Radios without a name store an empty string. If an empty name were searched for, unrelated
    // interfaces would match each other and share one radio.
    if (name && !*name) name = nullptr;
    SharedRadio* radio = nullptr;
    // The new interface is not in the global list yet, so only other interfaces are looked at. A
    // null name skips the search and leads to a radio of its own.
    for (SuppIface* other = iface->global->ifaces; name && other && !radio; other = other->next)
        if (other->radio && strcmp(other->radio->name, name) == 0) radio = other->radio;
    if (!radio) {
        radio = new (std::nothrow) SharedRadio();
        if (!radio) return -1;
        if (name) os_strcpy_bounded(radio->name, name, sizeof radio->name);
    }
    // From here on the interface is a member of the radio's list, and teardown has to go through
    // leave_radio, which frees the radio once the list is empty.
    iface->radio = radio;
    iface->radio_next = radio->ifaces;
    radio->ifaces = iface;
    return 0;
}

// Step 12: the WPA key machine with the configuration's parameters.
int create_key_machine(SuppIface* iface) {
    WpaKeyMachineHooks* hooks = supp_wpa_hooks_new(iface);
    if (!hooks) return -1;
    iface->wpa = wpa_keysm_create(hooks);
    if (!iface->wpa) return -1;
    wpa_keysm_set_ifnames(iface->wpa, iface->ifname,
                          iface->bridge_ifname[0] ? iface->bridge_ifname : nullptr);
    wpa_keysm_set_fast_reauth(iface->wpa, iface->conf->fast_reauth);
    const struct {
        WpaParam param;
        int value;
        const char* name;
    } params[] = {
        {WpaParam::PmkLifetime, iface->conf->dot11RSNAConfigPMKLifetime,
         "dot11RSNAConfigPMKLifetime"},
        {WpaParam::PmkReauthThreshold, iface->conf->dot11RSNAConfigPMKReauthThreshold,
         "dot11RSNAConfigPMKReauthThreshold"},
        {WpaParam::SaTimeout, iface->conf->dot11RSNAConfigSATimeout, "dot11RSNAConfigSATimeout"},
    };
    for (const auto& entry : params) {
        // A zero leaves the machine's own value alone. Any other value is passed on, and a refused
        // one fails the whole build with an event that names the setting; a reauthentication
        // threshold of 101 is such a case.
        if (!entry.value) continue;
        if (wpa_keysm_set_param(iface->wpa, entry.param, unsigned(entry.value)) < 0) {
            event_msg(iface, MSG_ERROR, "Invalid WPA parameter value for %s", entry.name);
            return -1;
        }
    }
    return 0;
}

// Step 13: the hardware modes and their high-throughput summary.
void read_hw_modes(SuppIface* iface) {
    if (!iface->driver->query_hw_modes) return;
    iface->hw_modes =
        iface->driver->query_hw_modes(iface->drv_priv, &iface->num_hw_modes, &iface->hw_mode_flags);
    // The driver may have written a count before it failed. Zeroing it keeps the count and the
    // pointer in step for the loop below and for supp_hw_modes_free.
    if (!iface->hw_modes) iface->num_hw_modes = 0;
    iface->hw_capab = HT_NONE;
    // Keeps the best result over all modes, whatever their order: VHT ends the search, HT_40
    // replaces HT_20, and HT_20 is set only while nothing is known. With ht_capab 0x2 in one mode
    // and 0x4 in the next, the result stays HT_40.
    for (uint16_t i = 0; i < iface->num_hw_modes; ++i) {
        const HwMode& mode = iface->hw_modes[i];
        if (mode.vht_capab) {
            iface->hw_capab = HT_VHT;
            break;
        }
        if (mode.ht_capab & 0x2)
            iface->hw_capab = HT_40;
        else if (mode.ht_capab && iface->hw_capab == HT_NONE)
            iface->hw_capab = HT_20;
    }
}

// Step 14: the capabilities the driver reports.
void read_capabilities(SuppIface* iface, DriverCapa* capa) {
    // When the query is missing or fails, nothing is copied and drv_capa_known stays unset; build
    // then fills in the limits that must not be zero.
    if (!iface->driver->query_capabilities ||
        iface->driver->query_capabilities(iface->drv_priv, capa) != 0)
        return;
    iface->drv_capa_known = 1;
    iface->drv_flags = capa->flags;
    iface->drv_enc = capa->enc;
    iface->drv_smps_modes = capa->smps_modes;
    iface->drv_rrm_flags = capa->rrm_flags;
    iface->probe_resp_offloads = capa->probe_resp_offloads;
    iface->max_scan_ssids = capa->max_scan_ssids;
    iface->max_sched_scan_ssids = capa->max_sched_scan_ssids;
    iface->max_sched_scan_plans = capa->max_sched_scan_plans;
    iface->max_sched_scan_plan_interval = capa->max_sched_scan_plan_interval;
    iface->max_sched_scan_plan_iterations = capa->max_sched_scan_plan_iterations;
    iface->sched_scan_supported = capa->sched_scan_supported;
    iface->max_match_sets = capa->max_match_sets;
    iface->max_remain_on_chan = capa->max_remain_on_chan;
    iface->max_stations = capa->max_stations;
    iface->extended_capa = capa->extended_capa;
    iface->extended_capa_mask = capa->extended_capa_mask;
    iface->extended_capa_len = capa->extended_capa_len;
    iface->num_multichan_concurrent = capa->num_multichan_concurrent;
    iface->wmm_ac_supported = (capa->capability_bits & CAPA_WMM_AC) != 0;
    // Random addresses in scheduled scans are recorded only when plain scans have them too and the
    // driver supports scheduled scans; the scheduled-scan bit alone sets nothing.
    if (capa->capability_bits & CAPA_MAC_ADDR_RAND_SCAN) {
        iface->mac_addr_rand_supported |= MAC_ADDR_RAND_SCAN;
        if (capa->sched_scan_supported && (capa->capability_bits & CAPA_MAC_ADDR_RAND_SCHED_SCAN))
            iface->mac_addr_rand_supported |= MAC_ADDR_RAND_SCHED_SCAN | MAC_ADDR_RAND_PNO;
    }
}

// Step 21: the Wake-on-WLAN triggers of the configuration: 0, or -1 when the driver refuses
// them.
int apply_wowlan(SuppIface* iface, const DriverCapa& capa) {
    // Triggers are checked against what the driver can do, so without known capabilities nothing
    // is asked of it, and the build goes on.
    if (!iface->drv_capa_known || !iface->conf->wowlan_triggers) return 0;
    WowlanTriggers* triggers =
        wowlan_triggers_parse(iface->conf->wowlan_triggers, &capa.wowlan_triggers);
    if (!triggers) return 0;
    // A driver without wowlan_set counts as refusing. Once triggers were configured and parsed,
    // that fails the build.
    int result =
        iface->driver->wowlan_set ? iface->driver->wowlan_set(iface->drv_priv, triggers) : -1;
    // The triggers are freed whatever the driver answered, so wowlan_set must not hold on to the
    // pointer.
    free(triggers);
    return result < 0 ? -1 : 0;
}

// Steps 2 to 25; nullptr when one of them fails (the half-built interface is gone).
SuppIface* build(SuppGlobal* global, const InterfaceParams& given, SuppIface* parent) {
    // Each failure from here on ends in supp_iface_deinit, which relies on the members of steps
    // not reached being null.
    auto* iface = new (std::nothrow) SuppIface();
    if (!iface) return nullptr;
    iface->scan_req = INITIAL_SCAN_REQ;
    iface->new_connection = 1;
    iface->scan_interval = INITIAL_SCAN_INTERVAL;
    // An interface of its own is its own parent, never null. Teardown compares parent with the
    // interface itself to tell the two kinds apart.
    iface->parent = parent ? parent : iface;
    iface->p2pdev = iface->parent;
    iface->global = global;
    iface->uapsd = -1;

    // The overrides of the global context go into a local copy, so the caller's parameters stay as
    // they were given.
    InterfaceParams params = given;
    if (global->override_driver) params.driver = global->override_driver;
    if (global->override_ctrl_interface) params.ctrl_interface = global->override_ctrl_interface;
    DriverCapa capa{};
    bool p2p_mgmt = params.p2p_mgmt;
    bool built = false;
    // The loop runs once. It exists so that a break from any step lands at the single teardown
    // below with built still false.
    do {
        if (load_config(iface, params) < 0) break;
        // A name of exactly SUPP_IFNAME_MAX characters is accepted. A longer one is refused, not
        // cut, since a shortened name could belong to a different interface.
        if (!params.ifname || strlen(params.ifname) > SUPP_IFNAME_MAX) break;
        os_strcpy_bounded(iface->ifname, params.ifname, sizeof iface->ifname);
        if (params.bridge_ifname) {
            if (strlen(params.bridge_ifname) > SUPP_BRIDGE_IFNAME_MAX) break;
            os_strcpy_bounded(iface->bridge_ifname, params.bridge_ifname,
                              sizeof iface->bridge_ifname);
        }
        // The EAPOL machine does not exist yet: the port signals reach nothing.
        eapolsupp_set_port_enabled(iface->eapol, false);
        eapolsupp_set_port_valid(iface->eapol, false);
        if (select_and_open(iface, params.driver) < 0) break;
        // The call is made even when no driver_param is configured, so a driver with apply_params
        // has to cope with null.
        if (iface->driver->apply_params &&
            iface->driver->apply_params(iface->drv_priv, iface->conf->driver_param) < 0) {
            event_msg(iface, MSG_ERROR, "Driver interface rejected driver_param '%s'",
                      iface->conf->driver_param ? iface->conf->driver_param : "");
            break;
        }
        // The driver may know the interface under another name than the one asked for. It is taken
        // over here, before the key machine, the packet socket and the control socket are given
        // the name.
        if (iface->driver->query_ifname) {
            const char* name = iface->driver->query_ifname(iface->drv_priv);
            if (name && strcmp(name, iface->ifname) != 0)
                os_strcpy_bounded(iface->ifname, name, sizeof iface->ifname);
        }
        // The key machine must exist before supp_driver_init, which hands it the interface's own
        // address.
        if (join_radio(iface) < 0 || create_key_machine(iface) < 0) break;
        read_hw_modes(iface);
        read_capabilities(iface, &capa);
        if (iface->max_remain_on_chan == 0) iface->max_remain_on_chan = DEFAULT_REMAIN_ON_CHAN_MS;
        // Without a dedicated P2P device, the interface itself carries Wi-Fi Direct.
        if (iface->drv_flags.has(DriverFlag::DedicatedP2pDevice))
            iface->p2p_mgmt = params.p2p_mgmt;
        else
            p2p_mgmt = true;
        if (iface->num_multichan_concurrent == 0) iface->num_multichan_concurrent = 1;
        if (supp_driver_init(iface) < 0) break;
        SuppConfig* config = iface->conf;
        // Both letters must be set for the country to be passed on. A driver without country_set
        // is let through, but one that refuses the code fails the build.
        if (config->country[0] && config->country[1] && iface->driver->country_set) {
            char alpha2[3] = {config->country[0], config->country[1], '\0'};
            if (iface->driver->country_set(iface->drv_priv, alpha2) != 0) break;
        }
        // supp_eapol_init creates the EAPOL machine, so it can be attached to the key machine only
        // after this line.
        if (wsc_sta_setup(iface) != 0 || supp_eapol_init(iface) < 0) break;
        wpa_keysm_attach_eapol(iface->wpa, iface->eapol);
        iface->ctrl_iface = ctrl_iface_open(iface, ctrl_iface_process);
        if (!iface->ctrl_iface) break;
        iface->gas = gas_query_init(iface);
        if (!iface->gas) break;
        if (p2p_mgmt && supp_p2p().engine_init(global, iface) < 0) {
            event_msg(iface, MSG_ERROR, "Failed to init P2P");
            break;
        }
        if (wpa_bss_init(iface) < 0 || apply_wowlan(iface, capa) < 0) break;
        if (supp_ext_password_init(iface) < 0) break;
        rrm_reset(iface);
        scan_sched_plans_install(iface);
        scan_default_ies_install(iface);
        // Reached only when no step broke out of the loop.
        built = true;
    } while (false);
    if (!built) {
        // Notify is 0 because nobody has been told of this interface yet.
        supp_iface_deinit(iface, 0, 0);
        return nullptr;
    }
    // A Wi-Fi Direct management interface is not announced, and neither are its networks. For the
    // others the interface comes first, so that a listener knows it before its networks arrive.
    if (!params.p2p_mgmt) {
        if (notify_iface_added(iface) != 0) {
            supp_iface_deinit(iface, 1, 0);
            return nullptr;
        }
        for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
            notify_network_added(iface, network);
    }
    return iface;
}

} // namespace

// The interface enters the global list only when it is complete, so code that walks the list never
// meets a half-built one.
SuppIface* supp_iface_add(SuppGlobal* global, const InterfaceParams* params, SuppIface* parent) {
    if (!global || !params) return nullptr;
    SuppIface* iface = build(global, *params, parent);
    if (!iface) return nullptr;
    iface->next = global->ifaces;
    global->ifaces = iface;
    // Teardown reads this flag: only a listed interface may have a group, a connection or keys to
    // undo.
    iface->listed = true;
    // An interface with nothing to connect to stays INACTIVE.
    if (iface->wpa_state != WpaState::Inactive) supp_state_set(iface, WpaState::Disconnected);
    // Adds the separate management interface only while no Wi-Fi Direct engine exists and neither
    // the global context nor this configuration disables it.
    if (!global->p2p && !global->p2p_disabled && !iface->conf->p2p_disabled &&
        iface->drv_flags.has(DriverFlag::DedicatedP2pDevice))
        supp_p2p().add_p2p_dev_iface(iface, global->conf_p2p_dev);
    return iface;
}

// Each text is copied before the old one is freed, so running out of memory leaves that setting as
// it was. Missing driver parameters keep those of the file.
int supp_config_apply_iface_params(SuppIface* iface, SuppConfig* config) {
    if (iface->param_ctrl_interface || iface->param_p2p_mgmt) {
        char* copy = iface->param_ctrl_interface ? strdup(iface->param_ctrl_interface) : nullptr;
        if (iface->param_ctrl_interface && !copy) return -1;
        free(config->ctrl_interface);
        config->ctrl_interface = copy;
    }
    if (iface->param_driver_param) {
        char* copy = strdup(iface->param_driver_param);
        if (!copy) return -1;
        free(config->driver_param);
        config->driver_param = copy;
    }
    return 0;
}

int supp_driver_select(SuppIface* iface, size_t index) {
    SuppGlobal* global = iface->global;
    // drv_count bounds both the driver table and the drv_priv slots, and supp_driver_record does
    // no check of its own.
    if (index >= global->drv_count) return -1;
    const DriverOps* driver = supp_driver_record(index);
    // The global data is made on first use and kept in the slot, so later interfaces of the same
    // driver share it. After a failure the slot stays null, the next selection tries again, and
    // the interface keeps its previous driver.
    if (driver->global_open && !global->drv_priv[index]) {
        global->drv_priv[index] = driver->global_open(global);
        if (!global->drv_priv[index]) return -1;
    }
    iface->driver = driver;
    iface->global_drv_priv = global->drv_priv[index];
    return 0;
}

int supp_update_mac_addr(SuppIface* iface) {
    // Such interfaces get no packet socket here; their address comes from the driver. If it gives
    // none, own_addr keeps its old value.
    bool dedicated = (iface->p2p_mgmt && iface->drv_flags.has(DriverFlag::DedicatedP2pDevice)) ||
                     iface->drv_flags.has(DriverFlag::P2pDedicatedInterface);
    if (!dedicated) {
        // The old socket is closed first because this function is also used to reopen it. On the
        // first call l2 is still null.
        l2sock_close(iface->l2);
        iface->l2 =
            l2sock_open(iface->ifname, iface->own_addr, ETH_P_EAPOL_TYPE, supp_rx_eapol, iface, 0);
        if (!iface->l2) return -1;
    } else if (iface->driver->query_mac_addr) {
        if (const uint8_t* address = iface->driver->query_mac_addr(iface->drv_priv))
            memcpy(iface->own_addr, address, 6);
    }
    // Refreshes own_addr from the open socket, then the key machine is told, so that both hold the
    // same address after a change.
    if (iface->l2 && l2sock_own_addr(iface->l2, iface->own_addr) < 0) {
        event_msg(iface, MSG_ERROR, "Failed to get own L2 address");
        return -1;
    }
    wpa_keysm_set_own_addr(iface->wpa, iface->own_addr);
    return 0;
}

int supp_driver_init(SuppIface* iface) {
    if (supp_update_mac_addr(iface) < 0) return -1;
    // Keeps the address the interface started with; later calls of supp_update_mac_addr change
    // own_addr only.
    memcpy(iface->perm_addr, iface->own_addr, 6);
    wpa_keysm_set_own_addr(iface->wpa, iface->own_addr);
    if (iface->bridge_ifname[0]) {
        iface->l2_br = l2sock_open_bridge(iface->bridge_ifname, iface->ifname, iface->own_addr,
                                          ETH_P_EAPOL_TYPE, supp_rx_eapol_bridge, iface, 1);
        if (!iface->l2_br) {
            event_msg(iface, MSG_ERROR,
                      "Failed to open l2_packet connection for the bridge interface '%s'",
                      iface->bridge_ifname);
            return -1;
        }
    }
    // Keys, countermeasures and cached PMKIDs that the driver still holds from before are dropped,
    // so that the interface starts without old security state.
    supp_clear_keys(iface, nullptr);
    if (iface->driver->tkip_countermeasures)
        iface->driver->tkip_countermeasures(iface->drv_priv, 0);
    if (iface->driver->pmkid_flush) iface->driver->pmkid_flush(iface->drv_priv);
    iface->prev_scan_ssid = WILDCARD_SSID_SCAN;
    iface->prev_scan_wildcard = 0;
    // Returns before the counter is raised, so an interface with nothing to connect to takes no
    // slot from those that do scan.
    if (!config_has_enabled_network(iface->conf)) {
        supp_state_set(iface, WpaState::Inactive);
        return 0;
    }
    if (iface->wpa_state == WpaState::InterfaceDisabled) {
        supp_state_set(iface, WpaState::Disconnected);
        driver_start_counter = 0;
    }
    // A management interface gets no first scan, yet it still raises the counter below.
    if (!iface->p2p_mgmt) {
        // Counter values 0, 1, 2 and 3 give 0, 1, 2 and 0 seconds, so the fourth interface starts
        // in the first slot again.
        int seconds = int(driver_start_counter % 3);
        // The scheduled scan is tried first, and an ordinary scan with the same delay replaces it
        // when it is refused.
        if (scan_delayed_sched_scan(iface, seconds, int(FIRST_SCAN_DELAY_US)) < 0)
            scan_request(iface, seconds, int(FIRST_SCAN_DELAY_US));
    }
    ++driver_start_counter;
    return 0;
}

// Channels and rates belong to each mode and go before the array. Pointer and count are reset, so
// a second call does nothing.
void supp_hw_modes_free(SuppIface* iface) {
    for (uint16_t i = 0; iface->hw_modes && i < iface->num_hw_modes; ++i) {
        free(iface->hw_modes[i].channels);
        free(iface->hw_modes[i].rates);
    }
    free(iface->hw_modes);
    iface->hw_modes = nullptr;
    iface->num_hw_modes = 0;
}

SuppIface* supp_iface_by_name(SuppGlobal* global, const char* ifname) {
    for (SuppIface* iface = global->ifaces; iface; iface = iface->next)
        if (strcmp(iface->ifname, ifname) == 0) return iface;
    return nullptr;
}

const DriverOps* supp_driver_record(size_t index) {
    const DriverOps* record = driver_table[index];
    // Compares the address of the entry, not its name, so every other driver keeps its table
    // record.
    if (test_driver && record == &driver_nl80211_ops) return test_driver;
    return record;
}

void supp_test_driver_install(const DriverOps* record) {
    // Only later lookups see the change; an interface already added keeps the record in
    // iface->driver.
    test_driver = record;
}

void supp_driver_start_counter_reset() {
    driver_start_counter = 0;
}
