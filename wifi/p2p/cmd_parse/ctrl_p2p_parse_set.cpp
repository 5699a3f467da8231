// P2P_SET: the engine's and the interface's Wi-Fi Direct settings by field name.
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"
#include "wifi/supplicant/cmd_parse/ctrl_arg_parse.h"

#include <cstring>

namespace {

struct SetFieldName {
    const char* name;
    P2pSetField field;
};

// Names are matched whole and with their case. A new field needs an entry here and a case in
// field_value_parse; with the entry alone its command would still fail.
const SetFieldName SET_FIELDS[] = {
    {"discoverability", P2pSetField::Discoverability},
    {"managed", P2pSetField::Managed},
    {"listen_channel", P2pSetField::ListenChannel},
    {"ssid_postfix", P2pSetField::SsidPostfix},
    {"noa", P2pSetField::Noa},
    {"ps", P2pSetField::Ps},
    {"oppps", P2pSetField::Oppps},
    {"ctwindow", P2pSetField::Ctwindow},
    {"disabled", P2pSetField::Disabled},
    {"conc_pref", P2pSetField::ConcPref},
    {"force_long_sd", P2pSetField::ForceLongSd},
    {"peer_filter", P2pSetField::PeerFilter},
    {"cross_connect", P2pSetField::CrossConnect},
    {"go_apsd", P2pSetField::GoApsd},
    {"client_apsd", P2pSetField::ClientApsd},
    {"disallow_freq", P2pSetField::DisallowFreq},
    {"disc_int", P2pSetField::DiscInt},
    {"per_sta_psk", P2pSetField::PerStaPsk},
    {"disable_ip_addr_req", P2pSetField::DisableIpAddrReq},
};

// "count,start,duration": a count of 0..255, a start and a duration not negative, and no
// duration without a count.
int noa_parse(const char* value, P2pSetRequest* out) {
    const char* end = nullptr;
    // Each of the first two numbers must stop right at a comma, and the next read starts behind
    // it.
    if (!ctrl_read_decimal(value, &out->noa_count, &end) || *end != ',') return -1;
    if (!ctrl_read_decimal(end + 1, &out->noa_start, &end) || *end != ',') return -1;
    if (!ctrl_decimal_value(end + 1, &out->noa_duration)) return -1;
    // The range check comes after the numbers are stored, so on -1 the request may hold refused
    // values and must not be used.
    if (out->noa_count < 0 || out->noa_count > 255 || out->noa_start < 0 || out->noa_duration < 0)
        return -1;
    // "0,0,0" passes and "0,0,100" fails; with a count of 1 or more a duration of 0 is accepted.
    return out->noa_count == 0 && out->noa_duration >= 1 ? -1 : 0;
}

// "BE,BK,VI,VO": the bits 1, 2, 4 and 8 of the numbers that are not 0; text after the fourth
// number is ignored, as the SET key "uapsd" reads it.
int uapsd_bits_parse(const char* value, int* bits) {
    *bits = 0;
    const char* position = value;
    for (int i = 0; i < 4; i++) {
        int number = 0;
        const char* end = nullptr;
        if (!ctrl_read_decimal(position, &number, &end)) return -1;
        // The number's position gives the bit, its size does not matter: "1,0,0,5" gives 1 | 8 =
        // 9.
        if (number != 0) *bits |= 1 << i;
        if (i < 3) {
            if (*end != ',') return -1;
            position = end + 1;
        }
    }
    return 0;
}

// The caller sets out->field first; it decides how the value is read and which members are filled.
int field_value_parse(const char* value, P2pSetRequest* out) {
    switch (out->field) {
    case P2pSetField::Discoverability:
    case P2pSetField::Managed:
    case P2pSetField::Ps:
    case P2pSetField::Oppps:
    case P2pSetField::Ctwindow:
    case P2pSetField::Disabled:
    case P2pSetField::ForceLongSd:
    case P2pSetField::CrossConnect:
    case P2pSetField::PerStaPsk:
    case P2pSetField::DisableIpAddrReq:
        return ctrl_decimal_value(value, &out->value) ? 0 : -1;
    case P2pSetField::ListenChannel: {
        int numbers[2];
        size_t count = 0;
        // One or two numbers are accepted. With one, as in "6", the class keeps the default from
        // the reset in ctrl_p2p_set_parse.
        if (ctrl_blank_separated_numbers(value, numbers, 2, &count) != 0 || count == 0) return -1;
        out->listen_channel = numbers[0];
        if (count == 2) out->listen_class = numbers[1];
        return 0;
    }
    case P2pSetField::SsidPostfix:
    case P2pSetField::DisallowFreq:
        // The text is not copied: it points into the argument and is valid only as long as that
        // is. An empty value is accepted with length 0.
        out->text = value;
        out->text_length = strlen(value);
        return 0;
    case P2pSetField::Noa:
        return noa_parse(value, out);
    case P2pSetField::ConcPref:
        if (strcmp(value, "sta") == 0)
            out->value = P2P_CONC_PREF_STA;
        else if (strcmp(value, "p2p") == 0)
            out->value = P2P_CONC_PREF_P2P;
        else
            return -1;
        return 0;
    case P2pSetField::PeerFilter:
        return ctrl_addr_value(value, out->address);
    case P2pSetField::GoApsd:
        // "disable" succeeds with nothing written, which leaves apsd_enabled at its default; any
        // other text has to be a number.
        if (strcmp(value, "disable") == 0) return 0;
        out->apsd_enabled = true;
        return ctrl_decimal_value(value, &out->apsd) ? 0 : -1;
    case P2pSetField::ClientApsd:
        if (strcmp(value, "disable") == 0) return 0;
        out->apsd_enabled = true;
        // Here apsd receives a bit mask of four numbers, while go_apsd stores one plain number in
        // the same member.
        return uapsd_bits_parse(value, &out->apsd);
    case P2pSetField::DiscInt: {
        int numbers[3];
        size_t count = 0;
        // All three numbers are required, unlike the listen channel's optional second one.
        if (ctrl_blank_separated_numbers(value, numbers, 3, &count) != 0 || count != 3) return -1;
        out->disc_min = numbers[0];
        out->disc_max = numbers[1];
        out->disc_max_listen = numbers[2];
        return 0;
    }
    }
    return -1;
}

} // namespace

int ctrl_p2p_set_parse(const char* argument, P2pSetRequest* out) {
    *out = {};
    if (!argument) return -1;
    // Only the first blank splits name and value, so "disc_int 1 3 -1" keeps "1 3 -1" together as
    // the value.
    const char* blank = strchr(argument, ' ');
    if (!blank) return -1; // every field takes a value
    size_t length = static_cast<size_t>(blank - argument);
    for (const SetFieldName& entry : SET_FIELDS) {
        // The name in the argument ends at a blank, not at a 0, so the lengths are compared first.
        // This keeps a mere beginning of a name from matching and memcmp within both texts.
        if (strlen(entry.name) == length && memcmp(entry.name, argument, length) == 0) {
            out->field = entry.field;
            return field_value_parse(blank + 1, out);
        }
    }
    return -1;
}
