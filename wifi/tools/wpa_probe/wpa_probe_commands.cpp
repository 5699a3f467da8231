// wpa-probe's command loop: each crypto operation of the Wi-Fi code on hex arguments.
#include "wifi/tools/wpa_probe/wpa_probe.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eap/eap_mschapv2.h"
#include "wifi/security/eap/mschap.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The arguments of one command line.
class Arguments {
public:
    explicit Arguments(char* line) {
        char* position = nullptr;
        for (char* word = strtok_r(line, " \t\r\n", &position); word;
             word = strtok_r(nullptr, " \t\r\n", &position))
            m_words.push_back(word);
    }
    size_t count() const { return m_words.size(); }
    const char* word(size_t i) const { return i < m_words.size() ? m_words[i] : ""; }

    // Hex bytes ("-" for none).
    bool bytes(size_t i, Bytes* out) const {
        const char* text = word(i);
        out->clear();
        if (strcmp(text, "-") == 0) return i < count();
        size_t length = strlen(text);
        if (i >= count() || length % 2) return false;
        out->resize(length / 2);
        return hex_parse_bytes(text, out->data(), out->size()) == 0;
    }
    // Hex bytes of a text (a label or pass phrase).
    bool text(size_t i, std::string* out) const {
        Bytes bytes;
        if (!this->bytes(i, &bytes) || memchr(bytes.data(), 0, bytes.size())) return false;
        out->assign(bytes.begin(), bytes.end());
        return true;
    }
    bool number(size_t i, unsigned long* out) const {
        const char* text = word(i);
        char* end = nullptr;
        errno = 0;
        *out = strtoul(text, &end, 0);
        return i < count() && *text && *end == '\0' && errno == 0;
    }
    bool address(size_t i, uint8_t* out) const {
        return i < count() && strlen(word(i)) == 17 && mac_addr_parse(word(i), out) == 0;
    }

private:
    std::vector<const char*> m_words;
};

constexpr unsigned long MAX_OUTPUT = 4096;

std::string hex_of(const uint8_t* bytes, size_t n) {
    std::string text(2 * n + 1, '\0');
    hex_to_text(text.data(), text.size(), bytes, n);
    text.resize(2 * n);
    return text;
}

std::string hex_of(const Bytes& bytes) {
    return hex_of(bytes.data(), bytes.size());
}

using DigestVec = int (*)(size_t, const uint8_t* const[], const size_t[], uint8_t*);
using HmacOne = int (*)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*);
using Prf = int (*)(const uint8_t*, size_t, const char*, const uint8_t*, size_t, uint8_t*, size_t);

bool digest(const Arguments& a, std::string* answer) {
    struct Kind {
        const char* name;
        DigestVec function;
        size_t length;
    } kinds[] = {{"md4", crypt_md4_vec, 16},
                 {"md5", crypt_md5_vec, 16},
                 {"sha1", crypt_sha1_vec, 20},
                 {"sha256", crypt_sha256_vec, 32}};
    Bytes data;
    if (a.count() != 3 || !a.bytes(2, &data)) return false;
    for (const Kind& kind : kinds) {
        if (strcmp(a.word(1), kind.name) != 0) continue;
        Bytes out(kind.length);
        const uint8_t* address = data.data();
        size_t length = data.size();
        if (kind.function(1, &address, &length, out.data()) < 0) return false;
        *answer = hex_of(out);
        return true;
    }
    return false;
}

bool hmac(const Arguments& a, std::string* answer) {
    struct Kind {
        const char* name;
        HmacOne function;
        size_t length;
    } kinds[] = {{"md5", crypt_hmac_md5, 16},
                 {"sha1", crypt_hmac_sha1, 20},
                 {"sha256", crypt_hmac_sha256, 32}};
    Bytes key, data;
    if (a.count() != 4 || !a.bytes(2, &key) || !a.bytes(3, &data)) return false;
    for (const Kind& kind : kinds) {
        if (strcmp(a.word(1), kind.name) != 0) continue;
        Bytes out(kind.length);
        if (kind.function(key.data(), key.size(), data.data(), data.size(), out.data()) < 0)
            return false;
        *answer = hex_of(out);
        return true;
    }
    return false;
}

bool pbkdf2(const Arguments& a, std::string* answer) {
    std::string passphrase;
    Bytes salt;
    unsigned long iterations = 0, length = 0;
    if (a.count() != 5 || !a.text(1, &passphrase) || !a.bytes(2, &salt) ||
        !a.number(3, &iterations) || !a.number(4, &length) || length == 0 || length > MAX_OUTPUT ||
        iterations > 10000000)
        return false;
    Bytes out(length);
    if (crypt_pbkdf2_sha1(passphrase.c_str(), salt.data(), salt.size(), unsigned(iterations),
                          out.data(), out.size()) < 0)
        return false;
    *answer = hex_of(out);
    return true;
}

bool prf(const Arguments& a, Prf function, std::string* answer) {
    Bytes key, data;
    std::string label;
    unsigned long length = 0;
    if (a.count() != 5 || !a.bytes(1, &key) || !a.text(2, &label) || !a.bytes(3, &data) ||
        !a.number(4, &length) || length > MAX_OUTPUT)
        return false;
    Bytes out(length);
    if (function(key.data(), key.size(), label.c_str(), data.data(), data.size(), out.data(),
                 out.size()) < 0)
        return false;
    *answer = hex_of(out);
    return true;
}

bool ptk(const Arguments& a, std::string* answer) {
    Bytes pmk, nonce1, nonce2;
    uint8_t address1[6], address2[6];
    unsigned long akm = 0, cipher = 0;
    if (a.count() != 8 || !a.bytes(1, &pmk) || !a.address(2, address1) || !a.address(3, address2) ||
        !a.bytes(4, &nonce1) || !a.bytes(5, &nonce2) || nonce1.size() != 32 ||
        nonce2.size() != 32 || !a.number(6, &akm) || !a.number(7, &cipher))
        return false;
    PtkKeys keys;
    if (rsn_derive_ptk(pmk.data(), pmk.size(), "Pairwise key expansion", address1, address2,
                       nonce1.data(), nonce2.data(), &keys, WpaKeyMgmtSet::from_word(uint32_t(akm)),
                       WpaCipherSet::from_word(uint32_t(cipher))) < 0)
        return false;
    *answer = hex_of(keys.kck, keys.kck_length) + " " + hex_of(keys.kek, keys.kek_length) + " " +
              hex_of(keys.tk, keys.tk_length);
    return true;
}

bool pmkid(const Arguments& a, std::string* answer) {
    Bytes pmk;
    uint8_t aa[6], spa[6], out[PMKID_LENGTH];
    if (a.count() != 4 || !a.bytes(1, &pmk) || !a.address(2, aa) || !a.address(3, spa) ||
        rsn_compute_pmkid(pmk.data(), pmk.size(), aa, spa, out) < 0)
        return false;
    *answer = hex_of(out, sizeof(out));
    return true;
}

bool mic(const Arguments& a, std::string* answer) {
    unsigned long version = 0;
    Bytes kck, frame;
    uint8_t out[16];
    if (a.count() != 4 || !a.number(1, &version) || !a.bytes(2, &kck) || !a.bytes(3, &frame) ||
        rsn_eapol_key_mic(kck.data(), kck.size(), WpaKeyMgmt::Psk, int(version), frame.data(),
                          frame.size(), out) < 0)
        return false;
    *answer = hex_of(out, sizeof(out));
    return true;
}

bool wrap(const Arguments& a, bool unwrap, std::string* answer) {
    Bytes kek, data;
    if (a.count() != 3 || !a.bytes(1, &kek) || !a.bytes(2, &data) || data.size() % 8 ||
        data.size() < 16)
        return false;
    size_t blocks = data.size() / 8;
    Bytes out(unwrap ? data.size() - 8 : data.size() + 8);
    int result =
        unwrap ? crypt_aes_key_unwrap(kek.data(), kek.size(), blocks - 1, data.data(), out.data())
               : crypt_aes_key_wrap(kek.data(), kek.size(), blocks, data.data(), out.data());
    if (result < 0) return false;
    *answer = hex_of(out);
    return true;
}

bool rc4(const Arguments& a, std::string* answer) {
    Bytes key, data;
    unsigned long skip = 0;
    if (a.count() != 4 || !a.bytes(1, &key) || !a.number(2, &skip) || !a.bytes(3, &data) ||
        skip > 1 << 20 ||
        crypt_rc4_skip(key.data(), key.size(), skip, data.data(), data.size()) < 0)
        return false;
    *answer = hex_of(data);
    return true;
}

bool des(const Arguments& a, std::string* answer) {
    Bytes key, block;
    uint8_t out[8];
    if (a.count() != 3 || !a.bytes(1, &key) || !a.bytes(2, &block) || key.size() != 7 ||
        block.size() != 8 || crypt_des_encrypt_block(block.data(), key.data(), out) < 0)
        return false;
    *answer = hex_of(out, sizeof(out));
    return true;
}

// MS-CHAPv2 for USER and PASSWORD (UTF-8 bytes) with the two challenges: the NT response,
// the authenticator response, the master key and the MSK (the client's send and receive start
// keys).
bool mschapv2(const Arguments& a, std::string* answer) {
    Bytes user, password, auth_challenge, peer_challenge;
    if (a.count() != 5 || !a.bytes(1, &user) || !a.bytes(2, &password) ||
        !a.bytes(3, &auth_challenge) || !a.bytes(4, &peer_challenge) ||
        auth_challenge.size() != 16 || peer_challenge.size() != 16)
        return false;
    uint8_t nt[MSCHAP_RESPONSE_LENGTH], auth[MSCHAP_AUTH_RESPONSE_LENGTH],
        master[MSCHAP_MASTER_KEY_LENGTH], msk[32];
    bool ok = mschapv2_derive_response(user.data(), user.size(), password.data(), password.size(),
                                       0, auth_challenge.data(), peer_challenge.data(), nt, auth,
                                       master) == 0 &&
              mschap_asymmetric_start_key(master, msk, 16, true, false) == 0 &&
              mschap_asymmetric_start_key(master, msk + 16, 16, false, false) == 0;
    if (ok)
        *answer = hex_of(nt, sizeof(nt)) + " " + hex_of(auth, sizeof(auth)) + " " +
                  hex_of(master, sizeof(master)) + " " + hex_of(msk, sizeof(msk));
    os_wipe(master, sizeof(master));
    os_wipe(msk, sizeof(msk));
    return ok;
}

bool ntpwhash(const Arguments& a, std::string* answer) {
    Bytes password;
    uint8_t hash[MSCHAP_HASH_LENGTH];
    if (a.count() != 2 || !a.bytes(1, &password) ||
        mschap_nt_password_hash(password.data(), password.size(), hash) < 0)
        return false;
    *answer = hex_of(hash, sizeof(hash));
    return true;
}

bool chap(const Arguments& a, std::string* answer) {
    Bytes id, secret, challenge;
    uint8_t response[16];
    if (a.count() != 4 || !a.bytes(1, &id) || id.size() != 1 || !a.bytes(2, &secret) ||
        !a.bytes(3, &challenge) ||
        chap_md5(id[0], secret.data(), secret.size(), challenge.data(), challenge.size(),
                 response) < 0)
        return false;
    *answer = hex_of(response, sizeof(response));
    return true;
}

bool run(const Arguments& a, std::string* answer) {
    const char* name = a.word(0);
    if (!strcmp(name, "digest")) return digest(a, answer);
    if (!strcmp(name, "hmac")) return hmac(a, answer);
    if (!strcmp(name, "pbkdf2")) return pbkdf2(a, answer);
    if (!strcmp(name, "sha1prf")) return prf(a, crypt_sha1_prf, answer);
    if (!strcmp(name, "tlsprf")) return prf(a, crypt_tls_prf_md5_sha1, answer);
    if (!strcmp(name, "tls12prf")) return prf(a, crypt_tls12_prf_sha256, answer);
    if (!strcmp(name, "ptk")) return ptk(a, answer);
    if (!strcmp(name, "pmkid")) return pmkid(a, answer);
    if (!strcmp(name, "mic")) return mic(a, answer);
    if (!strcmp(name, "wrap")) return wrap(a, false, answer);
    if (!strcmp(name, "unwrap")) return wrap(a, true, answer);
    if (!strcmp(name, "rc4")) return rc4(a, answer);
    if (!strcmp(name, "des")) return des(a, answer);
    if (!strcmp(name, "mschapv2")) return mschapv2(a, answer);
    if (!strcmp(name, "ntpwhash")) return ntpwhash(a, answer);
    if (!strcmp(name, "chap")) return chap(a, answer);
    return false;
}

} // namespace

int probe_commands(FILE* in, FILE* out) {
    crypt_lib_start();
    std::string line;
    char chunk[4096];
    while (fgets(chunk, sizeof(chunk), in)) {
        line += chunk;
        if (line.back() != '\n' && !feof(in)) continue;
        std::string answer;
        Arguments arguments(line.data());
        fprintf(out, "%s\n", run(arguments, &answer) ? answer.c_str() : "FAIL");
        fflush(out);
        line.clear();
    }
    return 0;
}
