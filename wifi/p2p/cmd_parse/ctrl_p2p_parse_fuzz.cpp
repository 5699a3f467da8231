// Fuzz target: the Wi-Fi Direct commands' argument parsers (P2P_FIND, P2P_CONNECT,
// P2P_GROUP_ADD, P2P_INVITE, P2P_SET and the smaller ones). The first byte picks the parser and
// the settings, the rest is the argument, which the parser may cut in place.
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs one parser on each input and aborts when an accepted request breaks a rule its users rely
// on. The entry point copies the input into argument_text, lets the chosen parser cut it in place,
// and passes the result to the check functions. The buffer is shared by the whole file because
// check_inside compares pointers with its bounds, so a request must be checked before the next
// input replaces the text.
std::string argument_text;
int stored_network; // what the look-up hands out; only its address matters

// Networks 0..9 are stored groups; the even ones group-owner groups.
NetworkBlock* stored_group(void*, int id, StoredGroupNeed need) {
    if (id < 0 || id > 9 || (need == StoredGroupNeed::GroupOwner && id % 2)) return nullptr;
    return reinterpret_cast<NetworkBlock*>(&stored_network);
}

// A null text passes. The end itself is allowed, since an empty text may point at the terminator.
void check_inside(const char* text) {
    const char* begin = argument_text.data();
    if (text && (text < begin || text > begin + argument_text.size())) abort();
}

// The range test relies on the width constants being in rising order. A second centre frequency
// and the 80+80 width must come together: either one alone aborts.
void check_width(int chwidth, int freq2) {
    if (chwidth < P2P_CHWIDTH_20_40 || chwidth > P2P_CHWIDTH_80P80) abort();
    if (freq2 < 0 || (freq2 > 0) != (chwidth == P2P_CHWIDTH_80P80)) abort();
}

void check_find(const P2pFindRequest& request) {
    if (request.seek_count > P2P_FIND_MAX_SEEK || request.dev_type_count > 1) abort();
    if (request.freq < 0 || request.timeout < 0) abort();
    for (size_t i = 0; i < request.seek_count; i++) {
        if (!request.seek[i]) abort();
        // An empty name only has to be non-null; it may live outside the argument.
        if (request.seek[i][0] != '\0') check_inside(request.seek[i]);
    }
}

void check_connect(const P2pConnectRequest& request) {
    if (request.ssid_len > P2P_SSID_MAX) abort();
    // An intent of -1 is let through beside the 0 to 15 that the command accepts.
    if (request.go_intent < -1 || request.go_intent > 15 || request.freq < 0) abort();
    if (request.pin && !wsc_pin_text_valid(request.pin)) abort();
    // A stored group's id implies a persistent group, but a persistent group needs no id.
    if (request.persistent_id >= 0 && !request.persistent) abort();
    if (request.vht && !request.ht40) abort();
    check_width(request.max_oper_chwidth, request.freq2);
    check_inside(request.pin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    argument_text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    // Cuts the text at its first zero byte, so that size() agrees with what the parsers see as the
    // end: "ab", a zero and "c" leave a size of 2.
    argument_text.resize(strlen(argument_text.c_str()));
    char* argument = argument_text.data();
    P2pCommandSettings settings;
    // These bits also count in the remainder that picks the parser, yet every parser still meets
    // all four settings: 0x01 and 0x49 both pick P2P_CONNECT, the second with HT40 on.
    settings.go_ht40 = data[0] & 0x40;
    settings.go_vht = data[0] & 0x80;
    settings.stored_group = stored_group;
    switch (data[0] % 12) {
    case 0: {
        P2pFindRequest request;
        if (ctrl_p2p_find_parse(argument, 50, &request) == 0) check_find(request);
        break;
    }
    case 1: {
        P2pConnectRequest request;
        int result = ctrl_p2p_connect_parse(argument, settings, &request);
        // A refusal must be one of the two documented codes.
        if (result == 0)
            check_connect(request);
        else if (result != -1 && result != CTRL_P2P_INVALID_PIN)
            abort();
        break;
    }
    case 2: {
        P2pGroupAddRequest request;
        if (ctrl_p2p_group_add_parse(argument, settings, &request) == 0) {
            check_width(request.max_oper_chwidth, request.freq2);
            // The id and the group pointer must be set together or not at all.
            if ((request.persistent_id >= 0) != (request.persistent_group != nullptr)) abort();
        }
        break;
    }
    case 3: {
        P2pInviteCommand command;
        if (ctrl_p2p_invite_parse(argument, settings, &command) == 0) {
            if (command.kind == P2pInviteKind::Persistent) {
                const P2pInviteRequest& request = command.persistent;
                if (!request.network || request.freq < 0 || request.pref_freq < 0) abort();
                check_width(request.max_oper_chwidth, request.freq2);
            } else {
                check_inside(command.group.ifname);
            }
        }
        break;
    }
    case 4: {
        P2pSetRequest request;
        if (ctrl_p2p_set_parse(argument, &request) == 0) {
            check_inside(request.text);
            // The text must run to the terminator, so that readers using the length and readers
            // using the terminator see the same value.
            if (request.text && strlen(request.text) != request.text_length) abort();
            // A count of 0 may not come with a duration.
            if (request.field == P2pSetField::Noa &&
                (request.noa_count < 0 || request.noa_count > 255 ||
                 (request.noa_count == 0 && request.noa_duration > 0)))
                abort();
        }
        break;
    }
    case 5: {
        P2pProvDiscRequest request;
        if (ctrl_p2p_prov_disc_parse(argument, &request) == 0) check_inside(request.method);
        break;
    }
    case 6: {
        // These three take the argument as const, so they can share one text. Their results are
        // not checked; the run only exercises the reading.
        P2pPeerRequest request;
        ctrl_p2p_peer_parse(argument, &request);
        P2pRemoveClientRequest client;
        ctrl_p2p_remove_client_parse(argument, &client);
        uint8_t address[6];
        ctrl_p2p_addr_parse(argument, address);
        break;
    }
    case 7: {
        P2pPresenceRequest request;
        ctrl_p2p_presence_req_parse(argument, &request);
        break;
    }
    case 8: {
        P2pExtListenRequest request;
        ctrl_p2p_ext_listen_parse(argument, &request);
        break;
    }
    case 9: {
        P2pListenOffloadRequest request;
        ctrl_p2p_lo_start_parse(argument, &request);
        break;
    }
    case 10: {
        int timeout = 0;
        if (ctrl_p2p_listen_parse(argument, &timeout) == 0 && timeout < 0) abort();
        break;
    }
    case 11: {
        int mhz = 0;
        // Takes the number from the raw input, because argument_text stops at a zero byte. With
        // fewer than four bytes the rest of mhz stays zero.
        memcpy(&mhz, data + 1, size - 1 < sizeof mhz ? size - 1 : sizeof mhz);
        int code = ctrl_chwidth_from_mhz(mhz);
        if (code < -1 || code > P2P_CHWIDTH_160) abort();
        break;
    }
    }
    return 0;
}
