// What the EAPOL supplicant needs of its owner (an interface, or an RSN pre-authentication):
// the hook record the owner builds and the machine owns and frees, and the network flags the
// owner configures it with.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigBlob;
struct EapolSuppMachine;
struct WscContext;

// The credentials the EAP peer may ask the user for (CTRL-REQ-<field>).
enum class EapCredentialField : int {
    Identity = 0,
    Password,
    NewPassword,
    Pin,
    Otp,
    Passphrase,
    Sim,
    PskPassphrase,
    ExtCertCheck,
};

// The result of one authentication, as the result hook reports it.
enum class EapolResult : int { Failure = 0, Success = 1, ExpectedFailure = 2 };

// 24 words, in slot order. ctx is given back to every hook; an empty slot is skipped.
struct EapolSuppHooks {
    void* ctx = nullptr; // 0: the owner
    int preauth = 0;     // 1: an RSN pre-authentication
    // 2: the outcome of an authentication.
    void (*result)(EapolSuppMachine* machine, EapolResult result, void* context) = nullptr;
    void* result_ctx = nullptr;     // 3
    void* msg_ctx = nullptr;        // 4: whose monitors the machine's events go to
    void* scard_ctx = nullptr;      // 5
    void* eapol_send_ctx = nullptr; // 6
    // 7: every required key is present.
    void (*eapol_done)(void* ctx) = nullptr;
    // 8: sends an EAPOL frame of the type with the body; negative on failure.
    int (*eapol_send)(void* ctx, int type, const uint8_t* body, size_t length) = nullptr;
    // 9: installs a dynamic WEP key; negative on failure.
    int (*set_wep_key)(void* ctx, int unicast, int key_index, const uint8_t* key,
                       size_t length) = nullptr;
    void (*set_config_blob)(void* ctx, ConfigBlob* blob) = nullptr;              // 10
    const ConfigBlob* (*get_config_blob)(void* ctx, const char* name) = nullptr; // 11
    void (*aborted_cached)(void* ctx) = nullptr; // 12: the cached-PMKSA attempt was abandoned
    const char* opensc_engine_path = nullptr;    // 13
    const char* pkcs11_engine_path = nullptr;    // 14
    const char* pkcs11_module_path = nullptr;    // 15
    const char* openssl_ciphers = nullptr;       // 16
    WscContext* wps = nullptr;                   // 17
    // 18: asks the user for a credential of the network.
    void (*eap_param_needed)(void* ctx, EapCredentialField field, const char* text) = nullptr;
    void (*port_cb)(void* ctx, int authorized) = nullptr; // 19
    // 20: a peer certificate of the TLS-based methods.
    void (*cert_cb)(void* ctx, int depth, const char* subject, const char* const* altsubject,
                    int num_altsubject, const char* cert_hash, const uint8_t* cert,
                    size_t cert_length) = nullptr;
    int cert_in_cb = 0;                                                                // 21
    void (*status_cb)(void* ctx, const char* status, const char* parameter) = nullptr; // 22
    void (*set_anon_id)(void* ctx, const uint8_t* id, size_t length) = nullptr;        // 23
};

// EapolSuppNetFlags::required_keys bits.
constexpr int EAPOL_REQUIRE_KEY_UNICAST = 0x1;
constexpr int EAPOL_REQUIRE_KEY_BROADCAST = 0x2;

// EapolSuppNetFlags::wps bits.
constexpr int EAPOL_LOCAL_WPS_IN_USE = 0x1;
constexpr int EAPOL_PEER_IS_WPS20_AP = 0x2;

// What the owner tells the machine about the network in use.
struct EapolSuppNetFlags {
    int accept_802_1x_keys = 0;
    int required_keys = 0; // EAPOL_REQUIRE_KEY_*
    int fast_reauth = 0;
    int workaround = 0;
    int eap_disabled = 0;
    int external_sim = 0;
    int wps = 0; // EAPOL_LOCAL_WPS_IN_USE, EAPOL_PEER_IS_WPS20_AP
};
