// Fuzz target: association elements through the group owner's join, three times under
// different addresses; the Probe Response elements the group installs must stay well-formed
// with a Group Info that parses, and the filters and the station text must cope with them.
#include "wifi/ap/ap_records.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_peers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> g_probe_resp;

void install(void*, ByteBuffer* beacon_ies, ByteBuffer* proberesp_ies) {
    g_probe_resp.assign(proberesp_ies->data, proberesp_ies->data + proberesp_ies->used);
    bytebuf_free(beacon_ies);
    bytebuf_free(proberesp_ies);
}

// The installed elements end exactly, no P2P element passes 255 bytes, and Group Info parses.
void check_installed() {
    size_t pos = 0;
    while (pos + 2 <= g_probe_resp.size()) pos += 2 + g_probe_resp[pos + 1];
    if (pos != g_probe_resp.size()) abort();
    P2pMessage msg{};
    if (p2pcore_parse_ies(g_probe_resp.data(), g_probe_resp.size(), &msg) != 0) abort();
    P2pGroupInfo info;
    if (p2pcore_group_info_parse(msg.group_info, msg.group_info_len, &info) != 0) abort();
    p2pcore_parse_free(&msg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    P2pEngineConfig cfg{};
    P2pEngine engine{};
    char name[] = "Office Printer";
    engine.cfg = &cfg;
    cfg.dev_name = name;
    cfg.max_peers = 10;
    cfg.dev_addr[0] = 0x02;
    engine.dev_capab = 0x27;

    auto* config = new P2pGroupConfig{};
    config->max_clients = 2;
    config->interface_addr[0] = 0x02;
    config->ie_update = install;
    P2pGroup* group = p2pgo_group_new(&engine, config);
    if (!group) abort();
    p2pgo_formation_done(group);

    uint8_t addr[6] = {0x06, 0, 0, 0, 0, 0};
    for (uint8_t n = 1; n <= 3; n++) {
        addr[5] = n;
        if (p2pgo_client_joined(group, addr, data, size) != 0) abort();
        check_installed();
    }
    if (p2pgo_member_count(group) != 3) abort();

    ByteBufferPtr wps(ieee80211_vendor_ie_gather(data, size, OUI_TYPE_WPS));
    if (wps) p2pgo_match_dev_type(group, wps.get());
    ApStation station{};
    station.p2p_ie = ieee80211_vendor_ie_gather(data, size, OUI_TYPE_P2P);
    if (station.p2p_ie) {
        p2pgo_match_dev_id(group, station.p2p_ie);
        char text[200];
        int length = p2pgo_sta_p2p_ie_text(nullptr, &station, text, sizeof text);
        if (length < 0 || size_t(length) >= sizeof text || strlen(text) != size_t(length)) abort();
        if (const uint8_t* dev = p2pgo_member_dev_addr(group, addr))
            if (!p2pgo_is_member(group, dev)) abort();
    }
    bytebuf_free(station.p2p_ie);

    for (uint8_t n = 1; n <= 3; n++) {
        addr[5] = n;
        p2pgo_client_left(group, addr);
        check_installed();
    }
    p2pgo_group_free(group);
    p2pcore_peers_free_all(&engine);
    free(engine.groups);
    return 0;
}
