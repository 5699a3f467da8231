// Peer-table updates: from scan results and other frames with P2P elements, from Probe
// Requests and from GO Negotiation Requests, with the device data they carry and the client
// lists of scanned groups.
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_bytes.h"

#include <cstring>

#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC_OF(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

namespace {

// Frees a parse's joined buffers when it goes out of scope.
struct ParsedIes {
    // Value-initialised, so the destructor works on defined fields even when the parse fails.
    P2pMessage msg{};
    ~ParsedIes() { p2pcore_parse_free(&msg); }
};

OsTime now_time() {
    OsTime now;
    os_clock_now(&now);
    return now;
}

// Text that is absent or over the limit leaves the old value in place and is not shortened: 65
// octets against a limit of 64 change nothing. The limit must be below size, so that the zero fill
// leaves a terminator.
void copy_text(char* field, size_t size, const uint8_t* text, size_t length, size_t limit) {
    if (!text || length > limit) return;
    memset(field, 0, size);
    memcpy(field, text, length);
}

// Octets 0 to 2 hold the country, 3 the regulatory class and 4 the channel. The callers check
// listen_channel for null first.
int listen_freq_of(const P2pMessage& msg) {
    return p2pcore_chan_to_freq(msg.listen_channel[3], msg.listen_channel[4]);
}

// Vendor elements other than WPS, WPA, WMM, P2P and Wi-Fi Display, each kept whole.
void copy_vendor_elems(P2pPeer* peer, const uint8_t* ies, size_t length) {
    // The pointer is cleared along with the free, so that the list is rebuilt from this frame and
    // does not grow with each one.
    bytebuf_free(peer->info.vendor_elems);
    peer->info.vendor_elems = nullptr;
    const uint8_t* pos = ies;
    const uint8_t* end = ies + length;
    while (end - pos >= 2) {
        size_t body = pos[1];
        // An element that claims more octets than remain ends the walk; those copied before it are
        // kept.
        if (body > size_t(end - pos - 2)) break;
        const uint8_t* element = pos;
        // Moves on before the filters, so that a continue below cannot meet the same element
        // again.
        pos += 2 + body;
        if (element[0] != EID_VENDOR_SPECIFIC || body < 3) continue;
        // A body of exactly three octets has an OUI but no type, so it cannot match the list and
        // is kept.
        if (body >= 4) {
            // Joins OUI and type with the first octet highest: 50 6F 9A 09 becomes 0x506F9A09.
            uint32_t oui_type = uint32_t(element[2]) << 24 | uint32_t(element[3]) << 16 |
                                uint32_t(element[4]) << 8 | element[5];
            if (oui_type == OUI_TYPE_WPS || oui_type == OUI_TYPE_WPA || oui_type == OUI_TYPE_WMM ||
                oui_type == OUI_TYPE_P2P || oui_type == OUI_TYPE_WFD)
                continue;
        }
        if (bytebuf_grow(&peer->info.vendor_elems, 2 + body) < 0) break;
        bytebuf_put(peer->info.vendor_elems, element, 2 + body);
    }
}

void copy_vendor_exts(P2pPeer* peer, const P2pMessage& msg) {
    // All slots are emptied first, so a frame with fewer extensions leaves no old ones behind.
    for (ByteBuffer*& ext : peer->info.wps_vendor_ext) {
        bytebuf_free(ext);
        ext = nullptr;
    }
    for (size_t i = 0; i < P2P_WPS_VENDOR_EXT_MAX && msg.wps_vendor_ext[i]; i++) {
        peer->info.wps_vendor_ext[i] = bytebuf_from_bytes(msg.wps_vendor_ext[i], msg.wps_vendor_ext_len[i]);
        // Stopping at a failed copy keeps the used slots contiguous, with no gap before a filled
        // one.
        if (!peer->info.wps_vendor_ext[i]) break;
    }
}

// The callback's last argument is true only until P2P_DEV_REPORTED_ONCE is set, which marks a
// first report. Both flags are set even when there is no callback.
void report_found(P2pEngine* engine, P2pPeer* peer, const uint8_t* addr) {
    const P2pEngineConfig* cfg = engine->cfg;
    if (cfg->dev_found)
        cfg->dev_found(cfg->cb_ctx, addr, &peer->info, !(peer->flags & P2P_DEV_REPORTED_ONCE));
    peer->flags |= P2P_DEV_REPORTED | P2P_DEV_REPORTED_ONCE;
}

// The clients of a scanned GO's Group Info.
void update_group_clients(P2pEngine* engine, P2pPeer* go, const uint8_t* go_iface,
                          const P2pGroupInfo& info, int freq, const OsTime& rx_time) {
    // Every link to this GO interface is dropped first and the loop below restores those still
    // listed, so a client that has left the group loses its link.
    for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next)
        if (memcmp(peer->member_in_go_iface, go_iface, 6) == 0) {
            memset(peer->member_in_go_iface, 0, 6);
            memset(peer->member_in_go_dev, 0, 6);
        }
    for (size_t i = 0; i < info.num_clients; i++) {
        const P2pGroupInfoEntry& client = info.client[i];
        // This device may itself be a client of the scanned group and must not become its own
        // peer.
        if (memcmp(client.p2p_device_addr, engine->cfg->dev_addr, 6) == 0) continue;
        P2pPeer* peer = p2pcore_peer_find(engine, client.p2p_device_addr);
        if (peer) {
            // An entry known only from a Probe Request or from Group Info takes all of the client
            // data. One with fuller data takes just the discoverability bit, so that the GO's
            // summary does not replace what the peer sent itself.
            if (peer->flags & (P2P_DEV_PROBE_REQ_ONLY | P2P_DEV_GROUP_CLIENT_ONLY)) {
                p2pcore_peer_copy_client_info(peer, &client);
            } else {
                peer->info.dev_capab &= uint8_t(~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY);
                peer->info.dev_capab |= client.dev_capab & P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY;
            }
            peer->flags &= ~P2P_DEV_PROBE_REQ_ONLY;
        } else {
            peer = p2pcore_peer_create(engine, client.p2p_device_addr, go);
            // Without an entry only this client is skipped; the rest of the list is still handled.
            if (!peer) continue;
            peer->flags |= P2P_DEV_GROUP_CLIENT_ONLY;
            p2pcore_peer_copy_client_info(peer, &client);
            peer->oper_freq = freq;
            // The client was not heard directly, so its Device Address is reported in place of a
            // frame's sender address.
            report_found(engine, peer, peer->info.p2p_device_addr);
        }
        // From here on, new and known clients are treated alike: both get the interface address,
        // the frame's time and the link to the GO.
        memcpy(peer->interface_addr, client.p2p_interface_addr, 6);
        peer->last_seen = rx_time;
        memcpy(peer->member_in_go_dev, go->info.p2p_device_addr, 6);
        memcpy(peer->member_in_go_iface, go_iface, 6);
        // Tells p2pcore_peer_add that last_seen came from the GO's frame, which relaxes its test
        // for old frames.
        peer->flags |= P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT;
    }
}

} // namespace

// Merges into the entry: most absent attributes leave the stored value alone, while device_name is
// overwritten each time. A nonzero probe_req leaves config_methods untouched.
void p2pcore_peer_copy_wps_info(P2pEngine* engine, P2pPeer* peer, int probe_req,
                                const P2pMessage* msg) {
    P2pPeerInfo& info = peer->info;
    memcpy(info.device_name, msg->device_name, sizeof info.device_name);
    copy_text(info.manufacturer, sizeof info.manufacturer, msg->manufacturer, msg->manufacturer_len, 64);
    copy_text(info.model_name, sizeof info.model_name, msg->model_name, msg->model_name_len, 32);
    copy_text(info.model_number, sizeof info.model_number, msg->model_number, msg->model_number_len, 32);
    copy_text(info.serial_number, sizeof info.serial_number, msg->serial_number, msg->serial_number_len, 32);
    // The P2P device type is preferred, and the WPS one is used only when it is missing.
    if (msg->pri_dev_type)
        memcpy(info.pri_dev_type, msg->pri_dev_type, sizeof info.pri_dev_type);
    else if (msg->wps_pri_dev_type)
        memcpy(info.pri_dev_type, msg->wps_pri_dev_type, sizeof info.pri_dev_type);
    if (msg->wps_sec_dev_type_list) {
        size_t length = msg->wps_sec_dev_type_list_len;
        // Clipped to the array, so surplus types at the end of a long list are dropped.
        if (length > sizeof info.wps_sec_dev_type_list) length = sizeof info.wps_sec_dev_type_list;
        memcpy(info.wps_sec_dev_type_list, msg->wps_sec_dev_type_list, length);
        info.wps_sec_dev_type_list_len = length;
    }
    if (msg->capability) {
        // The discoverability bit keeps its stored value, which comes from Group Info, and the
        // other bits come from this message. With the bit at 0x02, stored 0x03 and received 0x21
        // give 0x23.
        info.dev_capab = uint8_t((info.dev_capab & P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY) |
                                 (msg->capability[0] & ~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY));
        info.group_capab = msg->capability[1];
    }
    if (msg->ext_listen_timing) {
        // Both values are little-endian: the octets F4 01 read as 500.
        peer->ext_listen_period = p2p_get_le16(msg->ext_listen_timing);
        peer->ext_listen_interval = p2p_get_le16(msg->ext_listen_timing + 2);
    }
    if (probe_req) return;
    // The methods in P2P Device Info take precedence over the WPS ones. Zero means unknown here
    // and does not erase a known value.
    uint16_t methods = msg->p2p_device_info ? msg->config_methods : msg->wps_config_methods;
    if (methods && methods != info.config_methods) {
        p2pcore_debug(engine, "Update peer " MAC_FMT " config_methods 0x%x -> 0x%x",
                      MAC_OF(info.p2p_device_addr), info.config_methods, methods);
        info.config_methods = methods;
    }
}

// Unlike p2pcore_peer_copy_wps_info this replaces and does not merge, dev_capab included, so it
// suits entries with no better source.
void p2pcore_peer_copy_client_info(P2pPeer* peer, const P2pGroupInfoEntry* client) {
    P2pPeerInfo& info = peer->info;
    p2pcore_copy_devname(info.device_name, sizeof info.device_name, client->dev_name,
                         client->dev_name_len);
    info.dev_capab = client->dev_capab;
    info.config_methods = client->config_methods;
    memcpy(info.pri_dev_type, client->pri_dev_type, sizeof info.pri_dev_type);
    // Each secondary type takes 8 octets, so 3 types are 24; the copy is clipped to the array and
    // the stored length is the clipped one.
    size_t length = size_t(client->num_sec_dev_types) * 8;
    if (length > sizeof info.wps_sec_dev_type_list) length = sizeof info.wps_sec_dev_type_list;
    memcpy(info.wps_sec_dev_type_list, client->sec_dev_types, length);
    info.wps_sec_dev_type_list_len = length;
}

// addr is the address the frame came from, while the entry is keyed by the P2P Device Address in
// the elements. Returns -1 for a failed parse, no device address, no entry or an old frame, and 0
// otherwise, even if the peer was filtered out or not reported.
int p2pcore_peer_add(P2pEngine* engine, const uint8_t* addr, int freq, const OsTime* rx_time,
                     int level, const uint8_t* ies, size_t ies_len, int scan_res) {
    ParsedIes parsed;
    const P2pMessage& msg = parsed.msg;
    if (p2pcore_parse_ies(ies, ies_len, &parsed.msg) < 0) {
        p2pcore_debug(engine, "Failed to parse P2P IE for a device entry");
        return -1;
    }
    // Device Info is preferred; Device Id stands in for frames that carry only that.
    const uint8_t* dev_addr = msg.p2p_device_addr ? msg.p2p_device_addr : msg.device_id;
    if (!dev_addr) {
        p2pcore_debug(engine, "Ignore scan data without P2P Device Info or P2P Device Id");
        return -1;
    }
    static const uint8_t zero[6] = {};
    // An all-zero peer_filter means no filter. The test comes before p2pcore_peer_create, so that
    // unwanted peers take no place in the table.
    if (memcmp(engine->peer_filter, zero, 6) != 0 && memcmp(engine->peer_filter, dev_addr, 6) != 0) {
        p2pcore_debug(engine, "Do not add peer filter for " MAC_FMT " due to peer filter",
                      MAC_OF(dev_addr));
        return 0;
    }
    P2pPeer* peer = p2pcore_peer_create(engine, dev_addr);
    if (!peer) return -1;
    OsTime when = rx_time ? *rx_time : now_time();

    // A frame older than last_seen must not undo newer data. If last_seen came from Group Info, up
    // to exactly one second is allowed: with last_seen 100.5, a frame from 99.5 is taken and one
    // from 99.4 refused. An entry whose last_seen seconds are 0 skips the test.
    if (peer->last_seen.sec > 0 && os_time_earlier(when, peer->last_seen)) {
        OsTime age = os_time_diff(peer->last_seen, when);
        bool close_enough = (peer->flags & P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT) &&
                            (age.sec < 1 || (age.sec == 1 && age.usec == 0));
        if (!close_enough) {
            p2pcore_debug(engine,
                          "Do not update peer entry based on old frame (rx_time=%u.%06u "
                          "last_seen=%u.%06u flags=0x%x)",
                          unsigned(when.sec), unsigned(when.usec), unsigned(peer->last_seen.sec),
                          unsigned(peer->last_seen.usec), peer->flags);
            return -1;
        }
    }
    peer->last_seen = when;
    // The peer's own elements have now been received, so the marks for second-hand or partial data
    // no longer hold.
    peer->flags &= ~(P2P_DEV_PROBE_REQ_ONLY | P2P_DEV_GROUP_CLIENT_ONLY |
                     P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT);
    // A sender address that differs from the Device Address is the interface address; when they
    // are equal the stored one stays.
    if (memcmp(addr, dev_addr, 6) != 0) memcpy(peer->interface_addr, addr, 6);
    // The bare seven-octet "DIRECT-" is the wildcard and names no group, so it must not replace a
    // stored SSID. "DIRECT-ab" is stored.
    if (msg.ssid && msg.ssid[1] <= 32 && !(msg.ssid[1] == 7 && memcmp(msg.ssid + 2, "DIRECT-", 7) == 0)) {
        memcpy(peer->oper_ssid, msg.ssid + 2, msg.ssid[1]);
        peer->oper_ssid_len = msg.ssid[1];
    }
    // Dropped for every accepted frame, so the entry shows an instance only if the latest frame
    // carried one.
    bytebuf_free(peer->info.p2ps_instance);
    peer->info.p2ps_instance = nullptr;
    if (msg.adv_service_instance)
        peer->info.p2ps_instance = bytebuf_from_bytes(msg.adv_service_instance, msg.adv_service_instance_len);

    // -1 stands for a missing element and fails the 1 to 14 test below.
    int ds_channel = msg.ds_params ? msg.ds_params[0] : -1;
    // A 2.4 GHz frame can be heard on a neighbouring channel, so the channel it names wins:
    // received on 2412 with DS channel 2, freq becomes 2407 + 10 = 2417. Channel 14 lies off the 5
    // MHz grid and is set apart.
    if (freq >= 2412 && freq <= 2484 && ds_channel >= 1 && ds_channel <= 14) {
        int ds_freq = ds_channel == 14 ? 2484 : 2407 + 5 * ds_channel;
        if (ds_freq != freq) {
            p2pcore_debug(engine, "Update Listen frequency based on DS Parameter Set IE: %d -> %d MHz",
                          freq, ds_freq);
            freq = ds_freq;
        }
    }
    // Only scan results change the stored frequencies, and oper_freq needs Group Info as well, the
    // sign of a running group.
    if (scan_res) {
        if (peer->listen_freq && peer->listen_freq != freq)
            p2pcore_debug(engine,
                          "Update Listen frequency based on scan results (" MAC_FMT
                          " %d -> %d MHz (DS param %d)",
                          MAC_OF(peer->info.p2p_device_addr), peer->listen_freq, freq, ds_channel);
        peer->listen_freq = freq;
        if (msg.group_info) peer->oper_freq = freq;
    }
    peer->info.level = level;
    p2pcore_peer_copy_wps_info(engine, peer, 0, &msg);
    copy_vendor_exts(peer, msg);

    P2pGroupInfo info;
    // The sender address serves as the GO's interface address, which is what ties the clients to
    // this group.
    if (scan_res && p2pcore_group_info_parse(msg.group_info, msg.group_info_len, &info) == 0)
        update_group_clients(engine, peer, addr, info, freq, when);

    copy_vendor_elems(peer, ies, ies_len);

    // A reported peer stays quiet unless it now advertises a service instance, which allows one
    // more report. Once P2P_DEV_P2PS_REPORTED is set, nothing further is reported from here.
    if (((peer->flags & P2P_DEV_REPORTED) && !msg.adv_service_instance) ||
        (peer->flags & P2P_DEV_P2PS_REPORTED))
        return 0;
    p2pcore_debug(engine, "Peer found with Listen frequency %d MHz (rx_time=%u.%06u)", freq,
                  unsigned(when.sec), unsigned(when.usec));
    // Rejection withholds only the report; the entry has already been updated above.
    if (peer->flags & P2P_DEV_USER_REJECTED) {
        p2pcore_debug(engine, "Do not report rejected device");
        return 0;
    }
    // On channels 1, 6 and 11 a peer without known config methods is held back. P2P_DEV_REPORTED
    // stays clear, so a later frame with the methods can still report it.
    if (peer->info.config_methods == 0 && (freq == 2412 || freq == 2437 || freq == 2462)) {
        p2pcore_debug(engine, "Do not report peer " MAC_FMT " with unknown config methods",
                      MAC_OF(peer->info.p2p_device_addr));
        return 0;
    }
    report_found(engine, peer, addr);
    if (msg.adv_service_instance) peer->flags |= P2P_DEV_P2PS_REPORTED;
    return 0;
}

int p2pcore_scan_result(P2pEngine* engine, const uint8_t* bssid, int freq, const OsTime* rx_time,
                        int level, const uint8_t* ies, size_t ies_len) {
    // Results from before the find began may describe peers that have since gone. A null rx_time
    // skips the test, and a time equal to find_start passes.
    if (rx_time && os_time_earlier(*rx_time, engine->find_start)) {
        p2pcore_debug(engine,
                      "Ignore old scan result for " MAC_FMT
                      " (rx_time=%u.%06u find_start=%u.%06u)",
                      MAC_OF(bssid), unsigned(rx_time->sec), unsigned(rx_time->usec),
                      unsigned(engine->find_start.sec), unsigned(engine->find_start.usec));
        return 0;
    }
    // The result is dropped, so one unusable entry does not look like a failure to the caller,
    // which gets 0 in either case.
    p2pcore_peer_add(engine, bssid, freq, rx_time, level, ies, ies_len, 1);
    return 0;
}

void p2pcore_peer_from_probe_req(P2pEngine* engine, const uint8_t* addr, const uint8_t* ies,
                                 size_t ies_len) {
    ParsedIes parsed;
    const P2pMessage& msg = parsed.msg;
    // Only requests with P2P attributes and exactly the seven-octet wildcard SSID count; a search
    // for a particular group creates no entry.
    if (p2pcore_parse_ies(ies, ies_len, &parsed.msg) < 0 || !msg.p2p_attributes || !msg.ssid ||
        msg.ssid[1] != 7 || memcmp(msg.ssid + 2, "DIRECT-", 7) != 0)
        return;
    // For a known peer only the Listen channel, a missing country and last_seen are refreshed, so
    // a Probe Request does not overwrite fuller data.
    if (P2pPeer* peer = p2pcore_peer_find(engine, addr)) {
        if (msg.listen_channel) {
            if (!peer->country[0]) memcpy(peer->country, msg.listen_channel, 3);
            int freq = listen_freq_of(msg);
            // A channel that does not map to a frequency leaves the known listen_freq in place.
            if (freq > 0 && freq != peer->listen_freq) {
                p2pcore_debug(engine, "Updated peer " MAC_FMT " Listen channel (Probe Request): %d -> %d MHz",
                              MAC_OF(addr), peer->listen_freq, freq);
                peer->listen_freq = freq;
            }
        }
        peer->last_seen = now_time();
        return;
    }
    P2pPeer* peer = p2pcore_peer_create(engine, addr);
    if (!peer) return;
    peer->last_seen = now_time();
    // Marks the entry as provisional, so that Group Info or a GO Negotiation Request may fill it
    // in later.
    peer->flags |= P2P_DEV_PROBE_REQ_ONLY;
    if (msg.listen_channel) {
        memcpy(peer->country, msg.listen_channel, 3);
        peer->listen_freq = listen_freq_of(msg);
    }
    // The 1 leaves config_methods as they are, since they are not taken from a Probe Request.
    p2pcore_peer_copy_wps_info(engine, peer, 1, &msg);
    p2pcore_debug(engine,
                  "Created device entry based on Probe Req: " MAC_FMT
                  " dev_capab=0x%x group_capab=0x%x name='%s' listen_freq=%d",
                  MAC_OF(addr), peer->info.dev_capab, peer->info.group_capab,
                  peer->info.device_name, peer->listen_freq);
}

// Returns an entry the table owns, or null when none can be created. A missing or provisional peer
// is filled from the request and reported; for others only last_seen changes.
P2pPeer* p2pcore_peer_from_go_neg_req(P2pEngine* engine, const uint8_t* addr,
                                      const P2pMessage* msg) {
    P2pPeer* peer = p2pcore_peer_find(engine, addr);
    if (peer && !(peer->flags & P2P_DEV_PROBE_REQ_ONLY)) {
        peer->last_seen = now_time();
        return peer;
    }
    if (!peer) peer = p2pcore_peer_create(engine, addr);
    if (!peer) return nullptr;
    peer->last_seen = now_time();
    p2pcore_peer_copy_wps_info(engine, peer, 0, msg);
    if (msg->listen_channel) {
        int freq = listen_freq_of(*msg);
        // Only a frequency that resolves is stored; for an unknown channel the old value stays and
        // the raw octets are logged.
        if (freq > 0) {
            p2pcore_debug(engine, "Update peer " MAC_FMT " Listen channel: %u -> %u MHz", MAC_OF(addr),
                          unsigned(peer->listen_freq), unsigned(freq));
            peer->listen_freq = freq;
        } else {
            const uint8_t* c = msg->listen_channel;
            p2pcore_debug(engine, "Unknown peer Listen channel: country=%c%c(0x%02x) reg_class=%u channel=%u",
                          c[0], c[1], c[2], c[3], c[4]);
        }
    }
    // The flag still tells a completed entry from a new one here, so it is cleared only inside
    // this branch.
    if (peer->flags & P2P_DEV_PROBE_REQ_ONLY) {
        peer->flags &= ~P2P_DEV_PROBE_REQ_ONLY;
        p2pcore_debug(engine, "Completed device entry based on data from GO Negotiation Request");
    } else {
        p2pcore_debug(engine,
                      "Created device entry based on GO Neg Req: " MAC_FMT
                      " dev_capab=0x%x group_capab=0x%x name='%s' listen_freq=%d",
                      MAC_OF(addr), peer->info.dev_capab, peer->info.group_capab,
                      peer->info.device_name, peer->listen_freq);
    }
    peer->flags &= ~P2P_DEV_GROUP_CLIENT_ONLY;
    // A rejected peer is still returned, so the caller can go on with the request; only the found
    // report is withheld.
    if (peer->flags & P2P_DEV_USER_REJECTED)
        p2pcore_debug(engine, "Do not report rejected device");
    else
        report_found(engine, peer, addr);
    return peer;
}
