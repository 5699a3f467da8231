/*
 * Turns the argument texts of P2P control commands into request structures, without starting any
 * operation. The parsers clear their request first, then read options through the ctrl_option
 * helpers or token by token, and return 0 or a negative code; after a failure the request may be
 * half filled. Several parsers cut the text in place and leave pointers into it in the request
 * (seek names, PIN, method, interface name), so the argument must be writable there and outlive
 * the request. Such cuts come after the option lookups, which need the whole text. Stored groups
 * are looked up through a callback in the settings.
 */
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_value.h"
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse_internal.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/cmd_parse/ctrl_arg_parse.h"

#include <cstring>

// 0 stands for an option that was not given, as the callers start from mhz = 0. 20 and 40 share
// one class; a width that is not listed, such as 100, gives -1, which the callers turn into a
// refusal.
int ctrl_chwidth_from_mhz(int mhz) {
    switch (mhz) {
    case 0:
    case 20:
    case 40:
        return P2P_CHWIDTH_20_40;
    case 80:
        return P2P_CHWIDTH_80;
    case 160:
        return P2P_CHWIDTH_160;
    default:
        return -1;
    }
}

// Shared by connect and the persistent invite. VHT switches HT40 on, whether it comes from the
// text or from the settings; the text can add to the configured defaults but not turn them off.
int ctrl_p2p_channel_options(const char* text, const P2pCommandSettings& settings, int* freq2,
                             bool* ht40, bool* vht, int* chwidth) {
    // "freq2=" counts also without a blank before it.
    if (ctrl_option_decimal(text, "freq2=", freq2) == OptionRead::Bad || *freq2 < 0) return -1;
    int mhz = 0;
    if (ctrl_option_decimal(text, " max_oper_chwidth=", &mhz) == OptionRead::Bad) return -1;
    *chwidth = ctrl_chwidth_from_mhz(mhz);
    if (*chwidth < 0) return -1;
    // A second frequency means 80+80 MHz and overrides the width just read, but an unsupported
    // width has already been refused by then.
    if (*freq2 > 0) *chwidth = P2P_CHWIDTH_80P80;
    *vht = ctrl_has_option(text, " vht") || settings.go_vht;
    *ht40 = ctrl_has_option(text, " ht40") || *vht || settings.go_ht40;
    return 0;
}

NetworkBlock* ctrl_p2p_stored_group(const P2pCommandSettings& settings, int id,
                                    StoredGroupNeed need) {
    // Without a callback the result is nullptr, which the callers that need a group treat like an
    // unknown id.
    return settings.stored_group ? settings.stored_group(settings.context, id, need) : nullptr;
}

namespace {

// A frequency option that must lie above 0 when given.
int positive_option(const char* text, const char* key, int* value) {
    // An option that is not in the text passes with *value left to its caller's default; "freq=0"
    // is refused.
    OptionRead read = ctrl_option_decimal(text, key, value);
    return read == OptionRead::Bad || (read == OptionRead::Taken && *value <= 0) ? -1 : 0;
}

// Collects consecutive seek= options as pointers into the argument, ending a name by writing a NUL
// over the blank behind it. " seek=a seek=b" gives two names; a different option after a name ends
// the list.
void find_seek_names(char* argument, P2pFindRequest* out) {
    char* name = strstr(argument, " seek=");
    if (name) name += strlen(" seek=");
    while (name) {
        // Tested before the store, so the array is not overrun.
        if (out->seek_count == P2P_FIND_MAX_SEEK) {
            // A seventh name: seek every service instead.
            out->seek_count = 1;
            out->seek[0] = "";
            for (size_t i = 1; i < P2P_FIND_MAX_SEEK; i++)
                out->seek[i] = nullptr;
            return;
        }
        out->seek[out->seek_count++] = name;
        char* blank = strchr(name, ' ');
        if (!blank) return;
        *blank = '\0';
        // blank + 1 is still intact, since just the blank itself was overwritten.
        name = str_has_prefix(blank + 1, "seek=") ? blank + 1 + strlen("seek=") : nullptr;
    }
}

int connect_ssid(const char* options, P2pConnectRequest* out) {
    const char* hex = ctrl_option_after(options, " ssid=");
    if (!hex) return 0;
    const char* blank = strchr(hex, ' ');
    // The digits end at the next blank or at the end of the text. They must form whole bytes and
    // fit the field: "686f6d65" has 8 digits and gives 4 bytes, while an odd or empty run is
    // refused.
    size_t digits = blank ? static_cast<size_t>(blank - hex) : strlen(hex);
    if (digits == 0 || digits % 2 || digits / 2 > P2P_SSID_MAX) return -1;
    if (hex_parse_bytes(hex, out->ssid, digits / 2) != 0) return -1;
    out->ssid_len = digits / 2;
    return 0;
}

} // namespace

// Without an argument the request keeps its defaults and the caller's search delay. If both type
// words are present, social wins.
int ctrl_p2p_find_parse(char* argument, unsigned default_search_delay, P2pFindRequest* out) {
    *out = {};
    out->search_delay = default_search_delay;
    if (!argument) return 0;
    if (ctrl_leading_count(argument, &out->timeout) != 0) return -1;
    if (ctrl_has_option(argument, "type=social"))
        out->type = P2pFindType::Social;
    else if (ctrl_has_option(argument, "type=progressive"))
        out->type = P2pFindType::Progressive;

    // Three outcomes matter here: a bad address refuses the command, a good one sets the flag, and
    // an absent one leaves the flag false.
    OptionRead dev_id = ctrl_option_addr(argument, "dev_id=", out->dev_id);
    if (dev_id == OptionRead::Bad) return -1;
    out->has_dev_id = dev_id == OptionRead::Taken;

    if (const char* type = ctrl_option_after(argument, "dev_type=")) {
        if (wsc_devtype_from_text(type, out->dev_type) != 0) return -1;
        out->dev_type_count = 1;
    }

    int delay = 0;
    OptionRead read = ctrl_option_decimal(argument, "delay=", &delay);
    if (read == OptionRead::Bad || delay < 0) return -1;
    // Decided by Taken and not by the value, so that an explicit "delay=0" replaces the default
    // delay.
    if (read == OptionRead::Taken) out->search_delay = static_cast<unsigned>(delay);

    if (positive_option(argument, "freq=", &out->freq) != 0) return -1;

    find_seek_names(argument, out); // last: it cuts the text
    return 0;
}

// Expects the peer address, then the method and options. Options are read from the uncut text, and
// out->pin, when set, points into the argument.
int ctrl_p2p_connect_parse(char* argument, const P2pCommandSettings& settings,
                           P2pConnectRequest* out) {
    *out = {};
    char* method = nullptr;
    if (ctrl_addr_then_rest(argument, out->peer, &method) != 0 || !method) return -1;
    // Six pairs and five colons make 17 characters. Keeping the blank lets keys that start with
    // one, such as " join", match the first word too.
    const char* options = argument + 17; // from the blank after the address

    out->persistent = ctrl_has_option(options, " persistent");
    // The bare word and the form with an id are read separately; the id must name a stored group
    // that meets the GroupOwner need.
    OptionRead read = ctrl_option_decimal(options, " persistent=", &out->persistent_id);
    if (read == OptionRead::Bad) return -1;
    if (read == OptionRead::Taken &&
        !ctrl_p2p_stored_group(settings, out->persistent_id, StoredGroupNeed::GroupOwner))
        return -1;
    out->join = ctrl_has_option(options, " join");
    out->auth = ctrl_has_option(options, " auth");
    out->auto_join = ctrl_has_option(options, " auto");
    out->provdisc = ctrl_has_option(options, " provdisc");

    // The range 0 to 15 is checked for a given value alone, so the structure's default is not
    // subject to it.
    read = ctrl_option_decimal(options, " go_intent=", &out->go_intent);
    if (read == OptionRead::Bad ||
        (read == OptionRead::Taken && (out->go_intent < 0 || out->go_intent > 15)))
        return -1;
    if (positive_option(options, " freq=", &out->freq) != 0) return -1;
    if (ctrl_p2p_channel_options(options, settings, &out->freq2, &out->ht40, &out->vht,
                                 &out->max_oper_chwidth) != 0)
        return -1;
    if (connect_ssid(options, out) != 0) return -1;

    // The method last: a PIN is cut out of the text in place.
    if (str_has_prefix(method, "pin")) {
        out->wps_method = P2pWpsMethod::Display; // the engine makes the PIN
    } else if (str_has_prefix(method, "pbc")) {
        out->wps_method = P2pWpsMethod::PushButton;
    } else if (strstr(method, "p2ps")) {
        // The word is searched for in the whole rest of the text, so it need not come first; no
        // PIN is stored in this case.
        out->wps_method = P2pWpsMethod::P2ps;
    } else {
        // The word right after the PIN decides: with "display" this device shows the PIN, with
        // anything else or nothing it is entered here.
        char* after = ctrl_cut_at_blank(method);
        out->wps_method = after && str_has_prefix(after, "display") ? P2pWpsMethod::Display
                                                                    : P2pWpsMethod::Keypad;
        // A code of its own lets the caller tell a wrong PIN from a malformed command.
        if (!wsc_pin_text_valid(method)) return CTRL_P2P_INVALID_PIN;
        out->pin = method;
    }
    return 0;
}

// Unlike the option searches above, this walks through the tokens, so an unknown word refuses the
// command. The text is not changed. With a nullptr argument the loop does not run and the
// settings' defaults remain.
int ctrl_p2p_group_add_parse(const char* argument, const P2pCommandSettings& settings,
                             P2pGroupAddRequest* out) {
    *out = {};
    out->vht = settings.go_vht;
    out->ht40 = settings.go_ht40 || settings.go_vht;
    int mhz = 0;
    bool stored_id_given = false;
    const char* position = nullptr;
    while (const char* token = argument ? str_next_token(argument, " ", &position) : nullptr) {
        size_t length = static_cast<size_t>(position - token);
        // The token is not NUL-terminated, so the length is compared as well: "vht" matches,
        // "vht80" does not.
        auto is = [&](const char* word) {
            return length == strlen(word) && memcmp(token, word, length) == 0;
        };
        // A known key with an unusable number yields false, matches none of the other words either
        // and so ends in the refusal below.
        auto value = [&](const char* key, int* number) {
            return str_has_prefix(token, key) && ctrl_decimal_value(token + strlen(key), number);
        };
        // The '=' belongs to the key, so "freq2=5775" is not taken for "freq=".
        if (value("freq=", &out->freq) || value("freq2=", &out->freq2) ||
            value("max_oper_chwidth=", &mhz))
            continue;
        if (value("persistent=", &out->persistent_id)) {
            // Recorded separately from the number, so that id 0 also leads to a lookup.
            stored_id_given = true;
        } else if (is("ht40")) {
            out->ht40 = true;
        } else if (is("vht")) {
            out->vht = true;
            out->ht40 = true;
        } else if (is("persistent")) {
            out->persistent = true;
        } else {
            return -1;
        }
    }
    // Worked out after the loop because the options may come in either order. As in
    // ctrl_p2p_channel_options, a second frequency overrides the width, but an unsupported width
    // is refused first.
    out->max_oper_chwidth = ctrl_chwidth_from_mhz(mhz);
    if (out->freq2 < 0 || out->max_oper_chwidth < 0) return -1;
    if (out->freq2 > 0) out->max_oper_chwidth = P2P_CHWIDTH_80P80;
    if (stored_id_given) {
        out->persistent_group =
            ctrl_p2p_stored_group(settings, out->persistent_id, StoredGroupNeed::Any);
        // An id that finds no stored group refuses the command instead of falling back to a new
        // group.
        if (!out->persistent_group) return -1;
    }
    return 0;
}

// The first word selects one of two forms, and the matching member of the request is filled; other
// text is refused. The persistent form needs a known stored group and treats the peer as optional;
// the group form requires the peer.
int ctrl_p2p_invite_parse(char* argument, const P2pCommandSettings& settings,
                          P2pInviteCommand* out) {
    *out = {};
    if (!argument) return -1;
    if (str_has_prefix(argument, "persistent=")) {
        P2pInviteRequest& request = out->persistent;
        out->kind = P2pInviteKind::Persistent;
        int id = 0;
        if (!ctrl_decimal_value(argument + strlen("persistent="), &id)) return -1;
        request.network = ctrl_p2p_stored_group(settings, id, StoredGroupNeed::Any);
        if (!request.network) return -1;
        OptionRead peer = ctrl_option_addr(argument, " peer=", request.peer);
        if (peer == OptionRead::Bad) return -1;
        request.has_peer = peer == OptionRead::Taken;
        if (positive_option(argument, " freq=", &request.freq) != 0 ||
            positive_option(argument, " pref=", &request.pref_freq) != 0)
            return -1;
        // The channel options are the last step, so their result is the result of the whole parse.
        return ctrl_p2p_channel_options(argument, settings, &request.freq2, &request.ht40,
                                        &request.vht, &request.max_oper_chwidth);
    }
    if (str_has_prefix(argument, "group=")) {
        P2pInviteGroupRequest& request = out->group;
        out->kind = P2pInviteKind::Group;
        // Testing for Taken, not just against Bad, is what makes the peer mandatory; go_dev_addr
        // below may be left out.
        if (ctrl_option_addr(argument, " peer=", request.peer) != OptionRead::Taken) return -1;
        OptionRead go = ctrl_option_addr(argument, " go_dev_addr=", request.go_dev_addr);
        if (go == OptionRead::Bad) return -1;
        request.has_go_dev_addr = go == OptionRead::Taken;
        char* ifname = argument + strlen("group=");
        ctrl_cut_at_blank(ifname); // after the options were found: it cuts the text
        request.ifname = ifname;
        return 0;
    }
    return -1;
}

int ctrl_p2p_prov_disc_parse(char* argument, P2pProvDiscRequest* out) {
    *out = {};
    char* method = nullptr;
    if (ctrl_addr_then_rest(argument, out->peer, &method) != 0 || !method) return -1;
    // Points into the argument and is not cut, so words such as " join" remain part of the method
    // text.
    out->method = method;
    // Join is tested first and wins if both words are present.
    if (strstr(method, " join"))
        out->use = P2pProvDiscUse::Join;
    else if (strstr(method, " auto"))
        out->use = P2pProvDiscUse::Auto;
    return 0;
}

// FIRST needs no address and returns the cleared request as it is. Otherwise an address must
// follow, directly or behind "NEXT-", which changes which peer is meant.
int ctrl_p2p_peer_parse(const char* argument, P2pPeerRequest* out) {
    *out = {};
    if (!argument) return -1;
    if (strcmp(argument, "FIRST") == 0) return 0;
    out->which = P2pPeerWhich::Address;
    if (str_has_prefix(argument, "NEXT-")) {
        out->which = P2pPeerWhich::Next;
        argument += strlen("NEXT-");
    }
    return ctrl_addr_value(argument, out->address);
}

int ctrl_p2p_addr_parse(const char* argument, uint8_t address[6]) {
    // The nullptr test gives a missing argument the same -1 as a malformed address.
    return argument ? ctrl_addr_value(argument, address) : -1;
}

int ctrl_p2p_remove_client_parse(const char* argument, P2pRemoveClientRequest* out) {
    *out = {};
    if (!argument) return -1;
    if (str_has_prefix(argument, "iface=")) {
        // Records that the address is an interface address; the prefix is then skipped so both
        // forms share one address check.
        out->iface_addr = true;
        argument += strlen("iface=");
    }
    return ctrl_addr_value(argument, out->address);
}

int ctrl_p2p_listen_parse(const char* argument, int* timeout) {
    return ctrl_leading_count(argument, timeout);
}

int ctrl_p2p_presence_req_parse(const char* argument, P2pPresenceRequest* out) {
    *out = {};
    int values[4];
    size_t count = 0;
    // The numbers come in duration and interval pairs, so an odd count is refused. None, one pair
    // or two pairs are accepted, and values beyond count are not read because they were not set.
    if (ctrl_blank_separated_numbers(argument, values, 4, &count) != 0 || count % 2) return -1;
    if (count >= 2) {
        out->duration1 = values[0];
        out->interval1 = values[1];
    }
    // Two numbers leave the second pair at its initial values.
    if (count == 4) {
        out->duration2 = values[2];
        out->interval2 = values[3];
    }
    return 0;
}

int ctrl_p2p_ext_listen_parse(const char* argument, P2pExtListenRequest* out) {
    *out = {};
    int values[2];
    size_t count = 0;
    // Two numbers or none: with none the request stays cleared, while a single number is an
    // incomplete pair.
    if (ctrl_blank_separated_numbers(argument, values, 2, &count) != 0 || count == 1) return -1;
    if (count == 2) *out = {values[0], values[1]};
    return 0;
}

int ctrl_p2p_lo_start_parse(const char* argument, P2pListenOffloadRequest* out) {
    *out = {};
    int values[4];
    size_t count = 0;
    // No default form here: fewer than four numbers are refused. The values go into the structure
    // in member order, so reordering its fields would change their meaning.
    if (ctrl_blank_separated_numbers(argument, values, 4, &count) != 0 || count != 4) return -1;
    *out = {values[0], values[1], values[2], values[3]};
    return 0;
}
