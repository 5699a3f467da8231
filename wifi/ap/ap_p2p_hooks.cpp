/*
 * Chooses the Wi-Fi Direct hook table that access-point code calls through: a registered record,
 * or a built-in one with neutral answers. Callers need not test a slot, provided the registered
 * record fills them all. The setter and getter share one plain pointer without a lock.
 */
#include "wifi/ap/ap_p2p_hooks.h"

namespace {

// Wi-Fi Direct absent: no group to reach, no device named.
const ApP2pHooks WITHOUT_P2P = {
    .client_joined = [](P2pGroup*, const uint8_t*, const uint8_t*, size_t) { return -1; },
    .client_left = [](P2pGroup*, const uint8_t*) {},
    .assoc_resp_ie = [](P2pGroup*, uint8_t) -> ByteBuffer* { return nullptr; },
    .match_dev_type = [](P2pGroup*, const ByteBuffer*) { return 1; },
    .match_dev_id = [](P2pGroup*, const ByteBuffer*) { return 1; },
    .member_dev_addr = [](const P2pGroup*, const uint8_t*) -> const uint8_t* { return nullptr; },
    .sta_p2p_ie_text = [](ApBss*, ApStation*, char*, size_t) { return 0; },
    .legacy_sta_joined = [](ApBss*) {},
    .legacy_sta_left = [](ApBss*) {},
    .ie_copy_dev_addr = [](const ByteBuffer*, uint8_t*) { return -1; },
    .ie_dev_addr = [](const ByteBuffer*) -> const uint8_t* { return nullptr; },
};

// Borrowed: the record is neither copied nor freed here.
const ApP2pHooks* registered = nullptr;

} // namespace

void ap_p2p_hooks_set(const ApP2pHooks* hooks) {
    registered = hooks;
}

const ApP2pHooks& ap_p2p() {
    // Chosen on each call, so a reference obtained earlier still names the old record after
    // another registration.
    return registered ? *registered : WITHOUT_P2P;
}
