// EAP-MD5 (type 4): the CHAP response to the server's challenge with the password.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/mschap.h"

namespace {

// Answers an MD5 challenge in a single step: md5_handle checks the request, hashes the identifier,
// password and challenge, and returns the response. Nothing carries over between calls, so
// md5_create and md5_destroy have no real state to manage.
constexpr size_t CHAP_MD5_LENGTH = 16;
uint8_t no_state; // MD5 keeps nothing between requests

void* md5_create(EapPeerMachine*) {
    // A non-null pointer to a shared static byte, which is why md5_destroy must not free it.
    return &no_state;
}

void md5_destroy(EapPeerMachine*, void*) {}

ByteBuffer* md5_handle(EapPeerMachine* sm, void*, EapMethodResult* result,
                       const ByteBuffer* request) {
    size_t password_length = 0;
    const uint8_t* password = eappeer_get_password(sm, &password_length);
    if (!password) {
        eappeer_request_password(sm);
        result->ignore = 1;
        return nullptr;
    }
    size_t length = 0;
    const uint8_t* payload = eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_MD5, request, &length);
    // The zero-length test comes first, so payload[0] exists and length - 1 cannot wrap. For {5,
    // 1, 2} the length is 3 and 5 > 2 rejects it; {2, 1, 2} passes.
    if (!payload || length == 0 || payload[0] == 0 || payload[0] > length - 1) {
        result->ignore = 1;
        return nullptr;
    }
    result->ignore = 0;
    result->methodState = METHOD_DONE;
    // Success is conditional because the peer cannot tell whether the server accepts the hash.
    result->decision = DECISION_COND_SUCC;
    result->allowNotifications = 1;
    const uint8_t identifier = eap_packet_identifier(request);
    ByteBuffer* response = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_MD5, 1 + CHAP_MD5_LENGTH,
                                          EAP_CODE_RESPONSE, identifier);
    if (!response) return nullptr;
    *bytebuf_put_space(response, 1) = uint8_t(CHAP_MD5_LENGTH);
    uint8_t* value = bytebuf_put_space(response, CHAP_MD5_LENGTH);
    // The hash covers the identifier, so it must be the one sent in the response.
    if (chap_md5(identifier, password, password_length, payload + 1, payload[0], value) < 0) {
        result->ignore = 1;
        bytebuf_free(response);
        return nullptr;
    }
    return response;
}

} // namespace

int eapmeth_add_md5() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_MD5, "MD5");
    if (!record) return -1;
    record->create_state = md5_create;
    record->destroy_state = md5_destroy;
    record->handle_request = md5_handle;
    return eapmeth_register(record);
}
