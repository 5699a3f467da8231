// The WPA authenticator on recording callbacks, wired to station key machines (KeysmHarness)
// for the authenticator's tests and fuzz targets: frames go both ways through pump(), the
// event loop's timeouts run on a fake clock, and the authenticator's keys, disconnections,
// PSK failures and log lines are kept for the test to read.
#pragma once

#include "wifi/ap/wpa_auth/wpa_auth.h"
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/keysm/testing/keysm_harness.h"
#include "wifi/testing/test_hex.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wpa_auth_test {

using wifi_test::Bytes;

// The static lives in an inline function, so all test sources of a program share one clock, and
// the returned reference lets them set it.
inline OsTime& fake_now() {
    static OsTime now{20000, 0};
    return now;
}
inline int fake_clock(OsTime* now) {
    *now = fake_now();
    return 0;
}
// Carries whole seconds out of the microseconds: from 600000 us, 1500 ms gives 2100000, that is 2
// s more and 100000 us left. ms must not be negative. Moving the clock runs no timeout by itself.
inline void advance_ms(int64_t ms) {
    OsTime& now = fake_now();
    now.usec += ms * 1000;
    now.sec += now.usec / 1000000;
    now.usec %= 1000000;
}

// Nonces and keys from a counter: the same run gives the same bytes.
inline int counting_source(uint8_t* buffer, size_t length) {
    // Shared by every call and not reset by a new AuthPeer, so a later peer in the same process
    // gets different bytes. The first call yields 0x10, 0x11 and so on, the second starts at 0x21.
    static uint8_t next = 0x10;
    for (size_t i = 0; i < length; ++i)
        buffer[i] = uint8_t(next + i);
    next = uint8_t(next + 0x11);
    return 0;
}

const Bytes AA = wifi_test::hex("020000000001");
// The constructor puts this one into psks, so a station associating with it matches without
// further setup; the other two are not added here.
const Bytes PSK1 = wifi_test::hex("0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af");
const Bytes PSK2 = wifi_test::hex("1111111111111111111111111111111111111111111111111111111111111111");
const Bytes PSK_WRONG = wifi_test::hex("2222222222222222222222222222222222222222222222222222222222222222");
// The first byte, 0x30, makes associate() set up the station for RSN with CCMP; the 0xdd of the
// next element selects WPA with TKIP.
const Bytes RSN_CCMP_PSK = wifi_test::hex("30140100000fac040100000fac040100000fac020000");
const Bytes WPA_TKIP_PSK = wifi_test::hex("dd160050f20101000050f20201000050f20201000050f202");

// spa(1) would equal AA, so stations need another last byte.
inline Bytes spa(uint8_t last) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, last};
}

// One set_key call. The key is empty when the authenticator passed none.
struct AuthKey {
    KeyAlg alg;
    Bytes addr; // empty: group key
    int index;
    Bytes key;
};

struct SentEapol {
    Bytes addr;
    Bytes frame;
};

// A station: its key machine and its authenticator station machine.
struct PeerStation {
    std::unique_ptr<wifi_test::KeysmHarness> keysm;
    // Null once the station has left; pump() and for_each_sta pass over it then.
    WpaAuthStation* sm = nullptr;
    Bytes addr;
    size_t station_frames_taken = 0; // frames of the key machine already given to the AP
    bool drop_next_from_ap = false;  // the next frame to the station is lost
    // Such frames still count as delivered, so clearing the flag later does not bring them back.
    bool silent = false;             // frames to the station are all lost
    // Rewrites the station's frames on their way to the authenticator (empty: as they are).
    std::function<Bytes(const Bytes&)> rewrite;
};

// Authenticator callbacks only record; pump() later moves the recorded frames to the stations and
// takes their answers back. The clock, entropy source and event loop are set up globally and torn
// down by the destructor, so only one instance should live at a time.
class AuthPeer {
public:
    explicit AuthPeer(WpaAuthConfig config = psk_rsn_ccmp()) {
        // Clock, entropy and event loop are in place before the authenticator is created, so that
        // it starts on the fake time and the counted bytes.
        fake_now() = OsTime{20000, 0};
        os_clock_set_source(fake_clock);
        entropy_set_system_source(counting_source);
        eloop_setup();
        WpaAuthCallbacks cb;
        cb.ctx = this;
        cb.logger = [](void* ctx, const uint8_t*, WpaAuthLogLevel, const char* text) {
            of(ctx)->logs.emplace_back(text);
        };
        cb.disconnect = [](void* ctx, const uint8_t* addr, uint16_t reason) {
            of(ctx)->disconnects.push_back({Bytes(addr, addr + 6), reason});
        };
        cb.mic_failure_report = [](void* ctx, const uint8_t*) {
            of(ctx)->mic_failure_reports++;
            return 0;
        };
        cb.psk_failure_report = [](void* ctx, const uint8_t* addr) {
            of(ctx)->psk_failures.emplace_back(addr, addr + 6);
        };
        // Walks psks by pointer identity, not content: null gives the first key, the first key's
        // pointer gives the second, and the last gives null. An unknown pointer also ends the
        // walk. Entries must therefore not be replaced during a walk.
        cb.get_psk = [](void* ctx, const uint8_t*, const uint8_t*, const uint8_t* prev) {
            auto& psks = of(ctx)->psks;
            size_t i = 0;
            if (prev) {
                while (i < psks.size() && psks[i].data() != prev)
                    ++i;
                ++i;
            }
            return i < psks.size() ? static_cast<const uint8_t*>(psks[i].data()) : nullptr;
        };
        cb.set_key = [](void* ctx, int, KeyAlg alg, const uint8_t* addr, int index,
                        const uint8_t* key, size_t length) {
            // A null address and the broadcast address both become an empty one, which group_key()
            // searches for.
            bool group = !addr || memcmp(addr, "\xff\xff\xff\xff\xff\xff", 6) == 0;
            of(ctx)->keys.push_back({alg, group ? Bytes() : Bytes(addr, addr + 6), index,
                                     key ? Bytes(key, key + length) : Bytes()});
            return 0;
        };
        cb.get_seqnum = [](void*, const uint8_t*, int, uint8_t* seq) {
            memset(seq, 0, 8);
            return 0;
        };
        // Only queues a copy, so a station's answer cannot arrive inside the authenticator's own
        // call.
        cb.send_eapol = [](void* ctx, const uint8_t* addr, const uint8_t* frame, size_t length,
                           int) {
            of(ctx)->sent.push_back({Bytes(addr, addr + 6), Bytes(frame, frame + length)});
            return 0;
        };
        // A nonzero result from fn ends the walk and is reported as 1.
        cb.for_each_sta = [](void* ctx, int (*fn)(WpaAuthStation*, void*), void* fn_ctx) {
            for (auto& station : of(ctx)->stations)
                if (station->sm && fn(station->sm, fn_ctx)) return 1;
            return 0;
        };
        cb.for_each_auth = [](void* ctx, int (*fn)(WpaAuthenticator*, void*), void* fn_ctx) {
            for (WpaAuthenticator* other : of(ctx)->auths)
                if (fn(other, fn_ctx)) return 1;
            return 0;
        };
        psks.push_back(PSK1);
        auth = wpa_auth_create(AA.data(), &config, &cb);
        auths.push_back(auth);
        if (auth) entropy_mark_ready();
        if (auth) wpa_auth_init_keys(auth);
    }
    // Station machines are released before the authenticator they belong to, and the clock and
    // entropy sources are reset only after everything that could use them is gone.
    ~AuthPeer() {
        for (auto& station : stations)
            wpa_auth_sta_deinit(station->sm);
        stations.clear();
        wpa_auth_destroy(auth);
        eloop_teardown();
        entropy_set_system_source(nullptr);
        os_clock_set_source(nullptr);
    }
    // The callbacks hold this object's address as ctx, so a copy's authenticator would still
    // record into the original. Deleting the copies also rules out moves.
    AuthPeer(const AuthPeer&) = delete;
    AuthPeer& operator=(const AuthPeer&) = delete;

    static WpaAuthConfig psk_rsn_ccmp() {
        WpaAuthConfig config{};
        config.wpa = WpaProto::Rsn;
        config.wpa_key_mgmt = WpaKeyMgmt::Psk;
        config.wpa_pairwise = WpaCipher::Ccmp;
        config.rsn_pairwise = WpaCipher::Ccmp;
        config.wpa_group = WpaCipher::Ccmp;
        config.eapol_version = 2;
        return config;
    }
    // Starts from the RSN configuration, so the PSK key management and the EAPOL version stay the
    // same.
    static WpaAuthConfig psk_wpa_tkip() {
        WpaAuthConfig config = psk_rsn_ccmp();
        config.wpa = WpaProto::Wpa;
        config.wpa_pairwise = WpaCipher::Tkip;
        config.rsn_pairwise = WpaCipher::Tkip;
        config.wpa_group = WpaCipher::Tkip;
        return config;
    }

    // A station with its key machine (PMK, element) associates: validation result of its
    // element; its machine starts (message 1/4 goes out).
    PeerStation* associate(uint8_t last, const Bytes& pmk, const Bytes& element,
                           int* validation = nullptr) {
        auto station = std::make_unique<PeerStation>();
        station->addr = spa(last);
        wifi_test::HarnessConfig config;
        // The element must not be empty. Its first byte alone decides the protocol and ciphers of
        // the station's side.
        bool rsn = element[0] == 0x30;
        config.proto = rsn ? WpaProtoSet(WpaProto::Rsn) : WpaProtoSet(WpaProto::Wpa);
        config.pairwise = rsn ? WpaCipherSet(WpaCipher::Ccmp) : WpaCipherSet(WpaCipher::Tkip);
        config.group = rsn ? WpaCipherSet(WpaCipher::Ccmp) : WpaCipherSet(WpaCipher::Tkip);
        // Only the station gets this PMK; the authenticator takes its own from psks, so a key
        // absent there leaves the two sides with different ones.
        config.pmk = pmk;
        config.own_addr = station->addr;
        config.bssid = AA;
        station->keysm = std::make_unique<wifi_test::KeysmHarness>(config);
        station->sm = wpa_auth_sta_init(auth, station->addr.data(), nullptr);
        int result = wpa_auth_validate_sta_ie(auth, station->sm, element.data(), element.size());
        if (validation) *validation = result;
        // Taken before the move. The vector holds pointers, so this address stays good while more
        // stations are added.
        PeerStation* raw = station.get();
        stations.push_back(std::move(station));
        // A refused station stays in the list with its machine not started, so the test can still
        // inspect it.
        if (result != WPA_IE_OK) return raw;
        wpa_auth_sm_event(raw->sm, WPA_ASSOC);
        wpa_auth_sta_associated(auth, raw->sm);
        return raw;
    }

    // The station leaves: its machine is released.
    void leave(PeerStation* station) {
        // The PeerStation stays in the list with its recorded keys, so pointers to it remain
        // usable. Must not be called twice for one station.
        wpa_auth_sm_event(station->sm, WPA_DEAUTH);
        wpa_auth_sta_deinit(station->sm);
        station->sm = nullptr;
    }

    // Returns the first match. A station that left is still listed, so a new one under the same
    // address would be hidden behind it; use a fresh last byte.
    PeerStation* station_of(const Bytes& addr) {
        for (auto& station : stations)
            if (station->addr == addr) return station.get();
        return nullptr;
    }

    // Carries frames both ways and runs the zero timeouts of the station machines until
    // nothing moves.
    void pump() {
        // The limit ends an exchange in which both sides keep answering each other; normally a
        // round without movement returns earlier.
        for (int round = 0; round < 50; ++round) {
            bool moved = false;
            while (delivered < sent.size()) {
                SentEapol frame = sent[delivered++];
                PeerStation* station = station_of(frame.addr);
                // The frame was already counted by delivered, so a lost one is gone until the
                // authenticator sends again. It does not count as movement either.
                if (!station || station->silent) continue;
                if (station->drop_next_from_ap) {
                    station->drop_next_from_ap = false;
                    continue;
                }
                station->keysm->receive(frame.frame);
                moved = true;
            }
            for (auto& station : stations) {
                auto& out = station->keysm->sent;
                while (station->sm && station->station_frames_taken < out.size()) {
                    // Works on a copy, so the key machine's own record keeps the frame as it was
                    // before rewrite.
                    Bytes frame = out[station->station_frames_taken++].frame;
                    if (station->rewrite) frame = station->rewrite(frame);
                    wpa_auth_rx_eapol_key(auth, station->sm, frame.data(), frame.size());
                    moved = true;
                }
                OsTime remaining;
                // Takes the pending step out of the event loop and runs it directly; the remaining
                // delay is neither waited for nor added to the fake clock.
                if (station->sm &&
                    eloop_take_timeout(wpa_sm_call_step, auth, station->sm, &remaining)) {
                    wpa_sm_call_step(auth, station->sm);
                    moved = true;
                }
            }
            if (!moved) return;
        }
    }

    // Runs the station's retransmission timeout: its delay in ms, or -1 when none is armed.
    int64_t fire_retransmission(PeerStation* station) {
        OsTime remaining;
        if (!eloop_take_timeout(wpa_send_eapol_timeout, auth, station->sm, &remaining)) return -1;
        // The clock moves first, so the handler sees the time at which it was due: 1 s and 500000
        // us left means 1500 ms. The resent frame waits in sent for the next pump().
        advance_ms(remaining.sec * 1000 + remaining.usec / 1000);
        wpa_send_eapol_timeout(auth, station->sm);
        return remaining.sec * 1000 + remaining.usec / 1000;
    }

    // Counts what the authenticator sent, including frames that were dropped or are not delivered
    // yet.
    int sent_to(const Bytes& addr) const {
        int n = 0;
        for (const SentEapol& frame : sent)
            if (frame.addr == addr) ++n;
        return n;
    }
    int log_count(const std::string& part) const {
        int n = 0;
        for (const std::string& line : logs)
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }
    // The last pairwise key the authenticator installed for the address, or empty.
    Bytes pairwise_key(const Bytes& addr) const {
        // Searches from the newest. Deletions are skipped, so a key that was removed since is
        // still returned.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            if (it->addr == addr && it->alg != KeyAlg::None) return it->key;
        return {};
    }
    Bytes group_key() const {
        // Unlike pairwise_key(), this does not skip KeyAlg::None, so the newest group record
        // decides whatever its algorithm or index.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            if (it->addr.empty()) return it->key;
        return {};
    }

    WpaAuthenticator* auth = nullptr;
    // What for_each_auth walks. A test may add further authenticators, but the destructor destroys
    // auth alone.
    std::vector<WpaAuthenticator*> auths;
    std::vector<std::unique_ptr<PeerStation>> stations;
    std::vector<Bytes> psks;
    // A full history that pump() does not trim; delivered is the index of the first frame it has
    // not handled yet.
    std::vector<SentEapol> sent;
    size_t delivered = 0;
    std::vector<AuthKey> keys;
    std::vector<std::pair<Bytes, uint16_t>> disconnects;
    std::vector<Bytes> psk_failures;
    std::vector<std::string> logs;
    int mic_failure_reports = 0;

private:
    static AuthPeer* of(void* ctx) { return static_cast<AuthPeer*>(ctx); }
};

// The station's installed keys: its last pairwise and group keys.
inline Bytes station_pairwise_key(const PeerStation* station) {
    // The key machine's counterpart of AuthPeer::pairwise_key(); after a completed handshake a
    // test can compare the two.
    for (auto it = station->keysm->installs.rbegin(); it != station->keysm->installs.rend(); ++it)
        if (!it->address.empty() && it->address != Bytes(6, 0xff)) return it->key;
    return {};
}
inline Bytes station_group_key(const PeerStation* station) {
    // Accepts an empty or a broadcast address as group, the same split that the set_key callback
    // makes on the authenticator's side.
    for (auto it = station->keysm->installs.rbegin(); it != station->keysm->installs.rend(); ++it)
        if (it->address.empty() || it->address == Bytes(6, 0xff)) return it->key;
    return {};
}

} // namespace wpa_auth_test
