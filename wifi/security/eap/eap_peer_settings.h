// The EAP peer's settings as its owner keeps them: the EAP part of a configured network, which
// the EAP peer and its methods read (and partly write) through the EAPOL supplicant's settings
// callback, and the named byte objects (blobs) of the configuration, which they find and store
// through its blob callbacks. The supplicant's network block (NetworkBlock) holds the settings,
// its configuration (SuppConfig) the blobs.
#pragma once

#include <cstddef>
#include <cstdint>

// One EAP method: vendor and type; a list ends with (0, 0).
struct EapMethodType {
    int vendor;
    uint32_t method;
};

// EapPeerSettings::flags bits.
constexpr int EAP_CONFIG_FLAGS_PASSWORD_NTHASH = 0x1;
constexpr int EAP_CONFIG_FLAGS_EXT_PASSWORD = 0x2;

// The EAP part of a network: what the EAP peer and its methods read (and partly write)
// through the EAPOL machine's settings handle. Texts are NUL-terminated heap copies, or
// nullptr when unset.
struct EapPeerSettings {
    uint8_t* identity;
    size_t identity_len;
    uint8_t* anonymous_identity;
    size_t anonymous_identity_len;
    uint8_t* password; // secret
    size_t password_len;
    char* ca_cert;
    char* ca_path;
    char* client_cert;
    char* private_key;
    char* private_key_passwd; // secret
    char* dh_file;
    char* subject_match;
    char* altsubject_match;
    char* domain_suffix_match;
    char* domain_match;
    // The same ten for the connection inside a tunnel.
    char* ca_cert2;
    char* ca_path2;
    char* client_cert2;
    char* private_key2;
    char* private_key2_passwd; // secret
    char* dh_file2;
    char* subject_match2;
    char* altsubject_match2;
    char* domain_suffix_match2;
    char* domain_match2;
    EapMethodType* eap_methods; // ended by (0, 0); nullptr: every method
    char* phase1;
    char* phase2;
    char* pcsc;
    char* pin; // secret
    int engine;
    char* engine_id;
    int engine2;
    char* pin2; // secret
    char* engine2_id;
    char* key_id;
    char* cert_id;
    char* ca_cert_id;
    char* key2_id;
    char* cert2_id;
    char* ca_cert2_id;
    uint8_t* otp; // secret
    size_t otp_len;
    // Credentials the EAP peer is waiting for (counts of requests sent), and the one-time
    // password challenge it showed.
    int pending_req_identity;
    int pending_req_password;
    int pending_req_pin;
    int pending_req_new_password;
    int pending_req_passphrase;
    char* pending_req_otp;
    size_t pending_req_otp_len;
    char* pac_file;
    int mschapv2_retry;
    uint8_t* new_password; // secret
    size_t new_password_len;
    int fragment_size;
    int flags; // EAP_CONFIG_FLAGS_*
    int ocsp;  // 0..3
    char* openssl_ciphers;
    int erp;
    int sim_num;
    // The user's answer to an external certificate check: 0 none, 1 asked, 2 good, 3 bad.
    int pending_ext_cert_check;
    char* external_sim_resp; // secret: the user's answer for an external SIM
};

// A named byte object; certificate and key settings name one as "blob://<name>".
struct ConfigBlob {
    ConfigBlob* next;
    char* name;
    uint8_t* data; // wiped before it is freed
    size_t len;
};
