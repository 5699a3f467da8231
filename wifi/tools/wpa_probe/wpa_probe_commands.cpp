// wpa-probe's command loop: each crypto operation of the Wi-Fi code on hex arguments.
#include "wifi/tools/wpa_probe/wpa_probe.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/tools/wpa_probe/wpa_probe_args.h"

#include <cstring>
#include <string>

using namespace wpa_probe;

namespace {

using DigestVec = int (*)(size_t, const uint8_t* const[], const size_t[], uint8_t*);
using HmacOne = int (*)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*);
using Prf = int (*)(const uint8_t*, size_t, const char*, const uint8_t*, size_t, uint8_t*, size_t);

// Answers crypto commands read as text lines, one output line for each. probe_commands collects a
// line, Arguments splits it in place, and run picks a handler by the first word. A handler checks
// the word count, parses its arguments, calls one crypto function and writes the answer as hex
// once that succeeded; false from any step becomes FAIL. No state passes from one command to the
// next.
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
        // The table sizes the buffer because the function is given no output size: sha1 has 20
        // bytes, answered as 40 digits.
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

// The pass phrase goes through text, which refuses zero bytes, because the crypto function takes
// it as a C string without a length. The limits bound the memory and time of one command, and
// 10000000 iterations also fit the cast to unsigned.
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

// Serves three commands that differ only in the function run passes in; all three share the Prf
// signature. Unlike pbkdf2, it lets a length of 0 through to the function.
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

// The nonces are passed on as bare pointers, so their 32 bytes have to be checked here. The
// lengths of the three answer words come from keys, as rsn_derive_ptk leaves them.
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

// AES key wrap adds one 8-byte block, and unwrapping removes it. The count passed is that of the
// plain blocks both ways: wrapping 16 bytes passes 2 and gives 24, while unwrapping those 24 finds
// 3 blocks, passes 2 and gives 16. The 16-byte minimum leaves unwrap at least one plain block.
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

// The cipher works in place: data is the input and, after the call, the answer. At most 1048576
// bytes of key stream can be skipped.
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

// The key is 7 bytes, 56 bits without parity. Both sizes are checked here because the function
// takes no lengths.
bool des(const Arguments& a, std::string* answer) {
    Bytes key, block;
    uint8_t out[8];
    if (a.count() != 3 || !a.bytes(1, &key) || !a.bytes(2, &block) || key.size() != 7 ||
        block.size() != 8 || crypt_des_encrypt_block(block.data(), key.data(), out) < 0)
        return false;
    *answer = hex_of(out, sizeof(out));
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
    // The prefix is enough: probe_wsc_key_command tells its commands apart itself, and takes the
    // plain words instead of Arguments.
    if (!strncmp(name, "wsc", 3)) return probe_wsc_key_command(a.words(), answer);
    return probe_eap_command(a, answer);
}

} // namespace

int probe_commands(FILE* in, FILE* out) {
    crypt_lib_start();
    std::string line;
    char chunk[4096];
    while (fgets(chunk, sizeof(chunk), in)) {
        line += chunk;
        // One fgets call takes at most 4095 characters, so a longer line arrives in pieces and is
        // joined until its newline is there; 5000 characters need two reads. The feof test is for
        // a last line that has no newline.
        if (line.back() != '\n' && !feof(in)) continue;
        std::string answer;
        // Splitting writes zero bytes into line and keeps pointers into it, so line must stay
        // unchanged until run has returned.
        Arguments arguments(line.data());
        fprintf(out, "%s\n", run(arguments, &answer) ? answer.c_str() : "FAIL");
        // Flushed for each answer, so that a peer on a pipe can wait for it before sending its
        // next command.
        fflush(out);
        line.clear();
    }
    return 0;
}
