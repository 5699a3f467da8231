// The lifecycle of an access-point radio (ApInterface) and its BSSes (ApBss): creation, the
// set-up in its fixed order of steps up to "AP-ENABLED ", disabling and enabling again,
// channel switch, teardown.
#pragma once

#include "wifi/ap/ap_records.h"

// A new zeroed radio record, or nullptr.
ApInterface* apiface_new();

// A new BSS of the radio with its configurations (driver record from the radio's
// configuration, new-association hook set), or nullptr.
ApBss* apbss_new(ApInterface* iface, ApConfig* conf, ApBssConfig* bss_conf);

// Sets the radio up: 0 (done, or continuing later: the country wait, a CAC), or -1 (state
// DISABLED, "AP-DISABLED ").
int apiface_setup(ApInterface* iface);

// Completes the set-up (err non-zero: it failed): 0, or -1.
int apiface_setup_complete(ApInterface* iface, int err);

// Enables a disabled radio again (its configuration checked fully first), or disables an
// enabled one ("AP-DISABLED "): 0, or -1.
int apiface_enable(ApInterface* iface);
int apiface_disable(ApInterface* iface);

// The teardown by the owner: deinit (state DISABLED, each BSS stopped with "AP-DISABLED "),
// then free (the BSSes, the configuration and the record).
void apiface_deinit(ApInterface* iface);
void apiface_free(ApInterface* iface);

void apiface_set_state(ApInterface* iface, int state);

// 1 when any BSS has a channel switch in progress.
int apiface_csa_in_progress(const ApInterface* iface);

// The radio's periodic work: ageing the list of neighbouring access points.
void apiface_periodic(ApInterface* iface);

// Starts a channel switch of the BSS: 0, -1, or the driver's error (-95 without the
// operation).
int apbss_switch_channel(ApBss* bss, CsaSettings* settings);

// Forgets the BSS's channel-switch parameters (target, count, counter offsets, the
// in-progress mark).
void apbss_csa_clear(ApBss* bss);

// Flushes the driver's stations and frees ours: 0, or -1 when the driver could not flush.
int apbss_flush_old_stations(ApBss* bss, uint16_t reason);

// The country timer's handler (first context: the radio), and the driver's channel-list
// update that ends the wait earlier.
void apiface_country_wait_timeout(void* iface, void* unused);
void apiface_channel_list_updated(ApInterface* iface);

// The set-up after the country is known: 0, or -1.
int apiface_setup_continue(ApInterface* iface);

// The set-up of one BSS (first: 1 the first BSS, 0 a further one, -1 an existing interface):
// 0, or -1. Its stop and release.
int apbss_setup(ApBss* bss, int first);
void apbss_stop(ApBss* bss);
void apbss_release(ApBss* bss);
