// The radio's set-up in its fixed order: radio name, BSSID mask, control hooks, country,
// hardware modes and channel, then the completion (DFS, rates, thresholds, the BSSes, TX
// queues, access list, commit, WPS) up to "AP-ENABLED ".
#include "wifi/ap/iface/ap_iface.h"

#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/chan/ap_chan.h"
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int COUNTRY_WAIT_SECONDS = 5;

// A radio with no BSS has no message context, and nullptr is passed on instead.
SuppIface* event_msg_ctx(ApInterface* iface) {
    return iface->num_bss ? iface->bss[0]->msg_ctx : nullptr;
}

// The number of bits needed to hold the value: 0 gives 0, 1 gives 1, 5 gives 3.
int bit_length(unsigned int value) {
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

bool all_zero(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

// The addresses of the BSSes must form one block whose first address is the first BSS's.
int bssid_mask_check(ApInterface* iface) {
    ApBss* first = iface->bss[0];
    if (apdrv_is_none(first) || iface->conf->use_driver_iface_addr) return 0;
    // The least width of the block, from the highest BSS number: four BSSes need 2 bits (numbers 0
    // to 3), a single one needs none.
    int width = bit_length(unsigned(iface->num_bss - 1));
    uint8_t mask[6] = {};
    int automatic = 0;
    for (size_t i = 0; i < iface->num_bss; ++i) {
        const uint8_t* bssid = iface->bss[i]->conf->bssid;
        if (all_zero(bssid, 6)) {
            // These BSSes will get their address by counting up. The first is not counted, since
            // its address is already in own_addr.
            if (i > 0) ++automatic;
            continue;
        }
        // Collects each bit in which a configured address differs from the first BSS's.
        for (int j = 0; j < 6; ++j)
            mask[j] |= uint8_t(bssid[j] ^ first->own_addr[j]);
    }
    // With no address left to derive, the configured ones need not form a block.
    if (!automatic) return 0;
    for (int i = 0; i < 6; ++i) {
        if (!mask[i]) continue;
        // The highest differing bit sets the width, so the loop stops at the first non-zero byte.
        // A mask of 00:00:00:00:01:04 gives 1 * 8 + 1 = 9 bits.
        int bits = (5 - i) * 8 + bit_length(mask[i]);
        if (bits > width) width = bits;
        break;
    }
    // More than 40 bits means that the addresses differ in their first byte.
    if (width > 40) return -1;
    uint64_t address = 0;
    for (int i = 0; i < 6; ++i)
        address = (address << 8) | first->own_addr[i];
    uint64_t low_bits = width ? ((uint64_t(1) << width) - 1) : 0;
    // The first address must begin the block, or counting up would leave it. With a width of 2 the
    // low bits are 3: an address ending in 0x10 passes, one ending in 0x12 is refused.
    return (address & low_bits) ? -1 : 0;
}

void stop_on_error(ApInterface* iface) {
    if (iface->interfaces && iface->interfaces->terminate_on_error) eloop_request_stop();
}

// Returns -1 so that a failing step can report, set the state and leave in one statement.
int setup_failed(ApInterface* iface) {
    apiface_set_state(iface, AP_IFACE_DISABLED);
    event_msg(event_msg_ctx(iface), MSG_INFO, "AP-DISABLED ");
    stop_on_error(iface);
    return -1;
}

// Writes three bytes to out, so the caller supplies a zeroed array of four to have the text
// terminated. On failure out is the empty string.
int country_get(ApBss* bss, char* out) {
    out[0] = '\0';
    if (!bss->driver || !bss->drv_priv || !bss->driver->country_get) return -1;
    char country[4] = {};
    if (bss->driver->country_get(bss->drv_priv, country) < 0) return -1;
    memcpy(out, country, 3);
    return 0;
}

void acl_to_driver(ApBss* bss) {
    const ApBssConfig* conf = bss->conf;
    const ApMacAclEntry* list;
    int count;
    MacAclParams params{};
    if (conf->macaddr_acl == DENY_UNLESS_ACCEPTED) {
        params.acl_policy = 1;
        list = conf->accept_mac;
        count = conf->num_accept_mac;
    } else if (conf->macaddr_acl == ACCEPT_UNLESS_DENIED) {
        params.acl_policy = 0;
        list = conf->deny_mac;
        count = conf->num_deny_mac;
    } else {
        return;
    }
    // One entry more than needed, so that an empty list does not ask for an allocation of zero
    // bytes.
    auto* addresses = static_cast<MacAclAddr*>(os_alloc_zeroed((size_t(count) + 1) * sizeof(MacAclAddr)));
    if (!addresses) return;
    for (int i = 0; i < count; ++i)
        memcpy(addresses[i].addr, list[i].addr, 6);
    params.num_mac_acl = unsigned(count);
    params.mac_acl = addresses;
    apbss_acl_to_driver(bss, &params);
    free(addresses);
}

// A return of 0 does not prove that the radio is enabled: it is also the answer while a DFS check
// is running. The state tells the two apart.
int setup_complete_sync(ApInterface* iface, int err) {
    if (err) return setup_failed(iface);
    ApConfig* conf = iface->conf;
    ApBss* first = iface->bss[0];
    bool offload = iface->drv_flags.has(DriverFlag::DfsOffload);
    // Starts at 2, which is neither of the values tested below, so without offload or without a
    // channel the full set-up runs. With 1 that set-up is skipped and the radio goes straight to
    // enabled; with 0 it runs, but enabling waits for the driver.
    int offload_state = 2;

    if (conf->channel) {
        if (iface->current_mode) iface->freq = hw_mode_freq_of_channel(iface->current_mode, conf->channel);
        if (!offload) {
            int result = apdfs_handle(iface);
            if (result < 0) return setup_failed(iface);
            if (result == 0) return 0; // the check runs; its end completes the set-up
        } else {
            offload_state = apdfs_handle_offload(iface);
            if (offload_state < 0) return setup_failed(iface);
        }
        if (offload_state != 1 &&
            apdrv_set_freq(first, conf->hw_mode, iface->freq, conf->channel, conf->ieee80211n,
                           conf->ieee80211ac, conf->secondary_channel, conf->vht_oper_chwidth,
                           conf->vht_oper_centr_freq_seg0_idx,
                           conf->vht_oper_centr_freq_seg1_idx) < 0)
            return setup_failed(iface);
    }

    if (offload_state != 1) {
        if (iface->current_mode && aphw_rates_prepare(iface, iface->current_mode) < 0) {
            ap_event_log(first, nullptr, AP_LOG_IEEE80211, AP_LEVEL_WARNING,
                         "Failed to prepare rates table.");
            return setup_failed(iface);
        }
        // A negative threshold means not configured, and the driver's own value is left alone.
        if (conf->rts_threshold >= 0 && apdrv_set_rts(first, conf->rts_threshold) < 0)
            return setup_failed(iface);
        if (conf->fragm_threshold >= 0 && apdrv_set_frag(first, conf->fragm_threshold) < 0)
            return setup_failed(iface);

        for (size_t j = 0; j < iface->num_bss; ++j) {
            ApBss* bss = iface->bss[j];
            // Gives further_bss_address its starting point. If the first address ends in 10 and
            // nothing is configured, the next two BSSes get 11 and 12, which is why the BSSes must
            // be set up in order.
            if (j > 0) memcpy(bss->own_addr, iface->bss[j - 1]->own_addr, 6);
            if (apbss_setup(bss, j == 0 ? 1 : 0) < 0) {
                // Undoes the BSSes from the failed one back to the first. The test comes before
                // the decrement, so for j = 2 the body sees 2, 1, 0 and the unsigned counter does
                // not wrap inside it.
                for (size_t k = j + 1; k-- > 0;) {
                    apbss_stop(iface->bss[k]);
                    apbss_release(iface->bss[k]);
                }
                return setup_failed(iface);
            }
        }

        for (int i = 0; i < 4; ++i) {
            const ApTxQueueParams& queue = conf->tx_queue[i];
            apdrv_set_tx_queue(first, i, queue.aifs, queue.cwmin, queue.cwmax, queue.burst);
        }
        // A limit of zero means that the driver holds no access lists, so none is handed over.
        if (iface->drv_max_acl_mac_addrs)
            for (size_t j = 0; j < iface->num_bss; ++j)
                acl_to_driver(iface->bss[j]);
        if (apdrv_commit(first) < 0) return setup_failed(iface);
        for (size_t j = 0; j < iface->num_bss; ++j)
            if (wsc_ap_setup_finish(iface->bss[j]) < 0) return setup_failed(iface);
        if (offload && offload_state == 0) return 0; // the driver's check completes it
    }

    // The state changes before the event and the callback, so whoever reacts to them already finds
    // the radio enabled.
    apiface_set_state(iface, AP_IFACE_ENABLED);
    event_msg(event_msg_ctx(iface), MSG_INFO, "AP-ENABLED ");
    if (first->setup_complete_cb) first->setup_complete_cb(first->setup_complete_cb_ctx);
    // Counts down the radios still expected to come up. Once it reaches 0, stop_on_error no longer
    // ends the event loop for a later failure.
    if (iface->interfaces && iface->interfaces->terminate_on_error > 0)
        iface->interfaces->terminate_on_error--;
    for (size_t j = 0; j < iface->num_bss; ++j)
        apnbr_update_own_report(iface->bss[j]);
    return 0;
}

} // namespace

ApInterface* apiface_new() {
    return static_cast<ApInterface*>(os_alloc_zeroed(sizeof(ApInterface)));
}

void apiface_set_state(ApInterface* iface, int state) {
    iface->state = state;
}

int apiface_csa_in_progress(const ApInterface* iface) {
    for (size_t i = 0; i < iface->num_bss; ++i)
        if (iface->bss[i]->csa_in_progress) return 1;
    return 0;
}

void apiface_periodic(ApInterface* iface) {
    aplist_timer(iface);
}

int apiface_setup(ApInterface* iface) {
    if (!iface->num_bss) return -1;
    ApBss* first = iface->bss[0];
    // Left over from a teardown, this flag would make apbss_flush_old_stations skip the driver's
    // flush.
    iface->flags &= ~AP_IFACE_DRIVER_TEARDOWN;
    if (!iface->phy[0]) {
        if (const char* name = apdrv_radio_name(first)) {
            strncpy(iface->phy, name, sizeof iface->phy - 1);
            iface->phy[sizeof iface->phy - 1] = '\0';
        }
    }
    // The further BSSes share the first one's driver handle until further_bss_address creates
    // their own interface and replaces it.
    for (size_t i = 1; i < iface->num_bss; ++i) {
        iface->bss[i]->driver = first->driver;
        iface->bss[i]->drv_priv = first->drv_priv;
    }
    if (bssid_mask_check(iface) < 0) return -1;

    ApInterfaceSet* set = iface->interfaces;
    if (set && set->ctrl_iface_init)
        for (size_t i = 0; i < iface->num_bss; ++i)
            if (set->ctrl_iface_init(iface->bss[i]) < 0) return setup_failed(iface);

    ApConfig* conf = iface->conf;
    if (conf->country[0] && conf->country[1]) {
        apiface_set_state(iface, AP_IFACE_COUNTRY_UPDATE);
        char previous[4] = {};
        // Must be read before the new country is set, or there would be nothing to compare with.
        country_get(first, previous);
        if (apdrv_set_country(first, conf->country) < 0) return setup_failed(iface);
        // Two letters decide. If the old country could not be read, previous is empty, counts as
        // different, and the wait takes place.
        if (strncmp(previous, conf->country, 2) != 0) {
            // The driver's channel list changes with the country: wait for it, at most 5 s.
            iface->flags |= AP_IFACE_WAIT_CHANNEL_LIST;
            // Removes a timer from an earlier set-up, so that a single one is pending.
            eloop_remove_timeouts(apiface_country_wait_timeout, iface, nullptr);
            eloop_add_timeout(COUNTRY_WAIT_SECONDS, 0, apiface_country_wait_timeout, iface, nullptr);
            return 0;
        }
    }
    return apiface_setup_continue(iface);
}

void apiface_country_wait_timeout(void* context, void*) {
    auto* iface = static_cast<ApInterface*>(context);
    // The flag shows whether the wait is still on; a timer that fires after it has ended does
    // nothing.
    if (iface->flags & AP_IFACE_WAIT_CHANNEL_LIST) apiface_setup_continue(iface);
}

void apiface_channel_list_updated(ApInterface* iface) {
    if (!(iface->flags & AP_IFACE_WAIT_CHANNEL_LIST)) return;
    // The timer is cancelled first, so the set-up is continued once, by the update and not again
    // by the timeout.
    eloop_remove_timeouts(apiface_country_wait_timeout, iface, nullptr);
    apiface_setup_continue(iface);
}

int apiface_setup_continue(ApInterface* iface) {
    iface->flags &= ~AP_IFACE_WAIT_CHANNEL_LIST;
    // A driver that cannot report its hardware modes does not stop the set-up. The completion then
    // goes on without a mode and skips the steps that need one.
    if (aphw_features_get(iface) < 0) return apiface_setup_complete(iface, 0);
    int selected = aphw_mode_select(iface);
    if (selected < 0) return setup_failed(iface);
    // The selection is still going on, so 0 here means continuing later.
    if (selected == AP_MODE_LATER) return 0;
    // The HT capability check always passes: there is no HT set-up in this system.
    return apiface_setup_complete(iface, 0);
}

// Radios marked AP_IFACE_NEED_SYNC are completed together: each one that gets here early is parked
// as ready, and the last one completes itself and then the parked ones. A radio without the mark
// is completed at once.
int apiface_setup_complete(ApInterface* iface, int err) {
    if (!(iface->flags & AP_IFACE_NEED_SYNC)) return setup_complete_sync(iface, err);
    if (err) {
        // A failed radio leaves the group, so the others do not wait for it.
        iface->flags &= ~AP_IFACE_NEED_SYNC;
        return setup_failed(iface);
    }
    ApInterfaceSet* set = iface->interfaces;
    int waiting = 0;
    for (size_t i = 0; set && i < set->count; ++i) {
        uint32_t flags = set->iface[i]->flags;
        // The calling radio counts itself, as it is not marked ready yet. With three radios the
        // first sees 3 and parks, the second sees 2 and parks, the third sees 1 and completes them
        // all.
        if ((flags & AP_IFACE_NEED_SYNC) && !(flags & AP_IFACE_SYNC_READY)) ++waiting;
    }
    if (waiting < 2) {
        iface->flags &= ~AP_IFACE_NEED_SYNC;
        int result = setup_complete_sync(iface, 0);
        for (size_t i = 0; set && i < set->count; ++i) {
            ApInterface* other = set->iface[i];
            if (other == iface) continue;
            if ((other->flags & AP_IFACE_NEED_SYNC) && (other->flags & AP_IFACE_SYNC_READY)) {
                // Both marks go before the completion, so the radio is no longer counted as part
                // of the group while its set-up runs.
                other->flags &= ~(AP_IFACE_NEED_SYNC | AP_IFACE_SYNC_READY);
                // The result is not passed on: the caller learns about its own radio, while a
                // failure of this one shows in its state and its event.
                setup_complete_sync(other, 0);
            }
        }
        return result;
    }
    // A radio in the DFS state does not park but completes without waiting for the others.
    if (iface->state == AP_IFACE_DFS) {
        iface->flags &= ~AP_IFACE_NEED_SYNC;
        return setup_complete_sync(iface, 0);
    }
    iface->flags |= AP_IFACE_SYNC_READY;
    return 0;
}
