/*
 * Keeps the failure counts of access points in a singly linked list that starts at
 * iface->blacklist and owns its entries. Adding looks the BSSID up first, so each has at most one
 * entry, and a new one goes to the front. Removing and clearing delete entries, so a pointer from
 * blacklist_find must not be kept across them.
 */
#include "wifi/supplicant/conn/blacklist.h"

#include "wifi/supplicant/supp_context.h"

#include <cstring>
#include <new>

BlacklistEntry* blacklist_find(SuppIface* iface, const uint8_t* bssid) {
    if (!iface || !bssid) return nullptr;
    for (BlacklistEntry* entry = iface->blacklist; entry; entry = entry->next)
        if (memcmp(entry->bssid, bssid, 6) == 0) return entry;
    return nullptr;
}

int blacklist_add(SuppIface* iface, const uint8_t* bssid) {
    if (!iface || !bssid) return -1;
    if (BlacklistEntry* entry = blacklist_find(iface, bssid)) return ++entry->count;
    auto* entry = new (std::nothrow) BlacklistEntry{};
    if (!entry) return -1;
    memcpy(entry->bssid, bssid, 6);
    entry->count = 1;
    entry->next = iface->blacklist;
    iface->blacklist = entry;
    return 1;
}

int blacklist_remove(SuppIface* iface, const uint8_t* bssid) {
    if (!iface || !bssid) return -1;
    // Walking over the links and not the entries lets the first entry be unlinked like the others.
    for (BlacklistEntry** link = &iface->blacklist; *link; link = &(*link)->next) {
        if (memcmp((*link)->bssid, bssid, 6) != 0) continue;
        BlacklistEntry* entry = *link;
        *link = entry->next;
        delete entry;
        return 0;
    }
    return -1;
}

void blacklist_clear(SuppIface* iface) {
    int highest = 0;
    while (BlacklistEntry* entry = iface->blacklist) {
        if (entry->count > highest) highest = entry->count;
        iface->blacklist = entry->next;
        delete entry;
    }
    iface->extra_blacklist_count += highest;
}
