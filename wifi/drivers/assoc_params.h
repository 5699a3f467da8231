// The association and authentication requests as the supplicant core fills them: the one
// definition of AssocParams and AuthParams is the driver record's (driver_assoc_params.h),
// which every back-end reads; here are the core's names beside it and the picking of the one
// cipher or key management a request carries from the core's sets. Every pointer is valid
// only during the call.
#pragma once

#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstdint>

// The shared-key algorithm bit under the core's name.
constexpr uint32_t AUTH_ALG_SHARED_KEY = AUTH_ALG_SHARED;

// The WPS mode of an association.
enum WpsAssocMode : int { WPS_MODE_NONE = 0, WPS_MODE_OPEN = 1, WPS_MODE_PRIVACY = 2 };

constexpr int WEP_KEY_COUNT = ASSOC_WEP_KEYS;

// The one member of a set a request carries (the lowest when there are more), or none.
template <typename Bit> Bit assoc_one_of(BitSet<Bit> set) {
    const auto word = set.word();
    return Bit(word & (~word + 1));
}
