// What other parts ask of the group owner's group: its members, the Probe Request filters by
// device type and device ID, its Group ID and the channels every member can use.
#include "wifi/p2p/p2p_go.h"

#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_member_find.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstring>
#include <vector>

namespace {

// Offsets in a Client Info Descriptor (its length byte at 0).
constexpr size_t CLIENT_INFO_PRI_DEV_TYPE = 16;
// The primary type takes 8 bytes from offset 16, so the count of secondary types is at 24 and
// their list starts at 25. That makes 25 the shortest descriptor that can be read.
constexpr size_t CLIENT_INFO_NUM_SEC = 24;
constexpr size_t CLIENT_INFO_SEC_LIST = 25;

// The requested device types of a Probe Request, side by side.
struct RequestedTypes {
    // p2pcore_dev_type_match is given one block of types, while the parser yields them one by one,
    // so they are copied together here.
    uint8_t types[WSC_MAX_REQ_DEV_TYPE_COUNT][WSC_DEV_TYPE_LEN];
    size_t count;
};

// A descriptor that does not hold what it announces never matches.
bool member_requested(const ByteBuffer* descriptor, const RequestedTypes& request) {
    // Checked before any offset is used, since both the primary type and the count lie below 25.
    if (!descriptor || descriptor->used < CLIENT_INFO_SEC_LIST) return false;
    const uint8_t* bytes = descriptor->data;
    if (p2pcore_dev_type_match(bytes + CLIENT_INFO_PRI_DEV_TYPE, request.types, request.count))
        return true;
    size_t count = bytes[CLIENT_INFO_NUM_SEC];
    // The count comes from the client and is not to be believed: with 2 types the descriptor must
    // hold 25 + 2 * 8 = 41 bytes before the list is walked.
    if (descriptor->used < CLIENT_INFO_SEC_LIST + count * WSC_DEV_TYPE_LEN) return false;
    for (size_t i = 0; i < count; i++)
        if (p2pcore_dev_type_match(bytes + CLIENT_INFO_SEC_LIST + i * WSC_DEV_TYPE_LEN, request.types,
                                   request.count))
            return true;
    return false;
}

} // namespace

// A null group is searched like an empty one. The result points into the group's own list, so it
// must not be used after the member has left.
const P2pGroupMember* p2pgo_member_by_iface(const P2pGroup* group, const uint8_t* addr) {
    for (const P2pGroupMember* member = group ? group->members : nullptr; member;
         member = member->next)
        if (memcmp(member->addr, addr, 6) == 0) return member;
    return nullptr;
}

const P2pGroupMember* p2pgo_member_by_dev(const P2pGroup* group, const uint8_t* dev_addr) {
    for (const P2pGroupMember* member = group ? group->members : nullptr; member;
         member = member->next)
        if (memcmp(member->dev_addr, dev_addr, 6) == 0) return member;
    return nullptr;
}

const uint8_t* p2pgo_member_iface_addr(const P2pGroup* group, const uint8_t p2p_dev_addr[6]) {
    const P2pGroupMember* member = p2pgo_member_by_dev(group, p2p_dev_addr);
    return member ? member->addr : nullptr;
}

const uint8_t* p2pgo_member_dev_addr(const P2pGroup* group, const uint8_t* addr) {
    static const uint8_t zero[6] = {};
    const P2pGroupMember* member = p2pgo_member_by_iface(group, addr);
    // Zeros mean that the address was never learned, as for a station without P2P. Such a member
    // is reported like an unknown one.
    if (!member || memcmp(member->dev_addr, zero, 6) == 0) return nullptr;
    return member->dev_addr;
}

int p2pgo_is_member(const P2pGroup* group, const uint8_t* dev_addr) {
    return p2pgo_member_by_dev(group, dev_addr) ? 1 : 0;
}

unsigned int p2pgo_member_count(const P2pGroup* group) {
    return group ? group->num_members : 0;
}

int p2pgo_is_full(const P2pGroup* group) {
    // Without a group there is no room for anyone, so the answer is full.
    if (!group || !group->cfg) return 1;
    return group->num_members >= group->cfg->max_clients ? 1 : 0;
}

const uint8_t* p2pgo_iface_addr(const P2pGroup* group) {
    return group->cfg->interface_addr;
}

int p2pgo_match_group_id(const P2pGroup* group, const uint8_t* group_id, size_t length) {
    const P2pGroupConfig* cfg = group->cfg;
    // The length is compared first, which keeps both comparisons below inside the caller's buffer.
    // An ID is the 6-byte device address followed by the SSID, so a 17-byte SSID needs exactly 23
    // bytes.
    if (length != cfg->ssid_len + 6) return 0;
    if (memcmp(group_id, group->engine->cfg->dev_addr, 6) != 0) return 0;
    return memcmp(group_id + 6, cfg->ssid, cfg->ssid_len) == 0 ? 1 : 0;
}

int p2pgo_match_dev_type(P2pGroup* group, const ByteBuffer* wps) {
    // An unparsable request, one without requested types, or one this device answers itself.
    if (!group || p2pcore_wps_req_dev_type_match(group->engine, wps)) return 1;
    WscAttrs attrs;
    if (wsc_attrs_parse(wps, &attrs) < 0) return 1;
    RequestedTypes request{};
    for (; request.count < attrs.num_req_dev_type; request.count++)
        memcpy(request.types[request.count], attrs.req_dev_type[request.count], WSC_DEV_TYPE_LEN);
    // One member that fits one of the requested types is enough to have the request answered.
    for (const P2pGroupMember* member = group->members; member; member = member->next)
        if (member_requested(member->client_info, request)) return 1;
    return 0;
}

int p2pgo_match_dev_id(P2pGroup* group, const ByteBuffer* p2p) {
    P2pMessage msg{};
    // A filter that is missing or cannot be read excludes nobody, so the result is 1.
    if (!group || !p2p || p2pcore_parse_p2p_ie(p2p, &msg) < 0 || !msg.device_id) return 1;
    if (memcmp(msg.device_id, group->engine->cfg->dev_addr, 6) == 0) return 1;
    return p2pgo_member_by_dev(group, msg.device_id) ? 1 : 0;
}

// count is the room in freqs on entry and the number of frequencies written on return.
int p2pgo_common_freqs(P2pGroup* group, int* freqs, unsigned int* count) {
    if (!group || !freqs || !count) return -1;
    P2pEngine* engine = group->engine;
    // A copy, so that narrowing it leaves the configured channels as they are.
    P2pChannels common = engine->cfg->channels;
    p2pcore_channels_dump(engine, "Group common freqs before iterating members", &common);
    for (const P2pGroupMember* member = group->members; member; member = member->next) {
        const P2pPeer* peer = p2pcore_peer_find(engine, member->dev_addr);
        // A member whose channels are unknown is skipped; intersecting with its empty list would
        // leave no common channel at all.
        if (!peer || peer->channels.reg_classes == 0) continue;
        P2pChannels narrowed;
        p2pcore_channels_intersect(&common, &peer->channels, &narrowed);
        common = narrowed;
    }
    p2pcore_channels_dump(engine, "Group common channels", &common);
    // Clears the caller's whole room while count still holds its size, so places beyond the result
    // read 0.
    memset(freqs, 0, *count * sizeof(int));
    // The conversion ends its list with a 0: one more place than the caller's room.
    std::vector<int> converted(size_t(*count) + 1);
    // With room for 4 the conversion gets 5 places, so four frequencies fit besides the closing 0,
    // which is not copied out.
    unsigned int written = p2pcore_channels_to_freqs(&common, converted.data(), *count + 1);
    memcpy(freqs, converted.data(), written * sizeof(int));
    *count = written;
    return 0;
}
