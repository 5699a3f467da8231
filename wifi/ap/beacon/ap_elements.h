// The information elements of the BSS's Beacons, Probe Responses and association responses.
// Each builder writes its element at pos when it applies and fits before end, and returns
// the position after what it wrote (pos when it wrote nothing).
#pragma once

#include "wifi/ap/ap_records.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

uint8_t* apelem_supp_rates(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_ext_supp_rates(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_ds_params(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_country(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_pwr_constraint(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_erp_info(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_rm_enabled(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_bss_load(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_supported_op_classes(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_ext_capab(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_qos_map(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_time_adv(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_time_zone(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_wmm(ApBss* bss, uint8_t* pos, uint8_t* end);
uint8_t* apelem_wpa(ApBss* bss, uint8_t* pos, uint8_t* end);

// The channel-switch elements while a switch is prepared; *count_offset is set to the count
// byte's offset from base (left alone when nothing is written).
uint8_t* apelem_csa(ApBss* bss, uint8_t* pos, uint8_t* end, const uint8_t* base,
                    unsigned int* count_offset);
uint8_t* apelem_ecsa(ApBss* bss, uint8_t* pos, uint8_t* end, const uint8_t* base,
                     unsigned int* count_offset);

// The bytes of a buffer (nullptr or empty: nothing) when they fit before end.
uint8_t* apelem_put_buffer(uint8_t* pos, uint8_t* end, const ByteBuffer* buffer);
// The used length of a buffer, 0 for nullptr.
size_t apelem_buffer_length(const ByteBuffer* buffer);

// The SSID element with the hide mode (0 the SSID, 1 empty, 2 zeros of its length).
uint8_t* apelem_ssid(ApBss* bss, uint8_t* pos, uint8_t* end, int hide);

// The builders that write nothing in this system (after the Time Advertisement, and after the
// Extended Capabilities of the extra sets and of the association response).
uint8_t* apelem_interworking_set(ApBss* bss, uint8_t* pos, uint8_t* end);

// The length of the Extended Capabilities element's body (0: none).
int apelem_ext_capab_len(ApBss* bss);

// The operating class of the radio's frequency with its secondary offset and VHT width, 0
// when it cannot be derived.
uint8_t apelem_op_class(ApBss* bss);
