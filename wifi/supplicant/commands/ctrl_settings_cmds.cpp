// The settings commands: SET (interface, EAPOL, key-machine and driver settings, then the
// settings table), GET, DUMP, LOG_LEVEL and the driver's capability lists.
#include "wifi/crypto/tlslib.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The LCI report travels in a Measurement Report element with a one-byte length.
constexpr size_t LCI_MAX = 255;
// The size includes the terminator, so a GET_CAPABILITY argument has at most 29 characters.
constexpr size_t CAPABILITY_FIELD_SIZE = 30;
// Two digits per byte: 64 digits are the 32 bytes an SSID can have.
constexpr size_t SETTING_SSID_HEX_MAX = 64;

enum UapsdBits : int { UAPSD_BE = 1, UAPSD_BK = 2, UAPSD_VI = 4, UAPSD_VO = 8 };

// Sets one of the four timers and passes -1 for the other three to mean "leave as it is". The last
// branch needs no name check because set_one calls this only for its four timer names, which
// leaves EAPOL::maxStart.
int set_eapol_timer(SuppIface* iface, const char* name, const char* value) {
    int number = text_atoi(value);
    int held = -1, auth = -1, start = -1, max_start = -1;
    if (strcasecmp(name, "EAPOL::heldPeriod") == 0)
        held = number;
    else if (strcasecmp(name, "EAPOL::authPeriod") == 0)
        auth = number;
    else if (strcasecmp(name, "EAPOL::startPeriod") == 0)
        start = number;
    else
        max_start = number;
    eapolsupp_set_timers(iface->eapol, held, auth, start, max_start);
    return 0;
}

// Takes "disable" or four comma-separated flags in the order BE, BK, VI, VO. "disable" clears only
// the set_uapsd marker and leaves the stored bits, which then do not count as configured.
int set_uapsd(SuppIface* iface, const char* value) {
    if (strcasecmp(value, "disable") == 0) {
        iface->set_uapsd = 0;
        return 0;
    }
    int values[4];
    const char* position = value;
    for (int i = 0; i < 4; ++i) {
        // Fewer than four values fail here, before the interface is touched. Text after the fourth
        // value is ignored.
        if (!position) return -1;
        values[i] = text_atoi(position);
        const char* comma = strchr(position, ',');
        position = comma ? comma + 1 : nullptr;
    }
    // The position in the list picks the bit: "1,0,0,1" gives UAPSD_BE | UAPSD_VO, 1 + 8 = 9.
    const int bits[4] = {UAPSD_BE, UAPSD_BK, UAPSD_VI, UAPSD_VO};
    iface->uapsd = 0;
    for (int i = 0; i < 4; ++i)
        if (values[i]) iface->uapsd |= bits[i];
    // Marks the value as configured, so that "0,0,0,0" differs from having no setting.
    iface->set_uapsd = 1;
    return 0;
}

// Blank-separated words of a value.
std::vector<std::string> words(const char* value) {
    std::vector<std::string> result;
    std::string text(value);
    size_t position = 0;
    // Runs of blanks count as one separator, and leading or trailing ones yield no empty words. An
    // empty value gives an empty vector.
    while ((position = text.find_first_not_of(' ', position)) != std::string::npos) {
        size_t stop = text.find(' ', position);
        if (stop == std::string::npos) stop = text.size();
        result.push_back(text.substr(position, stop - position));
        position = stop;
    }
    return result;
}

// The copy uses malloc because the interface fields it goes into are released with free(). Null
// means either an empty list or a failed allocation; callers that care must look at items.empty().
// The bytes are copied raw, so T must be trivially copyable.
template <typename T> T* copy_array(const std::vector<T>& items) {
    if (items.empty()) return nullptr;
    auto* array = static_cast<T*>(malloc(items.size() * sizeof(T)));
    if (array) memcpy(array, items.data(), items.size() * sizeof(T));
    return array;
}

int set_bssid_filter(SuppIface* iface, const char* value) {
    std::vector<uint8_t> addresses;
    for (const std::string& word : words(value)) {
        uint8_t address[6];
        // One bad address refuses the whole list, and the old filter stays because iface is
        // changed only after all words are parsed. An empty value gets through and clears the
        // filter.
        if (mac_addr_parse(word.c_str(), address) < 0) return -1;
        addresses.insert(addresses.end(), address, address + 6);
    }
    uint8_t* filter = copy_array(addresses);
    // Tells a failed allocation from an empty list, which is also null.
    if (!addresses.empty() && !filter) return -1;
    free(iface->bssid_filter);
    iface->bssid_filter = filter;
    // The vector holds plain bytes, six to an address: 12 bytes are 2 addresses.
    iface->bssid_filter_count = addresses.size() / 6;
    return 0;
}

int set_disallow_aps(SuppIface* iface, const char* value) {
    std::vector<uint8_t> bssids;
    std::vector<DisallowedSsid> ssids;
    std::vector<std::string> items = words(value);
    // The words are read in pairs, a kind and its argument, so a kind without an argument fails.
    // "ssid 6162" has 4 digits and gives the 2-byte SSID "ab".
    for (size_t i = 0; i < items.size(); i += 2) {
        if (i + 1 >= items.size()) return -1;
        const std::string& argument = items[i + 1];
        if (items[i] == "bssid") {
            uint8_t address[6];
            if (mac_addr_parse_relaxed(argument.c_str(), address) < 0) return -1;
            bssids.insert(bssids.end(), address, address + 6);
        } else if (items[i] == "ssid") {
            DisallowedSsid ssid{};
            size_t digits = argument.size();
            // The length is checked before hex_parse_bytes writes, since the digits decide how
            // many bytes go into the fixed ssid array.
            if (digits % 2 || digits > SETTING_SSID_HEX_MAX ||
                hex_parse_bytes(argument.c_str(), ssid.ssid, digits / 2) < 0)
                return -1;
            ssid.ssid_len = digits / 2;
            ssids.push_back(ssid);
        } else {
            return -1;
        }
    }
    // The old lists are released only now, when the whole value has parsed. Each count follows its
    // pointer, so a null array never comes with a count above zero.
    free(iface->disallow_aps_bssid);
    free(iface->disallow_aps_ssid);
    iface->disallow_aps_bssid = copy_array(bssids);
    iface->disallow_aps_bssid_count = iface->disallow_aps_bssid ? bssids.size() / 6 : 0;
    iface->disallow_aps_ssid = copy_array(ssids);
    iface->disallow_aps_ssid_count = iface->disallow_aps_ssid ? ssids.size() : 0;
    NetworkBlock* network = iface->current_ssid;
    // If the new lists rule out the network in use, the link is dropped and a scan looks for
    // another one. This applies from authentication on and only in the infrastructure and IBSS
    // modes, not where the interface runs the access point itself.
    if (network && iface->wpa_state >= WpaState::Authenticating &&
        (network->mode == NETWORK_MODE_INFRA || network->mode == NETWORK_MODE_IBSS) &&
        (supp_bssid_disallowed(iface, iface->bssid) ||
         supp_ssid_disallowed(iface, network->ssid, network->ssid_len))) {
        // Both flags are set before the deauthentication, so that whatever handles the disconnect
        // already finds it marked as our own and a new association wanted.
        iface->reassociate = 1;
        iface->own_disconnect_req = 1;
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
        scan_request(iface, 0, 0);
    }
    return 0;
}

int set_blob(SuppIface* iface, const char* value) {
    // The value is the blob's name, one blank and the content in hex. Without the blank there is
    // no content and the command fails.
    const char* blank = strchr(value, ' ');
    if (!blank) return -1;
    ByteBuffer* data = bytebuf_from_hex(blank + 1);
    if (!data) return -1;
    auto* blob = new (std::nothrow) ConfigBlob();
    char* name = strndup(value, size_t(blank - value));
    // At least one byte is requested because malloc(0) may return null, which the check below
    // would take for a lack of memory.
    auto* bytes = static_cast<uint8_t*>(malloc(data->used ? data->used : 1));
    // Any of the three may be missing here; delete and free accept null, so one cleanup serves all
    // cases. The decoded buffer is wiped on this path as on the successful one.
    if (!blob || !name || !bytes) {
        delete blob;
        free(name);
        free(bytes);
        bytebuf_free_wiped(data);
        return -1;
    }
    memcpy(bytes, data->data, data->used);
    *blob = {nullptr, name, bytes, data->used};
    bytebuf_free_wiped(data);
    // The configuration takes over the blob with its name and bytes, so nothing is released after
    // this call.
    blob_add(iface->conf, blob);
    return 0;
}

int set_band(SuppIface* iface, const char* value) {
    int band;
    if (strcasecmp(value, "AUTO") == 0)
        band = 0;
    else if (strcasecmp(value, "5G") == 0)
        band = 1;
    else if (strcasecmp(value, "2G") == 0)
        band = 2;
    else
        return -1;
    // The choice is stored whether or not the driver can apply it, and the command succeeds either
    // way. Only a driver that accepts the band leads to the event below.
    iface->band = band;
    if (iface->driver->band_set && iface->driver->band_set(iface->drv_priv, band) == 0) {
        // The event goes through the normal driver event path, so the channel list is handled as
        // if the driver had reported the change.
        DriverEventData data{};
        data.channel_list_changed.initiator = 1; // the user
        supp_driver_event(iface, DriverEvent::CHANNEL_LIST_CHANGED, &data);
    }
    return 0;
}

int set_lci(SuppIface* iface, const char* value) {
    // An empty value, or one of just two quote characters, removes the stored report.
    if (value[0] == '\0' || strcmp(value, "\"\"") == 0) {
        bytebuf_free(iface->lci);
        iface->lci = nullptr;
        return 0;
    }
    ByteBuffer* lci = bytebuf_from_hex(value);
    OsTime now;
    // The new report is complete and its time is known before the old one is released, so a
    // failure keeps the previous report and its time together.
    if (!lci || lci->used > LCI_MAX || os_clock_now(&now) < 0) {
        bytebuf_free(lci);
        return -1;
    }
    bytebuf_free(iface->lci);
    iface->lci = lci;
    iface->lci_time = now;
    return 0;
}

// One SET: 0, or -1.
int set_one(SuppIface* iface, char* name, char* value) {
    // Names are tried in turn and the settings table comes last, so a name handled here never
    // reaches the table. Only "blob" is compared with regard to case.
    const char* eapol_timers[] = {"EAPOL::heldPeriod", "EAPOL::authPeriod", "EAPOL::startPeriod",
                                  "EAPOL::maxStart"};
    for (const char* timer : eapol_timers)
        if (strcasecmp(name, timer) == 0) return set_eapol_timer(iface, name, value);
    const struct {
        const char* name;
        WpaParam param;
    } key_params[] = {{"dot11RSNAConfigPMKLifetime", WpaParam::PmkLifetime},
                      {"dot11RSNAConfigPMKReauthThreshold", WpaParam::PmkReauthThreshold},
                      {"dot11RSNAConfigSATimeout", WpaParam::SaTimeout}};
    for (const auto& entry : key_params)
        if (strcasecmp(name, entry.name) == 0)
            return wpa_keysm_set_param(iface->wpa, entry.param, unsigned(text_atoi(value))) != 0
                       ? -1
                       : 0;
    if (strcasecmp(name, "wps_fragment_size") == 0) {
        iface->wps_fragment_size = text_atoi(value);
        return 0;
    }
    // A driver without the operation fails the command, the same as one that refuses the value.
    if (strcasecmp(name, "ampdu") == 0)
        return iface->driver->ampdu_set &&
                       iface->driver->ampdu_set(iface->drv_priv, text_atoi(value)) >= 0
                   ? 0
                   : -1;
    if (strcasecmp(name, "pno") == 0) {
        // Zero stops PNO. Any other number starts it, with an optional list after it as in "1
        // freq=2412 2437".
        if (text_atoi(value) == 0) return pno_stop(iface) != 0 ? -1 : 0;
        const char* freq = strstr(value, " freq=");
        // The previous list is dropped even when no new one is given, so it does not limit this
        // run. The + 6 steps over " freq=" with its leading blank.
        free(iface->manual_sched_scan_freqs);
        iface->manual_sched_scan_freqs = freq ? ctrl_freq_list_parse(iface, freq + 6) : nullptr;
        return pno_start(iface) != 0 ? -1 : 0;
    }
    if (strcasecmp(name, "radio_disabled") == 0) {
        int disabled = text_atoi(value);
        // The state moves to Inactive only after the driver has switched the radio off. Switching
        // it on leaves the state as it is.
        if (!iface->driver->radio_off || iface->driver->radio_off(iface->drv_priv, disabled) < 0)
            return -1;
        if (disabled) supp_state_set(iface, WpaState::Inactive);
        return 0;
    }
    if (strcasecmp(name, "uapsd") == 0) return set_uapsd(iface, value);
    // Only the legacy power save gets a value; opp_ps and ctwindow are passed as -1.
    if (strcasecmp(name, "ps") == 0)
        return ctrl_p2p_powersave(iface, text_atoi(value), -1, -1) != 0 ? -1 : 0;
    if (strcasecmp(name, "bssid_filter") == 0) return set_bssid_filter(iface, value);
    if (strcasecmp(name, "disallow_aps") == 0) return set_disallow_aps(iface, value);
    if (strcasecmp(name, "no_keep_alive") == 0) {
        iface->no_keep_alive = text_atoi(value) != 0;
        return 0;
    }
    if (strcmp(name, "blob") == 0) return set_blob(iface, value);
    if (strcasecmp(name, "setband") == 0) return set_band(iface, value);
    if (strcasecmp(name, "lci") == 0) return set_lci(iface, value);
    // Any other name is a row of the settings table.
    value[-1] = '=';
    // ctrl_cmd_set ended the name by overwriting the blank just before value. Writing '=' there
    // joins the two again, so "ap_scan 1" arrives as "ap_scan=1" through name. This works only
    // while value directly follows name in the same buffer.
    if (supp_config_global_set(iface->conf, name, -1) != 0) return -1;
    supp_apply_config_changes(iface);
    return 0;
}

// One row of a table that turns capability bits into reply words. bit may hold several bits, any
// of which is enough, and group_only keeps a name out of the pairwise list.
struct CipherName {
    uint32_t bit;
    const char* name;
    bool group_only;
};
// The order of the rows is the order of the names in the reply, not that of the bit values.
constexpr CipherName CIPHER_NAMES[] = {{0x80, "CCMP-256", false}, {0x40, "GCMP-256", false},
                                  {0x8, "CCMP", false},      {0x20, "GCMP", false},
                                  {0x4, "TKIP", false},      {0x10, "NONE", false},
                                  {0x2, "WEP104", true},     {0x1, "WEP40", true}};
constexpr CipherName GROUP_MGMT[] = {{0x100, "AES-128-CMAC", false},
                                     {0x200, "BIP-GMAC-128", false},
                                     {0x400, "BIP-GMAC-256", false},
                                     {0x800, "BIP-CMAC-256", false}};

// Appends the names of the set bits, one blank between them; a name that does not fit ends
// the list.
template <size_t N>
void append_names(CtrlReply* reply, size_t* used, const CipherName (&names)[N], uint32_t bits,
                  bool pairwise) {
    // Starting from *used lets the list continue text already in the reply, with a blank in
    // between.
    bool first = *used == 0;
    for (const CipherName& name : names) {
        // Bits 0x8, 0x4 and 0x2 give "CCMP TKIP" for pairwise and "CCMP TKIP WEP104" for group, as
        // WEP104 is group-only.
        if (!(bits & name.bit) || (pairwise && name.group_only)) continue;
        if (!ctrl_reply_append(reply, used, "%s%s", first ? "" : " ", name.name)) return;
        first = false;
    }
}

const char* mode_name(HwModeType mode) {
    switch (mode) {
    case HwModeType::Ieee80211b:
        return "B";
    case HwModeType::Ieee80211g:
        return "G";
    case HwModeType::Ieee80211a:
        return "A";
    case HwModeType::Ieee80211ad:
        return "AD";
    default:
        return nullptr;
    }
}

// The channels of the hardware modes, as "channels" or "freq" lists them.
void channel_list(SuppIface* iface, CtrlReply* reply, bool frequencies) {
    size_t used = 0;
    for (uint16_t m = 0; m < iface->num_hw_modes; ++m) {
        const HwMode& mode = iface->hw_modes[m];
        const char* name = mode_name(mode.mode);
        // Modes that mode_name does not know are skipped with all their channels.
        if (!name) continue;
        if (!ctrl_reply_append(reply, &used,
                               frequencies ? "Mode[%s] Channels:\n" : "Mode[%s] Channels:", name))
            break;
        // Carries a full reply out of the inner loop, so that the outer one stops too and no
        // later, shorter text follows a gap.
        bool fits = true;
        for (int c = 0; fits && c < mode.num_channels; ++c) {
            const HwChannel& channel = mode.channels[c];
            if (channel.flag & HW_CHANNEL_DISABLED) continue;
            fits = frequencies
                       ? ctrl_reply_append(reply, &used, " %d = %d MHz%s%s\n", channel.chan,
                                           channel.freq,
                                           channel.flag & HW_CHANNEL_NO_IR ? " (NO_IR)" : "",
                                           channel.flag & HW_CHANNEL_RADAR ? " (DFS)" : "")
                       : ctrl_reply_append(reply, &used, " %d", channel.chan);
        }
        // The "channels" form puts a mode on one line, "Mode[G] Channels: 1 6 11", and needs its
        // line end here. In the "freq" form each channel line, such as " 1 = 2412 MHz", brings its
        // own.
        if (!fits || (!frequencies && !ctrl_reply_append(reply, &used, "\n"))) break;
    }
    reply->length = int(used);
}

void capability_list(const char* field, const DriverCapa* capa, bool strict, CtrlReply* reply) {
    struct Default {
        const char* field;
        const char* text;
    };
    // The table is also the list of accepted fields: a name missing here is refused, whether or
    // not the driver reported its capabilities.
    const Default defaults[] = {{"pairwise", "CCMP TKIP NONE"},
                                {"group", "CCMP TKIP WEP104 WEP40"},
                                {"group_mgmt", ""},
                                {"key_mgmt", "WPA-PSK WPA-EAP IEEE8021X WPA-NONE NONE"},
                                {"proto", "RSN WPA"},
                                {"auth_alg", "OPEN SHARED LEAP"},
                                {"modes", "IBSS AP"}};
    const Default* known = nullptr;
    for (const Default& entry : defaults)
        if (strcmp(entry.field, field) == 0) known = &entry;
    if (!known) return ctrl_reply_fail(reply);
    // Without driver data a strict request gets an empty text, while a normal one gets the assumed
    // defaults.
    if (!capa) {
        ctrl_reply_set(reply, strict ? "" : known->text);
        return;
    }
    size_t used = 0;
    uint32_t key_mgmt = capa->key_mgmt.word();
    if (strcmp(field, "pairwise") == 0 || strcmp(field, "group") == 0) {
        // The first letter tells "pairwise" from "group", the only two fields that reach this
        // line.
        append_names(reply, &used, CIPHER_NAMES, capa->enc.word(), field[0] == 'p');
    } else if (strcmp(field, "group_mgmt") == 0) {
        append_names(reply, &used, GROUP_MGMT, capa->enc.word(), false);
    } else if (strcmp(field, "key_mgmt") == 0) {
        // The first two names are given regardless of the driver. A key_mgmt of 0x5 has a bit in
        // 0x3 and one in 0xc, so the reply is "NONE IEEE8021X WPA-EAP WPA-PSK".
        ctrl_reply_append(reply, &used, "NONE IEEE8021X%s%s%s", key_mgmt & 0x3 ? " WPA-EAP" : "",
                          key_mgmt & 0xc ? " WPA-PSK" : "", key_mgmt & 0x10 ? " WPA-NONE" : "");
    } else if (strcmp(field, "proto") == 0) {
        // The protocols are derived from the key management bits, either bit of a mask being
        // enough: 0x5 has nothing in common with 0xa and so lists only "WPA".
        const CipherName protos[] = {{0xa, "RSN", false}, {0x5, "WPA", false}};
        append_names(reply, &used, protos, key_mgmt, false);
    } else if (strcmp(field, "auth_alg") == 0) {
        const CipherName algs[] = {
            {0x1, "OPEN", false}, {0x2, "SHARED", false}, {0x4, "LEAP", false}};
        append_names(reply, &used, algs, capa->auth.word(), false);
    } else {
        bool ibss = capa->flags.has(DriverFlag::Ibss);
        bool ap = capa->flags.has(DriverFlag::Ap);
        ctrl_reply_append(reply, &used, "%s%s%s", ibss ? "IBSS" : "", ibss && ap ? " " : "",
                          ap ? "AP" : "");
    }
    reply->length = int(used);
}

} // namespace

void ctrl_cmd_set(SuppIface* iface, char* args, CtrlReply* reply) {
    // Only the first blank splits name and value, so the value may contain blanks itself. A name
    // followed by a blank and nothing else has an empty value, which is how "lci " clears the
    // report.
    char* blank = strchr(args, ' ');
    if (!blank) return ctrl_reply_fail(reply);
    *blank = '\0';
    if (set_one(iface, args, blank + 1) < 0) ctrl_reply_fail(reply);
}

void ctrl_cmd_get(SuppIface* iface, char* args, CtrlReply* reply) {
    int length;
    if (strcmp(args, "version") == 0) {
        length = snprintf(reply->text, reply->size, "2.6");
    } else if (strcasecmp(args, "country") == 0) {
        const char* country = iface->conf->country;
        // Both letters must be set; otherwise the country counts as unknown and the command fails.
        if (!country[0] || !country[1]) return ctrl_reply_fail(reply);
        length = snprintf(reply->text, reply->size, "%c%c", country[0], country[1]);
    } else if (strcmp(args, "tls_library") == 0) {
        length = tlslib_version_text(reply->text, reply->size);
    } else {
        length = supp_config_global_get(args, iface->conf, reply->text, reply->size);
    }
    // snprintf returns the length the full text would need, so a result of reply->size or more
    // means it was cut, and that is reported as a failure.
    reply->length = length >= 0 && size_t(length) < reply->size ? length : -1;
}

void ctrl_cmd_dump(SuppIface* iface, char*, CtrlReply* reply) {
    reply->length = supp_config_globals_dump(iface->conf, reply->text, reply->size);
}

void ctrl_cmd_log_level(SuppIface*, char* args, CtrlReply* reply) {
    if (*args == '\0') {
        size_t used = 0;
        ctrl_reply_append(reply, &used, "Current level: %s\nTimestamp: %d\n",
                          log_level_name(debug_level), debug_timestamp);
        reply->length = int(used);
        return;
    }
    // Splits " DEBUG 1" into "DEBUG" and "1". Either part may be missing, and the matching global
    // then keeps its value.
    char* level = args + strspn(args, " ");
    char* timestamp = level + strcspn(level, " ");
    if (*timestamp) {
        *timestamp++ = '\0';
        timestamp += strspn(timestamp, " ");
    }
    if (*level) {
        int parsed = log_level_parse(level);
        // An unknown level returns before either global has changed, so the timestamp is not
        // applied on its own.
        if (parsed < 0) return ctrl_reply_fail(reply);
        debug_level = parsed;
    }
    if (*timestamp) debug_timestamp = text_atoi(timestamp);
}

void ctrl_cmd_get_capability(SuppIface* iface, char* args, CtrlReply* reply) {
    // Checked before the copy, so the bounded copy below never cuts a field name into another one.
    if (strlen(args) >= CAPABILITY_FIELD_SIZE) return ctrl_reply_fail(reply);
    char field[CAPABILITY_FIELD_SIZE];
    os_strcpy_bounded(field, args, sizeof field);
    bool strict = false;
    if (char* blank = strchr(field, ' ')) {
        *blank = '\0';
        if (strcmp(blank + 1, "strict") != 0) return ctrl_reply_fail(reply);
        strict = true;
    }
    if (strcmp(field, "eap") == 0) {
        reply->length = int(eapmeth_list_names(reply->text, reply->size));
        return;
    }
    // These two come from the interface's own hardware modes, so they are answered without asking
    // the driver. Their first letters pick the format.
    if (strcmp(field, "channels") == 0 || strcmp(field, "freq") == 0)
        return channel_list(iface, reply, field[0] == 'f');
    DriverCapa capa{};
    // A driver without the query and one whose query fails are treated alike: capability_list gets
    // null and uses its defaults or the strict answer.
    bool available = iface->driver->query_capabilities &&
                     iface->driver->query_capabilities(iface->drv_priv, &capa) >= 0;
    capability_list(field, available ? &capa : nullptr, strict, reply);
}

int ctrl_p2p_powersave(SuppIface* iface, int legacy_ps, int opp_ps, int ctwindow) {
    if (!iface->driver->p2p_powersave_set) return -1;
    return iface->driver->p2p_powersave_set(iface->drv_priv, legacy_ps, opp_ps, ctwindow);
}
