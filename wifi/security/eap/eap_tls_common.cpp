// The TLS-based methods' connection set-up, keys, status text and inner-method lists; the
// framing is in eap_tls_frames.cpp.
#include "wifi/security/eap/eap_tls_common.h"

#include "board/board_path.h"
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_peer_settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr char BLOB_PREFIX[] = "blob://";

// A word pair of "phase1": the flag, set by "WORD=1" and cleared by "WORD=0" (which wins).
struct Phase1Flag {
    const char* set;
    const char* clear; // nullptr: the word only sets
    unsigned flag;
};

// The first two words have no clearing form, so "tls_allow_md5=0" changes nothing. Words are found
// as substrings anywhere in the text.
const Phase1Flag PHASE1_FLAGS[] = {
    {"tls_allow_md5=1", nullptr, TLS_CONN_ALLOW_SIGN_RSA_MD5},
    {"tls_disable_time_checks=1", nullptr, TLS_CONN_DISABLE_TIME_CHECKS},
    {"tls_disable_session_ticket=1", "tls_disable_session_ticket=0",
     TLS_CONN_DISABLE_SESSION_TICKET},
    {"tls_disable_tlsv1_0=1", "tls_disable_tlsv1_0=0", TLS_CONN_DISABLE_TLSv1_0},
    {"tls_disable_tlsv1_1=1", "tls_disable_tlsv1_1=0", TLS_CONN_DISABLE_TLSv1_1},
    {"tls_disable_tlsv1_2=1", "tls_disable_tlsv1_2=0", TLS_CONN_DISABLE_TLSv1_2},
    {"tls_ext_cert_check=1", "tls_ext_cert_check=0", TLS_CONN_EXT_CERT_CHECK},
};

// A path of the settings as the process opens it: a file or directory of the device resolves
// through the board root; the special forms ("probe://", "hash://", "blob://", "pkcs11:") stay.
std::string device_path(const char* path) {
    // An empty string stands in for nullptr here; DevicePath remembers the difference.
    if (!path) return {};
    // "pkcs11:" needs its own test because such a URI has no "://". A plain path such as
    // "certs/ca.pem" matches neither and goes through the board root.
    if (strstr(path, "://") || strncmp(path, "pkcs11:", 7) == 0) return path;
    return board::path(path);
}

// The settings of one side of a tunnel: the outer connection's, or the "...2" ones of a
// connection inside a tunnel.
using Text = char* EapPeerSettings::*;
// Pointers to members let eaptls_init use one piece of code for both sets of settings. OUTER and
// INNER are filled by position and most fields share one type, so the compiler would not notice
// two swapped entries: a new field must be added at the same place in all three.
struct SideFields {
    Text ca_cert, ca_path, client_cert, private_key, private_key_passwd, dh_file;
    Text subject_match, altsubject_match, domain_suffix_match, domain_match;
    int EapPeerSettings::*engine;
    Text engine_id, pin, key_id, cert_id, ca_cert_id;
    Text words; // phase1 or phase2
};

constexpr SideFields OUTER = {
    &EapPeerSettings::ca_cert,
    &EapPeerSettings::ca_path,
    &EapPeerSettings::client_cert,
    &EapPeerSettings::private_key,
    &EapPeerSettings::private_key_passwd,
    &EapPeerSettings::dh_file,
    &EapPeerSettings::subject_match,
    &EapPeerSettings::altsubject_match,
    &EapPeerSettings::domain_suffix_match,
    &EapPeerSettings::domain_match,
    &EapPeerSettings::engine,
    &EapPeerSettings::engine_id,
    &EapPeerSettings::pin,
    &EapPeerSettings::key_id,
    &EapPeerSettings::cert_id,
    &EapPeerSettings::ca_cert_id,
    &EapPeerSettings::phase1,
};

// Same order as OUTER. The "2" is not always at the end of the name (private_key2_passwd,
// engine2_id, key2_id), so each entry has to be matched by position.
constexpr SideFields INNER = {
    &EapPeerSettings::ca_cert2,
    &EapPeerSettings::ca_path2,
    &EapPeerSettings::client_cert2,
    &EapPeerSettings::private_key2,
    &EapPeerSettings::private_key2_passwd,
    &EapPeerSettings::dh_file2,
    &EapPeerSettings::subject_match2,
    &EapPeerSettings::altsubject_match2,
    &EapPeerSettings::domain_suffix_match2,
    &EapPeerSettings::domain_match2,
    &EapPeerSettings::engine2,
    &EapPeerSettings::engine2_id,
    &EapPeerSettings::pin2,
    &EapPeerSettings::key2_id,
    &EapPeerSettings::cert2_id,
    &EapPeerSettings::ca_cert2_id,
    &EapPeerSettings::phase2,
};

// A file path as the process opens it, kept alive for the set-up; nullptr stays nullptr.
struct DevicePath {
    explicit DevicePath(const char* path) : given(path != nullptr), text(device_path(path)) {}
    // The pointer is into text, so it is valid only while this object lives.
    const char* get() const { return given ? text.c_str() : nullptr; }
    bool given;
    std::string text;
};

} // namespace

// Adds to the flags the caller already has, so a "=0" word can also clear a flag set beforehand.
// For each word the set test runs first and the clear test second, so with both
// "tls_disable_tlsv1_0=1" and "tls_disable_tlsv1_0=0" present the flag ends cleared, in whichever
// order they stand.
void eaptls_apply_phase1(const char* text, unsigned* flags, int* include_length) {
    if (!text) return;
    for (const Phase1Flag& word : PHASE1_FLAGS) {
        if (strstr(text, word.set)) *flags |= word.flag;
        if (word.clear && strstr(text, word.clear)) *flags &= ~word.flag;
    }
    if (include_length && strstr(text, "include_tls_length=1")) *include_length = 1;
}

int eaptls_blob_resolve(EapPeerMachine* sm, const char** path, const uint8_t** blob,
                        size_t* blob_length) {
    if (!*path || strncmp(*path, BLOB_PREFIX, sizeof(BLOB_PREFIX) - 1) != 0) return 0;
    const ConfigBlob* found = eappeer_find_blob(sm, *path + sizeof(BLOB_PREFIX) - 1);
    // The path and the blob outputs are left untouched on this failure.
    if (!found) return -1;
    *path = nullptr;
    *blob = found->data;
    *blob_length = found->len;
    // The blob's bytes are not copied: the caller gets a pointer into the configuration's blob,
    // which must stay in place until the bytes have been used.
    return 0;
}

// Gathers the settings into TlsConnParams, resolves the blobs, and creates the connection last, so
// the earlier failures have no connection to free. Whatever data held is overwritten without being
// released, so it must be fresh or already passed through eaptls_deinit.
int eaptls_init(EapPeerMachine* sm, EapTlsData* data, const EapPeerSettings* settings,
                uint8_t type) {
    if (!settings) return -1;
    *data = EapTlsData{};
    data->eap = sm;
    data->eapType = type;
    data->phase2 = sm->initPhase2;
    // A tunnelled connection uses the context kept for it when there is one, and otherwise shares
    // the outer one.
    data->tlsContext = data->phase2 && sm->tlsContextPhase2 ? sm->tlsContextPhase2 : sm->tlsContext;

    TlsConnParams params;
    // Set before the phase1 words are applied, so "tls_disable_session_ticket=0" can turn tickets
    // back on despite the workaround.
    if (sm->workaround && type != EAP_TYPE_FAST) params.flags |= TLS_CONN_DISABLE_SESSION_TICKET;
    const SideFields& side = data->phase2 ? INNER : OUTER;
    // These objects own the strings that params points into, so they must stay in scope until
    // tlslib_conn_set_params has run.
    const DevicePath ca_cert(settings->*side.ca_cert), ca_path(settings->*side.ca_path),
        client_cert(settings->*side.client_cert), private_key(settings->*side.private_key),
        dh_file(settings->*side.dh_file);
    params.ca_cert = ca_cert.get();
    params.ca_path = ca_path.get();
    params.client_cert = client_cert.get();
    params.private_key = private_key.get();
    params.dh_file = dh_file.get();
    params.private_key_passwd = settings->*side.private_key_passwd;
    params.subject_match = settings->*side.subject_match;
    params.altsubject_match = settings->*side.altsubject_match;
    params.suffix_match = settings->*side.domain_suffix_match;
    params.domain_match = settings->*side.domain_match;
    params.engine = settings->*side.engine;
    params.engine_id = settings->*side.engine_id;
    params.pin = settings->*side.pin;
    params.key_id = settings->*side.key_id;
    params.cert_id = settings->*side.cert_id;
    params.ca_cert_id = settings->*side.ca_cert_id;
    // A tunnelled connection passes nullptr for the length switch, so "include_tls_length=1" in
    // phase2 has no effect and includeTlsLength stays 0.
    eaptls_apply_phase1(settings->*side.words, &params.flags,
                        data->phase2 ? nullptr : &data->includeTlsLength);
    if (!data->phase2 && type == EAP_TYPE_FAST) params.flags |= TLS_CONN_EAP_FAST;
    // Each path is either left alone or replaced by a blob. One blob that cannot be found stops
    // the whole set-up, rather than going on without that certificate or key.
    if (eaptls_blob_resolve(sm, &params.ca_cert, &params.ca_cert_blob, &params.ca_cert_blob_len) <
            0 ||
        eaptls_blob_resolve(sm, &params.client_cert, &params.client_cert_blob,
                            &params.client_cert_blob_len) < 0 ||
        eaptls_blob_resolve(sm, &params.private_key, &params.private_key_blob,
                            &params.private_key_blob_len) < 0 ||
        eaptls_blob_resolve(sm, &params.dh_file, &params.dh_blob, &params.dh_blob_len) < 0)
        return -1;

    params.openssl_ciphers = settings->openssl_ciphers;
    // The flag is written either way, so that one left by an earlier set-up does not linger on the
    // peer.
    if (params.flags & TLS_CONN_EXT_CERT_CHECK)
        sm->flags |= EAP_FLAG_EXT_CERT_CHECK;
    else
        sm->flags &= ~EAP_FLAG_EXT_CERT_CHECK;
    // The levels add up: 1 requests OCSP, 2 requests and requires it, and 3 sets all three flags.
    if (settings->ocsp >= 1) params.flags |= TLS_CONN_REQUEST_OCSP;
    if (settings->ocsp >= 2) params.flags |= TLS_CONN_REQUIRE_OCSP;
    if (settings->ocsp >= 3) params.flags |= TLS_CONN_REQUIRE_OCSP_ALL;

    // A fragment must carry at least one byte, or the exchange would never end.
    int fragment_size = settings->fragment_size;
    if (fragment_size < 1) return -1;
    data->conn = tlslib_conn_new(data->tlsContext);
    if (!data->conn) return -1;
    int result = tlslib_conn_set_params(data->tlsContext, data->conn, &params);
    // The new connection is freed and its pointer cleared, so that a later eaptls_deinit does not
    // meet it again. Only -3 also raises the peer's ignore flag.
    if (result < 0) {
        if (result == -3) sm->ignore = 1;
        tlslib_conn_free(data->conn);
        data->conn = nullptr;
        return -1;
    }
    // Leaves room for the outer framing: 1398 becomes 1298. A size of 100 or less is kept as it
    // is, since subtracting would bring it to zero or below.
    if (data->phase2 && fragment_size > EAP_TLS_PHASE2_ROOM) fragment_size -= EAP_TLS_PHASE2_ROOM;
    data->tlsOutLimit = size_t(fragment_size);
    return 0;
}

// Clears each pointer after freeing it and returns the send position to 0, so data holds no stale
// pointers. The EapTlsData itself belongs to the caller.
void eaptls_deinit(EapPeerMachine*, EapTlsData* data) {
    tlslib_conn_free(data->conn);
    data->conn = nullptr;
    eaptls_clear_input(data);
    bytebuf_free(data->tlsOut);
    data->tlsOut = nullptr;
    data->tlsOutPos = 0;
}

// Unlike eaptls_deinit this keeps the connection object, and with it the fragment limit and the
// length switch. Half-sent and half-received messages go first, because their bytes belong to the
// handshake being abandoned.
int eaptls_reauth_init(EapPeerMachine*, EapTlsData* data) {
    eaptls_clear_input(data);
    bytebuf_free(data->tlsOut);
    data->tlsOut = nullptr;
    data->tlsOutPos = 0;
    return tlslib_conn_shutdown(data->tlsContext, data->conn);
}

uint8_t* eaptls_copy_bytes(const uint8_t* bytes, size_t length) {
    // Asks for at least one byte, so that an empty input still gives a block and nullptr can only
    // mean that memory ran out.
    auto* copy = static_cast<uint8_t*>(os_alloc_zeroed(length ? length : 1));
    if (copy && length) memcpy(copy, bytes, length);
    return copy;
}

ByteBuffer* eaptls_msg_new(uint8_t type, size_t payload_length, uint8_t code, uint8_t identifier) {
    return eap_packet_new(EAP_VENDOR_IETF, type, payload_length, code, identifier);
}

ByteBuffer* eaptls_build_ack(uint8_t identifier, uint8_t type, uint8_t version) {
    ByteBuffer* ack = eaptls_msg_new(type, 1, EAP_CODE_RESPONSE, identifier);
    // The one payload octet holds just the version, with the length, more-fragments and start bits
    // clear. EAP-TLS passes 0, which makes it a zero octet.
    if (ack) *bytebuf_put_space(ack, 1) = version;
    return ack;
}

uint8_t* eaptls_derive_key(EapPeerMachine*, EapTlsData* data, const char* label, size_t length) {
    auto* key = static_cast<uint8_t*>(os_alloc_zeroed(length));
    if (!key) return nullptr;
    // A failed export may have written part of the key, so the block is wiped before it is freed.
    // The caller must wipe the returned key in the same way.
    if (tlslib_conn_export_key(data->tlsContext, data->conn, label, key, length) < 0) {
        os_free_wiped(key, length);
        return nullptr;
    }
    return key;
}

uint8_t* eaptls_session_id(EapPeerMachine*, EapTlsData* data, uint8_t type, size_t* length) {
    TlsRandoms randoms;
    // Both randoms are needed; without either there is no Session-Id and *length is not written.
    if (tlslib_conn_randoms(data->tlsContext, data->conn, &randoms) < 0 || !randoms.client_random ||
        !randoms.server_random)
        return nullptr;
    // With the usual 32-byte randoms this is 1 + 32 + 32 = 65. The client random starts at offset
    // 1 and the server random at 33.
    const size_t total = 1 + randoms.client_random_len + randoms.server_random_len;
    auto* id = static_cast<uint8_t*>(os_alloc_zeroed(total));
    if (!id) return nullptr;
    id[0] = type;
    memcpy(id + 1, randoms.client_random, randoms.client_random_len);
    memcpy(id + 1 + randoms.client_random_len, randoms.server_random, randoms.server_random_len);
    *length = total;
    return id;
}

int eaptls_status_text(EapPeerMachine*, EapTlsData* data, char* buffer, size_t size) {
    char version[32] = "";
    char cipher[128] = "";
    // A version or cipher that cannot be read gives an empty value in the text instead of failing
    // the whole status.
    if (tlslib_conn_version(data->tlsContext, data->conn, version, sizeof(version)) < 0)
        version[0] = '\0';
    if (tlslib_conn_cipher(data->tlsContext, data->conn, cipher, sizeof(cipher)) < 0)
        cipher[0] = '\0';
    int n = snprintf(buffer, size, "eap_tls_version=%s\nEAP TLS cipher=%s\ntls_session_reused=%d\n",
                     version, cipher, tlslib_conn_resumed(data->tlsContext, data->conn));
    // snprintf returns the length the full text needs without its terminator, so n equal to size
    // is already too long. A cut text is emptied rather than returned in part.
    if (n < 0 || size_t(n) >= size) {
        if (size) buffer[0] = '\0';
        return 0;
    }
    return n;
}

// Collects the named methods in the order they are written. Only a list with no name in it falls
// back to the defaults; an unknown name is an error. The search moves on by the prefix length, so
// prefix must not be empty.
int eaptls_select_phase2_methods(const EapPeerSettings* settings, const char* prefix,
                                 EapMethodType** types, size_t* count) {
    *types = nullptr;
    *count = 0;
    std::vector<EapMethodType> chosen;
    const char* text = settings ? settings->phase2 : nullptr;
    const size_t prefix_length = strlen(prefix);
    for (const char* at = text; at && (at = strstr(at, prefix)) != nullptr; at += prefix_length) {
        // Skips a match inside a longer word: with the prefix "auth=", "xauth=GTC" is passed over
        // while "auth=GTC" at the start or after a blank counts.
        if (at != text && at[-1] != ' ') continue;
        const char* name = at + prefix_length;
        // The name runs to the next blank or the end of the text, so "auth=MSCHAPV2 auth=GTC"
        // gives "MSCHAPV2" and then "GTC".
        const std::string method(name, strcspn(name, " "));
        int vendor = 0;
        const uint32_t type = eappeer_phase2_type_by_name(method.c_str(), &vendor);
        // One unknown name refuses the whole list, so a misspelt setting does not quietly narrow
        // or widen the choice. No array has been allocated yet.
        if (type == EAP_TYPE_NONE) return -1;
        chosen.push_back({vendor, type});
    }
    if (chosen.empty()) {
        *types = eappeer_phase2_types(settings, count);
        // An empty default counts as a failure too, and an array that came with it is freed here
        // because the caller gets nullptr.
        if (!*types || *count == 0) {
            delete[] * types;
            *types = nullptr;
            *count = 0;
            return -1;
        }
        return 0;
    }
    *types = new (std::nothrow) EapMethodType[chosen.size()];
    if (!*types) return -1;
    std::copy(chosen.begin(), chosen.end(), *types);
    *count = chosen.size();
    return 0;
}

int eaptls_phase2_nak(const EapMethodType* types, size_t count, const uint8_t* request_header,
                      ByteBuffer** response) {
    // Makes room for count types, the most the list can need. request_header[1] is the identifier
    // octet of the inner EAP header, which the response must repeat.
    ByteBuffer* nak =
        eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_NAK, count, EAP_CODE_RESPONSE, request_header[1]);
    if (!nak) return -1;
    // A Nak of this form has one octet for each type, so vendor methods and types above 255 are
    // left out.
    for (size_t i = 0; i < count; ++i)
        if (types[i].vendor == EAP_VENDOR_IETF && types[i].method < 256)
            *bytebuf_put_space(nak, 1) = uint8_t(types[i].method);
    // Skipped entries leave fewer bytes than were planned, so the length field is set again from
    // what was written.
    eap_packet_set_length(nak);
    *response = nak;
    return 0;
}

Phase2Choice eaptls_phase2_choose(EapPeerMachine* sm, EapPhase2Method* inner,
                                  const EapMethodType* allowed, size_t count, uint32_t type) {
    // The choice is made once. With GTC and MSCHAPV2 both allowed, a first request for GTC fixes
    // GTC, and a later one for MSCHAPV2 gets a Nak until eaptls_phase2_drop forgets the choice.
    if (inner->type == EAP_TYPE_NONE)
        for (size_t i = 0; i < count; ++i)
            if (allowed[i].vendor == EAP_VENDOR_IETF && allowed[i].method == type) {
                inner->vendor = EAP_VENDOR_IETF;
                inner->type = type;
                break;
            }
    // The test for EAP_TYPE_NONE is needed because an unchosen inner also has that type and would
    // otherwise compare equal.
    if (type == EAP_TYPE_NONE || inner->type != type) return Phase2Choice::Nak;
    if (!inner->method) {
        const EapMethodOps* method = eapmeth_find(inner->vendor, inner->type);
        if (!method) return Phase2Choice::Fail;
        // Method constructors read this flag to pick the "...2" settings. It is cleared straight
        // after the call, before the result is looked at, so no path leaves it set.
        sm->initPhase2 = 1;
        void* state = method->create_state(sm);
        sm->initPhase2 = 0;
        if (!state) return Phase2Choice::Fail;
        // Stored only once the state exists, so a set method means a live state. After a failure
        // the type stays chosen but method stays nullptr, and the next request of that type tries
        // to create it again.
        inner->method = method;
        inner->state = state;
    }
    return Phase2Choice::Run;
}

void eaptls_phase2_drop(EapPeerMachine* sm, EapPhase2Method* inner) {
    if (inner->method && inner->state) inner->method->destroy_state(sm, inner->state);
    *inner = EapPhase2Method{};
}

// Also returns nullptr when the packet cannot be allocated; in that case nothing is asked of the
// user.
ByteBuffer* eaptls_identity_response(EapPeerMachine* sm, uint8_t identifier) {
    size_t length = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &length);
    if (!identity) {
        eappeer_request_identity(sm);
        return nullptr;
    }
    ByteBuffer* response =
        eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, length, EAP_CODE_RESPONSE, identifier);
    if (response) bytebuf_put(response, identity, length);
    return response;
}

bool eaptls_credentials_pending(EapPeerMachine* sm) {
    const EapPeerSettings* settings = eappeer_config(sm);
    return settings && (settings->pending_req_identity || settings->pending_req_password ||
                        settings->pending_req_otp || settings->pending_req_new_password);
}

int eaptls_keys_derive(EapPeerMachine* sm, EapTlsData* data, EapTlsKeys* keys, const char* label,
                       size_t length, uint8_t type) {
    // The old keys go before the export, so a failure leaves none behind that could pass for those
    // of the new session.
    eaptls_keys_free(keys);
    keys->key = eaptls_derive_key(sm, data, label, length);
    if (!keys->key) return -1;
    keys->keyLength = length;
    // A missing Session-Id does not fail the call: the key stays usable, and
    // eaptls_keys_session_id then returns nullptr.
    keys->sessionId = eaptls_session_id(sm, data, type, &keys->sessionIdLength);
    return 0;
}

void eaptls_keys_free(EapTlsKeys* keys) {
    // The wipe depends on keyLength, so it must be set whenever key is. The Session-Id is made of
    // the type and the two handshake randoms, which are not secret, and needs no wiping.
    os_free_wiped(keys->key, keys->keyLength);
    free(keys->sessionId);
    *keys = EapTlsKeys{};
}

uint8_t* eaptls_keys_copy(const EapTlsKeys* keys, size_t offset, size_t length,
                          size_t* out_length) {
    // For a 128-byte key, offset 64 with length 64 ends at 128 and is allowed; a 64-byte key
    // refuses the same request. *out_length is written only on success.
    if (!keys->key || offset + length > keys->keyLength) return nullptr;
    uint8_t* copy = eaptls_copy_bytes(keys->key + offset, length);
    if (copy) *out_length = length;
    return copy;
}

uint8_t* eaptls_keys_session_id(const EapTlsKeys* keys, size_t* out_length) {
    if (!keys->sessionId) return nullptr;
    uint8_t* copy = eaptls_copy_bytes(keys->sessionId, keys->sessionIdLength);
    if (copy) *out_length = keys->sessionIdLength;
    return copy;
}

int eaptls_handshake_step(EapPeerMachine* sm, EapTlsData* data, int version, uint8_t identifier,
                          const uint8_t* in, size_t in_length, EapMethodResult* result,
                          ByteBuffer** response) {
    int processed =
        eaptls_process(sm, data, data->eapType, version, identifier, in, in_length, response);
    // Settles the result for the caller, who only has to return *response. The acknowledgement
    // stands in when TLS produced no alert, so that the server still gets an answer to its
    // request.
    if (processed < 0) {
        result->methodState = METHOD_DONE;
        result->decision = DECISION_FAIL;
        if (!*response) *response = eaptls_build_ack(identifier, data->eapType, uint8_t(version));
    }
    return processed;
}

int eaptls_next_fragment(EapPeerMachine* sm, EapTlsData* data, int version, uint8_t identifier,
                         ByteBuffer** response) {
    // tlsOut is set only while records wait to be sent, so its absence means the caller should
    // acknowledge.
    if (!data->tlsOut) return 1;
    eaptls_encrypt(sm, data, data->eapType, version, identifier, nullptr, response);
    return 0;
}

int eaptls_phase2_isk(EapPeerMachine* sm, const EapPhase2Method* inner, uint8_t* isk,
                      bool swap_mschapv2) {
    constexpr size_t ISK_LENGTH = 32;
    // Zeroed first, because a method without keys leaves the buffer as it is and an MSK shorter
    // than 32 bytes fills only the front.
    memset(isk, 0, ISK_LENGTH);
    const EapMethodOps* method = inner->method;
    if (!method || !method->key_ready || !method->get_msk) return 0;
    if (!method->key_ready(sm, inner->state)) return -1;
    size_t length = 0;
    uint8_t* key = method->get_msk(sm, inner->state, &length);
    if (!key) return -1;
    // Only an MS-CHAPv2 key of exactly 32 bytes is swapped: bytes 16 to 31 go first, then bytes 0
    // to 15.
    if (swap_mschapv2 && method->vendor == EAP_VENDOR_IETF && method->method == EAP_TYPE_MSCHAPV2 &&
        length == ISK_LENGTH) {
        memcpy(isk, key + ISK_LENGTH / 2, ISK_LENGTH / 2);
        memcpy(isk + ISK_LENGTH / 2, key, ISK_LENGTH / 2);
    } else {
        // A 64-byte MSK gives its first 32 bytes; a 16-byte one is followed by 16 zeros.
        memcpy(isk, key, length < ISK_LENGTH ? length : ISK_LENGTH);
    }
    os_free_wiped(key, length);
    return 0;
}

int eaptls_status_line(char* buffer, size_t size, int used, const char* format, ...) {
    // A position that is negative or already at the end comes back unchanged, so calls can be
    // chained without checking each one.
    if (used < 0 || size_t(used) >= size) return used;
    va_list arguments;
    va_start(arguments, format);
    int n = vsnprintf(buffer + used, size - size_t(used), format, arguments);
    va_end(arguments);
    // With size 100 and used 90 there is room for 9 characters and the terminator, so n = 10 does
    // not fit. Terminating at used removes the part already written.
    if (n < 0 || size_t(n) >= size - size_t(used)) {
        buffer[used] = '\0';
        return used;
    }
    return used + n;
}

int eaptls_reauth_resume(EapPeerMachine* sm, EapTlsData* data, EapTlsKeys* keys,
                         EapPhase2Method* inner) {
    // The keys go first, so that even a failed reset leaves none of the old session's behind.
    eaptls_keys_free(keys);
    if (eaptls_reauth_init(sm, data) < 0) return -1;
    if (inner && inner->method && inner->method->resume_for_reauth) {
        // When resuming fails the inner method has already destroyed its own state, as tls_resume
        // does. The record is therefore only cleared, since eaptls_phase2_drop would destroy the
        // state a second time. A method without this callback keeps its state unchanged.
        inner->state = inner->method->resume_for_reauth(sm, inner->state);
        if (!inner->state) *inner = EapPhase2Method{};
    }
    return 0;
}
