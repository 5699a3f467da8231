// What a normal scan asks for: the scan timer's decisions (no network, driver association,
// direct connections, Wi-Fi Direct activity), the SSIDs in rotation, the frequencies from
// their many sources, filters, the extra Probe Request elements, randomisation, and the start.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_scan.h"

#include <cstdlib>
#include <cstring>

namespace {

// Carries out one scan round, which ends in a scan, a direct association, a postponed round or
// nothing. scan_build_and_start first settles whether a scan is due, then fills a ScanBuild step
// by step: SSIDs, frequencies, filters, extra elements, flags, and last the frequencies already in
// use. That order matters, because a frequency source applies only while no earlier one has set a
// list. The rotation position, the one-time frequency lists and the Wi-Fi Direct counters live in
// SuppIface and change as they are read, so building a round has lasting effects even before the
// driver is asked.
constexpr int SCAN_RETRY_SECONDS = 1;
constexpr int P2P_PREFERRED_FREQ_SCANS = 4;
constexpr int P2P_COMMON_FREQ_SCANS = 7;
constexpr int P2P_INVITE_FREQ_SCANS = 4;
constexpr int P2P_INVITE_SCAN_CYCLE = 20;
constexpr uint16_t WPS_PW_PUSHBUTTON = 4;
constexpr uint16_t WPS_PW_DEFAULT = 0;

bool enabled(const NetworkBlock* network) {
    return network->disabled == NETWORK_ENABLED;
}

// The parameters of one scan with the heap pieces they own until the trigger copies them.
struct ScanBuild {
    // Holds plain pointers into the pieces below, into the configuration and into the BSS table,
    // so those must stay unchanged until scan_trigger returns.
    ScanParams params{};
    int* freqs = nullptr;
    ByteBuffer* extra_ies = nullptr;
    ScanFilterSsid* filter_ssids = nullptr;
    // Copies of the SSIDs from a manual request. The request's own array is freed while the scan
    // is being built, and params.ssids keeps only pointers, so the bytes need a home that lasts as
    // long as the build.
    ScanFilterSsid manual_ssids[SCAN_MAX_SSIDS]{};
    ~ScanBuild() {
        free(freqs);
        bytebuf_free(extra_ies);
        free(filter_ssids);
    }
    // A zero length becomes a null pointer, which is the wildcard entry. An SSID that finds the
    // list full is dropped without a word, so callers that need room for the wildcard must stop
    // one short.
    void add_ssid(const uint8_t* ssid, size_t length) {
        if (params.num_ssids >= SCAN_MAX_SSIDS) return;
        params.ssids[params.num_ssids++] = ScanSsid{length ? ssid : nullptr, length};
    }
    // Takes ownership of the list and frees the one before it. A pointer taken from freqs earlier
    // is dead after this call, which is why params.freqs is filled in only once the last source
    // has had its turn.
    void set_freqs(int* list) {
        free(freqs);
        freqs = list;
    }
    // Tests the pointer and not the contents: a list holding just the terminator, as mode_freqs
    // returns for an absent mode, still counts as a choice and shuts out the later sources.
    bool has_freqs() const { return freqs != nullptr; }
};

// Two ints, the frequency and the zero that calloc leaves as terminator. Without memory the result
// is nullptr, which reads as no choice made.
int* single_freq(int freq) {
    auto* list = static_cast<int*>(calloc(2, sizeof(int)));
    if (list) list[0] = freq;
    return list;
}

// Drops duplicates but keeps the order of the source. A null or empty source gives nullptr, as
// does a failed add, so the caller sees no restriction and never half a list.
int* copy_freqs(const int* source) {
    int* list = nullptr;
    for (const int* freq = source; freq && *freq; ++freq) {
        int_list_add_unique(&list, *freq);
        if (!list) return nullptr;
    }
    return list;
}

// The enabled channels of the hardware mode, zero-terminated; an empty list (only the
// terminator) when the mode is absent.
int* mode_freqs(SuppIface* iface, HwModeType type) {
    int* list = static_cast<int*>(calloc(1, sizeof(int)));
    for (uint16_t m = 0; list && m < iface->num_hw_modes; ++m) {
        const HwMode& mode = iface->hw_modes[m];
        if (mode.mode != type) continue;
        for (int c = 0; c < mode.num_channels && list; ++c)
            if (!(mode.channels[c].flag & HW_CHANNEL_DISABLED))
                int_list_add_unique(&list, mode.channels[c].freq);
    }
    return list;
}

// The frequencies in use on the radio's interfaces, or nullptr when there are none.
int* shared_freqs(SuppIface* iface, int* count) {
    // At least one slot is asked for, even when the driver reports no figure for concurrent
    // channels. The array gets one int more, for the terminator written at freqs[found].
    unsigned int room = iface->num_multichan_concurrent ? iface->num_multichan_concurrent : 1;
    auto* freqs = static_cast<int*>(calloc(room + 1, sizeof(int)));
    if (!freqs) return nullptr;
    int found = radio_shared_freqs(iface, freqs, room);
    if (found <= 0) {
        free(freqs);
        return nullptr;
    }
    if (count) *count = found;
    freqs[found] = 0;
    return freqs;
}

// The union of the enabled networks' scan_freq lists, or nullptr as soon as one has none.
int* network_freqs(SuppIface* iface) {
    int* list = nullptr;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (!enabled(network)) continue;
        // A network without scan_freq may be on any channel, so a list made from the other
        // networks would miss it. One such enabled network therefore lifts the restriction for the
        // whole scan. With 2437 2412 on one network and 2412 2462 on another, the result is 2412
        // 2437 2462.
        if (!network->scan_freq) {
            free(list);
            return nullptr;
        }
        for (const int* freq = network->scan_freq; *freq; ++freq) {
            int_list_add_unique(&list, *freq);
            if (!list) return nullptr;
        }
    }
    int_list_sort_unique(list);
    return list;
}

// Adds the SSIDs of the networks named by a manual request (with scan_ssid, not yet listed).
void add_named_networks(SuppIface* iface, ScanBuild* build, int max_ssids) {
    // One entry is kept back for the wildcard that choose_ssids may add afterwards: with 4 SSIDs a
    // scan, the named networks fill the list up to 3. With a single entry there is nothing to keep
    // back.
    size_t limit = max_ssids > 1 ? size_t(max_ssids - 1) : 1;
    for (int* entry = iface->manual_scan_network_ids; entry && *entry; ++entry) {
        // The list ends at zero, so its entries are stored as the network id plus one; id 0
        // appears as 1.
        NetworkBlock* network = supp_config_network_by_id(iface->conf, *entry - 1);
        if (!network || !network->scan_ssid || build->params.num_ssids >= limit) continue;
        bool listed = false;
        for (size_t i = 0; i < build->params.num_ssids && !listed; ++i)
            listed = build->params.ssids[i].ssid_len == network->ssid_len &&
                     memcmp(build->params.ssids[i].ssid, network->ssid, network->ssid_len) == 0;
        if (!listed) build->add_ssid(network->ssid, network->ssid_len);
    }
    // The names serve one round only. They are freed even when none of them could be added.
    free(iface->manual_scan_network_ids);
    iface->manual_scan_network_ids = nullptr;
}

// The SSIDs of a normal scan, rotating through the networks with scan_ssid. false when the
// scan is not made (ap_scan 2 connected directly, or asked for another round).
bool choose_ssids(SuppIface* iface, ScanBuild* build, int max_ssids, bool manual) {
    SuppConfig* conf = iface->conf;
    if (manual && iface->num_ssids_from_scan_req) {
        for (size_t i = 0; i < iface->num_ssids_from_scan_req && int(i) < max_ssids; ++i) {
            // The SSID is copied first and the copy is what gets listed, since the source array is
            // freed just below. The index stays inside manual_ssids because the caller has limited
            // max_ssids to SCAN_MAX_SSIDS.
            build->manual_ssids[i] = iface->ssids_from_scan_req[i];
            build->add_ssid(build->manual_ssids[i].ssid, build->manual_ssids[i].ssid_len);
        }
        free(iface->ssids_from_scan_req);
        iface->ssids_from_scan_req = nullptr;
        iface->num_ssids_from_scan_req = 0;
        return true;
    }
    const uint8_t* group_ssid = nullptr;
    size_t group_ssid_len = 0;
    int preferred = 0;
    const int* common = nullptr;
    bool group_known =
        supp_p2p().group_scan_params(iface, &group_ssid, &group_ssid_len, &preferred, &common) == 0;
    // While a group is being joined only its SSID is probed, with no wildcard. Returning here,
    // before network_freqs runs, leaves the frequency list unset, so choose_freqs can apply the
    // group's preferred or common frequencies.
    if ((iface->p2p_in_provisioning || iface->show_group_started) && group_known &&
        !conf->passive_scan) {
        build->add_ssid(group_ssid, group_ssid_len);
        return true;
    }
    if (iface->p2p_in_invitation) {
        if (iface->current_ssid)
            build->add_ssid(iface->current_ssid->ssid, iface->current_ssid->ssid_len);
        return true;
    }
    NetworkBlock* start = iface->prev_scan_ssid == WILDCARD_SSID_SCAN || !iface->prev_scan_ssid
                              ? conf->ssid
                              : iface->prev_scan_ssid->next;
    bool position_in_list = false;
    for (NetworkBlock* network = conf->ssid; network; network = network->next)
        if (network == iface->prev_scan_ssid) position_in_list = true;
    if (iface->prev_scan_ssid != WILDCARD_SSID_SCAN && !position_in_list) start = conf->ssid;

    // With ap_scan 2 the networks are tried by associating, one each round, and no scan is built.
    // The position is stored before the association starts, and the last network stores
    // WILDCARD_SSID_SCAN so that the next round begins at the head of the list.
    if (conf->ap_scan == 2 && !manual && !iface->ap_iface) {
        iface->connect_without_scan = nullptr;
        iface->prev_scan_wildcard = 0;
        for (NetworkBlock* network = start; network; network = network->next) {
            if (!enabled(network)) continue;
            iface->prev_scan_ssid = network->next ? network : WILDCARD_SSID_SCAN;
            supp_associate(iface, nullptr, network);
            return false;
        }
        // No enabled network was left between the position and the end of the list. The position
        // goes back to the head and another round is asked for at once. A configuration with no
        // enabled network at all doesn't loop here, as scan_build_and_start stops such a round
        // earlier.
        iface->prev_scan_ssid = WILDCARD_SSID_SCAN;
        scan_request(iface, 0, 0);
        return false;
    }
    if (conf->ap_scan == 2) return true;
    // Reattaching looks for the current network on the frequency it was last associated on. The
    // flag is cleared at once, so if this scan finds nothing the next round is an ordinary one.
    if (iface->reattach && iface->current_ssid) {
        build->add_ssid(iface->current_ssid->ssid, iface->current_ssid->ssid_len);
        build->set_freqs(single_freq(iface->assoc_freq));
        iface->reattach = 0;
        return true;
    }

    NetworkBlock* specific = nullptr;
    NetworkBlock* first = start;
    // The position is past the last network. With several SSIDs a scan the walk starts over at the
    // head; with one, the round is left to the wildcard, which also resets the position.
    if (!first && max_ssids > 1) first = conf->ssid;
    for (NetworkBlock* network = first; network;) {
        if (enabled(network) && network->scan_ssid) {
            specific = network;
            build->add_ssid(network->ssid, network->ssid_len);
            // Stops one short of the limit to leave room for the wildcard. With 4 SSIDs a scan and
            // networks A to E, all with scan_ssid, the first scan asks for A, B, C and the
            // wildcard, and the next for D, E, A and the wildcard.
            if (int(build->params.num_ssids) + 1 >= max_ssids) break;
        }
        network = network->next;
        // Wraps from the end to the head, so a start in the middle still covers the networks
        // before it. The check below ends the walk when it is back where it began; without it, a
        // list with few scan_ssid networks would be walked forever.
        if (!network && max_ssids > 1 && first != conf->ssid) network = conf->ssid;
        if (network == first) break;
    }
    if (manual) add_named_networks(iface, build, max_ssids);
    // The networks' scan_freq lists don't limit a manual scan, which has its own frequencies in
    // choose_freqs.
    if (!manual) build->set_freqs(network_freqs(iface));

    if (specific && max_ssids == 1) {
        // One SSID per scan: the wildcard and the network take turns.
        if (iface->prev_scan_wildcard) {
            iface->prev_scan_ssid = specific;
            iface->prev_scan_wildcard = 0;
        } else {
            // The network's SSID is taken out again and the position is left alone, so the same
            // network comes up next round and is then asked for by name. For Alpha and Beta the
            // scans run wildcard, Alpha, wildcard, Beta, then wildcard with the position reset.
            build->params.num_ssids = 0;
            build->add_ssid(nullptr, 0);
            iface->prev_scan_wildcard = 1;
        }
    } else if (specific) {
        // The last SSID listed becomes the position, and the next scan starts with the network
        // after it.
        iface->prev_scan_ssid = specific;
        build->add_ssid(nullptr, 0);
    } else if ((manual && iface->manual_scan_passive && build->params.num_ssids == 0) ||
               conf->passive_scan) {
        // A passive scan: no Probe Requests.
    } else {
        iface->prev_scan_ssid = WILDCARD_SSID_SCAN;
        build->add_ssid(nullptr, 0);
    }
    return true;
}

void choose_freqs(SuppIface* iface, ScanBuild* build, bool manual) {
    const uint8_t* group_ssid = nullptr;
    size_t group_ssid_len = 0;
    int preferred = 0;
    const int* common = nullptr;
    if (iface->p2p_in_provisioning && !build->has_freqs() &&
        supp_p2p().group_scan_params(iface, &group_ssid, &group_ssid_len, &preferred, &common) ==
            0) {
        // The counter narrows the search first and widens it later. With a preferred frequency of
        // 2437, a count of 4 scans 2437 alone, 5 to 7 scan the common frequencies, and from 8 on
        // neither applies. Without a preferred frequency the common list is used from the start.
        if (iface->p2p_in_provisioning <= P2P_PREFERRED_FREQ_SCANS && preferred > 0) {
            build->set_freqs(single_freq(preferred));
        } else if (iface->p2p_in_provisioning <= P2P_COMMON_FREQ_SCANS && common) {
            int* list = copy_freqs(common);
            int_list_sort_unique(list);
            build->set_freqs(list);
        }
        iface->p2p_in_provisioning++;
    }
    if (iface->p2p_in_invitation && !build->has_freqs()) {
        if (iface->p2p_in_invitation <= P2P_INVITE_FREQ_SCANS && iface->p2p_invite_go_freq > 0)
            build->set_freqs(single_freq(iface->p2p_invite_go_freq));
        // The count goes up whether or not the group owner's frequency was used. From 1, the first
        // 4 rounds scan that frequency if it is known, and the round that lifts the count to 21
        // sets it to 0, which ends the invitation state.
        if (++iface->p2p_in_invitation > P2P_INVITE_SCAN_CYCLE) iface->p2p_in_invitation = 0;
    }
    if (!build->has_freqs() && iface->after_wps && iface->wps_freq)
        build->set_freqs(single_freq(iface->wps_freq));
    // Counts down every round, including those whose frequencies came from elsewhere, so the
    // preference for the WPS frequency runs out by itself. It is tested before the decrement, so a
    // count of 1 still applies.
    if (iface->after_wps) iface->after_wps--;
    if (!build->has_freqs() && iface->known_wps_freq && iface->wps_freq) {
        build->set_freqs(single_freq(iface->wps_freq));
        iface->known_wps_freq = 0;
    }
    if (manual && !build->has_freqs()) {
        if (iface->manual_scan_only_new) build->params.flags |= ScanFlag::OnlyNew;
        if (iface->manual_scan_freqs) {
            // The list moves from the interface to the build and must be cleared there, or it
            // would be freed twice. If the driver refuses the scan, scan_build_and_start moves it
            // back.
            build->set_freqs(iface->manual_scan_freqs);
            iface->manual_scan_freqs = nullptr;
        }
    }
    // Used for one scan at most. When an earlier source has already decided, the list is thrown
    // away and not kept for a later round.
    if (iface->next_scan_freqs) {
        if (!build->has_freqs())
            build->set_freqs(iface->next_scan_freqs);
        else
            free(iface->next_scan_freqs);
        iface->next_scan_freqs = nullptr;
    }
    if (!build->has_freqs() && iface->band == 1)
        build->set_freqs(mode_freqs(iface, HwModeType::Ieee80211a));
    else if (!build->has_freqs() && iface->band == 2)
        build->set_freqs(mode_freqs(iface, HwModeType::Ieee80211g));
    if (!build->has_freqs() && iface->conf->freq_list) build->set_freqs(copy_freqs(iface->conf->freq_list));
    if (!build->has_freqs() && iface->conf->scan_cur_freq) build->set_freqs(shared_freqs(iface, nullptr));
}

void choose_filters(SuppIface* iface, ScanBuild* build) {
    if (!iface->conf->filter_ssids) return;
    size_t count = 0;
    // The condition must stay the same as in the copying loop below. If this one counted fewer
    // networks, the copy would run past the allocation. Disabled networks are included in both.
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network->ssid && network->ssid_len) ++count;
    if (!count) return;
    build->filter_ssids = static_cast<ScanFilterSsid*>(calloc(count, sizeof(ScanFilterSsid)));
    if (!build->filter_ssids) return;
    size_t i = 0;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (!network->ssid || !network->ssid_len) continue;
        memcpy(build->filter_ssids[i].ssid, network->ssid, network->ssid_len);
        build->filter_ssids[i++].ssid_len = network->ssid_len;
    }
    build->params.filter_ssids = build->filter_ssids;
    build->params.num_filter_ssids = count;
}

// Scan for connection: only the radio's frequencies in use, when they fill every channel the
// driver can use at once.
void connection_freqs(SuppIface* iface, ScanBuild* build) {
    if (!iface->scan_for_connection || iface->last_scan_req != NORMAL_SCAN_REQ || build->has_freqs() ||
        supp_concurrency_pref(iface) != 1 || iface->p2p_group_interface)
        return;
    bool worth = false;
    for (NetworkBlock* network = iface->conf->ssid; network && !worth; network = network->next)
        worth = enabled(network) && !network->p2p_persistent_group;
    if (!worth)
        worth = iface->conf->cred && iface->conf->interworking && iface->conf->auto_interworking;
    if (!worth) return;
    int count = 0;
    int* freqs = shared_freqs(iface, &count);
    // On a driver limited to one channel with 2437 in use, a network elsewhere could not be joined
    // alongside, so 2437 alone is scanned. With two channels allowed and one in use, another
    // channel is still open and the scan stays wide.
    if (freqs && unsigned(count) == iface->num_multichan_concurrent)
        build->set_freqs(freqs);
    else
        free(freqs);
}

} // namespace

// Each part grows the buffer by its own size before writing, and a part that finds no memory is
// left out while the others go on. The caller owns the result, which is nullptr when nothing was
// added.
ByteBuffer* scan_extra_ies_build(SuppIface* iface) {
    ByteBuffer* ies = nullptr;
    if (iface->driver->ext_capab_get) {
        const uint8_t* capa = nullptr;
        const uint8_t* mask = nullptr;
        unsigned int length = 0;
        IfaceKind kind = iface->p2p_group_interface == 2 ? IfaceKind::P2pClient : IfaceKind::Station;
        if (iface->driver->ext_capab_get(iface->drv_priv, kind, &capa, &mask, &length) == 0) {
            // The interface keeps the driver's own pointers here, not copies of the arrays.
            iface->extended_capa = capa;
            iface->extended_capa_mask = mask;
            iface->extended_capa_len = length;
        }
    }
    uint8_t capab[18];
    size_t capab_len = supp_build_ext_capab(iface, capab, sizeof capab);
    if (capab_len && bytebuf_grow(&ies, capab_len) == 0) bytebuf_put(ies, capab, capab_len);

    NetworkBlock* wps_network = nullptr;
    uint16_t password_id = WPS_PW_DEFAULT;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (!network->key_mgmt.has(WpaKeyMgmt::Wps)) continue;
        // The first WPS network is used unless a push-button one turns up later in the list, which
        // takes over and ends the search.
        if (!wps_network) wps_network = network;
        if (network->eap.phase1 && strstr(network->eap.phase1, "pbc=1")) {
            wps_network = network;
            password_id = WPS_PW_PUSHBUTTON;
            break;
        }
    }
    bool wps = false;
    ByteBuffer* wps_ie = nullptr;
    if (wps_network) {
        wps_ie = wsc_sta_probe_request_ie(iface, password_id, wsc_sta_request_type(wps_network));
        wps = true;
    } else if (iface->global->p2p && !iface->conf->p2p_disabled) {
        wps_ie = wsc_sta_probe_request_ie(iface, WPS_PW_DEFAULT, 0);
        wps = true;
    }
    if (wps_ie && bytebuf_grow(&ies, wps_ie->used) == 0) bytebuf_put(ies, wps_ie->data, wps_ie->used);
    bytebuf_free(wps_ie);
    // The Wi-Fi Direct element goes out only in a round that also asks for the WPS element. Wi-Fi
    // Direct being enabled is enough for that, even with no WPS network configured.
    if (wps && iface->global->p2p) {
        size_t room = supp_p2p().scan_ie_size(iface->global->p2p);
        if (room && bytebuf_grow(&ies, room) == 0) supp_p2p().add_scan_p2p_ie(iface, ies);
    }
    const ByteBuffer* vendor = iface->vendor_elem[VENDOR_ELEM_PROBE_REQ];
    if (vendor && vendor->used && bytebuf_grow(&ies, vendor->used) == 0)
        bytebuf_put(ies, vendor->data, vendor->used);
    return ies;
}

void scan_default_ies_install(SuppIface* iface) {
    if (!iface->driver->default_scan_ies_set) return;
    uint8_t capab[18];
    size_t length = supp_build_ext_capab(iface, capab, sizeof capab);
    if (length) iface->driver->default_scan_ies_set(iface->drv_priv, capab, length);
}

void scan_build_and_start(SuppIface* iface) {
    SuppConfig* conf = iface->conf;
    // Only a normal round stops here. A manual scan still runs with no network enabled.
    if (supp_enabled_network_count(iface) == 0 && iface->scan_req == NORMAL_SCAN_REQ) {
        supp_state_set(iface, WpaState::Inactive);
        return;
    }
    if (conf->ap_scan != 0 && iface->drv_flags.has(DriverFlag::Wired)) {
        conf->ap_scan = 0;
        notify_ap_scan_changed(iface);
    }
    // A network waiting to start without a scan (a group owner's access point) starts in this
    // round whatever was asked, and needs no scan from the driver either: a manual scan asked
    // for before it is not made, as the access point takes the radio.
    NetworkBlock* direct = nullptr;
    // The pointer is looked up in the configuration before use, so a network that is no longer
    // listed is not started.
    for (NetworkBlock* network = conf->ssid; network && iface->connect_without_scan && !direct;
         network = network->next)
        if (network == iface->connect_without_scan) direct = network;
    if (conf->ap_scan == 0 && !direct) {
        NetworkBlock* network = supp_network_of_driver_assoc(iface);
        if (!network) return;
        if (!iface->current_ssid) {
            iface->current_ssid = network;
            notify_network_changed(iface);
        }
        supp_eapol_start_config(iface, network);
        DriverEventData data{};
        // The driver is taken to be associated already, so no association is requested. An ASSOC
        // event with empty data runs the usual handling as if the driver had reported one.
        supp_driver_event(iface, DriverEvent::ASSOC, &data);
        return;
    }
    // An interface in the access-point role makes no scan round of its own, which would take
    // the radio off the access point's channel: only the scan a SCAN asked for is made there.
    if (iface->ap_iface && !direct && iface->scan_req != MANUAL_SCAN_REQ) {
        iface->scan_req = NORMAL_SCAN_REQ;
        return;
    }
    int p2p_activity = supp_p2p().operation_running(iface);
    if (p2p_activity != 0 && p2p_activity != 2 &&
        (!direct || (direct->mode != NETWORK_MODE_AP && direct->mode != NETWORK_MODE_P2P_GO))) {
        // Another Wi-Fi Direct operation holds the radio, so the round is put off for 5 seconds.
        // scan_req has not been touched yet, so a manual request is still a manual one when the
        // round comes back. A direct access point or group owner network doesn't wait.
        scan_request(iface, 5, 0);
        return;
    }
    int max_ssids = conf->ap_scan == 2 ? 1 : iface->max_scan_ssids;
    if (max_ssids > SCAN_MAX_SSIDS) max_ssids = SCAN_MAX_SSIDS;
    if (max_ssids < 1) max_ssids = 1;
    // The request is consumed only now, after the early returns. last_scan_req tells the rest of
    // the round what was asked and lets a failed trigger put it back.
    iface->last_scan_req = iface->scan_req;
    iface->scan_req = NORMAL_SCAN_REQ;
    if (iface->connect_without_scan) {
        iface->connect_without_scan = nullptr;
        if (direct) {
            supp_associate(iface, nullptr, direct);
            return;
        }
    }
    // Kept so that a refused scan can restore it. Only Disconnected and Inactive change to
    // Scanning; a connected interface scans without losing its state.
    iface->scan_prev_wpa_state = iface->wpa_state;
    if (iface->wpa_state == WpaState::Disconnected || iface->wpa_state == WpaState::Inactive)
        supp_state_set(iface, WpaState::Scanning);

    ScanBuild build;
    bool manual_request = iface->last_scan_req == MANUAL_SCAN_REQ;
    if (!choose_ssids(iface, &build, max_ssids, manual_request)) return;
    choose_freqs(iface, &build, manual_request);
    choose_filters(iface, &build);
    build.extra_ies = scan_extra_ies_build(iface);
    if (build.extra_ies) {
        build.params.extra_ies = build.extra_ies->data;
        build.params.extra_ies_len = build.extra_ies->used;
    }
    if (iface->p2p_in_provisioning || iface->p2p_in_invitation || iface->show_group_started)
        build.params.flags |= ScanFlag::P2pProbe;
    if (iface->mac_addr_rand_enable & MAC_ADDR_RAND_SCAN) {
        build.params.flags |= ScanFlag::RandomMac;
        if (iface->mac_addr_scan) {
            build.params.mac_addr = iface->mac_addr_scan;
            // mac_addr_scan is one block of 12 bytes, the address followed by its mask.
            build.params.mac_addr_mask = iface->mac_addr_scan + 6;
        }
    }
    static const uint8_t ZERO[6] = {};
    if (memcmp(iface->next_scan_bssid, ZERO, 6) != 0) {
        build.params.bssid = iface->next_scan_bssid;
        BssEntry* known = wpa_bss_find_newest_by_bssid(iface, iface->next_scan_bssid);
        // A lone wildcard is replaced by the SSID last known for that BSSID, because an access
        // point that hides its SSID doesn't answer wildcard probes.
        if (known && known->ssid_len && build.params.num_ssids == 1 &&
            build.params.ssids[0].ssid_len == 0)
            build.params.ssids[0] = ScanSsid{known->ssid, known->ssid_len};
    }
    connection_freqs(iface, &build);
    build.params.freqs = build.freqs;
    if (scan_trigger(iface, &build.params) < 0) {
        // Gives a manual scan's frequencies back for the retry. Clearing build.freqs keeps the
        // destructor from freeing a list the interface owns again.
        if (manual_request && build.freqs && !iface->manual_scan_freqs) {
            iface->manual_scan_freqs = build.freqs;
            build.freqs = nullptr;
        }
        event_msg(iface, MSG_WARNING, "Failed to initiate AP scan");
        if (iface->wpa_state != iface->scan_prev_wpa_state)
            supp_state_set(iface, iface->scan_prev_wpa_state);
        iface->scan_req = iface->last_scan_req;
        scan_request(iface, SCAN_RETRY_SECONDS, 0);
        return;
    }
    // Cleared only once the scan was accepted, so a retry after a failure still aims at the same
    // BSSID and is still a scan for connection.
    iface->scan_for_connection = 0;
    memset(iface->next_scan_bssid, 0, 6);
}
