// Owners for OpenSSL objects, shared by the TLS layer and the certificate store, so every
// path out of a function frees what it made.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tls_detail {

// The free function is a template argument rather than a stored pointer, so the deleter has no
// state and needs no argument when an owner is made from a raw pointer. The unique_ptr calls it
// only for a pointer that is not null.
template <auto FREE> struct Free {
    template <typename T> void operator()(T* object) const { FREE(object); }
};

// Frees the elements together with the stack, through a function of one argument as Free needs it.
// Only a stack that owns its extensions may go into such an owner; borrowed elements would be
// freed twice.
inline void free_extensions(STACK_OF(X509_EXTENSION) * extensions) {
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}
// Gives back one reference for each certificate and then frees the stack. A certificate that is
// also kept elsewhere needs a reference of its own before it is put in.
inline void free_x509_stack(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}

} // namespace tls_detail

using BioPtr = std::unique_ptr<BIO, tls_detail::Free<BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, tls_detail::Free<BN_free>>;
using BnGencbPtr = std::unique_ptr<BN_GENCB, tls_detail::Free<BN_GENCB_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, tls_detail::Free<EVP_PKEY_free>>;
using RsaPtr = std::unique_ptr<RSA, tls_detail::Free<RSA_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, tls_detail::Free<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, tls_detail::Free<SSL_free>>;
using X509Ptr = std::unique_ptr<X509, tls_detail::Free<X509_free>>;
using X509ReqPtr = std::unique_ptr<X509_REQ, tls_detail::Free<X509_REQ_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, tls_detail::Free<X509_NAME_free>>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, tls_detail::Free<X509_EXTENSION_free>>;
using X509ExtensionsPtr =
    std::unique_ptr<STACK_OF(X509_EXTENSION), tls_detail::Free<tls_detail::free_extensions>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), tls_detail::Free<tls_detail::free_x509_stack>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, tls_detail::Free<GENERAL_NAMES_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, tls_detail::Free<PKCS12_free>>;
using AsnIntegerPtr = std::unique_ptr<ASN1_INTEGER, tls_detail::Free<ASN1_INTEGER_free>>;
using AsnTimePtr = std::unique_ptr<ASN1_TIME, tls_detail::Free<ASN1_TIME_free>>;
