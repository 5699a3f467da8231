// Scans the driver runs on its own: scheduled scans with their SSID rotation, back-off and
// plans, preferred-network offload, and MAC address randomisation of every kind of scan.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/supp_context.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the driver's own scan requests from the configured networks and keeps the interface's
// flags in step with what was asked of the driver. Both ways in, sched_scan_run and pno_start,
// fill a SchedBuild on the stack, add IEs, randomisation, plans and frequencies, and pass it to
// start_driver. When the networks don't fit in one request, prev_sched_ssid remembers where a
// round ended and a timer stops that round so that a later run can take up the next one. A stop is
// only requested here: sched_scan_stop_req marks it, and pno_start defers itself while that flag
// is set. The plans and the MAC addresses must be installed beforehand, as the requests only
// borrow them.
constexpr int DEFAULT_SCHED_INTERVAL = 10;
constexpr int NORMAL_SCANS_FIRST = 3;
// Differs from the plain -1 so that a caller can tell "busy connecting" from a real failure to
// start.
constexpr int PNO_ASSOCIATING = -11;

// Capping at SCAN_MAX_SSIDS as well keeps the limit within the params.ssids array, whatever the
// driver advertises.
int max_sched_ssids(const SuppIface* iface) {
    return std::min(iface->max_sched_scan_ssids, SCAN_MAX_SSIDS);
}

bool network_enabled(const NetworkBlock* network) {
    return network->disabled == NETWORK_ENABLED;
}

// The heap pieces of one scheduled-scan request.
struct SchedBuild {
    // params holds plain pointers into the members below and into interface memory, so it is valid
    // only while this object lives, which covers the driver call.
    ScanParams params{};
    ScanFilterSsid* filters = nullptr;
    ByteBuffer* extra_ies = nullptr;
    int* freqs = nullptr;
    SchedScanPlan plan{};
    ~SchedBuild() {
        free(filters);
        bytebuf_free(extra_ies);
        free(freqs);
    }
    // A zero length stores a null pointer, which is the wildcard entry. An SSID beyond
    // SCAN_MAX_SSIDS is dropped silently, so callers that need to know must compare num_ssids
    // themselves.
    void add_ssid(const uint8_t* ssid, size_t length) {
        if (params.num_ssids < SCAN_MAX_SSIDS)
            params.ssids[params.num_ssids++] = ScanSsid{length ? ssid : nullptr, length};
    }
};

// The driver's scheduled scan with the request; scanning is set first and cleared again when
// it does not start.
int start_driver(SuppIface* iface, SchedBuild* build) {
    ScanParams* params = &build->params;
    supp_scanning_set(iface, 1);
    int result = iface->driver->sched_scan_start
                     ? iface->driver->sched_scan_start(iface->drv_priv, params)
                     : -1;
    // The nl80211 back-end takes the filter SSIDs over (and clears the pointer).
    if (build->filters && !params->filter_ssids && params->num_filter_ssids) build->filters = nullptr;
    // sched_scanning follows the driver's answer: it is set only on 0, and a missing driver
    // operation counts as -1. pno_start relies on this too, so a running offload also has
    // sched_scanning set.
    if (result == 0)
        iface->sched_scanning = 1;
    else
        supp_scanning_set(iface, 0);
    return result;
}

// rand_kind is one MAC_ADDR_RAND_ bit. With the bit set but no address stored, only the RandomMac
// flag goes out and the address and mask pointers stay null.
void add_extras(SuppIface* iface, SchedBuild* build, unsigned int rand_kind,
                const uint8_t* rand_addr) {
    build->extra_ies = scan_extra_ies_build(iface);
    if (build->extra_ies) {
        build->params.extra_ies = build->extra_ies->data;
        build->params.extra_ies_len = build->extra_ies->used;
    }
    build->params.filter_rssi = iface->conf->filter_rssi;
    if (iface->mac_addr_rand_enable & rand_kind) {
        build->params.flags |= ScanFlag::RandomMac;
        if (rand_addr) {
            build->params.mac_addr = rand_addr;
            // The stored block is 12 bytes, address then mask, as scan_mac_rand_enable lays it
            // out. Changing one side means changing the other.
            build->params.mac_addr_mask = rand_addr + 6;
        }
    }
}

// The frequencies of a scheduled scan as for a normal one (band setting, freq_list).
void add_freqs(SuppIface* iface, SchedBuild* build, const int* fallback) {
    const int* source = nullptr;
    // Despite its name, fallback wins over freq_list, and either of them makes the band setting
    // irrelevant. With none of the three, params.freqs stays null.
    if (fallback) {
        source = fallback;
    } else if (iface->conf->freq_list) {
        source = iface->conf->freq_list;
    }
    if (!source && iface->band) {
        HwModeType wanted = iface->band == 1 ? HwModeType::Ieee80211a : HwModeType::Ieee80211g;
        // One zeroed int is an empty zero-terminated list that the loop can extend. The freqs
        // tests in the loop conditions end the work if the list is lost for want of memory.
        build->freqs = static_cast<int*>(calloc(1, sizeof(int)));
        for (uint16_t m = 0; build->freqs && m < iface->num_hw_modes; ++m) {
            const HwMode& mode = iface->hw_modes[m];
            if (mode.mode != wanted) continue;
            for (int c = 0; c < mode.num_channels && build->freqs; ++c)
                if (!(mode.channels[c].flag & HW_CHANNEL_DISABLED))
                    int_list_add_unique(&build->freqs, mode.channels[c].freq);
        }
    }
    for (const int* freq = source; freq && *freq; ++freq) {
        int_list_add_unique(&build->freqs, *freq);
        if (!build->freqs) break;
    }
    build->params.freqs = build->freqs;
}

// Ends one round of the SSID rotation. prev_sched_ssid is left alone, so after a partial round the
// next sched_scan_run continues behind the last network handled.
void rotation_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    iface->sched_scan_timed_out = 1;
    scan_sched_cancel(iface);
}

void delayed_sched_scan(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    // When scheduled scanning is refused, for instance because normal scans should come first, an
    // immediate normal scan is requested so that scanning does not stall.
    if (sched_scan_run(iface) < 0) scan_request(iface, 0, 0);
}

// Compares addresses only, so a remembered network that has since left the list can be looked up
// without reading its memory.
bool in_list(const SuppIface* iface, const NetworkBlock* wanted) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network == wanted) return true;
    return false;
}

} // namespace

// Returns 0 when a scheduled scan is running or was started, -1 when a normal scan should be used
// instead, and otherwise the driver's error. A network whose only key management is WPS also
// forces normal scans.
int sched_scan_run(SuppIface* iface) {
    int max_sched = max_sched_ssids(iface);
    if (!iface->sched_scan_supported || max_sched <= 0 || iface->conf->disable_scan_offload)
        return -1;
    // Cleared even if a scan is still running, so calling this while a stop is under way withdraws
    // the mark that pno_start checks.
    iface->sched_scan_stop_req = 0;
    if (iface->sched_scanning) return 0;
    bool need_wildcard = false;
    int ssid_count = 0;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (!network_enabled(network)) continue;
        if (!network->scan_ssid) need_wildcard = true;
        if (network->scan_ssid && network->ssid_len) ++ssid_count;
        if (network->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Wps)) return -1;
    }
    // The first three scans are left to normal scanning if one such scan can carry every SSID, or
    // at least as many as a scheduled one. With two scan_ssid networks plus the wildcard, a
    // max_scan_ssids of 4 meets the need of 3, so this returns -1 until normal_scans reaches 3.
    if (iface->normal_scans < NORMAL_SCANS_FIRST &&
        (iface->max_scan_ssids >= ssid_count + (need_wildcard ? 1 : 0) ||
         iface->max_scan_ssids >= max_sched))
        return -1;

    SchedBuild build;
    size_t filter_room = iface->max_match_sets > 0 ? size_t(iface->max_match_sets) : 0;
    if (filter_room)
        build.filters = static_cast<ScanFilterSsid*>(calloc(filter_room, sizeof(ScanFilterSsid)));
    if (!build.filters) filter_room = 0;
    // Kept so that a failed start can put the state back, since the switch to Scanning happens
    // before the driver is asked.
    WpaState previous = iface->wpa_state;
    if (previous == WpaState::Disconnected || previous == WpaState::Inactive)
        supp_state_set(iface, WpaState::Scanning);

    NetworkBlock* start = nullptr;
    // A remembered network still in the list means a rotation is in progress. Otherwise a new pass
    // begins at the head with a fresh timeout of two seconds per SSID slot.
    if (iface->prev_sched_ssid && in_list(iface, iface->prev_sched_ssid)) {
        start = iface->prev_sched_ssid->next;
    } else {
        start = iface->conf->ssid;
        iface->sched_scan_timeout = max_sched * 2;
        iface->first_sched_scan = 1;
    }
    // need_wildcard was worked out over the whole list, so each round of a rotation repeats the
    // wildcard and gives up one slot for it.
    if (need_wildcard) build.add_ssid(nullptr, 0);
    bool filtering = filter_room > 0;
    bool remaining = false;
    // Example with max_sched 4, a wildcard and five scan_ssid networks: round one sends the
    // wildcard and networks 1 to 3, sets remaining and leaves prev_sched_ssid at network 3. Round
    // two starts at network 4, sends the last two and leaves remaining false.
    for (NetworkBlock* network = start; network; network = network->next) {
        if (!network_enabled(network)) continue;
        iface->prev_sched_ssid = network;
        if (filtering) {
            if (build.params.num_filter_ssids < filter_room) {
                ScanFilterSsid& filter = build.filters[build.params.num_filter_ssids++];
                memcpy(filter.ssid, network->ssid, network->ssid_len);
                filter.ssid_len = network->ssid_len;
            } else if (network->ssid_len) {
                // One network too many for the filter table turns filtering off altogether,
                // because a partial filter would hide results for the networks left out.
                filtering = false;
            }
        }
        if (network->scan_ssid && network->ssid_len) {
            if (int(build.params.num_ssids) >= max_sched) break;
            build.add_ssid(network->ssid, network->ssid_len);
            if (int(build.params.num_ssids) >= max_sched) {
                // Only enabled networks with scan_ssid justify another round; the others are found
                // through the wildcard, which is in each request.
                for (NetworkBlock* rest = network->next; rest && !remaining; rest = rest->next)
                    remaining = network_enabled(rest) && rest->scan_ssid;
                break;
            }
        }
    }
    if (filtering && build.params.num_filter_ssids) {
        build.params.filter_ssids = build.filters;
    } else {
        // The count must be zero when the filters aren't used: start_driver reads a non-zero count
        // with a null filter_ssids as the driver having taken the array, and would then not free
        // it.
        build.params.num_filter_ssids = 0;
    }
    add_extras(iface, &build, MAC_ADDR_RAND_SCHED_SCAN, iface->mac_addr_sched_scan);

    bool configured = iface->sched_scan_plans_num > 0;
    bool all_fit = !remaining;
    // The whole plan list is used if it has one entry or if one round covers all networks. In a
    // rotation each round is cut short by the timer, so only the last plan, the one without an
    // iteration count, is sent.
    if (iface->sched_scan_plans_num == 1 || (configured && all_fit && iface->first_sched_scan)) {
        build.params.sched_scan_plans = iface->sched_scan_plans;
        build.params.num_sched_scan_plans = iface->sched_scan_plans_num;
    } else if (configured) {
        build.params.sched_scan_plans = &iface->sched_scan_plans[iface->sched_scan_plans_num - 1];
        build.params.num_sched_scan_plans = 1;
    } else {
        // The interval is filled in once and then kept in the interface, because the back-off
        // below doubles it between rounds. The driver's maximum limits only the value sent, not
        // the stored one.
        if (!iface->sched_scan_interval)
            iface->sched_scan_interval =
                iface->conf->sched_scan_interval ? iface->conf->sched_scan_interval
                                                 : DEFAULT_SCHED_INTERVAL;
        int interval = iface->sched_scan_interval;
        if (iface->max_sched_scan_plan_interval > 0)
            interval = std::min(interval, iface->max_sched_scan_plan_interval);
        build.plan = SchedScanPlan{uint32_t(interval), 0};
        build.params.sched_scan_plans = &build.plan;
        build.params.num_sched_scan_plans = 1;
    }
    add_freqs(iface, &build, nullptr);

    int result = start_driver(iface, &build);
    if (result != 0) {
        event_msg(iface, MSG_WARNING, "Failed to initiate sched scan");
        if (iface->wpa_state != previous) supp_state_set(iface, previous);
        return result;
    }
    // Also taken in the last round of a rotation, when remaining is false but first_sched_scan was
    // cleared by an earlier round, so that this round is timed out as well.
    if (remaining || !iface->first_sched_scan) {
        iface->sched_scan_timed_out = 0;
        eloop_remove_timeouts(rotation_timeout, iface, nullptr);
        eloop_add_timeout(unsigned(std::max(iface->sched_scan_timeout, 0)), 0, rotation_timeout,
                          iface, nullptr);
        iface->first_sched_scan = 0;
        // Each round halves the next timeout and doubles the interval until they cross. With
        // max_sched 8 and interval 2 the first timer is 16 s, leaving 8 and 4; the next is 8 s,
        // leaving 4 and 8, and as 4 is below 8 they return to 16 and 10.
        iface->sched_scan_timeout /= 2;
        SchedScanPlan* first_plan = configured ? &iface->sched_scan_plans[0] : nullptr;
        int interval = configured ? int(first_plan->interval) : iface->sched_scan_interval;
        interval *= 2;
        if (iface->sched_scan_timeout < interval ||
            (iface->max_sched_scan_plan_interval > 0 &&
             interval > iface->max_sched_scan_plan_interval)) {
            interval = DEFAULT_SCHED_INTERVAL;
            iface->sched_scan_timeout = max_sched * 2;
        }
        // With configured plans the doubled interval is written into the installed plan itself and
        // stays there until the plans are parsed again.
        if (configured)
            first_plan->interval = uint32_t(interval);
        else
            iface->sched_scan_interval = interval;
        if (remaining) return 0;
    }
    // The pass is complete, so forgetting the position makes the next run start at the head of the
    // list.
    iface->prev_sched_ssid = nullptr;
    return 0;
}

// A new request replaces a pending one, and negative delays count as zero. Returns -1 only if
// scheduled scans aren't supported.
int scan_delayed_sched_scan(SuppIface* iface, int seconds, int microseconds) {
    if (!iface->sched_scan_supported) return -1;
    eloop_remove_timeouts(delayed_sched_scan, iface, nullptr);
    eloop_add_timeout(unsigned(std::max(seconds, 0)), unsigned(std::max(microseconds, 0)),
                      delayed_sched_scan, iface, nullptr);
    return 0;
}

// Removes the rotation timer too, so a scan already running in the driver goes on without being
// cut off for the next round.
void scan_cancel_delayed_sched_scan(SuppIface* iface) {
    eloop_remove_timeouts(delayed_sched_scan, iface, nullptr);
    eloop_remove_timeouts(rotation_timeout, iface, nullptr);
}

// Only asks the driver to stop; sched_scanning stays set on return. The rotation timer is removed
// so that it can't fire into a later scan.
void scan_sched_cancel(SuppIface* iface) {
    if (!iface->sched_scanning) return;
    iface->sched_scan_stop_req = 1;
    eloop_remove_timeouts(rotation_timeout, iface, nullptr);
    if (iface->driver->sched_scan_stop) iface->driver->sched_scan_stop(iface->drv_priv);
}

void scan_sched_reset(SuppIface* iface) {
    // Reset even when no scheduled scan is running, so that sched_scan_run again prefers normal
    // scans for the first three.
    iface->normal_scans = 0;
    if (!iface->sched_scanning) return;
    iface->sched_scan_timed_out = 0;
    iface->prev_sched_ssid = nullptr;
    scan_sched_cancel(iface);
}

void sched_scan_abort(SuppIface* iface) {
    // Unlike scan_sched_reset, this marks the stop as a timeout and keeps normal_scans, while the
    // rotation still restarts from the head.
    iface->sched_scan_timed_out = 1;
    iface->prev_sched_ssid = nullptr;
    scan_sched_cancel(iface);
}

// A return of 0 can mean started, already running or merely deferred: in the last case
// pno_sched_pending is set and the driver has not been given the offload request.
int pno_start(SuppIface* iface) {
    int max_sched = max_sched_ssids(iface);
    if (!iface->sched_scan_supported || max_sched <= 0) return -1;
    if (iface->pno || iface->pno_sched_pending) return 0;
    // Relies on the order of WpaState, in which Authenticating and everything after it belong to
    // connecting or being connected.
    if (iface->wpa_state >= WpaState::Authenticating) return PNO_ASSOCIATING;
    if (iface->wpa_state == WpaState::Scanning) {
        scan_request_cancel(iface);
        if (iface->sched_scanning) {
            scan_sched_cancel(iface);
            iface->pno_sched_pending = 1;
            return 0;
        }
    }
    // An earlier stop request is still marked, so the offload waits instead of asking the driver
    // to start over it.
    if (iface->sched_scan_stop_req) {
        iface->pno_sched_pending = 1;
        return 0;
    }
    int enabled_count = 0;
    int ssid_capable = 0;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (!network_enabled(network)) continue;
        ++enabled_count;
        if (network->scan_ssid) ++ssid_capable;
    }
    if (!enabled_count) return -1;
    SchedBuild build;
    // At least one enabled network does without scan_ssid and can be found only through the
    // wildcard, which therefore takes the first slot.
    bool wildcard = ssid_capable < enabled_count;
    if (wildcard) build.add_ssid(nullptr, 0);
    size_t room = size_t(std::min(iface->max_match_sets, enabled_count));
    if (room) {
        build.filters = static_cast<ScanFilterSsid*>(calloc(room, sizeof(ScanFilterSsid)));
        if (!build.filters) return -1;
    }
    // With five enabled networks, three of them with scan_ssid, the room is 3 + 1 = 4. If
    // max_sched is 2, that leaves the wildcard and one SSID.
    size_t ssid_room = size_t(std::min(ssid_capable + (wildcard ? 1 : 0), max_sched));
    // Walks the pssid groups in order, so when room runs out the networks of the later groups are
    // left out. There is no rotation here, and unlike in sched_scan_run a full filter table does
    // not switch filtering off.
    for (size_t group = 0; group < iface->conf->num_prio; ++group) {
        for (NetworkBlock* network = iface->conf->pssid[group]; network; network = network->pnext) {
            if (!network_enabled(network)) continue;
            if (build.params.num_filter_ssids < room) {
                ScanFilterSsid& filter = build.filters[build.params.num_filter_ssids++];
                memcpy(filter.ssid, network->ssid, network->ssid_len);
                filter.ssid_len = network->ssid_len;
            }
            if (network->scan_ssid && build.params.num_ssids < ssid_room)
                build.add_ssid(network->ssid, network->ssid_len);
        }
    }
    if (build.params.num_filter_ssids) build.params.filter_ssids = build.filters;
    add_extras(iface, &build, MAC_ADDR_RAND_PNO, iface->mac_addr_pno);
    if (iface->sched_scan_plans_num) {
        build.params.sched_scan_plans = iface->sched_scan_plans;
        build.params.num_sched_scan_plans = iface->sched_scan_plans_num;
    } else {
        int interval = iface->conf->sched_scan_interval ? iface->conf->sched_scan_interval
                                                        : DEFAULT_SCHED_INTERVAL;
        build.plan = SchedScanPlan{uint32_t(interval), 0};
        build.params.sched_scan_plans = &build.plan;
        build.params.num_sched_scan_plans = 1;
    }
    add_freqs(iface, &build, iface->manual_sched_scan_freqs);
    if (start_driver(iface, &build) != 0) {
        event_msg(iface, MSG_ERROR, "Failed to schedule PNO");
        return -1;
    }
    iface->pno = 1;
    return 0;
}

// The flags change even if the driver reports an error. sched_scan_stop_req makes a following
// pno_start wait, and a state of Scanning gets a normal scan at once to replace the offload.
int pno_stop(SuppIface* iface) {
    if (!iface->pno) return 0;
    int result =
        iface->driver->sched_scan_stop ? iface->driver->sched_scan_stop(iface->drv_priv) : -1;
    iface->pno = 0;
    iface->pno_sched_pending = 0;
    iface->sched_scan_stop_req = 1;
    if (iface->wpa_state == WpaState::Scanning) scan_request(iface, 0, 0);
    return result < 0 ? -1 : result;
}

// Reads plans such as "10:100 20:200 30": interval and iterations joined by a colon, with a bare
// interval last, which runs without end. On any error it returns -1 and the installed plans stay
// as they were.
int sched_scan_plans_parse(SuppIface* iface, const char* text) {
    if (!text) return -1;
    std::vector<SchedScanPlan> plans;
    const char* position = text;
    bool ended = false;
    while (*position) {
        while (*position == ' ')
            ++position;
        if (!*position) break;
        // Nothing may follow the endless plan, as it would never be reached.
        if (ended) return -1;
        const char* token_end = strchr(position, ' ');
        std::string token(position, token_end ? size_t(token_end - position) : strlen(position));
        position = token_end ? token_end : position + token.size();
        unsigned long interval = 0, iterations = 0;
        char* end = nullptr;
        // strtoul itself accepts leading blanks and a sign, and would turn "-1" into a huge
        // number, so the first character must be a digit. The same holds after the colon.
        if (token.empty() || token[0] < '0' || token[0] > '9') return -1;
        errno = 0;
        interval = strtoul(token.c_str(), &end, 10);
        // The range test matters where unsigned long is 64 bits wide; where it has 32 bits, errno
        // reports the overflow. Either way the casts to uint32_t below lose nothing.
        if (errno || interval == 0 || interval > UINT32_MAX) return -1;
        if (*end == ':') {
            const char* second = end + 1;
            if (*second < '0' || *second > '9') return -1;
            iterations = strtoul(second, &end, 10);
            if (errno || *end || iterations == 0 || iterations > UINT32_MAX) return -1;
        } else if (*end) {
            return -1;
        } else {
            ended = true;
        }
        SchedScanPlan plan{uint32_t(interval), uint32_t(iterations)};
        if (iface->max_sched_scan_plan_interval > 0 &&
            plan.interval > uint32_t(iface->max_sched_scan_plan_interval))
            plan.interval = uint32_t(iface->max_sched_scan_plan_interval);
        // Zero iterations stands for endless, so the driver's limit is applied only to plans that
        // have a count.
        if (iterations && iface->max_sched_scan_plan_iterations > 0 &&
            plan.iterations > uint32_t(iface->max_sched_scan_plan_iterations))
            plan.iterations = uint32_t(iface->max_sched_scan_plan_iterations);
        plans.push_back(plan);
    }
    if (plans.empty()) {
        if (*text && strspn(text, " ") != strlen(text)) return -1;
        free(iface->sched_scan_plans);
        iface->sched_scan_plans = nullptr;
        iface->sched_scan_plans_num = 0;
        return 0;
    }
    // A list such as "10:5" is refused, because the scanning would end after its last iteration.
    if (!ended) return -1;
    if (iface->max_sched_scan_plans > 0 && plans.size() > size_t(iface->max_sched_scan_plans)) {
        // Surplus plans are dropped from the middle so that the endless one still closes the list.
        // With a limit of 2, "10:5 20:5 60" becomes "10:5 60".
        SchedScanPlan last = plans.back();
        plans.resize(size_t(iface->max_sched_scan_plans));
        plans.back() = last;
    }
    auto* array = static_cast<SchedScanPlan*>(calloc(plans.size(), sizeof(SchedScanPlan)));
    if (!array) return -1;
    memcpy(array, plans.data(), plans.size() * sizeof(SchedScanPlan));
    // The old array goes only after the new one is complete, so a failed allocation leaves the
    // current plans in use.
    free(iface->sched_scan_plans);
    iface->sched_scan_plans = array;
    iface->sched_scan_plans_num = plans.size();
    return 0;
}

void scan_sched_plans_install(SuppIface* iface) {
    // The result is dropped: a configured text that the parser refuses leaves the installed plans
    // unchanged.
    sched_scan_plans_parse(iface, iface->conf->sched_scan_plans ? iface->conf->sched_scan_plans : "");
}

// kind must be exactly one bit, as a combination falls through to -1. mask is read whenever
// address is given, so the two must come together; without an address the slot is emptied and only
// the enable bit counts.
int scan_mac_rand_enable(SuppIface* iface, unsigned int kind, const uint8_t* address,
                         const uint8_t* mask) {
    uint8_t** slot = nullptr;
    switch (kind) {
    case MAC_ADDR_RAND_SCAN:
        slot = &iface->mac_addr_scan;
        break;
    case MAC_ADDR_RAND_SCHED_SCAN:
        slot = &iface->mac_addr_sched_scan;
        break;
    case MAC_ADDR_RAND_PNO:
        slot = &iface->mac_addr_pno;
        break;
    default:
        return -1;
    }
    uint8_t* kept = nullptr;
    if (address) {
        kept = static_cast<uint8_t*>(malloc(12));
        if (!kept) return -1;
        memcpy(kept, address, 6);
        memcpy(kept + 6, mask, 6);
    }
    // Freed after the copy, so address may even point into the old block, and a failed malloc
    // leaves the former setting intact.
    free(*slot);
    *slot = kept;
    iface->mac_addr_rand_enable |= kind;
    return 0;
}

// Unlike in scan_mac_rand_enable, kinds may combine several bits. Each freed slot is set to null
// so that a later enable or disable does not free it twice.
void scan_mac_rand_disable(SuppIface* iface, unsigned int kinds) {
    iface->mac_addr_rand_enable &= ~kinds;
    if (kinds & MAC_ADDR_RAND_SCAN) {
        free(iface->mac_addr_scan);
        iface->mac_addr_scan = nullptr;
    }
    if (kinds & MAC_ADDR_RAND_SCHED_SCAN) {
        free(iface->mac_addr_sched_scan);
        iface->mac_addr_sched_scan = nullptr;
    }
    if (kinds & MAC_ADDR_RAND_PNO) {
        free(iface->mac_addr_pno);
        iface->mac_addr_pno = nullptr;
    }
}
