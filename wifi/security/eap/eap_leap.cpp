// LEAP (type 17): the peer answers the AP's challenge with an MS-CHAP response, then, after
// the AP's EAP-Success, challenges the AP in turn with an EAP-Request of its own and checks
// the AP's response. The key is 16 bytes.
#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/mschap.h"

#include <cstring>
#include <new>

namespace {

// Runs the peer's side of a two-way challenge and derives a session key from it. leap_handle sorts
// each packet by its EAP code: a Request is answered, a Success triggers the peer's own challenge,
// and a Response is checked against the expected value. The LeapData made by leap_create comes
// back as priv on each call and collects both challenges and both responses. leap_get_msk hashes
// those four values, so it yields a key only once the state is LEAP_DONE.
constexpr uint8_t LEAP_VERSION = 1;
constexpr size_t LEAP_CHALLENGE_LENGTH = 8;
constexpr size_t LEAP_RESPONSE_LENGTH = 24;
constexpr size_t LEAP_KEY_LENGTH = 16;

// Each waiting state names the packet expected next. A Success is accepted only in
// LEAP_WAIT_SUCCESS, and a key is given out only in LEAP_DONE. A new valid Request moves any state
// back to LEAP_WAIT_SUCCESS, so the key stops being ready until the AP has proved itself again.
enum LeapState : int {
    LEAP_WAIT_CHALLENGE = 0,
    LEAP_WAIT_SUCCESS = 1,
    LEAP_WAIT_RESPONSE = 2,
    LEAP_DONE = 3,
};

// The peer_ pair is the AP's challenge and our answer to it; the ap_ pair is our challenge and the
// AP's answer. All four must stay unchanged after the exchange, because leap_get_msk reads them
// later.
struct LeapData {
    LeapState state = LEAP_WAIT_CHALLENGE;
    uint8_t peer_challenge[LEAP_CHALLENGE_LENGTH] = {};
    uint8_t peer_response[LEAP_RESPONSE_LENGTH] = {};
    uint8_t ap_challenge[LEAP_CHALLENGE_LENGTH] = {};
    uint8_t ap_response[LEAP_RESPONSE_LENGTH] = {};
};

LeapData* leap_data(void* priv) {
    return static_cast<LeapData*>(priv);
}

void* leap_create(EapPeerMachine*) {
    // With nothrow, running out of memory gives nullptr instead of an exception.
    return new (std::nothrow) LeapData;
}

void leap_destroy(EapPeerMachine*, void* priv) {
    // The wipe has to come before the delete, while the memory still belongs to us. Overwriting
    // the raw bytes is fine because the struct holds only plain values and no pointers.
    os_wipe(priv, sizeof(LeapData));
    delete leap_data(priv);
}

// A LEAP packet: version 1, a zero byte, the value's length, the value and the identity.
ByteBuffer* leap_packet(uint8_t code, uint8_t identifier, const uint8_t* value, size_t length,
                        const uint8_t* identity, size_t identity_length) {
    // For the 24-byte response and the identity "leapuser" this asks for 3 + 24 + 8 = 35 payload
    // bytes.
    ByteBuffer* packet = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_LEAP,
                                        3 + length + identity_length, code, identifier);
    if (!packet) return nullptr;
    // The length has to fit in one byte; the callers pass 8 and 24.
    const uint8_t header[3] = {LEAP_VERSION, 0, uint8_t(length)};
    bytebuf_put(packet, header, sizeof(header));
    bytebuf_put(packet, value, length);
    bytebuf_put(packet, identity, identity_length);
    return packet;
}

// HashNtPasswordHash of the password, or of the stored hash: 0 or -1.
int password_hash_hash(const uint8_t* password, size_t length, int is_hash, uint8_t* hash_hash) {
    // A stored hash is already the first of the two hashing steps, so only the second remains. Any
    // other length cannot be an NT hash and gives -1.
    if (is_hash)
        return length == MSCHAP_HASH_LENGTH ? mschap_hash_nt_password_hash(password, hash_hash)
                                            : -1;
    uint8_t hash[MSCHAP_HASH_LENGTH];
    int result = mschap_nt_password_hash(password, length, hash) < 0
                     ? -1
                     : mschap_hash_nt_password_hash(hash, hash_hash);
    // The single hash can stand in for the password in MS-CHAP, so it is wiped whether or not the
    // second step worked.
    os_wipe(hash, sizeof(hash));
    return result;
}

// The payload after the type byte, or nullptr when the packet has none.
const uint8_t* leap_payload(const ByteBuffer* packet, size_t* length) {
    const size_t total = eap_packet_length_field(packet);
    // Five bytes are the 4-byte EAP header and the type. Checking the total first keeps data[4]
    // from being read in a bare 4-byte Success.
    if (total < 5 || packet->data[4] != EAP_TYPE_LEAP) return nullptr;
    *length = total - 5;
    return packet->data + 5;
}

ByteBuffer* leap_process_request(EapPeerMachine* sm, LeapData* data, EapMethodResult* result,
                                 const ByteBuffer* request) {
    size_t identity_length = 0, password_length = 0, length = 0;
    int is_hash = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &identity_length);
    const uint8_t* password = eappeer_get_password_hash(sm, &password_length, &is_hash);
    const uint8_t* payload = leap_payload(request, &length);
    // The payload needs at least 3 + 8 = 11 bytes. The size byte must be exactly 8 because the
    // copy below has a fixed size; a name after the challenge is allowed and not read. The null
    // checks come first since the later terms read through payload.
    if (!identity || !password || !payload || length < 3 + LEAP_CHALLENGE_LENGTH ||
        payload[0] != LEAP_VERSION || payload[2] != LEAP_CHALLENGE_LENGTH) {
        result->ignore = 1;
        return nullptr;
    }
    memcpy(data->peer_challenge, payload + 3, LEAP_CHALLENGE_LENGTH);
    // A stored hash goes straight into the response calculation, while a plain password is hashed
    // on the way. Both write the 24-byte answer into data, where the key derivation finds it.
    int computed =
        is_hash
            ? (password_length == MSCHAP_HASH_LENGTH
                   ? mschap_challenge_response(data->peer_challenge, password, data->peer_response)
                   : -1)
            : mschap_nt_challenge_response(data->peer_challenge, password, password_length,
                                           data->peer_response);
    if (computed < 0) {
        result->ignore = 1;
        return nullptr;
    }
    // The state moves on only after the answer was computed, so a failure above leaves it as it
    // was.
    data->state = LEAP_WAIT_SUCCESS;
    return leap_packet(EAP_CODE_RESPONSE, eap_packet_identifier(request), data->peer_response,
                       LEAP_RESPONSE_LENGTH, identity, identity_length);
}

// After the AP's Success, the peer sends its own challenge as an EAP-Request.
ByteBuffer* leap_process_success(EapPeerMachine* sm, LeapData* data, EapMethodResult* result,
                                 const ByteBuffer* success) {
    size_t identity_length = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &identity_length);
    // The order of the terms matters: random bytes are drawn last, so a Success in the wrong state
    // does not overwrite the challenge already sent.
    if (!identity || data->state != LEAP_WAIT_SUCCESS ||
        entropy_get_bytes(data->ap_challenge, LEAP_CHALLENGE_LENGTH) < 0) {
        result->ignore = 1;
        return nullptr;
    }
    data->state = LEAP_WAIT_RESPONSE;
    // The peer's Request reuses the identifier of the Success that prompted it.
    return leap_packet(EAP_CODE_REQUEST, eap_packet_identifier(success), data->ap_challenge,
                       LEAP_CHALLENGE_LENGTH, identity, identity_length);
}

ByteBuffer* leap_process_response(EapPeerMachine* sm, LeapData* data, EapMethodResult* result,
                                  const ByteBuffer* response) {
    size_t password_length = 0, length = 0;
    int is_hash = 0;
    const uint8_t* password = eappeer_get_password_hash(sm, &password_length, &is_hash);
    const uint8_t* payload = leap_payload(response, &length);
    // At least 3 + 24 = 27 payload bytes are needed, and the size byte must say 24 to match the
    // fixed copy below.
    if (!password || !payload || length < 3 + LEAP_RESPONSE_LENGTH || payload[0] != LEAP_VERSION ||
        payload[2] != LEAP_RESPONSE_LENGTH) {
        result->ignore = 1;
        return nullptr;
    }
    memcpy(data->ap_response, payload + 3, LEAP_RESPONSE_LENGTH);
    uint8_t hash_hash[MSCHAP_HASH_LENGTH], expected[LEAP_RESPONSE_LENGTH];
    // The AP's answer is keyed with the hash of the password hash, whereas the peer's own answer
    // used the single hash.
    int computed = password_hash_hash(password, password_length, is_hash, hash_hash);
    if (computed == 0)
        computed = mschap_challenge_response(data->ap_challenge, hash_hash, expected);
    os_wipe(hash_hash, sizeof(hash_hash));
    if (computed < 0) {
        result->ignore = 1;
        return nullptr;
    }
    // The method is finished whichever way the comparison goes; only the decision tells success
    // from failure.
    result->methodState = METHOD_DONE;
    result->allowNotifications = 0;
    // The comparison takes the same time wherever the first difference lies, so timing does not
    // reveal how many bytes matched.
    if (os_compare_consttime(expected, data->ap_response, LEAP_RESPONSE_LENGTH) != 0) {
        result->decision = DECISION_FAIL;
        return nullptr;
    }
    result->decision = DECISION_UNCOND_SUCC;
    sm->leapDone = 1;
    data->state = LEAP_DONE;
    return nullptr;
}

ByteBuffer* leap_handle(EapPeerMachine* sm, void* priv, EapMethodResult* result,
                        const ByteBuffer* packet) {
    size_t password_length = 0;
    // Without a password nothing can be answered, so the user is asked for one and the packet is
    // ignored before any state changes.
    if (!eappeer_get_password(sm, &password_length)) {
        eappeer_request_password(sm);
        result->ignore = 1;
        return nullptr;
    }
    if (!eap_packet_header(packet, 0)) {
        result->ignore = 1;
        return nullptr;
    }
    // These values describe an exchange still under way. The handlers below set ignore again when
    // they reject a packet, and only leap_process_response replaces the method state and decision.
    result->ignore = 0;
    result->allowNotifications = 1;
    result->methodState = METHOD_MAY_CONT;
    result->decision = DECISION_FAIL;
    // Cleared for each packet that gets this far, so the flag stays set only if the latest one
    // verified the AP.
    sm->leapDone = 0;
    switch (packet->data[0]) {
    case EAP_CODE_REQUEST:
        return leap_process_request(sm, leap_data(priv), result, packet);
    case EAP_CODE_SUCCESS:
        return leap_process_success(sm, leap_data(priv), result, packet);
    case EAP_CODE_RESPONSE:
        return leap_process_response(sm, leap_data(priv), result, packet);
    default:
        result->ignore = 1;
        return nullptr;
    }
}

int leap_key_ready(EapPeerMachine*, void* priv) {
    return leap_data(priv)->state == LEAP_DONE;
}

// MD5(HashNtPasswordHash, AP challenge, AP response, peer challenge, peer response).
uint8_t* leap_get_msk(EapPeerMachine* sm, void* priv, size_t* length) {
    const LeapData* data = leap_data(priv);
    size_t password_length = 0;
    int is_hash = 0;
    const uint8_t* password = eappeer_get_password_hash(sm, &password_length, &is_hash);
    if (data->state != LEAP_DONE || !password) return nullptr;
    uint8_t hash_hash[MSCHAP_HASH_LENGTH];
    int computed = password_hash_hash(password, password_length, is_hash, hash_hash);
    auto* key = static_cast<uint8_t*>(os_alloc_zeroed(LEAP_KEY_LENGTH));
    if (computed == 0 && key) {
        // The two arrays run in parallel, and their order fixes the key: the AP must hash the same
        // five pieces in the same order to get the same 16 bytes.
        const uint8_t* addresses[] = {hash_hash, data->ap_challenge, data->ap_response,
                                      data->peer_challenge, data->peer_response};
        const size_t lengths[] = {MSCHAP_HASH_LENGTH, LEAP_CHALLENGE_LENGTH, LEAP_RESPONSE_LENGTH,
                                  LEAP_CHALLENGE_LENGTH, LEAP_RESPONSE_LENGTH};
        computed = crypt_md5_vec(5, addresses, lengths, key);
    }
    // Wiped before the result is examined, so the success and failure paths are both covered.
    os_wipe(hash_hash, sizeof(hash_hash));
    if (computed < 0 || !key) {
        os_free_wiped(key, LEAP_KEY_LENGTH);
        return nullptr;
    }
    *length = LEAP_KEY_LENGTH;
    return key;
}

} // namespace

int eapmeth_add_leap() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_LEAP, "LEAP");
    if (!record) return -1;
    record->create_state = leap_create;
    record->destroy_state = leap_destroy;
    record->handle_request = leap_handle;
    record->key_ready = leap_key_ready;
    record->get_msk = leap_get_msk;
    return eapmeth_register(record);
}
