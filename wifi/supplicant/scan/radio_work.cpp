// Radio works: queueing, the start rules of one-at-a-time and off-channel-simultaneous
// radios, finishing and removal, bands, and the frequencies in use on a radio.
#include "wifi/supplicant/scan/radio_work.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Keeps one queue per radio and decides when its works start. Queueing a work arms a zero-delay
// timeout whose handler picks a work, marks it started and calls its callback with 0. A started
// work stays linked in the queue until it is dropped, so the rules find running works by walking
// that same queue. Finishing a started work frees it and arms the timeout again, which moves the
// queue on. The queue and num_active_works are shared by the interfaces of the radio and must
// change together.
bool simultaneous(const SuppIface* iface) {
    return iface && iface->drv_flags.has(DriverFlag::OffchannelSimultaneous);
}

bool is_type(const RadioWork* work, const char* type) {
    return strcmp(work->type, type) == 0;
}

bool is_connect(const RadioWork* work) {
    return is_type(work, "connect") || is_type(work, "sme-connect");
}

// A "scan" that must wait while an external scan runs: one that asks for only new results,
// or that must clear the driver's scan cache.
bool scan_waits_for_external(const SharedRadio* radio, const RadioWork* work) {
    // The type is checked before the context is read as ScanParams, so a work queued as "scan"
    // must carry ScanParams or null.
    if (!radio->external_scan_running || !is_type(work, "scan")) return false;
    const auto* params = static_cast<const ScanParams*>(work->ctx);
    return (params && params->flags.has(ScanFlag::OnlyNew)) || work->iface->clear_driver_scan_cache;
}

// The work to start beside those running on a radio that works off-channel simultaneously.
RadioWork* choose_simultaneous(SharedRadio* radio) {
    RadioWork* running = nullptr;
    // The caller turns back at two active works, so the first started work found is taken as the
    // one running.
    for (RadioWork* work = radio->work.head; work && !running; work = work->next)
        if (work->started) running = work;
    if (!running) {
        radio->num_active_works = 0;
        // Queue order decides, but a scan held by the external scan is stepped over and later
        // works may start before it.
        for (RadioWork* work = radio->work.head; work; work = work->next)
            if (!scan_waits_for_external(radio, work)) return work;
        return nullptr;
    }
    // Nothing runs beside a connection attempt.
    if (is_connect(running)) return nullptr;
    for (RadioWork* work = radio->work.head; work; work = work->next) {
        if (work->started) continue;
        // No work overtakes a queued connection attempt.
        if (is_connect(work)) return nullptr;
        // The masks are compared as whole values: beside a listen on 2412 (0x1), a frame on 5180
        // (0x2) may start and one on 2437 (0x1) waits.
        if (!is_type(work, running->type) && work->bands != running->bands &&
            !scan_waits_for_external(radio, work))
            return work;
    }
    return nullptr;
}

} // namespace

unsigned int supp_band_of_freq(int freq) {
    if (freq < 3000) return BAND_2_4_GHZ;
    // The bound is inclusive: 50000 still gives 5 GHz, 58320 falls through to 60 GHz.
    if (freq <= 50000) return BAND_5_GHZ;
    return BAND_60_GHZ;
}

unsigned int supp_bands_of_freqs(SuppIface* iface, const int* freqs) {
    unsigned int bands = 0;
    // An empty list differs from no list: it yields 0, while a null pointer falls back to the
    // hardware modes.
    if (freqs) {
        // Repeated bands merge: {2412, 5745, 2462, 0} gives 0x1 | 0x2 | 0x1 = 0x3.
        for (const int* freq = freqs; *freq; ++freq)
            bands |= supp_band_of_freq(*freq);
        return bands;
    }
    for (uint16_t i = 0; iface->hw_modes && i < iface->num_hw_modes; ++i) {
        const HwMode& mode = iface->hw_modes[i];
        if (mode.num_channels == 0) continue;
        switch (mode.mode) {
        case HwModeType::Ieee80211b:
        case HwModeType::Ieee80211g:
            bands |= BAND_2_4_GHZ;
            break;
        case HwModeType::Ieee80211a:
            bands |= BAND_5_GHZ;
            break;
        case HwModeType::Ieee80211ad:
            bands |= BAND_60_GHZ;
            break;
        case HwModeType::Any:
            bands |= BAND_2_4_GHZ | BAND_5_GHZ | BAND_60_GHZ;
            break;
        default:
            break;
        }
    }
    return bands;
}

int radio_work_add(SuppIface* iface, unsigned int freq, const char* type, int front,
                   RadioWorkCallback cb, void* ctx) {
    auto* work = new (std::nothrow) RadioWork();
    if (!work) return -1;
    os_clock_now(&work->time);
    work->freq = freq;
    // Just the pointer is kept, so the string must outlive the work; literals do.
    work->type = type;
    work->iface = iface;
    work->cb = cb;
    work->ctx = ctx;
    if (freq) {
        work->bands = supp_band_of_freq(int(freq));
    } else if (is_type(work, "scan") || is_type(work, "p2p-scan")) {
        // These two types promise a ScanParams context; null is accepted and counts as a scan
        // without a frequency list.
        const auto* params = static_cast<const ScanParams*>(ctx);
        work->bands = supp_bands_of_freqs(iface, params ? params->freqs : nullptr);
    } else {
        work->bands = supp_bands_of_freqs(iface, nullptr);
    }
    // The interface must already belong to a radio, as the pointer is used unchecked.
    SharedRadio* radio = iface->radio;
    // Read before the insertion, after which the queue is no longer empty.
    bool was_empty = radio->work.empty();
    if (front)
        radio->work.push_front(work);
    else
        radio->work.push_back(work);
    // A non-empty queue needs no kick on a one-at-a-time radio, because an attempt is pending or
    // the running work kicks when it finishes. A simultaneous radio may have its second place
    // free, so it is tried at once.
    if (was_empty || (simultaneous(iface) && radio->num_active_works < 2)) radio_work_kick(iface);
    return 0;
}

void radio_work_kick(SuppIface* iface) {
    SharedRadio* radio = iface->radio;
    if (!radio || radio->work.empty() || iface->ext_work_in_progress) return;
    // Removing the pending attempt first leaves one per radio however many kicks arrive in a row.
    eloop_remove_timeouts(radio_work_run_next, radio, nullptr);
    eloop_add_timeout(0, 0, radio_work_run_next, radio, nullptr);
}

void radio_work_run_next(void* context, void*) {
    auto* radio = static_cast<SharedRadio*>(context);
    if (radio->work.empty()) {
        radio->num_active_works = 0;
        return;
    }
    // The first interface in the list stands for the whole radio when the driver flag is read.
    SuppIface* member = radio->ifaces;
    RadioWork* work = nullptr;
    if (simultaneous(member)) {
        if (radio->num_active_works >= 2) return;
        work = choose_simultaneous(radio);
        if (!work) return;
    } else {
        work = radio->work.head;
        if (work->started || (member && radio->external_scan_running)) return;
    }
    // Marked and counted before the callback, which may finish the work at once; finishing relies
    // on this mark to lower the count and kick the radio.
    work->started = 1;
    os_clock_now(&work->time);
    radio->num_active_works++;
    // Saved now because the work may be freed when the callback returns, as when scan_work_run
    // fails to start its scan.
    SuppIface* iface = work->iface;
    work->cb(work, 0);
    // The callback may have finished the work; the radio and the interface remain.
    if (simultaneous(iface) && radio->num_active_works < 2) radio_work_kick(iface);
}

void radio_work_drop(RadioWork* work) {
    SuppIface* iface = work->iface;
    // The interface's pointers to this work are cleared before it is deleted, so later checks of
    // scan_work don't see freed memory.
    if (iface->scan_work == work) iface->scan_work = nullptr;
    if (iface->p2p_scan_work == work) iface->p2p_scan_work = nullptr;
    // The count is unsigned; the test for zero keeps it from wrapping.
    if (work->started && iface->radio->num_active_works > 0) iface->radio->num_active_works--;
    iface->radio->work.unlink(work);
    delete work;
}

void radio_work_finish(RadioWork* work) {
    if (!work) return;
    // Both values are copied out first, since the drop deletes the work.
    SuppIface* iface = work->iface;
    bool started = work->started;
    radio_work_drop(work);
    // Taking out a work that was still waiting frees no place on the radio, so no attempt is
    // scheduled.
    if (started) radio_work_kick(iface);
}

void radio_work_remove_all(SuppIface* iface, const char* type, int all_ifaces) {
    SharedRadio* radio = iface->radio;
    if (!radio) return;
    RadioWork* work = radio->work.head;
    while (work) {
        // Fetched before the current work is deleted.
        RadioWork* next = work->next;
        if ((!type || is_type(work, type)) && (all_ifaces || work->iface == iface)) {
            // The callback must leave the work itself linked and allocated: the drop that follows
            // frees it, and finishing it here would free it twice.
            work->cb(work, 1);
            radio_work_drop(work);
        }
        work = next;
    }
    radio_work_kick(iface);
}

RadioWork* radio_work_find(SuppIface* iface, const char* type) {
    if (!iface->radio) return nullptr;
    for (RadioWork* work = iface->radio->work.head; work; work = work->next)
        if (work->iface == iface && is_type(work, type)) return work;
    return nullptr;
}

int radio_shared_freqs_data(SuppIface* iface, SharedFreqData* data, unsigned int n) {
    // The flags are built up with OR below and must start from zero.
    memset(data, 0, n * sizeof *data);
    unsigned int count = 0;
    for (SuppIface* member = iface->radio ? iface->radio->ifaces : iface; member && count < n;
         member = member->radio_next) {
        NetworkBlock* network = member->current_ssid;
        // An interface without a current network or an association frequency adds nothing, in
        // access point modes too.
        if (!network || !member->assoc_freq) continue;
        int freq = 0;
        bool ap_like = network->mode == NETWORK_MODE_AP || network->mode == NETWORK_MODE_P2P_GO ||
                       network->mode == NETWORK_MODE_MESH;
        if (ap_like) {
            freq = network->frequency;
        } else {
            uint8_t bssid[6];
            // The address is not used; a successful answer confirms that the driver is associated.
            if (!member->driver->query_bssid ||
                member->driver->query_bssid(member->drv_priv, bssid) != 0)
                continue;
            freq = member->assoc_freq;
        }
        // Interfaces on the same frequency share an entry: a station and a P2P client both on 2412
        // give one entry with flags 0x1 | 0x2 = 0x3. The loop condition count < n keeps a new
        // entry inside the array.
        unsigned int index = 0;
        while (index < count && data[index].freq != freq)
            ++index;
        if (index == count) data[count++].freq = freq;
        // Entries used just by access point, group owner or mesh interfaces keep flags 0.
        if (network->mode == NETWORK_MODE_INFRA)
            data[index].flags |= network->p2p_group ? SHARED_FREQ_P2P_CLIENT : SHARED_FREQ_STATION;
        if (!iface->radio) break;
    }
    return int(count);
}

int radio_shared_freqs(SuppIface* iface, int* freqs, unsigned int n) {
    // At least one element is requested, so a null result means out of memory even when n is 0.
    auto* data = static_cast<SharedFreqData*>(calloc(n ? n : 1, sizeof(SharedFreqData)));
    if (!data) return -1;
    int count = radio_shared_freqs_data(iface, data, n);
    for (int i = 0; i < count; ++i)
        freqs[i] = data[i].freq;
    free(data);
    return count;
}
