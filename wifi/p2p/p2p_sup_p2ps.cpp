// P2PS (Wi-Fi Direct Services) provisioning on the glue's side: the connection capability this
// device offers a peer (new group, client or group owner, by the groups it runs or keeps),
// the report of a finished provisioning ("P2PS-PROV-START", "P2PS-PROV-DONE") with the group
// it starts or joins, and the P2PS default PIN, armed on a group owner for the provisioned
// peer for the WPS walk time only.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/supplicant/ap_mode/ap_wps_ops.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstring>

namespace {

// The three capability values are single bits that can be combined: 6 offers client or group
// owner, 5 new or group owner. 0 means no capability, which as an answer is a refusal.
constexpr uint8_t CAPAB_NEW = 1;
constexpr uint8_t CAPAB_CLIENT = 2;
constexpr uint8_t CAPAB_GO = 4;
// Counts as success in p2psup_p2ps_prov_done_cb, although it is not zero.
constexpr uint8_t P2P_STATUS_SUCCESS_DEFERRED = 12;
constexpr uint8_t P2P_STATUS_UNKNOWN_GROUP = 8;
// Bytes of feature capability shown in an event; the text buffer is sized from it, two hex digits
// a byte.
constexpr size_t FEATURE_CAP_MAX = 121;

bool is_go(const SuppIface* iface) {
    return iface->current_ssid && iface->current_ssid->mode == NETWORK_MODE_P2P_GO;
}

// Gives 0 for an interface without P2P state or without a group owner's group, so callers can add
// up any interfaces.
unsigned members_of(SuppIface* iface) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    return state && state->go_group ? p2pgo_member_count(state->go_group) : 0;
}

bool go_full(SuppIface* iface) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    return state && state->go_group && p2pgo_is_full(state->go_group);
}

// This device's running persistent client group, or nullptr.
SuppIface* running_persistent_client(SuppGlobal* global) {
    for (SuppIface* each = global->ifaces; each; each = each->next) {
        const NetworkBlock* network = each->current_ssid;
        if (network && network->mode == NETWORK_MODE_INFRA && network->p2p_group &&
            network->p2p_persistent_group)
            return each;
    }
    return nullptr;
}

// One random bit: client or GO, fallback when no random byte comes.
uint8_t random_role(uint8_t fallback) {
    // The lowest bit decides: an odd byte gives client, an even one group owner.
    uint8_t byte = 0;
    if (os_random_fill(&byte, 1) != 0) return fallback;
    return (byte & 1) ? CAPAB_CLIENT : CAPAB_GO;
}

// Capability for a peer when this device asks for client or GO.
uint8_t capab_for_role(uint8_t incoming, uint8_t role, bool go_runs, bool client_runs) {
    // The caller passes only client or group owner as role. A peer that names one fixed role must
    // get the opposite one: incoming client with role group owner gives 4, incoming client with
    // role client gives 0.
    switch (incoming) {
    case 0:
    case CAPAB_NEW:
        return role;
    case CAPAB_CLIENT:
        return role == CAPAB_CLIENT ? 0 : CAPAB_GO;
    case CAPAB_GO:
        // Being a client next to a running client group is refused, so a peer that is group owner
        // then gets 0.
        return !client_runs && role != CAPAB_GO ? CAPAB_CLIENT : 0;
    case CAPAB_GO | CAPAB_NEW:
    case CAPAB_GO | CAPAB_CLIENT:
        return !go_runs && (role & CAPAB_CLIENT) && !client_runs ? CAPAB_CLIENT : role;
    default:
        return 0;
    }
}

// Capability for a peer when this device has no role of its own to ask for.
uint8_t capab_open(uint8_t incoming, SuppIface* go, bool client_runs) {
    // With no client group running, a peer that is open or wants a new group is answered here. The
    // switch below therefore sees 0 or new only while a client group runs, and answers group
    // owner.
    if ((incoming == 0 || incoming == CAPAB_NEW) && !client_runs) {
        if (go && members_of(go) > 0) return incoming == CAPAB_NEW ? CAPAB_CLIENT : CAPAB_CLIENT | CAPAB_GO;
        return CAPAB_NEW;
    }
    switch (incoming) {
    case 0:
    case CAPAB_NEW:
    case CAPAB_GO | CAPAB_NEW:
    case CAPAB_GO | CAPAB_CLIENT:
        // The peer can own the group or do something else, so either role fits; a running client
        // group rules out a second client role, which leaves group owner.
        return client_runs ? CAPAB_GO : random_role(CAPAB_CLIENT);
    case CAPAB_CLIENT:
        return CAPAB_GO;
    case CAPAB_GO:
        return client_runs ? 0 : CAPAB_CLIENT;
    default:
        return 0;
    }
}

// Idle groups go: the running persistent GO when no GO of this device has clients, and the
// stored persistent GO group (but keep) when it has no clients.
void idle_go_cleanup(SuppIface* iface, const NetworkBlock* keep) {
    // Members are added up over all group owners of the device, so one busy group keeps the idle
    // persistent one running too.
    SuppGlobal* global = iface->global;
    if (SuppIface* go = p2psup_find_running_persistent_go(global)) {
        unsigned members = 0;
        for (SuppIface* each = global->ifaces; each; each = each->next)
            if (is_go(each)) members += members_of(each);
        if (members == 0) p2psup_group_remove(iface, go->ifname);
    }
    // Looked up after the removal above. The stored group is judged by its remembered client list,
    // not by who is connected now.
    NetworkBlock* stored = p2psup_stored_persistent_go(iface);
    if (stored && stored != keep && stored->num_p2p_clients == 0)
        supp_config_network_remove(iface->conf, stored->id);
}

bool lists_client(const NetworkBlock* network, const uint8_t* peer) {
    for (size_t i = 0; i < network->num_p2p_clients; i++)
        if (memcmp(network->p2p_client_list + 6 * i, peer, 6) == 0) return true;
    return false;
}

void drop_client(NetworkBlock* network, const uint8_t* peer) {
    for (size_t i = 0; i < network->num_p2p_clients; i++) {
        uint8_t* entry = network->p2p_client_list + 6 * i;
        if (memcmp(entry, peer, 6) != 0) continue;
        // Closes the gap by moving the later 6-byte entries down: with three clients and the first
        // one dropped, 12 bytes move. The buffer is not shrunk.
        memmove(entry, entry + 6, 6 * (network->num_p2p_clients - i - 1));
        network->num_p2p_clients--;
        return;
    }
}

// The stored persistent group with the peer and that SSID; the peer's other stored groups
// are deleted (or, for GO groups with further clients, forget the peer).
NetworkBlock* take_stored_group(SuppIface* iface, const uint8_t* peer, const uint8_t* ssid, size_t ssid_len) {
    // Two passes: the first picks the group to keep, the second clears the peer out of the others.
    // The choice has to be complete first, or the wanted group could be deleted before it is
    // reached.
    NetworkBlock* taken = nullptr;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (network->disabled != NETWORK_P2P_PERSISTENT || network->ssid_len != ssid_len ||
            memcmp(network->ssid, ssid, ssid_len) != 0)
            continue;
        // The bssid of a stored group holds its group owner's device address, so the first test
        // finds groups the peer owns and the second those it joined as a client.
        if (memcmp(network->bssid, peer, 6) == 0 || lists_client(network, peer)) {
            taken = network;
            break;
        }
    }
    NetworkBlock* network = iface->conf->ssid;
    while (network) {
        // Read before the network may be removed, since its next pointer cannot be used
        // afterwards.
        NetworkBlock* next = network->next;
        bool with_peer = memcmp(network->bssid, peer, 6) == 0 || lists_client(network, peer);
        if (network != taken && network->disabled == NETWORK_P2P_PERSISTENT && with_peer) {
            // A group with three clients keeps the other two; one whose only client is the peer
            // has no further use and is deleted whole.
            if (network->mode == NETWORK_MODE_P2P_GO && network->num_p2p_clients > 1)
                drop_client(network, peer);
            else
                supp_config_network_remove(iface->conf, network->id);
        }
        network = next;
    }
    return taken;
}

void hex_text(const uint8_t* bytes, size_t length, char* text, size_t size) {
    text[0] = '\0';
    size_t at = 0;
    // Each round needs room for two digits and the null, so a text that does not fit is cut at a
    // whole byte.
    for (size_t i = 0; i < length && at + 3 <= size; i++, at += 2)
        snprintf(text + at, 3, "%02x", bytes[i]);
}

} // namespace

// Works out the capability in three steps: limits of a device with a single interface, then the
// role asked for or the open choice, then the group owner's preparation. Besides the returned bits
// it may reserve a group interface and sets the intended address the engine gives the peer.
uint8_t p2psup_p2ps_group_capab_cb(void* context, uint8_t incoming, uint8_t role, unsigned int* force_freq,
                                   unsigned int* pref_freq) {
    auto* iface = static_cast<SuppIface*>(context);
    SuppGlobal* global = iface->global;
    if (force_freq && pref_freq) {
        int forced = 0;
        int preferred = 0;
        // When no frequencies can be chosen, the caller's values stay as they were and the
        // negotiation goes on.
        if (p2psup_choose_neg_freqs(iface, 0, false, &forced, &preferred) == 0) {
            *force_freq = unsigned(forced);
            *pref_freq = unsigned(preferred);
        }
    }
    SuppIface* go = p2psup_find_running_persistent_go(global);
    NetworkBlock* stored_go = p2psup_stored_persistent_go(iface);
    bool client_runs = running_persistent_client(global) != nullptr;
    bool separate = p2psup_wants_group_iface(iface);

    // Without a separate group interface only one group fits: a running client group refuses
    // everything, and a running group owner can only offer itself, if it has room and the peer
    // does not insist on owning the group.
    if (!separate) {
        if (client_runs) return 0;
        if (go) {
            if (role == CAPAB_CLIENT || incoming == CAPAB_GO || go_full(go)) return 0;
            return CAPAB_GO;
        }
        // Role 0 or new leaves the choice to this device. The stored group can be started again,
        // so an open peer is offered both roles (6) and one asking for a new group gets a random
        // one.
        if (stored_go && role <= CAPAB_NEW) {
            if (incoming == 0) return CAPAB_CLIENT | CAPAB_GO;
            if (incoming == CAPAB_NEW) return random_role(CAPAB_CLIENT);
        }
    }
    uint8_t conncap = role == CAPAB_CLIENT || role == CAPAB_GO
                          ? capab_for_role(incoming, role, go != nullptr, client_runs)
                          : capab_open(incoming, go, client_runs);

    // Only answers that may make this device group owner go on: those with the group owner bit,
    // and new in reply to an open peer. Client, 0, or new in reply to new need no address.
    if (!(conncap & CAPAB_GO) && !(conncap == CAPAB_NEW && incoming == 0)) return conncap;
    // A full group cannot take the peer, so 6 becomes 2 and 4 becomes 0.
    if (go && go_full(go)) conncap &= uint8_t(~CAPAB_GO);
    // A running or stored group owner needs no new interface reserved here.
    if (go || stored_go) return conncap;
    if (separate) {
        // The address told to the peer must belong to the interface the group will use, hence the
        // reservation now; if it fails the answer is 0.
        if (p2psup_group_iface_reserve(iface, IfaceKind::P2pGo) < 0) return 0;
        // Tells p2psup_p2ps_prov_done_cb to take the reserved interface's name rather than this
        // interface's own.
        global->pending_group_iface_for_p2ps = 1;
        p2pcore_set_intended_addr(global->p2p, iface->pending_interface_addr);
    } else {
        p2pcore_set_intended_addr(global->p2p, iface->own_addr);
    }
    return conncap;
}

// Handles the cases in a fixed order, each ending in its own event: start of provisioning,
// failure, persistent group, group owner, client, and last any other capability. The order
// matters, as a persistent SSID decides the outcome whatever conncap says.
void p2psup_p2ps_prov_done_cb(void* context, uint8_t status, const uint8_t* dev, const uint8_t* adv_mac,
                              const uint8_t* ses_mac, const uint8_t* grp_mac, uint32_t adv_id,
                              uint32_t ses_id, uint8_t conncap, int passwd_id, const uint8_t* persist_ssid,
                              size_t persist_ssid_size, int response_done, int prov_start,
                              const char* session_info, const uint8_t* feat_cap, size_t feat_cap_len,
                              unsigned int freq, const uint8_t* group_ssid, size_t group_ssid_len) {
    auto* iface = static_cast<SuppIface*>(context);
    SuppGlobal* global = iface->global;
    SuppIface* p2pdev = iface->p2pdev;
    char feature[2 * FEATURE_CAP_MAX + 16] = "";
    if (feat_cap && feat_cap_len) {
        strcpy(feature, " feature_cap=");
        size_t prefix = strlen(feature);
        // The length is capped at 121 bytes, whose 242 digits fit behind the 13-character label in
        // the 258-byte buffer.
        hex_text(feat_cap, feat_cap_len < FEATURE_CAP_MAX ? feat_cap_len : FEATURE_CAP_MAX, feature + prefix,
                 sizeof feature - prefix);
    }
    // Only a report that provisioning has begun: no stored or running group is touched.
    if (prov_start) {
        if (session_info)
            event_msg_global(p2pdev, MSG_INFO,
                             "P2PS-PROV-START " MAC_FMT " adv_id=%x conncap=%x adv_mac=" MAC_FMT
                             " session=%x mac=" MAC_FMT " dev_passwd_id=%d info='%s'%s",
                             MAC_ARGS(dev), unsigned(adv_id), unsigned(conncap), MAC_ARGS(adv_mac),
                             unsigned(ses_id), MAC_ARGS(ses_mac), passwd_id, session_info, feature);
        else
            event_msg_global(p2pdev, MSG_INFO,
                             "P2PS-PROV-START " MAC_FMT " adv_id=%x conncap=%x adv_mac=" MAC_FMT
                             " session=%x mac=" MAC_FMT " dev_passwd_id=%d%s",
                             MAC_ARGS(dev), unsigned(adv_id), unsigned(conncap), MAC_ARGS(adv_mac),
                             unsigned(ses_id), MAC_ARGS(ses_mac), passwd_id, feature);
        return;
    }
    if (status && status != P2P_STATUS_SUCCESS_DEFERRED) {
        // No group came of it, so groups left idle are removed; nothing is kept back.
        idle_go_cleanup(iface, nullptr);
        event_msg_global(p2pdev, MSG_INFO,
                         "P2PS-PROV-DONE " MAC_FMT " status=%d adv_id=%x adv_mac=" MAC_FMT " session=%x mac=" MAC_FMT
                         "%s",
                         MAC_ARGS(dev), status, unsigned(adv_id), MAC_ARGS(adv_mac), unsigned(ses_id),
                         MAC_ARGS(ses_mac), feature);
        return;
    }
    if (persist_ssid && persist_ssid_size) {
        // Also removes the peer's other stored groups, whichever way this branch ends.
        NetworkBlock* stored = take_stored_group(iface, dev, persist_ssid, persist_ssid_size);
        // As client of the stored group this device needs the group owner's address; without it no
        // event is sent.
        if (stored && stored->mode != NETWORK_MODE_P2P_GO && !grp_mac) return;
        idle_go_cleanup(iface, stored);
        event_msg_global(p2pdev, MSG_INFO,
                         "P2PS-PROV-DONE " MAC_FMT " status=%d adv_id=%x adv_mac=" MAC_FMT " session=%x mac=" MAC_FMT
                         " persist=%d%s",
                         MAC_ARGS(dev), status, unsigned(adv_id), MAC_ARGS(adv_mac), unsigned(ses_id),
                         MAC_ARGS(ses_mac), stored ? stored->id : -1, feature);
        return;
    }
    if (conncap == CAPAB_GO) {
        SuppIface* go = p2psup_find_running_persistent_go(global);
        const char* go_ifname;
        if (!go) {
            // Set before the group is started, so that the request and its frequency are on record
            // if the response has not been sent yet.
            global->pending_p2ps_group = 1;
            global->pending_p2ps_group_freq = int(freq);
            // The reserved interface has a name before it exists, which lets the event name it
            // already.
            go_ifname = global->pending_group_iface_for_p2ps ? iface->pending_interface_name : iface->ifname;
            if (!go_ifname[0]) {
                // Reports the failure through this same function. Status 8 is neither 0 nor 12,
                // and start and persistent arguments are cleared, so the call ends in the failure
                // branch and does not recurse again.
                p2psup_p2ps_prov_done_cb(context, P2P_STATUS_UNKNOWN_GROUP, dev, adv_mac, ses_mac, grp_mac,
                                         adv_id, ses_id, conncap, passwd_id, nullptr, 0, 0, 0, nullptr,
                                         feat_cap, feat_cap_len, freq, nullptr, 0);
                return;
            }
            // The group starts here only once the response is done; the pending flag is cleared
            // first so it is not started twice. Otherwise flag and frequency stay set.
            if (response_done) {
                global->pending_p2ps_group = 0;
                p2psup_p2ps_group_start(iface, int(freq));
            }
            // With no running group there is no access point to arm, so the peer is only noted for
            // the default PIN.
            if (passwd_id == DEV_PW_P2PS_DEFAULT) p2psup_p2ps_peer_pin_mark(iface, dev);
        } else {
            go_ifname = go->ifname;
            if (passwd_id == DEV_PW_P2PS_DEFAULT) {
                // The running group can take the PIN at once.
                p2psup_p2ps_default_pin_arm(go, dev);
                p2psup_p2ps_peer_pin_mark(iface, dev);
            }
        }
        event_msg_global(p2pdev, MSG_INFO,
                         "P2PS-PROV-DONE " MAC_FMT " status=%d conncap=%x adv_id=%x adv_mac=" MAC_FMT
                         " session=%x mac=" MAC_FMT " dev_passwd_id=%d go=%s%s",
                         MAC_ARGS(dev), status, unsigned(conncap), unsigned(adv_id), MAC_ARGS(adv_mac),
                         unsigned(ses_id), MAC_ARGS(ses_mac), passwd_id, go_ifname, feature);
        return;
    }
    // This device will not own the group, so its idle ones are cleaned up.
    idle_go_cleanup(iface, nullptr);
    if (conncap == CAPAB_CLIENT) {
        static const uint8_t zero[6] = {};
        // An unknown group address is sent as all zeros, so the event keeps its join field.
        const uint8_t* join = grp_mac ? grp_mac : zero;
        char ssid_text[2 * 32 + 16] = "";
        // An SSID is at most 32 bytes; a longer one is left out of the event rather than cut.
        if (group_ssid && group_ssid_len && group_ssid_len <= 32) {
            strcpy(ssid_text, " group_ssid=");
            hex_text(group_ssid, group_ssid_len, ssid_text + strlen(ssid_text), sizeof ssid_text - strlen(ssid_text));
        }
        event_msg_global(p2pdev, MSG_INFO,
                         "P2PS-PROV-DONE " MAC_FMT " status=%d conncap=%x adv_id=%x adv_mac=" MAC_FMT
                         " session=%x mac=" MAC_FMT " dev_passwd_id=%d join=" MAC_FMT "%s%s",
                         MAC_ARGS(dev), status, unsigned(conncap), unsigned(adv_id), MAC_ARGS(adv_mac),
                         unsigned(ses_id), MAC_ARGS(ses_mac), passwd_id, MAC_ARGS(join), feature, ssid_text);
        return;
    }
    event_msg_global(p2pdev, MSG_INFO,
                     "P2PS-PROV-DONE " MAC_FMT " status=%d conncap=%x adv_id=%x adv_mac=" MAC_FMT " session=%x mac=" MAC_FMT
                     " dev_passwd_id=%d%s",
                     MAC_ARGS(dev), status, unsigned(conncap), unsigned(adv_id), MAC_ARGS(adv_mac), unsigned(ses_id),
                     MAC_ARGS(ses_mac), passwd_id, feature);
}

// Keeps the mark on the P2P device interface, also when called for a group interface, and sets it
// only if the connect state that holds the peer's address exists.
void p2psup_p2ps_peer_pin_mark(SuppIface* iface, const uint8_t* peer) {
    SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
    P2pSupConnect* state = p2psup_connect_state(p2pdev);
    if (!state) return;
    p2pdev->p2ps_default_pin_mark = 1;
    if (peer)
        memcpy(state->p2ps_pin_peer, peer, 6);
    else
        memset(state->p2ps_pin_peer, 0, 6);
}

int p2psup_p2ps_default_pin_arm(SuppIface* go, const uint8_t* peer) {
    static const uint8_t zero[6] = {};
    // Turns the zero address that p2psup_p2ps_peer_pin_mark stores into null, so the PIN is not
    // tied to an enrollee with address 00:00:00:00:00:00.
    const uint8_t* enrollee = peer && memcmp(peer, zero, 6) != 0 ? peer : nullptr;
    return apmode_wps_pin(go, enrollee, P2PS_DEFAULT_PIN, nullptr, 0, P2PS_DEFAULT_PIN_TIMEOUT_S) < 0 ? -1 : 0;
}
