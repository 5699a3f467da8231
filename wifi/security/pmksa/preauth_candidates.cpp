// The pre-authentication candidates of rsn_preauth.h.
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/security/pmksa/pmksa_cache.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstring>
#include <new>

namespace {

// Scan results carry this priority, and it is also the limit for changing a known candidate: one
// listed at 5 stays at 5 when a scan adds it with 1000, but moves to 3 when it is added with 3.
constexpr int SCAN_PRIORITY = 1000;
constexpr uint32_t RSN_CAPAB_PREAUTH = 0x1;

// The AKMs pre-authentication serves: 802.1X (with SHA-256) and Suite B.
constexpr WpaKeyMgmtSet PREAUTH_AKMS = WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021x) |
                                       WpaKeyMgmt::Ieee8021xSha256 | WpaKeyMgmt::Ieee8021xSuiteB |
                                       WpaKeyMgmt::Ieee8021xSuiteB192;

// Takes the AP's candidate out of the list: it, or nullptr.
RsnPreauthCandidate* take_candidate(WpaKeyMachine* sm, const uint8_t* aa) {
    // Walking the links rather than the nodes lets the head and a middle candidate be unlinked by
    // the same assignment.
    for (RsnPreauthCandidate** place = &sm->preauth.candidates; *place; place = &(*place)->next) {
        RsnPreauthCandidate* candidate = *place;
        if (memcmp(candidate->aa, aa, sizeof(candidate->aa)) == 0) {
            *place = candidate->next;
            candidate->next = nullptr;
            return candidate;
        }
    }
    return nullptr;
}

// Both sets must match closely: proto has to be RSN alone, and key_mgmt needs at least one of the
// listed AKMs and no other. 802.1X together with a PSK AKM fails, because the PSK bit survives the
// mask.
bool suitable_for_preauth(WpaKeyMachine* sm) {
    return !sm->preauth.eapol && sm->proto == WpaProtoSet(WpaProto::Rsn) &&
           sm->hooks->get_state(sm->hooks->ctx) == WpaState::Completed &&
           sm->key_mgmt.any(PREAUTH_AKMS) && (sm->key_mgmt.word() & ~PREAUTH_AKMS.word()) == 0;
}

} // namespace

void rsnpreauth_add_candidate(WpaKeyMachine* sm, const uint8_t* aa, int priority, int allowed) {
    if (!sm || !aa) return;
    // This comes before the test of allowed, so an AP that does not permit pre-authentication can
    // still get a cloned entry.
    if (sm->net.network && sm->net.proactive_key_caching)
        pmksa_cache_clone_for(sm->pmksa, sm->net.network, aa);
    if (!allowed) return;
    // A known AP is taken out and inserted again below, which keeps the list sorted and free of
    // duplicates when its priority changes.
    RsnPreauthCandidate* candidate = take_candidate(sm, aa);
    if (candidate) {
        if (priority < SCAN_PRIORITY) candidate->priority = priority;
    } else {
        candidate = new (std::nothrow) RsnPreauthCandidate;
        if (!candidate) return;
        memcpy(candidate->aa, aa, sizeof(candidate->aa));
        candidate->priority = priority;
    }
    // The strict comparison stops at the first equal priority: adding 10 to a list of 5, 10, 1000
    // puts the new one between 5 and the old 10.
    RsnPreauthCandidate** place = &sm->preauth.candidates;
    while (*place && (*place)->priority < candidate->priority)
        place = &(*place)->next;
    candidate->next = *place;
    *place = candidate;
    keysm_event(sm, MSG_DEBUG, "RSN: added PMKSA cache candidate " MAC_FMT " prio %d", MAC_ARGS(aa),
                candidate->priority);
    // This may take the new candidate off the list and delete it, so the pointer must not be used
    // afterwards.
    rsnpreauth_process_candidates(sm);
}

int rsnpreauth_scan_begin(WpaKeyMachine* sm) {
    if (!sm || sm->net.ssid_length == 0) return -1;
    rsnpreauth_clear_candidates(sm);
    return 0;
}

void rsnpreauth_scan_entry(WpaKeyMachine* sm, const uint8_t* bssid, const uint8_t* ssid_ie,
                           const uint8_t* rsn_ie) {
    if (!sm || !bssid || !ssid_ie || !rsn_ie) return;
    // Comparing the lengths first keeps the memcmp within the SSID bytes that the element
    // declares.
    if (ssid_ie[1] != sm->net.ssid_length ||
        memcmp(ssid_ie + 2, sm->net.ssid, sm->net.ssid_length) != 0 ||
        memcmp(bssid, sm->bssid, sizeof(sm->bssid)) == 0)
        return;
    WpaIeInfo info;
    // The length byte leaves out the two header bytes: a value of 20 means 22 bytes to parse.
    if (wpaie_parse_rsn(rsn_ie, size_t(rsn_ie[1]) + 2, &info) < 0) return;
    const int allowed = (info.capabilities & RSN_CAPAB_PREAUTH) ? 1 : 0;
    PmkCacheEntry* entry = pmksa_cache_find(sm->pmksa, bssid, nullptr, nullptr);
    // An AP without any entry is passed on even when allowed is 0: it is then not listed, but
    // proactive key caching may still clone an entry for it.
    if (!entry || (entry->opportunistic && allowed))
        rsnpreauth_add_candidate(sm, bssid, SCAN_PRIORITY, allowed);
}

void rsnpreauth_process_candidates(WpaKeyMachine* sm) {
    if (!sm || !sm->preauth.candidates) return;
    keysm_event(sm, MSG_DEBUG, "RSN: processing PMKSA candidate list");
    // The candidates stay listed here, so a later call can try them once the state fits.
    if (!suitable_for_preauth(sm)) {
        keysm_event(sm, MSG_DEBUG, "RSN: not in suitable state for new pre-authentication");
        return;
    }
    while (RsnPreauthCandidate* candidate = sm->preauth.candidates) {
        sm->preauth.candidates = candidate->next;
        // The address outlives the candidate, which is deleted before the lookup, the messages and
        // the start use it.
        uint8_t aa[6];
        memcpy(aa, candidate->aa, sizeof(aa));
        delete candidate;
        PmkCacheEntry* entry = pmksa_cache_find(sm->pmksa, aa, nullptr, nullptr);
        // An opportunistic entry is only a clone of another AP's, so it does not spare the AP a
        // run of its own.
        if (memcmp(aa, sm->bssid, sizeof(aa)) != 0 && (!entry || entry->opportunistic)) {
            keysm_event(sm, MSG_DEBUG,
                        "RSN: PMKSA candidate " MAC_FMT " selected for pre-authentication",
                        MAC_ARGS(aa));
            rsnpreauth_start(sm, aa, sm->net.eap_settings);
            // The rest of the list waits; the end of the run, by result or timeout, calls this
            // function again.
            return;
        }
        keysm_event(sm, MSG_DEBUG,
                    "RSN: PMKSA candidate " MAC_FMT " does not need pre-authentication anymore",
                    MAC_ARGS(aa));
        // The driver may have lost the PMKID: it is told again.
        if (entry && sm->hooks->add_pmkid) sm->hooks->add_pmkid(sm->hooks->ctx, aa, entry->pmkid);
    }
    keysm_event(sm, MSG_DEBUG, "RSN: no more pending PMKSA candidates");
}

void rsnpreauth_clear_candidates(WpaKeyMachine* sm) {
    if (!sm) return;
    while (RsnPreauthCandidate* candidate = sm->preauth.candidates) {
        sm->preauth.candidates = candidate->next;
        delete candidate;
    }
}
