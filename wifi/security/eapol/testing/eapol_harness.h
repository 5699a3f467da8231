// A test owner for one EAPOL supplicant: hooks that record what the machine sends and reports,
// network settings the test fills, a clock the test moves, and the frames of a scripted
// authenticator.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/supplicant/config/network_block.h"
#include "wifi/testing/test_hex.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace eapol_test {

// The clock of the machine's timers.
inline OsTime fake_now{5000, 0};
// Time stands still between changes to fake_now, however often the clock is read; 0 reports
// success.
inline int fake_clock(OsTime* now) {
    *now = fake_now;
    return 0;
}

// type is the EAPOL packet type: 0 for EAP, 1 for Start, 2 for Logoff. The body starts after the
// EAPOL header, so an EAP body begins with its code byte.
struct Sent {
    int type;
    std::vector<uint8_t> body;
};

struct WepKey {
    int unicast;
    int index;
    std::vector<uint8_t> key;
};

// Everything the machine did through its hooks, and the events it emitted.
struct Record {
    std::vector<Sent> sent;
    std::vector<int> port;             // port hook calls
    std::vector<int> result;           // result hook calls (EapolResult)
    std::vector<std::string> requests; // credential requests "FIELD text"
    std::vector<std::string> events;
    std::vector<WepKey> wep;
    int eapol_done = 0;
    int aborted_cached = 0;
    int wep_result = 0; // what set_wep_key answers

    int starts() const {
        int n = 0;
        for (const Sent& s : sent)
            n += s.type == 1;
        return n;
    }
    // Matches part of an event, so callers can leave out whatever surrounds the text.
    bool has_event(const std::string& text) const {
        for (const std::string& e : events)
            if (e.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts events, not occurrences: an event that holds the text twice adds 1.
    int count_events(const std::string& text) const {
        int n = 0;
        for (const std::string& e : events)
            n += e.find(text) != std::string::npos;
        return n;
    }
    // The EAP packets sent, in order.
    std::vector<std::vector<uint8_t>> eap() const {
        std::vector<std::vector<uint8_t>> packets;
        for (const Sent& s : sent)
            if (s.type == 0) packets.push_back(s.body);
        return packets;
    }
};

// The event sink receives no context pointer, so it finds its record here. This allows one live
// Harness at a time.
inline Record* current = nullptr;

// Indexed by the enum's value without a range check, so the names must stay in the order of
// EapCredentialField and grow with it.
inline const char* field_name(EapCredentialField field) {
    static const char* const NAMES[] = {
        "IDENTITY",   "PASSWORD", "NEW_PASSWORD",   "PIN",           "OTP",
        "PASSPHRASE", "SIM",      "PSK_PASSPHRASE", "EXT_CERT_CHECK"};
    return NAMES[int(field)];
}

inline void record_event(SuppIface*, int, EventKind, const char* text, size_t length) {
    if (current) current->events.emplace_back(text, length);
}

// All three contexts point at the same Record, so the casts in the hooks hold whichever context is
// passed. The Record must outlive the machine that uses these hooks.
inline EapolSuppHooks* recording_hooks(Record* record) {
    auto* hooks = new EapolSuppHooks;
    hooks->ctx = record;
    hooks->eapol_send_ctx = record;
    hooks->result_ctx = record;
    hooks->result = [](EapolSuppMachine*, EapolResult result, void* ctx) {
        static_cast<Record*>(ctx)->result.push_back(int(result));
    };
    hooks->eapol_done = [](void* ctx) { static_cast<Record*>(ctx)->eapol_done++; };
    hooks->eapol_send = [](void* ctx, int type, const uint8_t* body, size_t length) {
        static_cast<Record*>(ctx)->sent.push_back(
            {type, std::vector<uint8_t>(body, body + length)});
        return 0;
    };
    // The key is recorded before wep_result is returned, so a test that sets another answer still
    // sees the attempt.
    hooks->set_wep_key = [](void* ctx, int unicast, int index, const uint8_t* key, size_t length) {
        auto* record = static_cast<Record*>(ctx);
        record->wep.push_back({unicast, index, std::vector<uint8_t>(key, key + length)});
        return record->wep_result;
    };
    hooks->aborted_cached = [](void* ctx) { static_cast<Record*>(ctx)->aborted_cached++; };
    // A null text is recorded as empty, since a std::string cannot be built from null. The entry
    // then ends in the space after the field name.
    hooks->eap_param_needed = [](void* ctx, EapCredentialField field, const char* text) {
        static_cast<Record*>(ctx)->requests.push_back(std::string(field_name(field)) + " " +
                                                      (text ? text : ""));
    };
    hooks->port_cb = [](void* ctx, int authorized) {
        static_cast<Record*>(ctx)->port.push_back(authorized);
    };
    return hooks;
}

// The extra zeroed byte terminates the text, though the lengths kept beside it leave it out. The
// memory comes from calloc because Settings releases it with free.
inline uint8_t* copy_text(const std::string& text) {
    auto* copy = static_cast<uint8_t*>(calloc(1, text.size() + 1));
    memcpy(copy, text.data(), text.size());
    return copy;
}

// Network settings with an identity, a password and a method list.
struct Settings {
    EapPeerSettings eap{};
    std::vector<EapMethodType> methods;

    Settings(const std::string& identity, const std::string& password,
             std::vector<uint32_t> allowed = {}) {
        set(&eap.identity, &eap.identity_len, identity);
        set(&eap.password, &eap.password_len, password);
        for (uint32_t type : allowed)
            methods.push_back({EAP_VENDOR_IETF, type});
        // The list ends with an EAP_TYPE_NONE entry. data() is taken after the last push_back,
        // because growth would move the storage. With no allowed types, eap_methods stays null.
        if (!allowed.empty()) {
            methods.push_back({EAP_VENDOR_IETF, EAP_TYPE_NONE});
            eap.eap_methods = methods.data();
        }
    }
    // Fields never set are null, which free ignores. eap_methods is left out because the vector
    // owns that storage.
    ~Settings() {
        free(eap.identity);
        free(eap.password);
        free(eap.new_password);
        free(eap.otp);
        free(eap.phase1);
        free(eap.phase2);
        free(eap.pac_file);
        free(eap.pending_req_otp);
    }
    // Frees the old value first, so a field can be set again. An empty value becomes null with
    // length 0, unlike in set_text.
    static void set(uint8_t** field, size_t* length, const std::string& value) {
        free(*field);
        *field = value.empty() ? nullptr : copy_text(value);
        *length = value.size();
    }
    // An empty value stays a non-null empty string, as when a test sets phase1 to "".
    void set_text(char** field, const std::string& value) {
        free(*field);
        *field = reinterpret_cast<char*>(copy_text(value));
    }
};

// One machine on the test's loop and clock. The loop runs only when the test moves the clock.
class Harness {
public:
    // With a WPS context, the peer's WSC method runs on it.
    explicit Harness(Settings* settings, EapolSuppNetFlags flags = {},
                     WscContext* wps = nullptr) {
        // Restarts the time at 5000 s for each Harness. The clock source is set before the loop
        // and the machine exist, so no timeout can be reckoned from real time.
        fake_now = OsTime{5000, 0};
        os_clock_set_source(fake_clock);
        eloop_setup();
        eapmeth_unregister_all();
        eap_peer_methods_register();
        // Set before the machine is created, so events from its creation and configuration are
        // recorded too.
        current = &record;
        event_msg_set_sink(record_event);
        EapolSuppHooks* hooks = recording_hooks(&record);
        hooks->wps = wps;
        sm = eapolsupp_create(hooks);
        eapolsupp_apply_net_config(sm, settings ? &settings->eap : nullptr, &flags);
    }
    ~Harness() {
        // The machine goes first, while the loop, the clock and the record it uses still exist.
        // Settings passed to the constructor should outlive the Harness, so tests declare them
        // before it.
        eapolsupp_destroy(sm);
        event_msg_set_sink(nullptr);
        current = nullptr;
        eapmeth_unregister_all();
        eloop_teardown();
        os_clock_set_source(nullptr);
    }

    // Moves the clock one second at a time and runs what falls due.
    void run_seconds(int seconds) {
        // Single steps let a timeout that is set by another one start from the right second. A
        // jump of 22 s would run the first EAPOL-Start, due at 2 s, with the clock already at 22
        // s.
        for (int i = 0; i < seconds; ++i) {
            fake_now.sec += 1;
            // This zero-delay timeout stops the loop. Without it eloop_main would wait on later
            // timeouts while the clock stands still.
            eloop_add_timeout(0, 0, stop, nullptr, nullptr);
            eloop_main();
        }
    }

    // An EAPOL frame from the authenticator.
    int receive(uint8_t type, const std::vector<uint8_t>& body, int version = 2) {
        // The length goes high byte first: a 300-byte body gives 1 and 44. Bodies must stay below
        // 65536 bytes to fit the two bytes.
        std::vector<uint8_t> frame = {uint8_t(version), type, uint8_t(body.size() >> 8),
                                      uint8_t(body.size())};
        frame.insert(frame.end(), body.begin(), body.end());
        return eapolsupp_rx_frame(sm, AUTHENTICATOR, frame.data(), frame.size());
    }
    int receive_eap(const std::vector<uint8_t>& packet) { return receive(0, packet); }

    // Verbose by default, because the portControl and Backend state lines appear in no other mode.
    // A result of 0 gives an empty string without reading the array.
    std::string status(bool verbose = true) {
        char text[2048];
        int n = eapolsupp_status_text(sm, text, sizeof(text), verbose);
        return std::string(text, size_t(n > 0 ? n : 0));
    }
    // Searches the whole text for a part of it. Including the name and equals sign matters:
    // "suppPortStatus=Authorized" cannot match the Unauthorized line.
    bool status_has(const std::string& line) { return status().find(line) != std::string::npos; }

    static constexpr uint8_t AUTHENTICATOR[6] = {0x02, 0, 0, 0, 0, 0xAA};
    // As a member it lives until the destructor's body has finished, so hooks called during
    // eapolsupp_destroy can still write to it.
    Record record;
    EapolSuppMachine* sm = nullptr;

private:
    static void stop(void*, void*) { eloop_request_stop(); }
};

// EAP packets of the authenticator.
inline std::vector<uint8_t> eap_packet(uint8_t code, uint8_t id, uint8_t type,
                                       const std::vector<uint8_t>& payload) {
    // The EAP length covers the code, id, two length bytes and type as well as the payload: 9
    // payload bytes give 14.
    size_t length = 5 + payload.size();
    return wifi_test::joined({code, id, uint8_t(length >> 8), uint8_t(length), type}, payload);
}
inline std::vector<uint8_t> eap_request(uint8_t id, uint8_t type,
                                        const std::vector<uint8_t>& payload = {}) {
    return eap_packet(1, id, type, payload);
}
// Success is a bare 4-byte header with no type byte. The tests give it the id of the last request
// answered.
inline std::vector<uint8_t> eap_success(uint8_t id) {
    return {3, id, 0, 4};
}
inline std::vector<uint8_t> eap_failure(uint8_t id) {
    return {4, id, 0, 4};
}
// The payload is a length byte and then the challenge, so a challenge can have at most 255 bytes.
// Eight bytes make a payload of 9.
inline std::vector<uint8_t> md5_challenge(uint8_t id, std::vector<uint8_t> challenge) {
    std::vector<uint8_t> payload = {uint8_t(challenge.size())};
    payload.insert(payload.end(), challenge.begin(), challenge.end());
    return eap_request(id, EAP_TYPE_MD5, payload);
}

} // namespace eapol_test
