// The group owner's P2P elements: capability, Device Info and Group Info for Probe
// Responses, capability and Device ID for the Beacon, and the association response's Status.
#include "wifi/p2p/p2p_go_ies.h"

#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"

namespace {

// The Probe Response attributes share this scratch space. Group Info is added last and stops
// before the end, so a group with many members loses descriptors, not the attributes ahead of it.
constexpr size_t PROBE_RESP_ATTR_ROOM = 500;
// Covers the headers that wrapping adds. At 251 attribute bytes per element, a full scratch buffer
// of 500 needs two elements (251 + 249), each with six bytes of header.
constexpr size_t PROBE_RESP_IE_OVERHEAD = 100;
// Leaves out the vendor elements and the Notice of Absence, whose sizes vary; build_beacon_ies
// adds both to the allocation.
constexpr size_t BEACON_IE_ROOM = 257;
constexpr size_t ASSOC_RESP_IE_ROOM = 20;
constexpr size_t CLIENT_INFO_MAX = 1 + 255; // length byte and what it counts

// Both frames take the device capability from here, so they agree, and neither shows the client
// discoverability bit even when the engine's own byte has it set.
uint8_t device_capab(const P2pGroup* group) {
    return uint8_t(group->engine->dev_capab & ~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY);
}

// The stored notice is the attribute body alone, so the identifier and the little-endian length
// are written here in front of it.
void add_noa(ByteBuffer* buffer, const P2pGroup* group) {
    if (!group->noa) return;
    p2p_put_u8(buffer, P2P_ATTR_NOTICE_OF_ABSENCE);
    p2p_put_le16(buffer, uint16_t(group->noa->used));
    bytebuf_put(buffer, group->noa->data, group->noa->used);
}

// Must match what add_noa writes, since the Beacon buffer is sized from it.
size_t noa_room(const P2pGroup* group) {
    return group->noa ? P2P_ATTR_HDR_LEN + group->noa->used : 0;
}

size_t vendor_length(const ByteBuffer* elements) {
    return elements ? elements->used : 0;
}

void add_vendor(ByteBuffer* buffer, const ByteBuffer* elements) {
    if (elements) bytebuf_put(buffer, elements->data, elements->used);
}

// One Group Info attribute of the members' descriptors, newest first, as many as leave a
// byte of the scratch buffer spare; members without descriptor have no place in it.
void add_group_info(ByteBuffer* buffer, const P2pGroup* group) {
    p2pcore_debug(group->engine, "* P2P Group Info");
    p2p_put_u8(buffer, P2P_ATTR_GROUP_INFO);
    // The length is known only after the loop, so two bytes are reserved here and filled in below.
    size_t length_pos = buffer->used;
    p2p_put_le16(buffer, 0);
    for (const P2pGroupMember* member = group->members; member; member = member->next) {
        const ByteBuffer* descriptor = member->client_info;
        if (!descriptor) continue;
        // A descriptor of 30 bytes needs a room of at least 31. The first one that does not fit
        // ends the list, even if an older, shorter one would.
        if (p2p_buffer_room(buffer) <= descriptor->used) break;
        bytebuf_put(buffer, descriptor->data, descriptor->used);
    }
    // The 2 takes the length field itself out. Descriptors of 40 and 35 bytes give 75, stored low
    // byte first as 0x4B 0x00.
    uint16_t length = uint16_t(buffer->used - length_pos - 2);
    buffer->data[length_pos] = uint8_t(length);
    buffer->data[length_pos + 1] = uint8_t(length >> 8);
}

// The attributes in P2P elements of at most 251 attribute bytes each; nullptr when memory
// runs out.
ByteBuffer* wrap_attributes(const ByteBuffer* attributes) {
    ByteBufferPtr elements(bytebuf_new(attributes->used + PROBE_RESP_IE_OVERHEAD));
    if (!elements) return nullptr;
    size_t length_pos = p2pcore_ie_start(elements.get());
    bytebuf_put(elements.get(), attributes->data, attributes->used);
    if (p2pcore_ie_end(elements.get(), length_pos) < 0) return nullptr;
    return elements.release();
}

ByteBuffer* build_probe_resp_ies(const P2pGroup* group) {
    const ByteBuffer* vendor = p2pcore_vendor_elem(group->engine, VENDOR_ELEM_PROBE_RESP_P2P_GO);
    ByteBufferPtr attributes(bytebuf_new(PROBE_RESP_ATTR_ROOM));
    if (!attributes) return nullptr;
    p2pcore_add_capability(attributes.get(), device_capab(group), p2pgo_group_capab(group));
    add_noa(attributes.get(), group);
    p2pcore_add_device_info(attributes.get(), group->engine, nullptr);
    if (group->members) add_group_info(attributes.get(), group);

    ByteBufferPtr p2p(wrap_attributes(attributes.get()));
    // Without vendor elements the wrapped buffer goes to the caller as it is; otherwise both are
    // copied into a new one, vendor elements first.
    if (!vendor) return p2p.release();
    ByteBufferPtr ies(bytebuf_new(vendor->used + (p2p ? p2p->used : 0)));
    if (!ies) return nullptr;
    add_vendor(ies.get(), vendor);
    if (p2p) bytebuf_put(ies.get(), p2p->data, p2p->used);
    return ies.release();
}

ByteBuffer* build_beacon_ies(const P2pGroup* group) {
    const ByteBuffer* vendor = p2pcore_vendor_elem(group->engine, VENDOR_ELEM_BEACON_P2P_GO);
    ByteBufferPtr ies(bytebuf_new(vendor_length(vendor) + BEACON_IE_ROOM + noa_room(group)));
    if (!ies) return nullptr;
    // Vendor elements have to go in before p2pcore_ie_start, because what follows that call is
    // counted as part of the P2P element.
    add_vendor(ies.get(), vendor);
    size_t length_pos = p2pcore_ie_start(ies.get());
    p2pcore_add_capability(ies.get(), device_capab(group), p2pgo_group_capab(group));
    p2pcore_add_device_id(ies.get(), group->engine->cfg->dev_addr);
    add_noa(ies.get(), group);
    if (p2pcore_ie_end(ies.get(), length_pos) < 0) return nullptr;
    return ies.release();
}

} // namespace

uint8_t p2pgo_group_capab(const P2pGroup* group) {
    const P2pGroupConfig* cfg = group->cfg;
    uint8_t capab = P2P_GROUP_CAPAB_GROUP_OWNER;
    if (cfg->persistent_group != P2P_GROUP_NOT_PERSISTENT) {
        capab |= P2P_GROUP_CAPAB_PERSISTENT_GROUP;
        // The reconnect bit is a refinement of the persistent bit and is not announced without it.
        if (cfg->persistent_group == P2P_GROUP_PERSISTENT_RECONNECT)
            capab |= P2P_GROUP_CAPAB_PERSISTENT_RECONN;
    }
    // With max_clients 8 the limit bit appears when the eighth member joins and goes when one
    // leaves, so the elements need a rebuild after either.
    if (group->num_members >= cfg->max_clients) capab |= P2P_GROUP_CAPAB_GROUP_LIMIT;
    if (group->engine->cfg->p2p_intra_bss) capab |= P2P_GROUP_CAPAB_INTRA_BSS_DIST;
    if (group->engine->cross_connect) capab |= P2P_GROUP_CAPAB_CROSS_CONN;
    if (group->group_formation) capab |= P2P_GROUP_CAPAB_GROUP_FORMATION;
    if (cfg->ip_addr_alloc) capab |= P2P_GROUP_CAPAB_IP_ADDR_ALLOCATION;
    return capab;
}

ByteBuffer* p2pgo_client_info_build(const uint8_t* addr, const P2pMessage* msg) {
    // Device address, interface address, capability, then the Device Info after its address.
    size_t size = msg->p2p_device_info_len + 8;
    // The size is 1 length byte + 6 + 6 address bytes + 1 capability byte + (Device Info length -
    // 6), hence length + 8. A Device Info of up to 248 bytes fits.
    if (size > CLIENT_INFO_MAX) return nullptr;
    ByteBuffer* descriptor = bytebuf_new(size);
    if (!descriptor) return nullptr;
    // The length byte does not count itself: a Device Info of 30 bytes makes a descriptor of 38
    // and a length byte of 37.
    p2p_put_u8(descriptor, uint8_t(size - 1));
    bytebuf_put(descriptor, msg->p2p_device_addr, 6);
    bytebuf_put(descriptor, addr, 6);
    p2p_put_u8(descriptor, msg->capability[0]);
    // Device Info begins with the six-byte device address, already written above, so it is skipped
    // here. The message must therefore hold at least those six bytes.
    bytebuf_put(descriptor, msg->p2p_device_info + 6, msg->p2p_device_info_len - 6);
    return descriptor;
}

void p2pgo_ies_update(P2pGroup* group) {
    if (!group->cfg->ie_update) return;
    // Built first, so that a failure returns before the Beacon request is touched and a later call
    // still finds it pending.
    ByteBuffer* probe_resp = build_probe_resp_ies(group);
    if (!probe_resp) return;
    ByteBuffer* beacon = nullptr;
    if (group->beacon_update) {
        beacon = build_beacon_ies(group);
        // The request is cleared only once the elements exist; if building fails, the next update
        // tries again.
        if (beacon) group->beacon_update = 0;
    }
    // A null beacon means that there are no new Beacon elements. Nothing here frees either buffer
    // afterwards, so they are the callback's to release.
    group->cfg->ie_update(group->cfg->cb_ctx, beacon, probe_resp);
}

ByteBuffer* p2pgo_assoc_resp_ie(P2pGroup* group, uint8_t status) {
    if (!group) return nullptr;
    const ByteBuffer* vendor = p2pcore_vendor_elem(group->engine, VENDOR_ELEM_P2P_ASSOC_RESP);
    ByteBufferPtr ies(bytebuf_new(vendor_length(vendor) + ASSOC_RESP_IE_ROOM));
    if (!ies) return nullptr;
    add_vendor(ies.get(), vendor);
    size_t length_pos = p2pcore_ie_start(ies.get());
    // Success is expressed by leaving the Status attribute out, which gives a P2P element without
    // attributes.
    if (status != 0) p2pcore_add_status(ies.get(), status);
    if (p2pcore_ie_end(ies.get(), length_pos) < 0) return nullptr;
    return ies.release();
}
