// The radio, driver and measurement commands: WMM admission control, the signal monitor, the
// driver's flags, vendor commands, the preferred frequencies and the neighbour report
// request with its events.
#include "wifi/supplicant/commands/ctrl_radio_cmds.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_value.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/radio/rrm.h"
#include "wifi/supplicant/radio/wmm_ac.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns request texts into calls to the driver, the WMM code and the RRM code, and their outcome
// into reply text or a failure. Parsing is kept apart from acting: the VENDOR and WMM_AC_ADDTS
// parsers fill plain values, and the commands act only when parsing succeeded. The neighbour
// report works in two phases. The command answers merely whether the request went out, and the
// report reaches ctrl_neighbor_rep_cb later, which walks its elements and sends one event for each
// well-formed one.
constexpr uint8_t SUBELEM_MEASUREMENT_REPORT = 39;
constexpr size_t LOCATION_HEX_MAX = 256;
// In octets: as hex a full answer takes 4094 characters of the reply.
constexpr size_t VENDOR_REPLY_MAX = 2047;

// "name=" followed by a number in the C %i forms.
bool number_option(const char* token, const char* name, int* value) {
    // Base 0 takes 0x5 as 5 and 010 as 8. The value is written only on success, so "tsid=" without
    // digits leaves the default, and the caller then refuses the token as unknown.
    size_t n = strlen(name);
    if (strncmp(token, name, n) != 0) return false;
    char* end = nullptr;
    long v = strtol(token + n, &end, 0);
    if (end == token + n) return false;
    *value = int(v);
    return true;
}

// The event of one Neighbor Report element: false when a broken subelement ends the walk.
bool neighbor_element_event(SuppIface* iface, const uint8_t* e, size_t length) {
    // BSSID 6, BSSID information 4, operating class, channel, PHY type, subelements.
    char lci[2 * LOCATION_HEX_MAX + 1] = "";
    char civic[2 * LOCATION_HEX_MAX + 1] = "";
    // The element starts behind its id and length octets, and the fixed part takes 6 + 4 + 1 + 1 +
    // 1 = 13. The caller must have checked that length is at least 13, or the subtraction would
    // wrap.
    const uint8_t* sub = e + 13;
    size_t left = length - 13;
    while (left >= 2) {
        size_t sub_len = sub[1];
        if (sub_len + 2 > left) return false;
        const uint8_t* data = sub + 2;
        // The report begins with token, mode and type, so more than 3 octets are needed for it to
        // have content. The type is the third one, data[2].
        if (sub[0] == SUBELEM_MEASUREMENT_REPORT && sub_len > 3) {
            // The length comes from one octet, so at most 255 octets become 510 digits, which fit
            // the 513 characters with their terminator.
            size_t n = sub_len < LOCATION_HEX_MAX ? sub_len : LOCATION_HEX_MAX;
            // The first report of each type wins; later ones find the text already filled.
            if (data[2] == 8 && !lci[0]) hex_to_text(lci, sizeof lci, data, n);
            if (data[2] == 11 && !civic[0]) hex_to_text(civic, sizeof civic, data, n);
        }
        left -= sub_len + 2;
        sub += sub_len + 2;
    }
    // A single octet left over cannot hold a subelement header, so the element counts as broken.
    // No event has been sent for it yet.
    if (left != 0) return false;
    // Least significant octet first: 01 02 00 80 gives 0x80000201. The top octet is widened before
    // the shift because shifting it as an int could reach the sign bit.
    uint32_t info = uint32_t(e[6] | (e[7] << 8) | (e[8] << 16)) | (uint32_t(e[9]) << 24);
    event_msg(iface, MSG_INFO,
              "RRM-NEIGHBOR-REP-RECEIVED bssid=%02x:%02x:%02x:%02x:%02x:%02x info=0x%x "
              "op_class=%u chan=%u phy_type=%u%s%s%s%s",
              e[0], e[1], e[2], e[3], e[4], e[5], info, e[10], e[11], e[12],
              lci[0] ? " lci=" : "", lci, civic[0] ? " civic=" : "", civic);
    return true;
}

} // namespace

void ctrl_neighbor_rep_cb(void* context, ByteBuffer* report) {
    auto* iface = static_cast<SuppIface*>(context);
    if (!report || report->used == 0) {
        event_msg(iface, MSG_INFO, "RRM-NEIGHBOR-REP-REQUEST-FAILED ");
        bytebuf_free(report);
        return;
    }
    const uint8_t* p = report->data;
    size_t left = report->used;
    // 15 is the 2 header octets plus the 13 fixed ones. The walk stops at the first bad element,
    // and events already sent for earlier ones stand.
    while (left >= 15) {
        size_t length = p[1];
        if (p[0] != EID_NEIGHBOR_REPORT || length < 13 || length + 2 > left) break;
        if (!neighbor_element_event(iface, p + 2, length)) break;
        left -= length + 2;
        p += length + 2;
    }
    bytebuf_free(report);
}

int ctrl_vendor_args_parse(const char* text, unsigned int* vendor_id, unsigned int* subcmd,
                           ByteBuffer** data) {
    *data = nullptr;
    char* end = nullptr;
    unsigned long id = strtoul(text, &end, 16);
    // One separator must follow directly: "1374 5 0a0b" gives vendor 0x1374, sub-command 5 and the
    // octets 0a 0b, while "1374,5" fails.
    if (end == text || (*end != ' ' && *end != '\t')) return -22;
    const char* p = end + 1;
    unsigned long sub = strtoul(p, &end, 10);
    if (end == p) return -22;
    *vendor_id = unsigned(id);
    *subcmd = unsigned(sub);
    if (*end == '\0') return 0;
    if (*end != ' ' && *end != '\t') return -22;
    const char* hex = end + 1;
    size_t digits = strlen(hex);
    // Two digits make an octet, so an odd count is refused before a buffer is allocated.
    if (digits % 2) return -22;
    ByteBuffer* bytes = bytebuf_new(digits / 2);
    if (!bytes) return -22;
    if (hex_parse_bytes(hex, bytebuf_put_space(bytes, digits / 2), digits / 2) != 0) {
        bytebuf_free(bytes);
        return -22;
    }
    *data = bytes;
    return 0;
}

int ctrl_wmm_addts_parse(char* text, WmmTsParams* params) {
    memset(params, 0, sizeof *params);
    // Zero is a valid TSID, so a value outside the range has to mark what was not given. The
    // remaining fields stay 0.
    params->tsid = 255;
    params->direction = 255;
    char* position = nullptr;
    // The text is split in place and must be writable. When an option is repeated, the last one
    // counts.
    for (char* token = text_split_token(text, " ", &position); token;
         token = text_split_token(nullptr, " ", &position)) {
        if (number_option(token, "tsid=", &params->tsid) ||
            number_option(token, "up=", &params->user_priority) ||
            number_option(token, "nominal_msdu_size=", &params->nominal_msdu_size) ||
            number_option(token, "mean_data_rate=", &params->mean_data_rate) ||
            number_option(token, "min_phy_rate=", &params->min_phy_rate) ||
            number_option(token, "sba=", &params->surplus_bw_allowance))
            continue;
        if (strcasecmp(token, "downlink") == 0)
            params->direction = WMM_DIR_DOWNLINK;
        else if (strcasecmp(token, "uplink") == 0)
            params->direction = WMM_DIR_UPLINK;
        else if (strcasecmp(token, "bidi") == 0)
            params->direction = WMM_DIR_BIDI;
        else if (strcasecmp(token, "fixed_nominal_msdu") == 0)
            params->fixed_nominal_msdu = 1;
        else
            return -1;
    }
    return 0;
}

void ctrl_cmd_wmm_ac_status(SuppIface* iface, char*, CtrlReply* reply) {
    reply->length = int(wmm_ac_status_text(iface, reply->text, reply->size));
}

void ctrl_cmd_wmm_ac_addts(SuppIface* iface, char* args, CtrlReply* reply) {
    WmmTsParams params;
    if (ctrl_wmm_addts_parse(args, &params) != 0 || wmm_ac_addts(iface, &params) != 0)
        ctrl_reply_fail(reply);
}

void ctrl_cmd_wmm_ac_delts(SuppIface* iface, char* args, CtrlReply* reply) {
    if (wmm_ac_delts(iface, uint8_t(atoi(args))) != 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_signal_monitor(SuppIface* iface, char* args, CtrlReply* reply) {
    // Refused during bgscan, so that the command does not change the threshold underneath it.
    if (iface->bgscan || !iface->driver->signal_threshold_watch) return ctrl_reply_fail(reply);
    const char* threshold = strstr(args, "THRESHOLD=");
    const char* hysteresis = strstr(args, "HYSTERESIS=");
    // The offsets skip the option names, and an option left out counts as 0. "THRESHOLD=-70
    // HYSTERESIS=4" passes -70 and 4.
    int t = threshold ? atoi(threshold + 10) : 0;
    int h = hysteresis ? atoi(hysteresis + 11) : 0;
    if (iface->driver->signal_threshold_watch(iface->drv_priv, t, h) != 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_driver_flags(SuppIface* iface, char*, CtrlReply* reply) {
    size_t used = 0;
    uint64_t flags = iface->drv_flags.word();
    if (!ctrl_reply_append(reply, &used, "%016llX:\n", static_cast<unsigned long long>(flags)))
        return ctrl_reply_fail(reply);
    for (int bit = 0; bit < 64; ++bit) {
        // The 1 must be 64 bits wide before the shift, or the flags from bit 32 up could not be
        // reached. Names come out lowest bit first, and a list that does not fit fails as a whole.
        uint64_t flag = uint64_t(1) << bit;
        if ((flags & flag) && !ctrl_reply_append(reply, &used, "%s\n", driver_flag_name(flag)))
            return ctrl_reply_fail(reply);
    }
    reply->length = int(used);
}

void ctrl_cmd_vendor(SuppIface* iface, char* args, CtrlReply* reply) {
    unsigned int vendor_id = 0, subcmd = 0;
    ByteBuffer* data = nullptr;
    if (ctrl_vendor_args_parse(args, &vendor_id, &subcmd, &data) != 0)
        return ctrl_reply_fail(reply);
    // Owns the parsed data from here, so each later return frees it. It may be null when no hex
    // was given.
    ByteBufferPtr owned(data);
    ByteBufferPtr answer(bytebuf_new(VENDOR_REPLY_MAX));
    if (!answer || !iface->driver->vendor_command ||
        iface->driver->vendor_command(iface->drv_priv, vendor_id, subcmd,
                                      data ? data->data : nullptr, data ? data->used : 0,
                                      answer.get()) < 0)
        return ctrl_reply_fail(reply);
    reply->length = int(hex_to_text(reply->text, reply->size, answer->data, answer->used));
}

void ctrl_cmd_get_pref_freq_list(SuppIface*, char*, CtrlReply* reply) {
    // The drivers of this system have no preferred-frequency operation: every interface type
    // (STATION, AP, P2P_GO, P2P_CLIENT, IBSS, TDLS) and every other text fails alike.
    ctrl_reply_fail(reply);
}

void ctrl_cmd_neighbor_rep_request(SuppIface* iface, char* args, CtrlReply* reply) {
    uint8_t ssid[32];
    size_t ssid_len = 0;
    const char* options = args;
    const char* ssid_text = strstr(args, "ssid=");
    bool with_ssid = ssid_text != nullptr;
    if (with_ssid) {
        ssid_text += 5;
        if (ssid_parse_text(ssid_text, ssid, &ssid_len) != 0) return ctrl_reply_fail(reply);
        // Options are looked for only behind the SSID, so that its own text is not taken for one:
        // ssid="civic net" lci asks for lci alone.
        if (*ssid_text == '"') {
            const char* close = strchr(ssid_text + 1, '"');
            options = close ? close + 1 : "";
        } else {
            const char* blank = strchr(ssid_text, ' ');
            options = blank ? blank + 1 : "";
        }
    }
    int lci = strstr(options, "lci") != nullptr;
    int civic = strstr(options, "civic") != nullptr;
    // The interface goes along as context, which is what the callback casts back.
    if (rrm_neighbor_request_send(iface, with_ssid ? ssid : nullptr, ssid_len, lci, civic,
                                  ctrl_neighbor_rep_cb, iface) != 0)
        ctrl_reply_fail(reply);
}
