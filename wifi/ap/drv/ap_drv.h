// The access point's way to its driver: thin wrappers over the DriverOps slots, each taking
// the BSS, and the handlers of what the driver reports about the access point (stations that
// the driver associated or lost, low acknowledgement, its channel switch, refused stations,
// Probe Requests and survey results).
//
// A wrapper answers 0 (or nothing) when the BSS has no driver record or the slot is empty,
// unless its contract says otherwise; else it returns the operation's result unchanged.
#pragma once

#include "wifi/ap/ap_records.h"
#include "wifi/drivers/driver_events.h"

#include <cstddef>
#include <cstdint>

// 1 when the BSS's driver is the "none" driver.
int apdrv_is_none(const ApBss* bss);

int apdrv_set_key(ApBss* bss, KeyAlg alg, const uint8_t* addr, int key_idx, int set_tx,
                  const uint8_t* seq, size_t seq_len, const uint8_t* key, size_t key_len);

// The driver's hardware modes (the caller owns them), or nullptr.
HwMode* apdrv_get_hw_modes(ApBss* bss, uint16_t* num_modes, uint16_t* flags);

// A management frame to send; with the channel-switch counter offsets as the second form.
int apdrv_send_mlme(ApBss* bss, const uint8_t* frame, size_t length, int noack);
int apdrv_send_mlme_csa(ApBss* bss, const uint8_t* frame, size_t length, int noack,
                        const uint16_t* csa_offs, size_t csa_offs_len);

int apdrv_set_country(ApBss* bss, const char* country);
int apdrv_set_ap(ApBss* bss, ApParams* params);
int apbss_acl_to_driver(ApBss* bss, MacAclParams* params);
int apdrv_set_8021x(ApBss* bss, BssSecurityParams* params);

// The 802.1X settings for the driver: the BSS's when enabled, else only its name and "off".
int apdrv_set_drv_8021x(ApBss* bss, int enabled);

int apdrv_set_privacy(ApBss* bss, int enabled);
int apdrv_get_seqnum(ApBss* bss, const uint8_t* addr, int idx, uint8_t* seq);
int apdrv_flush(ApBss* bss);
// An EAPOL frame to the station (encrypt: its pairwise key is set; flags: the station's driver
// flags).
int apdrv_send_eapol(ApBss* bss, const uint8_t* addr, const uint8_t* data, size_t length,
                     int encrypt, uint32_t flags);
int apdrv_set_generic_elem(ApBss* bss, const uint8_t* elem, size_t length);

// The station's counters into the record: the driver's result, -1 without the operation.
int apdrv_read_sta_data(ApBss* bss, StaStats* stats, const uint8_t* addr);

int apdrv_sta_deauth(ApBss* bss, const uint8_t* addr, uint16_t reason);
int apdrv_sta_disassoc(ApBss* bss, const uint8_t* addr, uint16_t reason);
int apdrv_sta_remove(ApBss* bss, const uint8_t* addr);
int apdrv_get_ssid(ApBss* bss, uint8_t* buffer, int size);
int apdrv_set_ssid(ApBss* bss, const uint8_t* ssid, int length);
int apdrv_set_countermeasures(ApBss* bss, int enabled);

// The station to the driver; the flags are ApStation flags and translated here. The
// driver's result, 0 without the operation.
int apdrv_sta_add(ApBss* bss, const uint8_t* addr, uint16_t aid, uint16_t capability,
                  const uint8_t* supp_rates, size_t supp_rates_len, uint16_t listen_interval,
                  const uint8_t* ht_capab, const uint8_t* vht_capab, uint32_t sta_flags,
                  uint8_t qosinfo, uint8_t vht_opmode, int supp_p2p_ps, int set);

// The station's inactive time in seconds, -2 when the driver does not know the station, -1
// on another failure or without the operation.
int apdrv_get_inact_sec(ApBss* bss, const uint8_t* addr);

// The channel to the driver: 0, or -1 when the frequency parameters cannot be built.
int apdrv_set_freq(ApBss* bss, HwModeType mode, int freq, int channel, int ht_enabled,
                   int vht_enabled, int sec_channel_offset, int vht_oper_chwidth,
                   int center_segment0, int center_segment1);

int apdrv_set_rts(ApBss* bss, int rts);
int apdrv_set_frag(ApBss* bss, int frag);
int apdrv_sta_set_flags(ApBss* bss, const uint8_t* addr, uint32_t total_flags,
                        uint32_t flags_or, uint32_t flags_and);
int apdrv_set_tx_queue(ApBss* bss, int queue, int aifs, int cw_min, int cw_max, int burst_time);

// A virtual access-point interface: 0, or -1 (also without the operation).
int apdrv_if_add(ApBss* bss, IfaceKind kind, const char* ifname, const uint8_t* addr,
                 void* bss_ctx, void** drv_priv, char* force_ifname, uint8_t* if_addr,
                 const char* bridge, int use_existing);
int apdrv_if_remove(ApBss* bss, IfaceKind kind, const char* ifname);

int apdrv_commit(ApBss* bss);

// The extra elements: cleared, or built from the BSS and pushed (-1 when building fails).
int apdrv_clear_extra_ies(ApBss* bss);
int apdrv_push_extra_ies(ApBss* bss);

// A WDS interface for the station: 0, or -1 (also without the operation).
int apdrv_set_wds_sta(ApBss* bss, const uint8_t* addr, int aid, int enable, char* ifname_wds);

// An Action frame to the address; Public Action to a station that is not associated goes
// with the wildcard BSSID. 0 without the operation (nothing is sent).
int apdrv_send_action(ApBss* bss, unsigned int freq, unsigned int wait, const uint8_t* dst,
                      const uint8_t* data, size_t length);

// A raw frame: the driver's result, -1 without the operation.
int apdrv_send_raw(ApBss* bss, const uint8_t* frame, size_t length, int encrypt);

// The Notice of Absence schedule: the driver's result, -1 without the operation.
int apdrv_set_noa(ApBss* bss, uint8_t count, int start, int duration);

// The radio's name, or nullptr.
const char* apdrv_radio_name(ApBss* bss);

void apdrv_br_delete_ip_neigh(ApBss* bss, uint32_t ipaddr);
int apdrv_set_authmode(ApBss* bss, uint32_t auth_algs);
void apdrv_poll_client(ApBss* bss, const uint8_t* addr, int qos);

// A channel switch: the driver's result, -95 without the operation.
int apdrv_switch_channel(ApBss* bss, CsaSettings* settings);

// A channel availability check on the channel: 0 without the operation; -1 without 802.11h
// or when the frequency parameters cannot be built; else the driver's result, and on 0 the
// interface is marked CAC running from now.
int apdrv_start_dfs_cac(ApInterface* iface, HwModeType mode, int freq, int channel,
                        int ht_enabled, int vht_enabled, int sec_channel_offset,
                        int vht_oper_chwidth, int center_segment0, int center_segment1);

// Survey data of the frequency (0: all): the driver's result, -1 without the operation.
int apdrv_get_survey(ApBss* bss, unsigned int freq);

// The link up (1) or dormant (0).
int apdrv_set_operstate(ApBss* bss, int state);

// The station's driver flags from its ApStation flags, then sta_flags_set with them; and the
// authorized flag alone.
int apdrv_set_sta_flags(ApBss* bss, ApStation* sta);
int apdrv_set_authorized(ApBss* bss, ApStation* sta, int authorized);

// The driver flags of a station's ApStation flags.
uint32_t apdrv_sta_flags_to_driver(uint32_t sta_flags);

// ---------------------------------------------------------------------------------------
// Handlers of the driver's reports

// A station the driver associated itself, with its request elements: 0, or -1 (the station
// is refused: a Disassociation goes out and it is freed).
int apevent_sta_assoc(ApBss* bss, const uint8_t* addr, const uint8_t* req_ies,
                      size_t req_ies_len, int reassoc);

// What a new or re-associated station starts with (also the BSS's new-association hook).
int apsta_new_assoc(ApBss* bss, ApStation* sta, int reassoc);

// A station the driver lost, or that misses acknowledgements.
void apevent_sta_disassoc(ApBss* bss, const uint8_t* addr);
void apevent_sta_low_ack(ApBss* bss, const uint8_t* addr);

// The driver switched the channel.
void apevent_ch_switch(ApBss* bss, int freq, int ht, int offset, int width, int cf1, int cf2);

// The driver refused a station: code 0 too many stations, 1 blocked.
void apevent_connect_failed(ApBss* bss, const uint8_t* addr, int code);

// A Probe Request the driver reports: 1 when a callback took it, 0 when none did, -1
// without a source or elements.
int apevent_probe_req_rx(ApBss* bss, const uint8_t* sa, const uint8_t* da, const uint8_t* bssid,
                         const uint8_t* ie, size_t ie_len, int ssi_signal);

// Survey results: the channel utilization (one frequency) or the per-channel noise floors.
// Entries taken over are unlinked from the record's list (its head updated); the rest stay
// for the driver to free.
void apevent_survey_results(ApInterface* iface, driver_event::SurveyResults* results);

// Frees the survey measurements the radio took over.
void apevent_survey_free(ApInterface* iface);
