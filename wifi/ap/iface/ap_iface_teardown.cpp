// Enabling and disabling a radio, its teardown, and the channel switch of a BSS.
#include "wifi/ap/iface/ap_iface.h"

#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/chan/ap_chan.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"

#include <cstdlib>
#include <cstring>

namespace {

// Takes a radio up and down and moves one BSS to a new channel. The drv_priv of bss[0] marks a
// running radio: apiface_enable refuses when it is set, apiface_disable when it is null. Disabling
// stops the BSSs, lets the driver handle go and frees the hardware data, but keeps the
// configuration and the BSS array, so enabling can follow. apiface_deinit cancels the country wait
// and ends each BSS; apiface_free then gives back the memory. apbss_switch_channel builds two
// Beacons, one for the new channel and one announcing the switch, and hands both to the driver.
SuppIface* msg_ctx(ApInterface* iface) {
    return iface->num_bss ? iface->bss[0]->msg_ctx : nullptr;
}

// Lets go of the driver handle. A handle the owner lent (the station interface's own) stays
// open: closing it here would pull the interface from under its owner.
void driver_release(ApInterface* iface) {
    if (!iface->num_bss) return;
    ApBss* first = iface->bss[0];
    void* handle = first->drv_priv;
    if (!handle) return;
    if (!iface->driver_lent && first->driver && first->driver->ap_iface_close)
        first->driver->ap_iface_close(handle);
    // BSSs may share the first one's handle, so each copy of it is cleared, while a BSS with a
    // different handle keeps its own. Clearing bss[0] is what lets apiface_enable run again.
    for (size_t i = 0; i < iface->num_bss; ++i)
        if (iface->bss[i]->drv_priv == handle) iface->bss[i]->drv_priv = nullptr;
}

// Resets pointers and counts along with the memory, because apiface_free runs this again on a
// radio that apiface_disable has already emptied.
void partial_release(ApInterface* iface) {
    iface->current_mode = nullptr;
    aphw_features_free(iface->hw_features, iface->num_hw_features);
    iface->hw_features = nullptr;
    iface->num_hw_features = 0;
    free(iface->current_rates);
    iface->current_rates = nullptr;
    iface->num_rates = 0;
    free(iface->basic_rates);
    iface->basic_rates = nullptr;
    aplist_deinit(iface);
    apsta_track_deinit(iface);
    apevent_survey_free(iface);
}

// The BSS is released last, since the control interface hook is still handed it.
void bss_deinit(ApInterface* iface, ApBss* bss) {
    apbss_stop(bss);
    event_msg(bss->msg_ctx, MSG_INFO, "AP-DISABLED ");
    if (iface->interfaces && iface->interfaces->ctrl_iface_deinit)
        iface->interfaces->ctrl_iface_deinit(bss);
    apbss_release(bss);
}

// Gives the VHT width code: 0 for 20 or 40 MHz, 1 for 80, 2 for 160, 3 for 80+80. A bandwidth of
// 80 with a second centre frequency set gives 3.
int vht_width_of(const FreqParams& freq) {
    if (freq.bandwidth == 80) return freq.center_freq2 ? 3 : 1;
    if (freq.bandwidth == 160) return 2;
    return 0;
}

// Turns a 5 GHz centre frequency into its channel index: 5210 gives 42. An unset 0 or a 2.4 GHz
// frequency gives 0.
int segment_of(int center_freq) {
    return center_freq > 5000 ? (center_freq - 5000) / 5 : 0;
}

} // namespace

int apiface_enable(ApInterface* iface) {
    if (!iface->num_bss || iface->bss[0]->drv_priv) return -1;
    // Derived before apconf_check, so that the check sees the derived security settings.
    for (size_t i = 0; i < iface->conf->num_bss; ++i)
        apbssconf_security_derive(iface->conf->bss[i], 1);
    if (apconf_check(iface->conf, 1) < 0) return -1;
    ApInterfaceSet* set = iface->interfaces;
    if (!set || !set->driver_init || set->driver_init(iface) < 0) return -1;
    // Without the release drv_priv would stay set, and the next attempt would be refused at the
    // top.
    if (apiface_setup(iface) < 0) {
        driver_release(iface);
        return -1;
    }
    return 0;
}

int apiface_disable(ApInterface* iface) {
    if (!iface || !iface->num_bss || !iface->bss[0]->drv_priv) return -1;
    event_msg(msg_ctx(iface), MSG_INFO, "AP-DISABLED ");
    // Written both ways, so a flag left from an earlier run cannot survive a change in the
    // driver's abilities.
    if (iface->drv_flags.has(DriverFlag::ApTeardownSupport))
        iface->flags |= AP_IFACE_DRIVER_TEARDOWN;
    else
        iface->flags &= ~AP_IFACE_DRIVER_TEARDOWN;
    for (size_t i = 0; i < iface->num_bss; ++i) {
        apbss_stop(iface->bss[i]);
        apbss_release(iface->bss[i]);
    }
    // Only after every BSS has stopped, because this clears the drv_priv they have been using.
    driver_release(iface);
    partial_release(iface);
    apiface_set_state(iface, AP_IFACE_DISABLED);
    return 0;
}

void apiface_deinit(ApInterface* iface) {
    apiface_set_state(iface, AP_IFACE_DISABLED);
    eloop_remove_timeouts(apiface_country_wait_timeout, iface, nullptr);
    iface->flags &= ~AP_IFACE_WAIT_CHANNEL_LIST;
    // The test comes before the decrement, so the unsigned index runs from num_bss - 1 down to 0
    // without wrapping.
    for (size_t i = iface->num_bss; i-- > 0;)
        bss_deinit(iface, iface->bss[i]);
}

// Frees only the BSS structures themselves; what they hold is let go earlier by apbss_release. The
// timeout is cancelled here too, as it would otherwise fire with a freed pointer.
void apiface_free(ApInterface* iface) {
    if (!iface) return;
    for (size_t i = 0; i < iface->num_bss; ++i)
        free(iface->bss[i]);
    eloop_remove_timeouts(apiface_country_wait_timeout, iface, nullptr);
    partial_release(iface);
    apconf_free(iface->conf);
    free(iface->bss);
    free(iface);
}

void apbss_csa_clear(ApBss* bss) {
    bss->cs_freq_params = FreqParams{};
    bss->cs_count = 0;
    bss->cs_block_tx = 0;
    bss->csa_in_progress = 0;
    bss->cs_c_off_beacon = bss->cs_c_off_proberesp = 0;
    bss->cs_c_off_ecsa_beacon = bss->cs_c_off_ecsa_proberesp = 0;
}

int apbss_switch_channel(ApBss* bss, CsaSettings* settings) {
    ApInterface* iface = bss->iface;
    ApConfig* iconf = bss->iconf;
    if (!iface->drv_flags.has(DriverFlag::ApCsa)) return -1;
    // Needs a current frequency, and allows one switch at a time.
    if (!iface->freq || bss->csa_in_progress) return -1;

    FreqParams& target = settings->freq_params;
    int vht_width = vht_width_of(target);
    uint8_t op_class = 0;
    uint8_t channel = 0;
    if (ieee80211_freq_to_opclass_channel(target.freq, target.sec_channel_offset, vht_width,
                                          &op_class, &channel) == HwModeType::NotSupported)
        return -1;
    // Written through the reference, so the caller's settings, and later cs_freq_params, carry the
    // channel number too.
    target.channel = channel;
    iface->cs_oper_class = op_class;

    // The Beacon after the switch: built with the target channel in place for a moment.
    ApConfig saved = *iconf;
    int saved_freq = iface->freq;
    iconf->channel = channel;
    iconf->secondary_channel = target.sec_channel_offset;
    iconf->ieee80211n = target.ht_enabled;
    iconf->ieee80211ac = target.vht_enabled;
    iconf->vht_oper_chwidth = vht_width;
    iconf->vht_oper_centr_freq_seg0_idx = segment_of(target.center_freq1);
    iconf->vht_oper_centr_freq_seg1_idx = segment_of(target.center_freq2);
    iface->freq = target.freq;
    int built = apbeacon_data_build(bss, &settings->beacon_after);
    // Restored before the result is looked at, so a failed build also leaves the old channel in
    // place.
    iconf->channel = saved.channel;
    iconf->secondary_channel = saved.secondary_channel;
    iconf->ieee80211n = saved.ieee80211n;
    iconf->ieee80211ac = saved.ieee80211ac;
    iconf->vht_oper_chwidth = saved.vht_oper_chwidth;
    iconf->vht_oper_centr_freq_seg0_idx = saved.vht_oper_centr_freq_seg0_idx;
    iconf->vht_oper_centr_freq_seg1_idx = saved.vht_oper_centr_freq_seg1_idx;
    iface->freq = saved_freq;
    if (built < 0) return -1;

    // Must precede the second build, which puts the count into the Beacon and records where it
    // lies. The offsets start at 0, so none from an earlier switch is passed on.
    bss->cs_freq_params = target;
    bss->cs_count = settings->cs_count;
    bss->cs_block_tx = settings->block_tx;
    bss->cs_c_off_beacon = bss->cs_c_off_proberesp = 0;
    bss->cs_c_off_ecsa_beacon = bss->cs_c_off_ecsa_proberesp = 0;
    int result = apbeacon_data_build(bss, &settings->beacon_csa);
    if (result == 0) {
        settings->counter_offset_beacon[0] = uint16_t(bss->cs_c_off_beacon);
        settings->counter_offset_beacon[1] = uint16_t(bss->cs_c_off_ecsa_beacon);
        settings->counter_offset_presp[0] = uint16_t(bss->cs_c_off_proberesp);
        settings->counter_offset_presp[1] = uint16_t(bss->cs_c_off_ecsa_proberesp);
        result = apdrv_switch_channel(bss, settings);
    }
    apbeacon_data_free(&settings->beacon_after);
    apbeacon_data_free(&settings->beacon_csa);
    if (result != 0) {
        apbss_csa_clear(bss);
        return result;
    }
    // Set only once the driver has accepted; a refusal clears the cs_ fields instead.
    bss->csa_in_progress = 1;
    return 0;
}
