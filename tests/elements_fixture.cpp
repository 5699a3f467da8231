// elements_fixture: the supplicant's element parser on 802.11 frames, for comparing it with
// another dissector. Reads one frame per line on standard input (hex, without FCS) and
// prints one line per frame:
//   result=R bssid=xx:xx:xx:xx:xx:xx|none NAME=HEX ...
// R is the parser's result on the frame's element list (beacon, probe and (re)association
// frames; "result=skip" for other frames), the BSSID that of ieee80211_frame_bssid, and
// NAME=HEX the body of every element the parser kept, by its field name (fixed-size fields
// print their checked size), in the parser's field order.
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* bytes, size_t length) {
    std::string text(length * 2 + 1, '\0');
    hex_to_text(text.data(), text.size(), bytes, length);
    text.resize(length * 2);
    return text;
}

// Where the elements begin in a management frame of this subtype, or 0 for none.
size_t elements_offset(uint8_t subtype) {
    switch (subtype) {
    case 0:
        return 24 + 4; // association request
    case 1:
        return 24 + 6; // association response
    case 2:
        return 24 + 10; // reassociation request
    case 3:
        return 24 + 6; // reassociation response
    case 4:
        return 24; // probe request
    case 5:
        return 24 + 12; // probe response
    case 8:
        return 24 + 12; // beacon
    default:
        return 0;
    }
}

std::string describe(const std::vector<uint8_t>& frame) {
    std::string line;
    const uint8_t* bssid = ieee80211_frame_bssid(frame.data(), frame.size());
    if (bssid) {
        char text[18];
        snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bssid[0], bssid[1], bssid[2],
                 bssid[3], bssid[4], bssid[5]);
        line = std::string(" bssid=") + text;
    } else {
        line = " bssid=none";
    }
    uint8_t type = (frame[0] >> 2) & 0x3;
    size_t offset = type == 0 ? elements_offset(frame[0] >> 4) : 0;
    if (!offset || frame.size() < offset) return "result=skip" + line;
    ParsedElements e;
    int result = ieee80211_elements_parse(frame.data() + offset, frame.size() - offset, &e);
    line = "result=" + std::to_string(result) + line;
    const struct {
        const char* name;
        const uint8_t* body;
        size_t length;
    } fields[] = {
        {"ssid", e.ssid, e.ssid_len},
        {"supp_rates", e.supp_rates, e.supp_rates_len},
        {"ds_params", e.ds_params, 1},
        {"challenge", e.challenge, e.challenge_len},
        {"erp_info", e.erp_info, 1},
        {"ext_supp_rates", e.ext_supp_rates, e.ext_supp_rates_len},
        {"wpa_ie", e.wpa_ie, e.wpa_ie_len},
        {"rsn_ie", e.rsn_ie, e.rsn_ie_len},
        {"wmm", e.wmm, e.wmm_len},
        {"wmm_tspec", e.wmm_tspec, e.wmm_tspec_len},
        {"wps_ie", e.wps_ie, e.wps_ie_len},
        {"supp_channels", e.supp_channels, e.supp_channels_len},
        {"mdie", e.mdie, e.mdie_len},
        {"ftie", e.ftie, e.ftie_len},
        {"timeout_int", e.timeout_int, 5},
        {"ht_capabilities", e.ht_capabilities, 26},
        {"ht_operation", e.ht_operation, 22},
        {"vht_capabilities", e.vht_capabilities, 12},
        {"vht_operation", e.vht_operation, 5},
        {"vht_opmode_notif", e.vht_opmode_notif, 1},
        {"vendor_ht_cap", e.vendor_ht_cap, e.vendor_ht_cap_len},
        {"vendor_vht", e.vendor_vht, e.vendor_vht_len},
        {"p2p", e.p2p, e.p2p_len},
        {"wfd", e.wfd, e.wfd_len},
        {"link_id", e.link_id, 18},
        {"interworking", e.interworking, e.interworking_len},
        {"qos_map_set", e.qos_map_set, e.qos_map_set_len},
        {"hs20", e.hs20, e.hs20_len},
        {"ext_capab", e.ext_capab, e.ext_capab_len},
        {"bss_max_idle_period", e.bss_max_idle_period, 3},
        {"ssid_list", e.ssid_list, e.ssid_list_len},
        {"osen", e.osen, e.osen_len},
        {"mbo", e.mbo, e.mbo_len},
        {"mic", e.mic, e.mic_len},
        {"pref_freq_list", e.pref_freq_list, e.pref_freq_list_len},
        {"supp_op_classes", e.supp_op_classes, e.supp_op_classes_len},
        {"rrm_enabled", e.rrm_enabled, e.rrm_enabled_len},
    };
    for (const auto& field : fields)
        if (field.body) line += std::string(" ") + field.name + "=" + hex(field.body, field.length);
    for (int i = 0; i < e.mb_ies_count; ++i)
        line += " mb_ies=" + hex(e.mb_ies[i].ie, e.mb_ies[i].ie_len);
    return line;
}

} // namespace

int main() {
    std::string text;
    while (std::getline(std::cin, text)) {
        std::vector<uint8_t> frame(text.size() / 2);
        if (text.size() % 2 || hex_parse_bytes(text.c_str(), frame.data(), frame.size()) < 0 ||
            frame.size() < 2) {
            std::cout << "result=bad" << std::endl;
            continue;
        }
        std::cout << describe(frame) << std::endl;
    }
    return 0;
}
