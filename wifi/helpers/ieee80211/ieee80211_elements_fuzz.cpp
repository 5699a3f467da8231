// Fuzz target: the element parser, the vendor gather and the frame BSSID on outside bytes.
// Every pointer handed out must lie wholly inside the input.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// Aborts when a range leaves the input, which the fuzzer records as a crash.
void check_inside(const uint8_t* pointer, size_t length, const uint8_t* data, size_t size) {
    // An absent element has no bytes, so a null pointer with a length is an inconsistency.
    if (!pointer) {
        if (length) abort();
        return;
    }
    if (pointer < data || pointer + length > data + size) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParsedElements e;
    // The result is ignored on purpose: after a failed parse the fields stored so far must still
    // point inside the input.
    ieee80211_elements_parse(data, size, &e);
    // Fields with a stored length use it; the others use the size the parser demands before
    // keeping them, so these constants must follow its checks.
    const struct {
        const uint8_t* pointer;
        size_t length;
    } with_length[] = {
        {e.ssid, e.ssid_len},
        {e.supp_rates, e.supp_rates_len},
        {e.challenge, e.challenge_len},
        {e.ext_supp_rates, e.ext_supp_rates_len},
        {e.wpa_ie, e.wpa_ie_len},
        {e.rsn_ie, e.rsn_ie_len},
        {e.wmm, e.wmm_len},
        {e.wmm_tspec, e.wmm_tspec_len},
        {e.wps_ie, e.wps_ie_len},
        {e.p2p, e.p2p_len},
        {e.mdie, e.mdie_len},
        {e.ftie, e.ftie_len},
        {e.ds_params, 1},
        {e.erp_info, 1},
        {e.ht_capabilities, 26},
        {e.ht_operation, 22},
        {e.vht_capabilities, 12},
        {e.vht_operation, 5},
        {e.timeout_int, 5},
        {e.link_id, 18},
        {e.bss_max_idle_period, 3},
        {e.vht_opmode_notif, 1},
        {e.pref_freq_list, e.pref_freq_list_len},
        {e.mic, e.mic_len},
    };
    for (const auto& field : with_length)
        check_inside(field.pointer, field.pointer ? field.length : 0, data, size);
    // Two limits the parser enforces itself: the SSID size and the number of multi-band slots.
    if (e.ssid_len > 32 || e.mb_ies_count > MAX_MULTI_BAND_IES) abort();

    for (uint32_t oui_type : {OUI_TYPE_WPS, OUI_TYPE_P2P}) {
        ByteBuffer* gathered = ieee80211_vendor_ie_gather(data, size, oui_type);
        // Gathered data is a subset of the input bytes, so it can never be larger.
        if (gathered && gathered->used > size) abort();
        bytebuf_free(gathered);
    }
    // Searching for the first byte, the id of the first element, makes a hit likely. The range
    // checked adds the two header bytes to the body length.
    if (const uint8_t* found = ieee80211_find_element(data, size, size ? data[0] : 0))
        check_inside(found, 2 + size_t(found[1]), data, size);
    // An address is six bytes, and all of them must be in the frame, not just the first.
    if (const uint8_t* bssid = ieee80211_frame_bssid(data, size))
        check_inside(bssid, 6, data, size);
    // Called only so that its reads through the recorded rate pointers are exercised.
    ieee80211_is_11b_only(&e);
    return 0;
}
