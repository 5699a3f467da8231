// wpa-probe's WPS key commands: the KDF, the session keys from a Diffie-Hellman secret, the
// password halves, the commitment hash and Encrypted Settings, on hex words.
#include "wifi/tools/wpa_probe/wpa_probe.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/wps/wsc_keys.h"

#include <cstdlib>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<const char*>;

// Decodes word i, with "-" meaning no bytes. A missing word, an odd length or a bad digit gives
// false, and out is cleared first so old content never shows through.
bool bytes(const Words& words, size_t i, Bytes* out) {
    if (i >= words.size()) return false;
    const char* text = words[i];
    out->clear();
    if (strcmp(text, "-") == 0) return true;
    const size_t length = strlen(text);
    if (length % 2) return false;
    out->resize(length / 2);
    return hex_parse_bytes(text, out->data(), out->size()) == 0;
}

// For fields whose length is fixed. The key functions get many of these as bare pointers with no
// size, so a short word must be stopped here.
bool sized(const Words& words, size_t i, size_t n, Bytes* out) {
    return bytes(words, i, out) && out->size() == n;
}

// Gives empty text for no bytes; decrypt puts in the "-" itself.
std::string hex_of(const uint8_t* data, size_t n) {
    std::string text(2 * n + 1, '\0');
    hex_to_text(text.data(), text.size(), data, n);
    text.resize(2 * n);
    return text;
}

// Takes key, label and output length in bits. The label is passed on as a C string, so a zero byte
// inside it is refused, as it would cut the label short.
bool kdf(const Words& w, std::string* answer) {
    Bytes key, label;
    if (w.size() != 4 || !sized(w, 1, 32, &key) || !bytes(w, 2, &label) ||
        memchr(label.data(), 0, label.size()))
        return false;
    char* end = nullptr;
    const unsigned long bits = strtoul(w[3], &end, 0);
    // Whole bytes only, at most 32768 bits or 4096 bytes: 256 yields 32 bytes, while 12 is
    // refused. An empty word parses as 0 and fails here too.
    if (*end || bits == 0 || bits % 8 || bits > 8 * 4096) return false;
    std::string text(label.begin(), label.end());
    Bytes out(bits / 8);
    if (wsc_kdf(key.data(), text.c_str(), out.data(), bits) < 0) return false;
    *answer = hex_of(out.data(), out.size());
    return true;
}

// The words are the secret, the enrollee's nonce, the MAC address and the registrar's nonce, in
// the order wsc_session_keys takes them. Only the secret may have any length. The three keys are
// answered in one line, separated by spaces.
bool session(const Words& w, std::string* answer) {
    Bytes secret, nonce_e, nonce_r;
    uint8_t mac[6];
    if (w.size() != 5 || !bytes(w, 1, &secret) || !sized(w, 2, 16, &nonce_e) ||
        strlen(w[3]) != 17 || mac_addr_parse(w[3], mac) < 0 || !sized(w, 4, 16, &nonce_r))
        return false;
    uint8_t authkey[WSC_AUTHKEY_LEN], keywrapkey[WSC_KEYWRAPKEY_LEN], emsk[WSC_EMSK_LEN];
    if (wsc_session_keys(secret.data(), secret.size(), nonce_e.data(), mac, nonce_r.data(), authkey,
                         keywrapkey, emsk) < 0)
        return false;
    *answer = hex_of(authkey, sizeof authkey) + " " + hex_of(keywrapkey, sizeof keywrapkey) + " " +
              hex_of(emsk, sizeof emsk);
    return true;
}

// The password is a hex word as well, so the digits 1234 are written 31323334. It is passed with
// its length, and both halves are returned.
bool psk(const Words& w, std::string* answer) {
    Bytes authkey, password;
    if (w.size() != 3 || !sized(w, 1, 32, &authkey) || !bytes(w, 2, &password)) return false;
    uint8_t psk1[WSC_PSK_LEN], psk2[WSC_PSK_LEN];
    if (wsc_psk_halves(authkey.data(), password.data(), password.size(), psk1, psk2) < 0)
        return false;
    *answer = hex_of(psk1, sizeof psk1) + " " + hex_of(psk2, sizeof psk2);
    return true;
}

// The words are the auth key, the secret nonce, one password half as psk prints it, then the
// enrollee's and the registrar's public keys. The public keys may have any length.
bool hash(const Words& w, std::string* answer) {
    Bytes authkey, snonce, psk, pk_e, pk_r;
    if (w.size() != 6 || !sized(w, 1, 32, &authkey) || !sized(w, 2, 16, &snonce) ||
        !sized(w, 3, 16, &psk) || !bytes(w, 4, &pk_e) || !bytes(w, 5, &pk_r))
        return false;
    // Views of the vectors, which keep ownership; neither buffer may be freed.
    const ByteBuffer e{pk_e.size(), pk_e.size(), pk_e.data(), BYTEBUF_SEPARATE_DATA};
    const ByteBuffer r{pk_r.size(), pk_r.size(), pk_r.data(), BYTEBUF_SEPARATE_DATA};
    uint8_t out[32];
    if (wsc_commit_hash(authkey.data(), snonce.data(), psk.data(), &e, &r, out) < 0) return false;
    *answer = hex_of(out, sizeof out);
    return true;
}

// The IV is an input word and is not drawn here, so the caller controls everything that goes into
// the result. The returned buffer is freed after its text is taken.
bool encrypt(const Words& w, std::string* answer) {
    Bytes key, iv, plain;
    if (w.size() != 4 || !sized(w, 1, 16, &key) || !sized(w, 2, 16, &iv) || !bytes(w, 3, &plain))
        return false;
    ByteBuffer* value = wsc_settings_encrypt(key.data(), iv.data(), plain.data(), plain.size());
    if (!value) return false;
    *answer = hex_of(value->data, value->used);
    bytebuf_free(value);
    return true;
}

// A null result from the decryption becomes false, so it looks the same to the caller as a
// malformed word.
bool decrypt(const Words& w, std::string* answer) {
    Bytes key, value;
    if (w.size() != 3 || !sized(w, 1, 16, &key) || !bytes(w, 2, &value)) return false;
    ByteBuffer* plain = wsc_settings_decrypt(key.data(), value.data(), value.size());
    if (!plain) return false;
    *answer = plain->used ? hex_of(plain->data, plain->used) : "-";
    // Wiped as well as freed because it holds decrypted settings; the hex copy in answer remains
    // for the caller.
    bytebuf_free_wiped(plain);
    return true;
}

} // namespace

// Word 0 picks the command and the rest are its arguments; each command checks its own word count.
// False covers an unknown name, bad words and a failed computation alike, and answer is written
// only on success.
bool probe_wsc_key_command(const Words& words, std::string* answer) {
    if (words.empty()) return false;
    const char* name = words[0];
    if (!strcmp(name, "wsckdf")) return kdf(words, answer);
    if (!strcmp(name, "wscsession")) return session(words, answer);
    if (!strcmp(name, "wscpsk")) return psk(words, answer);
    if (!strcmp(name, "wschash")) return hash(words, answer);
    if (!strcmp(name, "wscencrypt")) return encrypt(words, answer);
    if (!strcmp(name, "wscdecrypt")) return decrypt(words, answer);
    return false;
}
