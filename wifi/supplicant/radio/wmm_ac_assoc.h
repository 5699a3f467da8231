// WMM admission control as an association asks for it: the traffic streams kept across a
// reassociation to the same BSS, and what a new association tells about WMM.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;

// Keeps the interface's traffic streams for a reassociation to the same BSS: the number kept.
int wmm_ac_save_streams(SuppIface* iface);

// A new association: its Association Response elements and the WMM information the driver
// reported (bit 0 of params_info: the U-APSD queue set is given).
void wmm_ac_notify_assoc(SuppIface* iface, const uint8_t* resp_ies, size_t length,
                         uint8_t params_info, uint8_t uapsd_queues);

// Sets up again the traffic streams kept for a reassociation to the same BSS.
void wmm_ac_restore_streams(SuppIface* iface);
