// Test helper: a group owner's group on an engine filled by hand, recording what the group
// installs in the access point (Beacon and Probe Response elements), its idle reports and
// the engine's debug lines, and the association elements of the clients that join it.
#pragma once

#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace p2pgotest {

using p2ptest::Bytes;

inline const uint8_t OWN_DEV[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
inline const uint8_t GROUP_BSSID[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xef};
inline const uint8_t OWN_TYPE[8] = {0x00, 0x03, 0x00, 0x50, 0xF2, 0x04, 0x00, 0x01};

inline Bytes client_iface(uint8_t n) {
    return {0x06, 0x10, 0x20, 0x30, 0x40, n};
}

inline Bytes client_dev(uint8_t n) {
    return {0x02, 0x10, 0x20, 0x30, 0x40, n};
}

// The P2P attributes of client n's association: Capability (device capability 0x27 unless
// given) and Device Info with its own address, primary type of category `category`, the
// secondary types and the name.
inline Bytes client_attrs(uint8_t n, const std::string& name, uint8_t secondary = 0,
                          uint16_t category = 3, uint8_t dev_capab = 0x27) {
    Bytes info = p2ptest::device_info(name, 0x0188, secondary);
    Bytes dev = client_dev(n);
    memcpy(info.data(), dev.data(), 6);
    info[8] = uint8_t(category >> 8);
    info[9] = uint8_t(category);
    return p2ptest::cat({p2ptest::attr(P2P_ATTR_CAPABILITY, {dev_capab, 0x00}),
                         p2ptest::attr(P2P_ATTR_DEVICE_INFO, info)});
}

inline Bytes client_ies(uint8_t n, const std::string& name, uint8_t secondary = 0,
                        uint16_t category = 3) {
    return p2ptest::p2p_ies(client_attrs(n, name, secondary, category));
}

struct GoGroup {
    P2pEngineConfig cfg{};
    P2pEngine engine{};
    char name[33] = "Office Printer";
    std::vector<std::string> lines;
    std::vector<int> idle;
    int updates = 0;
    bool beacon_given = false; // in the last update
    Bytes beacon;              // the last Beacon elements given
    Bytes probe_resp;          // the last Probe Response elements
    P2pGroup* group = nullptr;

    explicit GoGroup(unsigned int max_clients = 5, int persistent = 0) {
        engine.cfg = &cfg;
        memcpy(cfg.country, "XX\x04", 3);
        memcpy(cfg.dev_addr, OWN_DEV, 6);
        memcpy(cfg.pri_dev_type, OWN_TYPE, 8);
        cfg.dev_name = name;
        cfg.config_methods = 0x0188;
        cfg.max_peers = 100;
        cfg.cb_ctx = this;
        cfg.debug_print = [](void* ctx, int, const char* text) {
            static_cast<GoGroup*>(ctx)->lines.push_back(text);
        };
        engine.dev_capab = 0x27;
        group = p2pgo_group_new(&engine, config(max_clients, persistent));
    }
    ~GoGroup() {
        p2pgo_group_free(group);
        p2pcore_peers_free_all(&engine);
        free(engine.groups);
    }
    GoGroup(const GoGroup&) = delete;
    GoGroup& operator=(const GoGroup&) = delete;

    P2pGroupConfig* config(unsigned int max_clients, int persistent) {
        auto* config = new P2pGroupConfig{};
        config->persistent_group = persistent;
        memcpy(config->interface_addr, GROUP_BSSID, 6);
        config->max_clients = max_clients;
        memcpy(config->ssid, "DIRECT-ab-Printer", 17);
        config->ssid_len = 17;
        config->freq = 2437;
        config->cb_ctx = this;
        config->ie_update = [](void* ctx, ByteBuffer* beacon_ies, ByteBuffer* proberesp_ies) {
            auto* self = static_cast<GoGroup*>(ctx);
            self->updates++;
            self->beacon_given = beacon_ies != nullptr;
            if (beacon_ies) self->beacon.assign(beacon_ies->data, beacon_ies->data + beacon_ies->used);
            self->probe_resp.assign(proberesp_ies->data, proberesp_ies->data + proberesp_ies->used);
            bytebuf_free(beacon_ies);
            bytebuf_free(proberesp_ies);
        };
        config->idle_update = [](void* ctx, int idle) { static_cast<GoGroup*>(ctx)->idle.push_back(idle); };
        return config;
    }

    int join(uint8_t n, const Bytes& ies) {
        Bytes addr = client_iface(n);
        return p2pgo_client_joined(group, addr.data(), ies.data(), ies.size());
    }
    void leave(uint8_t n) { p2pgo_client_left(group, client_iface(n).data()); }

    bool logged(const std::string& text) const {
        for (const std::string& line : lines)
            if (line == text) return true;
        return false;
    }
};

// The P2P data of an element list, parsed.
struct ParsedIes {
    P2pMessage msg{};
    int result;
    P2pGroupInfo info{};
    int info_result = -1;
    explicit ParsedIes(const Bytes& ies) : result(p2pcore_parse_ies(ies.data(), ies.size(), &msg)) {
        if (result == 0) info_result = p2pcore_group_info_parse(msg.group_info, msg.group_info_len, &info);
    }
    ~ParsedIes() { p2pcore_parse_free(&msg); }
    ParsedIes(const ParsedIes&) = delete;
    ParsedIes& operator=(const ParsedIes&) = delete;
    uint8_t group_capab() const { return msg.capability ? msg.capability[1] : 0xff; }
};

// Every element of the list, as (id, body length), and whether the list ends exactly.
inline bool elements_well_formed(const Bytes& ies) {
    size_t pos = 0;
    while (pos + 2 <= ies.size()) pos += 2 + ies[pos + 1];
    return pos == ies.size();
}

} // namespace p2pgotest
