// The MAC access list of a BSS (two lists sorted by address, searched by halves), the rate
// lists and the VLAN lookups.
#include "wifi/ap/config/ap_config.h"

#include <cstdlib>
#include <cstring>

namespace {

// Must give the same byte order as the memcmp in apconf_maclist_find, or the search would miss
// entries.
int compare_entries(const void* a, const void* b) {
    return memcmp(static_cast<const ApMacAclEntry*>(a)->addr,
                  static_cast<const ApMacAclEntry*>(b)->addr, 6);
}

} // namespace

// The list must be sorted. A count of 0 never enters the loop, so a null list is then fine. On a
// miss vlan_id is left untouched.
int apconf_maclist_find(const ApMacAclEntry* list, int count, const uint8_t* addr,
                        ApVlanDesc* vlan_id) {
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = memcmp(list[middle].addr, addr, 6);
        if (order == 0) {
            if (vlan_id) *vlan_id = list[middle].vlan_id;
            return 1;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return 0;
}

void apconf_maclist_sort(ApMacAclEntry* list, int count) {
    if (list && count > 1) qsort(list, size_t(count), sizeof *list, compare_entries);
}

int apacl_check(const ApBss* bss, const uint8_t* addr, ApVlanDesc* vlan_id) {
    const ApBssConfig* conf = bss->conf;
    // The accept list is asked first, so an address on both lists is accepted. Only this list
    // supplies a VLAN.
    if (apconf_maclist_find(conf->accept_mac, conf->num_accept_mac, addr, vlan_id))
        return AP_ACL_ACCEPT;
    if (apconf_maclist_find(conf->deny_mac, conf->num_deny_mac, addr, nullptr))
        return AP_ACL_REJECT;
    switch (conf->macaddr_acl) {
    case ACCEPT_UNLESS_DENIED:
        return AP_ACL_ACCEPT;
    case DENY_UNLESS_ACCEPTED:
        return AP_ACL_REJECT;
    default:
        return AP_ACL_PENDING;
    }
}

int apacl_allowed_address(ApBss* bss, const uint8_t* addr, const uint8_t*, size_t,
                          ApAclOutputs* outputs) {
    int result = apacl_check(bss, addr, nullptr);
    if (outputs) *outputs = ApAclOutputs{};
    // There is no external (RADIUS) access list: a pending verdict is a rejection.
    return result == AP_ACL_ACCEPT ? AP_ACL_ACCEPT : AP_ACL_REJECT;
}

// A null list contains nothing; a caller that takes it as "no restriction" must test for it first,
// as aphw_rates_prepare does.
int apconf_rate_listed(const int* list, int rate) {
    if (!list) return 0;
    for (int i = 0; list[i] >= 0; ++i)
        if (list[i] == rate) return 1;
    return 0;
}

// The list is only tested for presence; the ids are not looked up in it.
int apconf_vlan_valid(const ApVlan* list, const ApVlanDesc* vlan) {
    if (!vlan->notempty) return 0;
    if (vlan->untagged < 0 || vlan->untagged > 4094) return 0;
    for (int tagged : vlan->tagged)
        if (tagged < 0 || tagged > 4094) return 0;
    // An id of 0 means none. Only the first tagged slot is tested, so tagged ids must start at
    // index 0: untagged 0 with tagged {0, 7} is refused.
    if (vlan->untagged == 0 && vlan->tagged[0] == 0) return 0;
    return list ? 1 : 0;
}

// The first match wins, and the name still belongs to the list.
const char* apconf_vlan_ifname(const ApVlan* list, int vlan_id) {
    for (; list; list = list->next)
        if (list->vlan_id == vlan_id) return list->ifname;
    return nullptr;
}
