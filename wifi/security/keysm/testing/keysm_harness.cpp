/*
 * Runs a real key machine on hooks that store its calls in a KeysmHarness, so a test can feed
 * frames in and read back what the machine did. The constructor configures the machine, has it
 * build its own element, sets the PMK if there is one and associates it. Hooks find their harness
 * through the context pointer, but events arrive through a process-wide sink and go to the harness
 * in the current pointer, so one harness should live at a time.
 */
#include "wifi/security/keysm/testing/keysm_harness.h"

#include "wifi/helpers/event_msg.h"
#include "wifi/testing/test_hex.h"

#include <cstdlib>
#include <cstring>

namespace wifi_test {

namespace {

// The event sink is given no harness pointer; this names the harness that receives events, the
// last one constructed.
KeysmHarness* current = nullptr;

KeysmHarness* of(void* ctx) {
    return static_cast<KeysmHarness*>(ctx);
}

void record_event(SuppIface*, int level, EventKind, const char* text, size_t length) {
    // The text is copied by its length, so the record does not depend on the sender's buffer.
    if (current) current->events.push_back({level, std::string(text, length)});
}

WpaKeyMachineHooks* recording_hooks(KeysmHarness* harness) {
    auto* hooks = new WpaKeyMachineHooks;
    hooks->ctx = harness;
    hooks->set_state = [](void* ctx, WpaState state) {
        of(ctx)->state = state;
        of(ctx)->states.push_back(state);
    };
    hooks->get_state = [](void* ctx) { return of(ctx)->state; };
    hooks->deauthenticate = [](void* ctx, uint16_t reason) { of(ctx)->deauths.push_back(reason); };
    hooks->install_key = [](void* ctx, KeyAlg alg, const uint8_t* address, int index, int set_tx,
                            const uint8_t* seq, size_t seq_length, const uint8_t* key,
                            size_t key_length) {
        // A null address is stored as an empty one; the sequence and key are copied so that they
        // outlast the call.
        of(ctx)->installs.push_back({alg, address ? Bytes(address, address + 6) : Bytes(), index,
                                     set_tx, Bytes(seq, seq + seq_length),
                                     Bytes(key, key + key_length)});
        return 0;
    };
    // The harness pointer merely serves as a non-null network; clearing has_network makes the hook
    // report none.
    hooks->get_network = [](void* ctx) -> void* { return of(ctx)->has_network ? ctx : nullptr; };
    hooks->get_bssid = [](void* ctx, uint8_t* bssid) {
        memcpy(bssid, of(ctx)->bssid.data(), 6);
        return 0;
    };
    hooks->ether_send = [](void* ctx, const uint8_t* destination, uint16_t ethertype,
                           const uint8_t* frame, size_t length) {
        of(ctx)->sent.push_back(
            {Bytes(destination, destination + 6), ethertype, Bytes(frame, frame + length)});
        return 0;
    };
    hooks->get_beacon_ie = [](void*) { return -1; };
    hooks->cancel_auth_timeout = [](void* ctx) { of(ctx)->auth_timeout_cancels++; };
    hooks->alloc_eapol = [](void*, uint8_t type, const void* body, uint16_t body_length,
                            size_t* frame_length, void** body_position) -> uint8_t* {
        // Zeroed memory leaves an empty body for the caller to fill through body_position when no
        // body is given. It comes from calloc, so it is released with free.
        auto* frame = static_cast<uint8_t*>(calloc(1, 4 + size_t(body_length)));
        if (!frame) return nullptr;
        frame[0] = 1;
        frame[1] = type;
        frame[2] = uint8_t(body_length >> 8);
        frame[3] = uint8_t(body_length);
        if (body) memcpy(frame + 4, body, body_length);
        *frame_length = 4 + size_t(body_length);
        if (body_position) *body_position = frame + 4;
        return frame;
    };
    hooks->add_pmkid = [](void* ctx, const uint8_t* bssid, const uint8_t* pmkid) {
        of(ctx)->pmkid_calls.push_back("add " + to_hex(bssid, 6) + " " + to_hex(pmkid, 16));
        return 0;
    };
    hooks->remove_pmkid = [](void* ctx, const uint8_t* bssid, const uint8_t* pmkid) {
        of(ctx)->pmkid_calls.push_back("remove " + to_hex(bssid, 6) + " " + to_hex(pmkid, 16));
        return 0;
    };
    hooks->set_rekey_offload = [](void* ctx, const uint8_t*, size_t, const uint8_t*, size_t,
                                  const uint8_t* replay_counter) {
        of(ctx)->rekey_offloads.push_back(Bytes(replay_counter, replay_counter + 8));
    };
    return hooks;
}

} // namespace

KeysmHarness::KeysmHarness(const HarnessConfig& config) : bssid(config.bssid) {
    // The sink is set before the machine is created, so events raised during creation are recorded
    // too.
    current = this;
    event_msg_set_sink(record_event);
    sm = wpa_keysm_create(recording_hooks(this));
    wpa_keysm_set_own_addr(sm, config.own_addr.data());
    wpa_keysm_set_param(sm, WpaParam::Proto, config.proto.word());
    wpa_keysm_set_param(sm, WpaParam::Pairwise, config.pairwise.word());
    wpa_keysm_set_param(sm, WpaParam::Group, config.group.word());
    wpa_keysm_set_param(sm, WpaParam::KeyMgmt, config.akm.word());
    wpa_keysm_set_param(sm, WpaParam::RsnEnabled, config.proto.has(WpaProto::Rsn));
    uint8_t element[64];
    size_t length = sizeof(element);
    // Needs the protocol, ciphers and key management set above. The call also stores the element
    // in the machine, which has none yet; the local copy is not used further.
    wpa_keysm_make_own_ie(sm, element, &length);
    // The null BSSID keeps this PMK out of the PMKSA cache.
    if (!config.pmk.empty())
        wpa_keysm_set_pmk(sm, config.pmk.data(), config.pmk.size(), nullptr, nullptr);
    wpa_keysm_on_assoc(sm, bssid.data());
}

KeysmHarness::~KeysmHarness() {
    // The machine goes first, while the hooks' context and the sink still work, so its last events
    // can be recorded.
    wpa_keysm_destroy(sm);
    event_msg_set_sink(nullptr);
    current = nullptr;
}

int KeysmHarness::receive(const Bytes& frame) {
    return wpa_keysm_rx_eapol_key(sm, bssid.data(), frame.data(), frame.size());
}

bool KeysmHarness::has_event(const std::string& part, int level) const {
    // A negative level matches events of whatever level.
    for (const RecordedEvent& event : events)
        if (event.text.find(part) != std::string::npos && (level < 0 || event.level == level))
            return true;
    return false;
}

} // namespace wifi_test
