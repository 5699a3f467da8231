// An access point on the recording driver for unit tests and fuzz targets: one radio with one
// BSS (SSID "printsrv", channel 6 of 802.11g unless the test changes the configuration first),
// a fake monotonic clock, the events and log lines it produced, and builders of the frames a
// station sends.
#pragma once

#include "wifi/ap/ap_records.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/iface/ap_iface.h"
#include "wifi/ap/mgmt/ap_mgmt.h"
#include "wifi/ap/testing/ap_test_driver.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/testing/test_hex.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ap_test {

// The fake monotonic clock.
inline OsTime& fake_now() {
    static OsTime now{10000, 0};
    return now;
}
inline int fake_clock(OsTime* now) {
    *now = fake_now();
    return 0;
}
inline void advance(int64_t sec, int64_t usec = 0) {
    OsTime& now = fake_now();
    now.usec += usec;
    now.sec += sec + now.usec / 1000000;
    now.usec %= 1000000;
}

inline std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}
inline std::vector<std::string>& logs() {
    static std::vector<std::string> list;
    return list;
}
inline bool event_seen(const std::string& start) {
    for (const std::string& text : events())
        if (text.rfind(start, 0) == 0) return true;
    return false;
}
inline int events_starting(const std::string& start) {
    int n = 0;
    for (const std::string& text : events())
        if (text.rfind(start, 0) == 0) ++n;
    return n;
}
inline bool log_seen(const std::string& text) {
    for (const std::string& line : logs())
        if (line == text) return true;
    return false;
}

// Takes the timeout of the handler and contexts, moves the clock to when it is due and runs
// it: false when it is not armed. *after gets the delay it had.
inline bool fire(EloopTimeoutHandler handler, void* context1, void* context2,
                 OsTime* after = nullptr) {
    OsTime remaining;
    if (!eloop_take_timeout(handler, context1, context2, &remaining)) return false;
    if (after) *after = remaining;
    advance(remaining.sec, remaining.usec);
    handler(context1, context2);
    return true;
}

inline Bytes mac(uint8_t last) {
    return {0x02, 0x11, 0x22, 0x33, 0x44, last};
}

constexpr uint8_t OWN_ADDR[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A management frame: frame control of the subtype (with extra flags), DA, SA, BSSID, a
// sequence control, then the body.
inline Bytes mgmt(int subtype, const Bytes& da, const Bytes& sa, const Bytes& bssid,
                  const Bytes& body, uint16_t fc_flags = 0, uint16_t seq = 0x10) {
    Bytes frame(24 + body.size(), 0);
    uint16_t fc = uint16_t((subtype << 4) | fc_flags);
    frame[0] = uint8_t(fc & 0xFF);
    frame[1] = uint8_t(fc >> 8);
    memcpy(frame.data() + 4, da.data(), 6);
    memcpy(frame.data() + 10, sa.data(), 6);
    memcpy(frame.data() + 16, bssid.data(), 6);
    frame[22] = uint8_t(seq & 0xFF);
    frame[23] = uint8_t(seq >> 8);
    std::copy(body.begin(), body.end(), frame.begin() + 24);
    return frame;
}

inline Bytes own() {
    return Bytes(OWN_ADDR, OWN_ADDR + 6);
}

inline Bytes element(uint8_t id, const Bytes& body) {
    return wifi_test::joined({id, uint8_t(body.size())}, body);
}

inline Bytes ssid_element(const std::string& ssid) {
    return element(0, Bytes(ssid.begin(), ssid.end()));
}

inline Bytes rates_element() {
    return element(1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes auth_frame(const Bytes& sa, uint16_t alg, uint16_t transaction,
                        uint16_t fc_flags = 0, uint16_t seq = 0x10, const Bytes& extra = {}) {
    Bytes body = wifi_test::joined(
        {uint8_t(alg), uint8_t(alg >> 8), uint8_t(transaction), uint8_t(transaction >> 8), 0, 0},
        extra);
    return mgmt(WLAN_FC_STYPE_AUTH, own(), sa, own(), body, fc_flags, seq);
}

inline Bytes assoc_frame(const Bytes& sa, const Bytes& ies, bool reassoc = false,
                         uint16_t listen_interval = 10, uint16_t capability = 0x0421,
                         uint16_t fc_flags = 0, uint16_t seq = 0x20) {
    Bytes body{uint8_t(capability), uint8_t(capability >> 8), uint8_t(listen_interval),
               uint8_t(listen_interval >> 8)};
    body.reserve(4 + 6 + ies.size());
    if (reassoc) body.insert(body.end(), OWN_ADDR, OWN_ADDR + 6);
    body.insert(body.end(), ies.begin(), ies.end());
    return mgmt(reassoc ? WLAN_FC_STYPE_REASSOC_REQ : WLAN_FC_STYPE_ASSOC_REQ, own(), sa, own(),
                body, fc_flags, seq);
}

// One access point on the recording driver.
class ApHarness {
public:
    explicit ApHarness(const char* ssid = "printsrv") {
        fake_now() = OsTime{10000, 0};
        os_clock_set_source(fake_clock);
        eloop_setup();
        events().clear();
        logs().clear();
        event_msg_set_sink([](SuppIface*, int, EventKind, const char* text, size_t length) {
            events().emplace_back(text, length);
        });
        ap_event_log_set_observer([](ApBss*, const unsigned char*, unsigned int, int, const char* text) {
            logs().emplace_back(text);
        });
        ops = test_driver_ops();
        iface = apiface_new();
        iface->conf = apconf_new_defaults();
        iface->driver_lent = 1;
        conf = iface->conf;
        conf->driver = &ops;
        conf->hw_mode = HwModeType::Ieee80211g;
        conf->channel = 6;
        bss_conf = conf->bss[0];
        strcpy(bss_conf->iface, "wlan0");
        bss_conf->ssid_len = strlen(ssid);
        memcpy(bss_conf->ssid, ssid, bss_conf->ssid_len);
        bss_conf->ssid_set = 1;
        apbssconf_security_derive(bss_conf, 1);
        iface->bss = static_cast<ApBss**>(calloc(1, sizeof(ApBss*)));
        bss = apbss_new(iface, conf, bss_conf);
        iface->bss[0] = bss;
        iface->num_bss = 1;
        memcpy(bss->own_addr, OWN_ADDR, 6);
        bss->drv_priv = &drv;
        drv.ssid = ssid;
    }
    ~ApHarness() {
        apiface_deinit(iface);
        apiface_free(iface);
        eloop_teardown();
        event_msg_set_sink(nullptr);
        ap_event_log_set_observer(nullptr);
        os_clock_set_source(nullptr);
    }
    ApHarness(const ApHarness&) = delete;
    ApHarness& operator=(const ApHarness&) = delete;

    // Runs the set-up; 0 or -1.
    int setup() { return apiface_setup(iface); }

    // Puts the radio in a set whose driver-init hook lends the recorder again (for disable
    // and enable).
    void attach_set() {
        set.driver_init = [](ApInterface* ap) {
            auto* harness = static_cast<ApHarness*>(ap->owner);
            ap->bss[0]->drv_priv = &harness->drv;
            ap->driver_lent = 1;
            return 0;
        };
        set.for_each_interface = [](ApInterfaceSet* s, int (*cb)(ApInterface*, void*), void* ctx) {
            for (size_t i = 0; i < s->count; ++i)
                if (cb(s->iface[i], ctx)) return 1;
            return 0;
        };
        members[0] = iface;
        set.iface = members;
        set.count = 1;
        iface->interfaces = &set;
        iface->owner = this;
    }

    // A management frame received from the air.
    int rx(const Bytes& frame) {
        ApRxInfo info{};
        info.channel = conf->channel;
        return apmgmt_rx(bss, frame.data(), frame.size(), &info);
    }

    // The station authenticates (open system) and associates; its acknowledgements arrive.
    void connect(const Bytes& sta, const Bytes& ies = {}) {
        rx(auth_frame(sta, WLAN_AUTH_OPEN, 1));
        ack_last(WLAN_FC_STYPE_AUTH);
        Bytes request = ies.empty() ? cat({ssid_element(name()), rates_element()}) : ies;
        rx(assoc_frame(sta, request));
        ack_last(WLAN_FC_STYPE_ASSOC_RESP);
    }

    // The transmit status of the last frame of the subtype sent.
    void ack_last(int subtype, int ok = 1) {
        std::vector<SentFrame> sent = drv.frames_of(subtype);
        if (sent.empty()) return;
        const Bytes& frame = sent.back().data;
        apmgmt_tx_status(bss, frame.data(), frame.size(), uint16_t(subtype), ok);
    }

    std::string name() const { return std::string(bss_conf->ssid, bss_conf->ssid + bss_conf->ssid_len); }

    DriverOps ops;
    Recorder drv;
    ApInterfaceSet set{};
    ApInterface* members[1] = {};
    ApInterface* iface;
    ApConfig* conf;
    ApBssConfig* bss_conf;
    ApBss* bss;
};

} // namespace ap_test
