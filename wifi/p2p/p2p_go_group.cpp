// The group owner's group: creation in the engine's group list, formation end, teardown, and
// the members joining and leaving with their Client Info Descriptors.
#include "wifi/p2p/p2p_go.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_ies.h"
#include "wifi/p2p/p2p_peers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The member owns both buffers, so they go with it; a station that sent no P2P element has
// neither.
void member_free(P2pGroupMember* member) {
    bytebuf_free(member->p2p_ie);
    bytebuf_free(member->client_info);
    delete member;
}

// Unlinks and frees the member with that interface address: true when there was one.
bool member_remove(P2pGroup* group, const uint8_t* addr) {
    // Walking the links instead of the members lets the list head and a later member be unlinked
    // by the same assignment.
    for (P2pGroupMember** link = &group->members; *link; link = &(*link)->next) {
        P2pGroupMember* member = *link;
        if (memcmp(member->addr, addr, 6) != 0) continue;
        *link = member->next;
        member_free(member);
        group->num_members--;
        return true;
    }
    return false;
}

// The member's device address, capability and descriptor from its association's P2P
// attributes; without both Capability and Device Info it gets no descriptor.
void member_learn(P2pGroup* group, P2pGroupMember* member) {
    P2pMessage msg{};
    if (p2pcore_parse_p2p_ie(member->p2p_ie, &msg) < 0 || !msg.capability ||
        !msg.p2p_device_info)
        return;
    // Only the first capability byte, the device's, is kept.
    member->dev_capab = msg.capability[0];
    memcpy(member->dev_addr, msg.p2p_device_addr, 6);
    // A failed build leaves client_info null and is only logged; the station still joins as a
    // member.
    member->client_info = p2pgo_client_info_build(member->addr, &msg);
    if (!member->client_info)
        p2pcore_debug(group->engine, "No client info for " MAC_FMT " (Device Info of %zu bytes)",
                      MAC_ARGS(member->addr), msg.p2p_device_info_len);
}

// Peers that are members of one of the engine's groups do not expire.
int engine_has_member(P2pEngine* engine, const uint8_t* dev_addr) {
    for (size_t i = 0; i < engine->num_groups; i++)
        if (p2pgo_is_member(engine->groups[i], dev_addr)) return 1;
    return 0;
}

// The callback is optional. It gets 1 for a group without members and 0 once the first one has
// joined.
void idle_update(P2pGroup* group, int idle) {
    if (group->cfg->idle_update) group->cfg->idle_update(group->cfg->cb_ctx, idle);
}

} // namespace

P2pGroup* p2pgo_group_new(P2pEngine* engine, P2pGroupConfig* config) {
    if (!engine || !config) return nullptr;
    P2pGroup* group = new (std::nothrow) P2pGroup{};
    if (!group) return nullptr;
    // The result goes into a local first: if realloc fails, the engine's old list is still valid,
    // and the config has not been taken over yet.
    auto** groups = static_cast<P2pGroup**>(
        realloc(engine->groups, (engine->num_groups + 1) * sizeof(P2pGroup*)));
    if (!groups) {
        delete group;
        return nullptr;
    }
    engine->groups = groups;
    engine->groups[engine->num_groups++] = group;
    engine->is_group_member = engine_has_member;
    // Engine and config must be in place before the two calls below, as idle_update reads the
    // callback from the config.
    group->engine = engine;
    group->cfg = config;
    group->group_formation = 1;
    group->beacon_update = 1;
    p2pgo_ies_update(group);
    idle_update(group, 1);
    return group;
}

void p2pgo_formation_done(P2pGroup* group) {
    if (!group) return;
    group->group_formation = 0;
    group->beacon_update = 1;
    p2pgo_ies_update(group);
}

void p2pgo_group_free(P2pGroup* group) {
    if (!group) return;
    P2pEngine* engine = group->engine;
    for (size_t i = 0; i < engine->num_groups; i++) {
        if (engine->groups[i] != group) continue;
        // Closes the gap so the list stays dense: removing index 1 of 3 moves one pointer. The
        // array itself stays with the engine for later groups.
        memmove(&engine->groups[i], &engine->groups[i + 1],
                (engine->num_groups - i - 1) * sizeof(P2pGroup*));
        engine->num_groups--;
        break;
    }
    while (group->members) {
        P2pGroupMember* member = group->members;
        group->members = member->next;
        member_free(member);
    }
    // The group has owned the config since its creation, so the config must come from new.
    delete group->cfg;
    bytebuf_free(group->noa);
    delete group;
}

int p2pgo_client_joined(P2pGroup* group, const uint8_t* addr, const uint8_t* ies, size_t length) {
    if (!group) return -1;
    P2pEngine* engine = group->engine;
    p2pcore_peer_add(engine, addr, 0, nullptr, 0, ies, length, 0);

    // Allocated before the old record is removed, so running out of memory during a re-association
    // keeps the existing member.
    P2pGroupMember* member = new (std::nothrow) P2pGroupMember{};
    if (!member) return -1;
    memcpy(member->addr, addr, 6);
    member->p2p_ie = ieee80211_vendor_ie_gather(ies, length, OUI_TYPE_P2P);
    if (member->p2p_ie) member_learn(group, member);

    // A re-association replaces the station's record.
    member_remove(group, addr);
    // Linking must follow the removal above, which matches by address and would otherwise take out
    // the new record at the head.
    member->next = group->members;
    group->members = member;
    group->num_members++;

    p2pcore_debug(engine,
                  "Add client " MAC_FMT " to group (p2p=%d wfd=%d client_info=%d); "
                  "num_members=%u/%u",
                  MAC_ARGS(addr), member->p2p_ie ? 1 : 0, 0, member->client_info ? 1 : 0,
                  group->num_members, group->cfg->max_clients);
    // Only reaching the limit exactly counts: with max_clients 2 the second join sets the flag, a
    // third does not. The limit is not enforced here.
    if (group->num_members == group->cfg->max_clients) group->beacon_update = 1;
    p2pgo_ies_update(group);
    // A sole member that re-associates brings the count from 1 to 0 and back to 1, so 0 is
    // reported again without a 1 in between.
    if (group->num_members == 1) idle_update(group, 0);
    return 0;
}

void p2pgo_client_left(P2pGroup* group, const uint8_t* addr) {
    if (!group || !member_remove(group, addr)) return;
    p2pcore_debug(group->engine, "Remove client " MAC_FMT " from group; num_members=%u/%u",
                  MAC_ARGS(addr), group->num_members, group->cfg->max_clients);
    // The mirror of the join: with max_clients 2, dropping from 2 to 1 sets the flag, dropping
    // from 3 to 2 does not.
    if (group->num_members == group->cfg->max_clients - 1) group->beacon_update = 1;
    p2pgo_ies_update(group);
    if (group->num_members == 0) idle_update(group, 1);
}
