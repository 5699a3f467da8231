// Test equipment for WPS on the access-point side: access-point radios of one interface set,
// each with one BSS (WPA2-PSK with CCMP, WPS configured) whose WPS is set up without a driver
// or Beacon, on a fake clock, with the events they sent and the reloads asked of the set.
#pragma once

#include "wifi/ap/ap_records.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wsc_ap_test {

inline OsTime& now() {
    static OsTime clock{20000, 0};
    return clock;
}
inline int fake_clock(OsTime* out) {
    *out = now();
    return 0;
}
inline std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}
inline int events_starting(const std::string& start) {
    int n = 0;
    for (const std::string& text : events())
        if (text.rfind(start, 0) == 0) ++n;
    return n;
}

class Radios {
public:
    // count radios; BSS n has the address 02:00:00:00:01:n and the SSID "printsrv".
    explicit Radios(size_t count, const char* ap_pin = nullptr) {
        now() = OsTime{20000, 0};
        os_clock_set_source(fake_clock);
        eloop_setup();
        events().clear();
        event_msg_set_sink([](SuppIface*, int, EventKind, const char* text, size_t length) {
            events().emplace_back(text, length);
        });
        set.for_each_interface = [](ApInterfaceSet* s, int (*cb)(ApInterface*, void*), void* ctx) {
            for (size_t i = 0; i < s->count; ++i)
                if (cb(s->iface[i], ctx)) return 1;
            return 0;
        };
        set.reload_config = [](ApInterface* iface) {
            static_cast<Radios*>(iface->interfaces->ctx)->reloads.push_back(iface);
            return 0;
        };
        set.ctx = this;
        for (size_t i = 0; i < count; ++i) {
            auto* iface = static_cast<ApInterface*>(calloc(1, sizeof(ApInterface)));
            auto* bss = static_cast<ApBss*>(calloc(1, sizeof(ApBss)));
            auto* conf = static_cast<ApBssConfig*>(calloc(1, sizeof(ApBssConfig)));
            apbssconf_defaults(conf);
            memcpy(conf->ssid, "printsrv", 8);
            conf->ssid_len = 8;
            conf->ssid_set = 1;
            conf->wpa = WpaProto::Rsn;
            conf->wpa_key_mgmt = WpaKeyMgmt::Psk;
            conf->rsn_pairwise = WpaCipher::Ccmp;
            conf->wpa_passphrase = strdup("secret passphrase");
            apbssconf_security_derive(conf, 1);
            conf->wps_state = 2;
            conf->device_name = strdup("printsrv");
            conf->config_methods = strdup("display push_button");
            if (ap_pin) conf->ap_pin = strdup(ap_pin);
            bss->iface = iface;
            bss->conf = conf;
            const uint8_t addr[6] = {0x02, 0, 0, 0, 0x01, uint8_t(i)};
            memcpy(bss->own_addr, addr, 6);
            iface->bss = static_cast<ApBss**>(calloc(1, sizeof(ApBss*)));
            iface->bss[0] = bss;
            iface->num_bss = 1;
            iface->interfaces = &set;
            radios.push_back(iface);
        }
        set.iface = radios.data();
        set.count = radios.size();
    }
    ~Radios() {
        for (ApInterface* iface : radios) {
            ApBss* bss = iface->bss[0];
            wsc_ap_shutdown(bss);
            free(bss->probereq_cb);
            apbssconf_free(bss->conf);
            free(bss);
            free(iface->bss);
            free(iface);
        }
        eloop_teardown();
        event_msg_set_sink(nullptr);
        os_clock_set_source(nullptr);
    }
    Radios(const Radios&) = delete;
    Radios& operator=(const Radios&) = delete;

    ApBss* bss(size_t i) const { return radios[i]->bss[0]; }

    // Sets up WPS on every BSS: 0, or the first failure.
    int setup() {
        for (ApInterface* iface : radios)
            if (wsc_ap_setup(iface->bss[0], iface->bss[0]->conf) < 0) return -1;
        return 0;
    }

    // Moves the clock on and runs what falls due.
    void advance(int64_t sec, int64_t usec = 0) {
        OsTime& clock = now();
        clock.usec += usec;
        clock.sec += sec + clock.usec / 1000000;
        clock.usec %= 1000000;
        eloop_add_timeout(0, 0, [](void*, void*) { eloop_request_stop(); }, nullptr, nullptr);
        eloop_main();
    }

    ApInterfaceSet set{};
    std::vector<ApInterface*> radios;
    std::vector<ApInterface*> reloads;
};

} // namespace wsc_ap_test
