// The BSS reports: SCAN_RESULTS (one line per entry with its flag texts) and BSS (the entries
// a selector names, the parts a mask asks for).
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/security/wps/attr/wsc_dump.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/supplicant/cmd_parse/ctrl_scan_parse.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns entries of the scan table into reply text. Two commands share a bounded writer, which
// stops at the first piece that does not fit, and the flag texts built from an entry's security
// elements and capability bits. The listing commits one whole line at a time. The detailed report
// resolves its selector to a first and last entry, then writes the parts the mask asks for, so a
// full reply ends after the last complete entry.
constexpr uint32_t DEFAULT_MASK = 0xFFFDFFFF;
constexpr int DMG_FREQ = 45000;

enum MaskBit : uint32_t {
    MASK_ID = 0x1,
    MASK_BSSID = 0x2,
    MASK_FREQ = 0x4,
    MASK_BEACON_INT = 0x8,
    MASK_CAPABILITIES = 0x10,
    MASK_QUAL = 0x20,
    MASK_NOISE = 0x40,
    MASK_LEVEL = 0x80,
    MASK_TSF = 0x100,
    MASK_AGE = 0x200,
    MASK_IE = 0x400,
    MASK_FLAGS = 0x800,
    MASK_SSID = 0x1000,
    MASK_WPS_SCAN = 0x2000,
    MASK_P2P_SCAN = 0x4000,
    MASK_DELIM = 0x20000,
    MASK_SNR = 0x80000,
    MASK_EST_THROUGHPUT = 0x100000,
};

// Text written into a reply between pos and end; once a piece does not fit, nothing more is
// written and ok stays false.
struct Writer {
    char* pos;
    char* end;
    bool ok = true;

    void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok) return;
        va_list arguments;
        va_start(arguments, format);
        int n = vsnprintf(pos, size_t(end - pos), format, arguments);
        va_end(arguments);
        // vsnprintf returns the length the text needs without its terminator, so n equal to the
        // space left already means a cut text: 10 characters need 11 bytes. pos then stays put,
        // which keeps the cut piece out of the counted length.
        if (n < 0 || n >= end - pos)
            ok = false;
        else
            pos += n;
    }

    // A writer's result that says how much it wrote (negative or too much: it did not fit).
    void advance(int written) {
        if (!ok) return;
        if (written < 0 || written >= end - pos)
            ok = false;
        else
            pos += written;
    }
};

// "[NAME-AKMS-CIPHERS(-preauth)]" for a WPA, RSN or OSEN element.
void ie_text(Writer* out, const char* name, const uint8_t* element) {
    out->put("[%s-", name);
    WpaIeInfo info;
    // element[1] is the length of the body; the 2 added bytes are the id and length octets in
    // front of it. An element that does not parse still gets a flag, such as [WPA2-?].
    if (wpaie_parse_any(element, size_t(element[1]) + 2, &info) != 0) {
        out->put("?]");
        return;
    }
    static const struct {
        WpaKeyMgmt bit;
        const char* name;
    } AKMS[] = {{WpaKeyMgmt::Ieee8021x, "EAP"},
                {WpaKeyMgmt::Psk, "PSK"},
                {WpaKeyMgmt::WpaNone, "None"},
                {WpaKeyMgmt::Sae, "SAE"},
                {WpaKeyMgmt::Osen, "OSEN"}};
    bool first = true;
    for (const auto& akm : AKMS) {
        if (!info.key_mgmt.has(akm.bit)) continue;
        // Names are joined in table order, so an element with PSK and SAE gives PSK+SAE. One with
        // none of the listed bits leaves this part empty, as in [WPA2--CCMP].
        out->put("%s%s", first ? "" : "+", akm.name);
        first = false;
    }
    out->put("-");
    // The check has to stand here as well as in advance(), because the cipher writer fills the
    // buffer before advance() sees its result.
    if (out->ok) out->advance(rsn_write_cipher_list(out->pos, out->end, info.pairwise_cipher, "+"));
    if (info.capabilities & 0x1) out->put("-preauth");
    out->put("]");
}

// The first test that matches decides, so an entry gets at most one WPS flag: push button wins
// over the interface's own address being authorised, which wins over PIN, and plain [WPS] is the
// fallback.
void wps_text(SuppIface* iface, Writer* out, const BssEntry* bss) {
    ByteBufferPtr wps(wpa_bss_collect_vendor_ie(bss, OUI_TYPE_WPS));
    if (!wps) return;
    if (wsc_msg_selects_pushbutton(wps.get()) == 1)
        out->put("[WPS-PBC]");
    else if (wsc_check_authorized_mac(wps.get(), iface->own_addr, 0) == 2)
        out->put("[WPS-AUTH]");
    else if (wsc_msg_selects_pin(wps.get()) == 1)
        out->put("[WPS-PIN]");
    else
        out->put("[WPS]");
}

bool has_p2p(const BssEntry* bss) {
    return wpa_bss_find_vendor_ie(bss, OUI_TYPE_P2P) ||
           wpa_bss_find_vendor_ie_beacon(bss, OUI_TYPE_P2P);
}

// The flag texts; SCAN_RESULTS names RSN "RSN" in a mesh and adds "[MESH]", BSS does not.
void flags_text(SuppIface* iface, Writer* out, const BssEntry* bss, bool scan_results) {
    const uint8_t* wpa = wpa_bss_find_vendor_ie(bss, OUI_TYPE_WPA);
    const uint8_t* rsn = wpa_bss_find_ie(bss, EID_RSN);
    const uint8_t* osen = wpa_bss_find_vendor_ie(bss, OUI_TYPE_OSEN);
    bool mesh = wpa_bss_find_ie(bss, EID_MESH_ID) != nullptr;
    if (wpa) ie_text(out, "WPA", wpa);
    if (rsn) ie_text(out, scan_results && mesh ? "RSN" : "WPA2", rsn);
    if (osen) ie_text(out, "OSEN", osen);
    wps_text(iface, out, bss);
    // The privacy bit does not say which protection is in use, so it is read as WEP just when no
    // WPA, RSN or OSEN element explains it.
    if (!wpa && !rsn && !osen && (bss->caps & CAPAB_PRIVACY)) out->put("[WEP]");
    if (scan_results && mesh) out->put("[MESH]");
    if (bss->freq > DMG_FREQ) {
        out->put("[DMG]");
        // Above DMG_FREQ the low two capability bits form one number: 1 is IBSS, 2 is PBSS, 3 is
        // ESS. Otherwise they are separate flags, where 0x2 means IBSS and 0x1 means ESS.
        static const char* const TYPES[4] = {"", "[IBSS]", "[PBSS]", "[ESS]"};
        out->put("%s", TYPES[bss->caps & 0x3]);
    } else {
        if (bss->caps & 0x2) out->put("[IBSS]");
        if (bss->caps & 0x1) out->put("[ESS]");
    }
    if (has_p2p(bss)) out->put("[P2P]");
}

// One entry's report: the length written, 0 when a part did not fit.
size_t bss_report(SuppIface* iface, const BssEntry* bss, uint32_t mask, char* start, char* end) {
    Writer out{start, end};
    if (mask & MASK_ID) out.put("id=%u\n", bss->id);
    if (mask & MASK_BSSID) out.put("bssid=" MAC_FMT "\n", MAC_ARGS(bss->bssid));
    if (mask & MASK_FREQ) out.put("freq=%d\n", bss->freq);
    if (mask & MASK_BEACON_INT) out.put("beacon_int=%d\n", bss->beacon_int);
    if (mask & MASK_CAPABILITIES) out.put("capabilities=0x%04x\n", bss->caps);
    if (mask & MASK_QUAL) out.put("qual=%d\n", bss->qual);
    if (mask & MASK_NOISE) out.put("noise=%d\n", bss->noise);
    if (mask & MASK_LEVEL) out.put("level=%d\n", bss->level);
    if (mask & MASK_TSF) out.put("tsf=%016" PRIu64 "\n", bss->tsf);
    if (mask & MASK_AGE) {
        OsTime now;
        os_clock_now(&now);
        out.put("age=%d\n", int(now.sec - bss->last_update.sec));
    }
    if (mask & MASK_IE) {
        out.put("ie=");
        for (size_t i = 0; i < bss->ie_len && out.ok; ++i)
            out.put("%02x", bss_ies(bss)[i]);
        out.put("\n");
    }
    if (mask & MASK_FLAGS) {
        out.put("flags=");
        flags_text(iface, &out, bss, false);
        out.put("\n");
    }
    if (mask & MASK_SSID) out.put("ssid=%s\n", ssid_to_text(bss->ssid, bss->ssid_len));
    if ((mask & MASK_WPS_SCAN) && out.ok)
        out.advance(int(wsc_bss_attr_text(bss_ies(bss), bss->ie_len, out.pos, out.end)));
    if ((mask & MASK_P2P_SCAN) && out.ok)
        out.advance(supp_p2p().scan_result_text(bss_ies(bss), bss->ie_len, out.pos, out.end));
    if (mask & MASK_SNR) out.put("snr=%d\n", bss->snr);
    if (mask & MASK_EST_THROUGHPUT) out.put("est_throughput=%u\n", bss->est_throughput);
    if (mask & MASK_DELIM) out.put("====\n");
    return out.ok ? size_t(out.pos - start) : 0;
}

// Counts from zero, so index 2 is the third entry. Running off the end gives nullptr, which
// ctrl_cmd_bss answers with an empty reply.
BssEntry* entry_at(SuppIface* iface, unsigned int index) {
    BssEntry* bss = wpa_bss_first_by_id(iface);
    for (unsigned int i = 0; bss && i < index; ++i)
        bss = wpa_bss_next_by_id(bss);
    return bss;
}

// The first and last entries a range selects (nullptr first: none).
void resolve_range(SuppIface* iface, const BssSelector& selector, BssEntry** first,
                   BssEntry** last) {
    if (selector.range_all) {
        *first = wpa_bss_first_by_id(iface);
        *last = wpa_bss_last_by_id(iface);
        return;
    }
    unsigned int high = selector.n2_open ? UINT32_MAX : selector.n2;
    *first = wpa_bss_find_by_id_range(iface, selector.n1, high);
    if (!*first) return;
    if (selector.n2_open) {
        *last = wpa_bss_last_by_id(iface);
        return;
    }
    *last = wpa_bss_find_by_id(iface, selector.n2);
    if (*last) return;
    *last = *first;
    if (selector.n2 > selector.n1) {
        // No entry has the upper id itself, so the range ends at the last one below it. With ids
        // 3, 5 and 9, the range 2 to 7 starts at 3 and ends at 5.
        for (BssEntry* bss = wpa_bss_next_by_id(*first); bss; bss = wpa_bss_next_by_id(bss))
            if (bss->id <= selector.n2) *last = bss;
    }
}

} // namespace

void ctrl_cmd_scan_results(SuppIface* iface, char*, CtrlReply* reply) {
    Writer out{reply->text, reply->text + reply->size};
    out.put("bssid / frequency / signal level / flags / ssid\n");
    for (BssEntry* bss = wpa_bss_first_by_id(iface); bss && out.ok; bss = wpa_bss_next_by_id(bss)) {
        // The lengths are compared first, so memcmp reads no further than either SSID.
        if (has_p2p(bss) && bss->ssid_len == sizeof P2P_WILDCARD_SSID &&
            memcmp(bss->ssid, P2P_WILDCARD_SSID, bss->ssid_len) == 0)
            continue;
        // The line gets its own writer, and out.pos moves only once the line is complete. A line
        // that does not fit leaves no fragment in the counted length and ends the listing, even if
        // a later one would be shorter.
        Writer line{out.pos, out.end};
        line.put(MAC_FMT "\t%d\t%d\t", MAC_ARGS(bss->bssid), bss->freq, bss->level);
        flags_text(iface, &line, bss, true);
        line.put("\t%s\n", ssid_to_text(bss->ssid, bss->ssid_len));
        if (!line.ok) break;
        out.pos = line.pos;
    }
    reply->length = int(out.pos - reply->text);
}

void ctrl_cmd_bss(SuppIface* iface, char* args, CtrlReply* reply) {
    BssSelector selector;
    ctrl_bss_selector_parse(args, &selector);
    BssEntry* first = nullptr;
    BssEntry* last = nullptr;
    switch (selector.kind) {
    case BssSelectorKind::None:
        break;
    case BssSelectorKind::Range:
        resolve_range(iface, selector, &first, &last);
        break;
    case BssSelectorKind::First:
        first = wpa_bss_first_by_id(iface);
        break;
    case BssSelectorKind::Last:
        first = wpa_bss_last_by_id(iface);
        break;
    case BssSelectorKind::Id:
        first = wpa_bss_find_by_id(iface, selector.n1);
        break;
    case BssSelectorKind::Next:
        // The named entry must still be in the table; if it has gone, the reply is empty and does
        // not continue from the nearest id.
        if (BssEntry* bss = wpa_bss_find_by_id(iface, selector.n1)) first = wpa_bss_next_by_id(bss);
        break;
    case BssSelectorKind::P2pDevAddr:
        first = wpa_bss_find_by_p2p_dev_addr(iface, selector.address);
        break;
    case BssSelectorKind::Bssid:
        first = wpa_bss_find_by_bssid(iface, selector.address);
        break;
    case BssSelectorKind::Index:
        first = entry_at(iface, selector.n1);
        break;
    }
    reply->length = 0;
    if (!first) return;
    if (!last) last = first;
    // The default has every bit set except MASK_DELIM, so delimiters appear only when a mask asks
    // for them.
    uint32_t mask = selector.mask ? selector.mask : DEFAULT_MASK;
    char* position = reply->text;
    char* end = reply->text + reply->size;
    size_t written = 0;
    for (BssEntry* bss = first; bss; bss = wpa_bss_next_by_id(bss)) {
        written = bss_report(iface, bss, mask, position, end);
        if (!written) break;
        position += written;
        if (bss == last) break;
    }
    // Turns the closing ==== into #### when the report reached the last entry of the table, so a
    // client reading in portions can recognise the end. After an entry that did not fit, written
    // is 0 and the ==== stays. Both marks are five bytes, so the length does not change.
    if (written && (mask & MASK_DELIM) && last == wpa_bss_last_by_id(iface) &&
        position - reply->text >= 5 && memcmp(position - 5, "====\n", 5) == 0)
        memcpy(position - 5, "####\n", 5);
    reply->length = int(position - reply->text);
}
