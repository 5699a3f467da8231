// The access-point side of the nl80211 back-end as the station code reaches it: the frame
// registrations of an access point, leaving access-point mode, Probe Request reporting and
// the station VLAN. The access-point operations come with the access-point role; until then
// these steps leave the kernel as it is and report success.
#include "wifi/drivers/nl80211/nl80211_internal.h"

int nl80211_setup_ap(Nl80211Bss*) {
    return 0;
}

void nl80211_teardown_ap(Nl80211Bss* bss) {
    bss->beacon_set = false;
}

void nl80211_probe_req_stop(Nl80211Bss*) {}

int nl80211_stop_ap(Nl80211Bss* bss) {
    bss->beacon_set = false;
    return 0;
}

int nl80211_sta_vlan_set(Nl80211Bss*, const uint8_t*, const char*) {
    return 0;
}
