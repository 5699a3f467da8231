// Test support for exchanges between engines: each engine is a station behind the fake radio
// of p2p_radio_testing.h whose Action frames go over a shared air to the engine that owns the
// destination address (one frame per event-loop round, the TX status first: acknowledged when
// a reachable station owns the address, else not; a sleeping station hears one address only
// while it listens; a station that keeps to its channel hears a frame only while its radio
// listens on the frame's frequency or still waits there after a frame of its own), and whose
// invitation reports and GO Negotiation requests are kept; and a group owner's group with a
// client that sleeps, as another station learns it from a scan.
#pragma once

#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_go_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_radio_testing.h"
#include "wifi/p2p/p2p_rx.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <cstring>
#include <deque>
#include <vector>

namespace p2pairtest {

using p2pradiotest::fake_now;
using p2ptest::Bytes;

struct Air;

// An Action frame as one station sent it.
struct Frame {
    unsigned int freq;
    Bytes dst;
    Bytes src;
    Bytes bssid;
    Bytes body; // from the category byte on
    unsigned int wait;

    // The P2P Public Action subtype, or the vendor Action subtype + 100; -1 for others.
    int kind() const {
        if (body.size() >= 7 && body[0] == 4 && body[1] == 9) return body[6];
        if (body.size() >= 6 && body[0] == 127) return 100 + body[5];
        return -1;
    }
    uint8_t dialog_token() const { return body[0] == 4 ? body[7] : body[6]; }
};

// A frame's P2P and WPS attributes, parsed from its dialog token on.
struct Parsed {
    P2pMessage msg{};
    bool ok = false;
    explicit Parsed(const Frame& frame) {
        size_t start = frame.body[0] == 4 ? 7 : 6;
        if (frame.body.size() > start)
            ok = p2pcore_parse(frame.body.data() + start, frame.body.size() - start, &msg) == 0;
    }
    ~Parsed() { p2pcore_parse_free(&msg); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    int status() const { return msg.status ? msg.status[0] : -1; }
    int oper_freq() const {
        return msg.operating_channel
                   ? p2pcore_chan_to_freq(msg.operating_channel[3], msg.operating_channel[4])
                   : 0;
    }
};

// What invitation_process was asked and what it answered.
struct Processed {
    Bytes sa;
    Bytes go_dev_addr;
    Bytes ssid;
    int persistent;
    P2pChannels channels;
};

struct Received {
    Bytes sa;
    bool bssid;
    Bytes go_dev_addr;
    Bytes ssid;
    int status;
    int op_freq;
};

struct Result {
    int status;
    bool bssid;
    Bytes peer;
    int freq;
    int peer_oper_freq;
};

struct Station : p2pradiotest::Radio {
    Air* air = nullptr;
    std::vector<Bytes> addrs; // the addresses it receives on
    Bytes wake_addr;          // one more it receives on only while its radio listens
    bool reachable = true;
    bool keeps_to_channel = false; // hears only on the frequency its radio is on
    unsigned int wait_freq = 0;    // the frequency it waits on after its last frame
    long wait_until_ms = 0;
    std::vector<Frame> sent;
    std::vector<std::pair<Bytes, int>> go_neg_requests; // source, GO intent

    // invitation_process: answers from the queue (the last one repeats), with these outputs.
    std::deque<uint8_t> answers{0};
    int make_go = 0;
    int force_freq = 0;
    uint8_t group_bssid[6] = {};
    std::vector<Processed> processed;
    std::vector<Received> received;
    std::vector<Result> results;

    static Station* of(void* ctx) { return static_cast<Station*>(static_cast<p2pradiotest::Radio*>(ctx)); }

    static long now_ms() { return long(fake_now().sec) * 1000 + long(fake_now().usec) / 1000; }
    bool hears_on(unsigned int freq) const {
        if (!reachable) return false;
        if (!keeps_to_channel) return true;
        return listening == freq || (wait_freq == freq && now_ms() < wait_until_ms);
    }

    std::vector<const Frame*> sent_of_kind(int kind) const {
        std::vector<const Frame*> out;
        for (const Frame& frame : sent)
            if (frame.kind() == kind) out.push_back(&frame);
        return out;
    }
};

struct Air {
    std::vector<Station*> stations;
    std::deque<std::pair<Station*, Frame>> queue;

    Station* owner(const Bytes& addr) {
        for (Station* station : stations) {
            for (const Bytes& own : station->addrs)
                if (own == addr) return station;
            if (station->listening && station->wake_addr == addr) return station;
        }
        return nullptr;
    }

    static void deliver_next(void* ctx, void*) {
        auto* air = static_cast<Air*>(ctx);
        if (air->queue.empty()) return;
        auto [from, frame] = air->queue.front();
        air->queue.pop_front();
        Station* to = air->owner(frame.dst);
        bool heard = to && to->hears_on(frame.freq);
        p2pcore_action_tx_status(from->engine, frame.freq, frame.dst.data(), frame.src.data(),
                                 frame.bssid.data(), heard ? 0 : 1);
        if (heard)
            p2pcore_rx_action(to->engine, frame.dst.data(), frame.src.data(), frame.bssid.data(),
                              frame.body[0], frame.body.data() + 1, frame.body.size() - 1,
                              int(frame.freq));
    }
};

// Callbacks of a station's engine beyond the fake radio's.
inline int air_send(void* ctx, unsigned int freq, const uint8_t* dst, const uint8_t* src,
                    const uint8_t* bssid, const uint8_t* body, size_t length, unsigned int wait) {
    Station* self = Station::of(ctx);
    Frame frame{freq, Bytes(dst, dst + 6), Bytes(src, src + 6), Bytes(bssid, bssid + 6),
                Bytes(body, body + length), wait};
    self->sent.push_back(frame);
    self->wait_freq = freq;
    self->wait_until_ms = Station::now_ms() + long(wait);
    self->air->queue.emplace_back(self, frame);
    eloop_add_timeout(0, 0, Air::deliver_next, self->air, nullptr);
    return 0;
}

// The engine ended its exchange: the station leaves the channel it waited on.
inline void air_send_action_done(void* ctx) {
    Station* self = Station::of(ctx);
    self->actions_done++;
    self->wait_freq = 0;
}

inline void air_go_neg_req_rx(void* ctx, const uint8_t* src, uint16_t, uint8_t go_intent) {
    Station::of(ctx)->go_neg_requests.push_back({Bytes(src, src + 6), go_intent});
}

inline uint8_t air_invitation_process(void* ctx, const uint8_t* sa, const uint8_t* go_dev_addr,
                                      const uint8_t* ssid, size_t ssid_len, int* go,
                                      uint8_t* group_bssid, int* force_freq, int persistent,
                                      const P2pChannels* channels) {
    Station* self = Station::of(ctx);
    self->processed.push_back({Bytes(sa, sa + 6), Bytes(go_dev_addr, go_dev_addr + 6),
                               Bytes(ssid, ssid + ssid_len), persistent, *channels});
    *go = self->make_go;
    *force_freq = self->force_freq;
    memcpy(group_bssid, self->group_bssid, 6);
    uint8_t status = self->answers.front();
    if (self->answers.size() > 1) self->answers.pop_front();
    return status;
}

inline void air_invitation_received(void* ctx, const uint8_t* sa, const uint8_t* bssid,
                                    const uint8_t* go_dev_addr, const uint8_t* ssid,
                                    size_t ssid_len, int status, int op_freq) {
    Station::of(ctx)->received.push_back({Bytes(sa, sa + 6), bssid != nullptr,
                                          Bytes(go_dev_addr, go_dev_addr + 6),
                                          Bytes(ssid, ssid + ssid_len), status, op_freq});
}

inline void air_invitation_result(void* ctx, int status, const uint8_t* bssid, const P2pChannels*,
                                  const uint8_t* peer, int freq, int peer_oper_freq) {
    Station::of(ctx)->results.push_back(
        {status, bssid != nullptr, Bytes(peer, peer + 6), freq, peer_oper_freq});
}

// Engines on one event loop with a frozen clock, each a station on the air.
class AirTest : public p2pradiotest::RadioTest {
protected:
    P2pEngine* add_station(Station& station, const char* name, const uint8_t* addr,
                           const uint8_t* iface = nullptr) {
        return add_station(station, config(name), addr, iface);
    }
    // The same with a configuration of the test's own making.
    P2pEngine* add_station(Station& station, P2pEngineConfig cfg, const uint8_t* addr,
                           const uint8_t* iface = nullptr) {
        memcpy(cfg.dev_addr, addr, 6);
        station.attach(&cfg);
        cfg.send_action = air_send;
        cfg.send_action_done = air_send_action_done;
        cfg.go_neg_req_rx = air_go_neg_req_rx;
        cfg.invitation_process = air_invitation_process;
        cfg.invitation_received = air_invitation_received;
        cfg.invitation_result = air_invitation_result;
        station.air = &air;
        station.addrs.emplace_back(addr, addr + 6);
        if (iface) station.addrs.emplace_back(iface, iface + 6);
        station.engine = make(cfg);
        air.stations.push_back(&station);
        return station.engine;
    }

    // The other engine as a scan result of `engine` on its Listen frequency.
    static void learn(P2pEngine* engine, P2pEngine* other, int freq = 2437) {
        ByteBufferPtr ies(bytebuf_new(300));
        size_t pos = p2pcore_ie_start(ies.get());
        p2pcore_add_capability(ies.get(), other->dev_capab, 0);
        p2pcore_add_device_info(ies.get(), other, nullptr);
        p2pcore_ie_end(ies.get(), pos);
        ASSERT_GE(p2pcore_peer_add(engine, other->cfg->dev_addr, freq, nullptr, -40, ies->data,
                                   ies->used, 1),
                  0);
    }

    // A group owner's group config (taken by p2pgo_group_new) at that BSSID with that SSID, on
    // 2437 MHz for up to 5 clients; ie_update gets the elements the group installs.
    using IeUpdate = void (*)(void* ctx, ByteBuffer* beacon_ies, ByteBuffer* proberesp_ies);
    static P2pGroupConfig* group_config(const uint8_t* bssid, const char* ssid,
                                        IeUpdate ie_update) {
        auto* config = new P2pGroupConfig{};
        memcpy(config->interface_addr, bssid, 6);
        config->max_clients = 5;
        memcpy(config->ssid, ssid, strlen(ssid));
        config->ssid_len = strlen(ssid);
        config->freq = 2437;
        config->ie_update = ie_update;
        return config;
    }

    // What `engine` knows from a scan of the group (SSID) that `go` runs: the GO, and the
    // client with that device address as one of its clients that can be woken.
    static P2pPeer* learn_group_client(P2pEngine* engine, P2pEngine* go, const char* ssid,
                                       const Bytes& client_dev) {
        learn(engine, go);
        P2pPeer* go_entry = p2pcore_peer_find(engine, go->cfg->dev_addr);
        memcpy(go_entry->oper_ssid, ssid, strlen(ssid));
        go_entry->oper_ssid_len = strlen(ssid);
        P2pPeer* client = p2pcore_peer_create(engine, client_dev.data());
        memcpy(client->info.p2p_device_addr, client_dev.data(), 6);
        client->info.dev_capab = 0x27;
        memcpy(client->member_in_go_dev, go->cfg->dev_addr, 6);
        client->oper_freq = 2437;
        client->flags |= P2P_DEV_GROUP_CLIENT_ONLY;
        return client;
    }

    // Runs the event loop in 10 ms steps for at most `ms` or until done() holds.
    template <typename Done> bool run_until(long ms, Done done) {
        p2pradiotest::run_due();
        if (done()) return true;
        return p2pradiotest::run_for(ms, 10, done);
    }
    // Runs what falls due now, and what that starts, without moving the clock.
    static void settle() {
        for (int i = 0; i < 20; i++) radio_test::run_due();
    }

    Air air;
};

} // namespace p2pairtest
