// The neighbour-report database of a BSS and its own report.
#include "wifi/ap/ctrl/ap_ctrl.h"

#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps a linked list of neighbours per BSS, looked up by BSSID and SSID, in which an entry owns
// its copies of the report, LCI and civic buffers. Setting a neighbour finds or creates its entry,
// empties it and refills it, and a failed copy removes the entry, so a successfully set entry has
// a report. The access point's own report is assembled from the current configuration and stored
// through the same path as any other neighbour.
constexpr uint8_t WNM_NEIGHBOR_WIDE_BW_CHAN = 6;
constexpr size_t OWN_REPORT_LEN = 18;

void entry_clear(ApNeighbor* entry) {
    bytebuf_free(entry->nr);
    bytebuf_free(entry->lci);
    bytebuf_free(entry->civic);
    // The pointers must be nulled because an entry can be cleared twice: apnbr_set clears it
    // before refilling, and a failed clone clears it again through entry_remove.
    entry->nr = entry->lci = entry->civic = nullptr;
}

void entry_remove(ApBss* bss, ApNeighbor* entry) {
    entry_clear(entry);
    // Unlinking has to come before free, since the list still points at the entry until then.
    bss->nr_db.unlink(entry);
    free(entry);
}

} // namespace

ApNeighbor* apnbr_get(ApBss* bss, const uint8_t* bssid, const uint8_t* ssid, size_t ssid_len) {
    for (ApNeighbor* entry = bss->nr_db.head; entry; entry = entry->next) {
        if (memcmp(entry->bssid, bssid, 6) != 0) continue;
        // A null ssid matches on the BSSID alone and yields the first such entry. Otherwise the
        // lengths must be equal before the bytes are compared, so "home" does not match "home2".
        if (ssid && (entry->ssid_len != ssid_len || memcmp(entry->ssid, ssid, ssid_len) != 0))
            continue;
        return entry;
    }
    return nullptr;
}

int apnbr_set(ApBss* bss, const uint8_t* bssid, const uint8_t* ssid, size_t ssid_len,
              const ByteBuffer* nr, const ByteBuffer* lci, const ByteBuffer* civic) {
    // The length limit guards the copy into the entry's SSID array below, and the report is the
    // one mandatory buffer.
    if (ssid_len > AP_SSID_MAX_LEN || !nr) return -1;
    ApNeighbor* entry = apnbr_get(bss, bssid, ssid, ssid_len);
    if (!entry) {
        entry = static_cast<ApNeighbor*>(os_alloc_zeroed(sizeof(ApNeighbor)));
        if (!entry) return -1;
        bss->nr_db.push_front(entry);
    }
    // Old buffers are dropped before the refill, so an update without LCI or civic data removes
    // what an earlier call stored.
    entry_clear(entry);
    memcpy(entry->bssid, bssid, 6);
    memcpy(entry->ssid, ssid, ssid_len);
    entry->ssid_len = ssid_len;
    entry->nr = bytebuf_clone(nr);
    if (!entry->nr) {
        entry_remove(bss, entry);
        return -1;
    }
    if (lci && lci->used) {
        entry->lci = bytebuf_clone(lci);
        if (!entry->lci) {
            entry_remove(bss, entry);
            return -1;
        }
        // The storing time is what ap_rrm.cpp later measures the LCI's age against.
        os_wallclock_now(&entry->lci_date);
    }
    if (civic && civic->used) {
        entry->civic = bytebuf_clone(civic);
        if (!entry->civic) {
            entry_remove(bss, entry);
            return -1;
        }
    }
    return 0;
}

int apnbr_remove(ApBss* bss, const uint8_t* bssid, const uint8_t* ssid, size_t ssid_len) {
    ApNeighbor* entry = apnbr_get(bss, bssid, ssid, ssid_len);
    if (!entry) return -1;
    entry_remove(bss, entry);
    return 0;
}

void apnbr_free_all(ApBss* bss) {
    while (ApNeighbor* entry = bss->nr_db.head)
        entry_remove(bss, entry);
}

void apnbr_update_own_report(ApBss* bss) {
    const ApBssConfig* conf = bss->conf;
    const ApConfig* iconf = bss->iconf;
    if (!(conf->radio_measurements[0] & RRM_CAPA_NEIGHBOR_REPORT)) return;
    // Either the interface or the BSS can switch HT or VHT off, so both settings are consulted.
    int ht = iconf->ieee80211n && !conf->disable_11n;
    int vht = iconf->ieee80211ac && !conf->disable_11ac;

    uint32_t bssid_info = 0x0F; // reachable, security, key scope
    if (apbeacon_own_capab_info(bss) & CAPAB_SPECTRUM_MGMT) bssid_info |= 0x10;
    bssid_info |= 0x80; // radio measurement
    if (apconf_wmm_on(bss)) {
        bssid_info |= 0x20;
        if (conf->wmm_uapsd && bss->iface->drv_flags.has(DriverFlag::ApUapsd)) bssid_info |= 0x40;
    }
    // The VHT bit is added only on top of HT: HT alone gives 0x900, both give 0x1900.
    if (ht) {
        bssid_info |= 0x900;
        if (vht) bssid_info |= 0x1000;
    }

    int freq = bss->iface->freq;
    uint8_t op_class = 0;
    uint8_t channel = 0;
    if (ieee80211_freq_to_opclass_channel(freq, iconf->secondary_channel,
                                          vht ? iconf->vht_oper_chwidth : 0, &op_class,
                                          &channel) == HwModeType::NotSupported)
        return;

    // Width 0 stands when there is no secondary channel. With one, VHT widths 1 to 3 become 2 to
    // 4, and plain HT or VHT width 0 becomes 1.
    uint8_t width = 0;
    if ((ht || vht) && iconf->secondary_channel) {
        if (!vht || iconf->vht_oper_chwidth == 0)
            width = 1;
        else if (iconf->vht_oper_chwidth >= 1 && iconf->vht_oper_chwidth <= 3)
            width = uint8_t(iconf->vht_oper_chwidth + 1);
    }
    uint8_t segment0 = 0;
    uint8_t segment1 = 0;
    if (vht) {
        segment0 = uint8_t(iconf->vht_oper_centr_freq_seg0_idx);
        if (iconf->vht_oper_chwidth == 3) segment1 = uint8_t(iconf->vht_oper_centr_freq_seg1_idx);
    } else if (ht) {
        // The centre of a 40 MHz pair lies 10 MHz towards the secondary channel: 5180 with offset
        // 1 gives 5190, channel 38. With offset 0 it is the primary channel itself.
        ieee80211_channel_of_freq(freq + 10 * iconf->secondary_channel, &segment0);
    }

    ByteBufferPtr nr(bytebuf_new(OWN_REPORT_LEN));
    if (!nr) return;
    uint8_t* pos = bytebuf_put_space(nr.get(), OWN_REPORT_LEN);
    memcpy(pos, bss->own_addr, 6);
    pos[6] = uint8_t(bssid_info & 0xFF);
    pos[7] = uint8_t((bssid_info >> 8) & 0xFF);
    pos[8] = uint8_t((bssid_info >> 16) & 0xFF);
    pos[9] = uint8_t((bssid_info >> 24) & 0xFF);
    pos[10] = op_class;
    pos[11] = channel;
    pos[12] = uint8_t(ieee80211_phy_type_of(freq, ht, vht));
    pos[13] = WNM_NEIGHBOR_WIDE_BW_CHAN;
    // The subelement's length: the three bytes width, segment0 and segment1 that follow, ending
    // the 18-byte report.
    pos[14] = 3;
    pos[15] = width;
    pos[16] = segment0;
    pos[17] = segment1;
    // apnbr_set clones the report, so the local buffer may be released on return. Repeating the
    // update refills the same entry as long as address and SSID are unchanged.
    apnbr_set(bss, bss->own_addr, conf->ssid, conf->ssid_len, nr.get(), iconf->lci, iconf->civic);
}
