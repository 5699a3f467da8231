// The monitor interface of the nl80211 back-end (frames of an access point without the
// kernel's frame registrations). It comes with the access-point role; until then no
// reference is ever taken, so there is none to drop.
#include "wifi/drivers/nl80211/nl80211_internal.h"

void nl80211_remove_monitor_interface(Nl80211Driver*) {}
