// A WPA key machine on recording hooks, for the key machine's tests: every state, key
// installation, deauthentication, sent frame and event is kept for the test to read.
#pragma once

#include "wifi/security/keysm/wpa_keysm.h"

#include <string>
#include <vector>

namespace wifi_test {

using Bytes = std::vector<uint8_t>;

struct InstalledKey {
    KeyAlg alg;
    Bytes address; // empty for none
    int index;
    int set_tx;
    Bytes seq;
    Bytes key;
};

struct SentFrame {
    Bytes destination;
    uint16_t ethertype;
    Bytes frame;
};

struct RecordedEvent {
    int level;
    std::string text;
};

struct HarnessConfig {
    WpaProtoSet proto = WpaProto::Rsn;
    WpaCipherSet pairwise = WpaCipher::Ccmp;
    WpaCipherSet group = WpaCipher::Ccmp;
    WpaKeyMgmtSet akm = WpaKeyMgmt::Psk;
    Bytes pmk;      // set as the PMK when given
    Bytes own_addr; // 6 bytes
    Bytes bssid;    // associated with at start
};

class KeysmHarness {
public:
    explicit KeysmHarness(const HarnessConfig& config);
    ~KeysmHarness();
    KeysmHarness(const KeysmHarness&) = delete;
    KeysmHarness& operator=(const KeysmHarness&) = delete;

    int receive(const Bytes& frame);
    // The last frame sent, and the key installations since the last call.
    const Bytes& last_sent() const { return sent.back().frame; }
    bool has_event(const std::string& part, int level = -1) const;

    WpaKeyMachine* sm = nullptr;
    Bytes bssid;
    WpaState state = WpaState::Associated;
    std::vector<WpaState> states;
    std::vector<uint16_t> deauths;
    std::vector<InstalledKey> installs;
    std::vector<SentFrame> sent;
    std::vector<RecordedEvent> events;
    std::vector<Bytes> rekey_offloads;
    std::vector<std::string> pmkid_calls; // "add AA PMKID", "remove AA PMKID" (hex)
    bool has_network = true;
    int auth_timeout_cancels = 0;
};

} // namespace wifi_test
