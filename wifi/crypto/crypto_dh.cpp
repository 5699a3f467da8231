// Diffie-Hellman group 5 of crypto.h, through EVP with the named group "modp_1536".
#include "wifi/crypto/crypto.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/helpers/byte_buffer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/param_build.h>

#include <new>
#include <utility>

// Keeps the own key pair from crypt_dh5_init until crypt_dh5_free, so one pair serves each
// derivation made in between.
struct CryptDhContext {
    Pkey key;
};

namespace {

constexpr const char* GROUP_NAME = "modp_1536";

// BN_clear_free overwrites the number before releasing it, which matters because key_value reads
// the private value through this type too.
struct BnFree {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BnFree>;
using ParamBuilder =
    std::unique_ptr<OSSL_PARAM_BLD, CryptFree<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, CryptFree<OSSL_PARAM, OSSL_PARAM_free>>;

// A value of the key as a buffer of its big-endian bytes without leading zeros.
ByteBuffer* key_value(EVP_PKEY* key, const char* name) {
    // Must start as null: EVP_PKEY_get_bn_param then allocates the number, and Bignum takes
    // ownership of it.
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &raw)) return nullptr;
    Bignum number(raw);
    // Counts significant bytes only. The group's prime has 1536 bits, or 192 bytes, so a value
    // whose top byte is zero gives a buffer of 191 bytes or fewer.
    int length = BN_num_bytes(number.get());
    if (length > int(CRYPT_DH5_LENGTH)) return nullptr;
    ByteBuffer* buffer = bytebuf_new(size_t(length));
    if (!buffer) return nullptr;
    BN_bn2bin(number.get(), bytebuf_put_space(buffer, size_t(length)));
    return buffer;
}

// The peer's public value as a key of the group.
Pkey peer_key(const ByteBuffer* peer_public) {
    // Leading zeros in the peer's bytes do not change the number read. The cast to int cannot
    // overflow, as dh5_derive_once has already limited the length to CRYPT_DH5_LENGTH.
    Bignum value(BN_bin2bn(peer_public->data, int(peer_public->used), nullptr));
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!value || !builder ||
        !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, GROUP_NAME,
                                         0) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, value.get()))
        return {};
    // The builder refers to the pushed number until this call copies it, so value has to stay
    // alive up to here.
    Params parameters(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyContext context(EVP_PKEY_CTX_new_from_name(crypt_lib_context(), "DH", nullptr));
    if (!parameters || !context || EVP_PKEY_fromdata_init(context.get()) <= 0) return {};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, parameters.get()) <= 0)
        return {};
    return Pkey(key);
}

// Sets the two outputs only when everything has succeeded; on failure both are null. *public_value
// must be initialised on entry, because its old buffer is released first.
CryptDhContext* dh5_init_once(ByteBuffer** private_value, ByteBuffer** public_value) {
    bytebuf_free(*public_value);
    *public_value = nullptr;
    *private_value = nullptr;
    OSSL_LIB_CTX* library = crypt_lib_context();
    if (!library) return nullptr;
    PkeyContext context(EVP_PKEY_CTX_new_from_name(library, "DH", nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0) return nullptr;
    OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                                                const_cast<char*>(GROUP_NAME), 0),
                               OSSL_PARAM_construct_end()};
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_CTX_set_params(context.get(), parameters) <= 0 ||
        EVP_PKEY_generate(context.get(), &raw) <= 0)
        return nullptr;
    // Owns the key from here on. raw remains valid after the move, since dh then holds the same
    // key.
    Pkey key(raw);
    auto* dh = new (std::nothrow) CryptDhContext{std::move(key)};
    if (!dh) return nullptr;
    ByteBuffer* own_private = key_value(raw, OSSL_PKEY_PARAM_PRIV_KEY);
    ByteBuffer* own_public = key_value(raw, OSSL_PKEY_PARAM_PUB_KEY);
    // Either value may have failed alone, so both are released, the private one with wiping.
    if (!own_private || !own_public) {
        bytebuf_free_wiped(own_private);
        bytebuf_free(own_public);
        delete dh;
        return nullptr;
    }
    *private_value = own_private;
    *public_value = own_public;
    return dh;
}

// Returns null for a missing argument, an oversized or rejected peer value, or a failed
// derivation.
ByteBuffer* dh5_derive_once(CryptDhContext* context, const ByteBuffer* peer_public) {
    if (!context || !peer_public || peer_public->used > CRYPT_DH5_LENGTH) return nullptr;
    Pkey peer = peer_key(peer_public);
    PkeyContext derive(
        EVP_PKEY_CTX_new_from_pkey(crypt_lib_context(), context->key.get(), nullptr));
    // The peer's value is checked against the group (range and subgroup) before use.
    if (!peer || !derive || EVP_PKEY_derive_init(derive.get()) <= 0 ||
        EVP_PKEY_CTX_set_dh_pad(derive.get(), 0) <= 0 ||
        EVP_PKEY_derive_set_peer_ex(derive.get(), peer.get(), 1) <= 0)
        return nullptr;
    // The first derive call has no output buffer and only reports how much room the secret may
    // need.
    size_t length = 0;
    if (EVP_PKEY_derive(derive.get(), nullptr, &length) <= 0 || length > CRYPT_DH5_LENGTH)
        return nullptr;
    ByteBuffer* secret = bytebuf_new(length);
    if (!secret) return nullptr;
    if (EVP_PKEY_derive(derive.get(), secret->data, &length) <= 0) {
        bytebuf_free_wiped(secret);
        return nullptr;
    }
    // The second call has set the final length. Padding is off, so a secret with a zero top byte
    // ends up with 191 bytes instead of 192.
    secret->used = length;
    return secret;
}

} // namespace

// On success the caller owns the context and both buffers; on failure OpenSSL's error queue is
// emptied so that no later caller sees these errors.
CryptDhContext* crypt_dh5_init(ByteBuffer** private_value, ByteBuffer** public_value) {
    CryptDhContext* context = dh5_init_once(private_value, public_value);
    if (!context) crypt_lib_drain_errors();
    return context;
}

// The peer key and the derive state are local to the call, so the context is unchanged and can
// derive again. The caller owns the returned secret.
ByteBuffer* crypt_dh5_derive(CryptDhContext* context, const ByteBuffer* peer_public,
                             const ByteBuffer*) {
    ByteBuffer* secret = dh5_derive_once(context, peer_public);
    if (!secret) crypt_lib_drain_errors();
    return secret;
}

// Null is accepted, as delete ignores it.
void crypt_dh5_free(CryptDhContext* context) {
    delete context;
}
