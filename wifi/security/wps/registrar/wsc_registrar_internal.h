// What the registrar's files share: the authorised-MAC list, the selected-registrar change,
// the timers and the push-button method bits.
#pragma once

#include "wifi/security/wps/registrar/wsc_registrar.h"

constexpr int WSC_PBC_WALK_TIME = 120;   // push-button window and timer, seconds
constexpr int WSC_SEL_REG_TIMEOUT = 120; // selected-registrar timer, seconds

// Adds an address in front (nothing when it is listed already; the fifth falls out).
void wsc_reg_auth_mac_add(WscRegistrar* reg, const uint8_t addr[6]);
// Removes an address from whichever slot holds it; the later ones move up.
void wsc_reg_auth_mac_remove(WscRegistrar* reg, const uint8_t addr[6]);

// The selected-registrar state changed: recomputes what is announced, rebuilds the
// elements and tells the selected-registrar hook.
void wsc_reg_selected_changed(WscRegistrar* reg, uint16_t dev_password_id);

// The context's config methods without the push-button values, plus the push-button bits.
uint16_t wsc_reg_pbc_methods(const WscRegistrar* reg);

// (Re)arms the 120-second selected-registrar timer.
void wsc_reg_arm_sel_reg_timer(WscRegistrar* reg);
void wsc_reg_cancel_sel_reg_timer(WscRegistrar* reg);
// Cancels both the selected-registrar and the push-button timer.
void wsc_reg_cancel_timers(WscRegistrar* reg);

// Frees every PIN (wiped).
void wsc_reg_free_pins(WscRegistrar* reg);
// Frees every registered device.
void wsc_reg_free_devices(WscRegistrar* reg);

extern const uint8_t WSC_BROADCAST_ADDR[6];
