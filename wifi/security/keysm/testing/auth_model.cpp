/*
 * Plays the access point against a station's key machine, with keys derived through OpenSSL alone.
 * Message 1/4 draws the ANonce, and taking message 2/4 combines it with the SNonce into the KCK,
 * KEK and TK; the later messages are signed and checked with that KCK, and key data is encrypted
 * under that KEK, so message 2/4 must have been taken first. Outgoing messages pass through one
 * frame builder, which advances the shared replay counter, and are signed last where they carry a
 * MIC. The group key exists from construction on and can be replaced between handshakes.
 */
#include "wifi/security/keysm/testing/auth_model.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace wifi_test {

namespace {

// Key Information bits, ORed with the descriptor version in the low bits: message 1/4 at version 2
// is 0x80 | 0x8 | 2 = 0x8a.
constexpr uint16_t PAIRWISE = 0x8, INSTALL = 0x40, ACK = 0x80, MIC = 0x100, SECURE = 0x200,
                   ENCRYPTED = 0x1000;
// Offsets count from the start of the EAPOL frame, whose header takes 4 bytes: the MIC lies at 81
// to 96, its two-byte key data length at 97, and the key data starts at 99.
constexpr size_t BODY = 4, MIC_OFFSET = 4 + 77, KEY_DATA = 4 + 95;

Bytes random_bytes(size_t n) {
    Bytes out(n);
    RAND_bytes(out.data(), int(n));
    return out;
}

Bytes hmac(const EVP_MD* digest, const Bytes& key, const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(digest, key.data(), int(key.size()), data.data(), data.size(), out, &length);
    return Bytes(out, out + length);
}

// Encrypts in one pass with no IV given, so AES key wrap uses its default one. A non-zero skip
// first runs that many bytes through the cipher and drops the output, which advances the RC4
// keystream before the real input.
Bytes cipher(const char* name, OSSL_LIB_CTX* library, const Bytes& key, const Bytes& in,
             size_t skip = 0) {
    EVP_CIPHER* algorithm = EVP_CIPHER_fetch(library, name, nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // OpenSSL refuses wrap ciphers in the EVP interface unless the context carries this flag.
    EVP_CIPHER_CTX_set_flags(context, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    EVP_EncryptInit_ex2(context, algorithm, nullptr, nullptr, nullptr);
    // The length has to be set between choosing the cipher and giving the key: RC4 defaults to 16
    // bytes, while the group message uses a 32-byte key.
    EVP_CIPHER_CTX_set_key_length(context, int(key.size()));
    EVP_EncryptInit_ex2(context, nullptr, key.data(), nullptr, nullptr);
    int length = 0;
    Bytes discard(skip);
    if (skip) EVP_EncryptUpdate(context, discard.data(), &length, discard.data(), int(skip));
    // Key wrap returns 8 bytes more than its input, so the buffer has slack and is cut to the
    // length reported.
    Bytes out(in.size() + 16);
    EVP_EncryptUpdate(context, out.data(), &length, in.data(), int(in.size()));
    out.resize(size_t(length));
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(algorithm);
    return out;
}

// RC4 lives in OpenSSL's legacy provider: a library context of the model's own.
OSSL_LIB_CTX* legacy_library() {
    static OSSL_LIB_CTX* library = [] {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(made, "legacy");
        // Once a provider is loaded explicitly, OpenSSL no longer falls back to the default one in
        // that context, so it is loaded by name too.
        OSSL_PROVIDER_load(made, "default");
        return made;
    }();
    return library;
}

void put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value >> 8);
    bytes[at + 1] = uint8_t(value);
}

Bytes swapped_michael(Bytes key) {
    // A 32-byte TKIP key has its Michael keys at 16 to 23 and 24 to 31, and these change places; a
    // key of another size comes back unchanged.
    if (key.size() == 32) std::swap_ranges(key.begin() + 16, key.begin() + 24, key.begin() + 24);
    return key;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

Bytes model_prf(const Bytes& key, const char* label, const Bytes& data, size_t length) {
    Bytes out;
    // HMAC-SHA1 yields 20 bytes a round, so 48 bytes take three rounds (counter 0 to 2) and the 60
    // bytes made are cut to 48.
    for (uint8_t counter = 0; out.size() < length; ++counter) {
        // The + 1 takes in the label's terminating zero, which is the separator byte the PRF wants
        // between label and data.
        Bytes input(label, label + strlen(label) + 1);
        input.insert(input.end(), data.begin(), data.end());
        input.push_back(counter);
        Bytes block = hmac(EVP_sha1(), key, input);
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(length);
    return out;
}

AuthModel::AuthModel(AuthModelConfig config) : m_config(std::move(config)) {
    // The configuration must be in place by now, as the group cipher in it decides the GTK's
    // length.
    new_group_key(1);
}

void AuthModel::new_group_key(int index) {
    m_gtk_index = index;
    m_gtk = random_bytes(m_config.group_tkip ? 32 : 16);
    m_gtk_rsc = Bytes{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

Bytes AuthModel::frame(uint16_t key_info, uint16_t key_length, const Bytes& nonce, const Bytes& iv,
                       const Bytes& rsc, const Bytes& key_data) {
    // The buffer starts zeroed, so the MIC field stays zero until sign() fills it.
    Bytes out(KEY_DATA + key_data.size());
    out[0] = 2; // protocol version
    out[1] = 3; // EAPOL-Key
    put16(out, 2, uint16_t(out.size() - 4));
    out[BODY] = m_config.rsn ? 2 : 254;
    put16(out, BODY + 1, key_info);
    put16(out, BODY + 3, key_length);
    // The counter is raised before it is written: the first frame carries 1, and the frame after
    // set_replay_counter(5) carries 6.
    ++m_replay;
    for (int i = 0; i < 8; ++i)
        out[BODY + 5 + i] = uint8_t(m_replay >> (56 - 8 * i));
    std::copy(nonce.begin(), nonce.end(), out.begin() + BODY + 13);
    std::copy(iv.begin(), iv.end(), out.begin() + BODY + 45);
    std::copy(rsc.begin(), rsc.end(), out.begin() + BODY + 61);
    put16(out, BODY + 93, uint16_t(key_data.size()));
    std::copy(key_data.begin(), key_data.end(), out.begin() + KEY_DATA);
    return out;
}

// The MIC covers the whole frame, EAPOL header included, with its own field zeroed. HMAC-MD5 gives
// exactly 16 bytes; the 20 of HMAC-SHA1 are cut to 16.
Bytes AuthModel::mic(const Bytes& frame, const Bytes& kck) const {
    Bytes zeroed = frame;
    std::fill(zeroed.begin() + MIC_OFFSET, zeroed.begin() + MIC_OFFSET + 16, 0);
    Bytes full = hmac(m_config.version == 1 ? EVP_md5() : EVP_sha1(), kck, zeroed);
    full.resize(16);
    return full;
}

bool AuthModel::check_mic(const Bytes& frame, const Bytes& kck) const {
    // A frame too short for the fixed fields is turned away before mic() writes at the MIC offset.
    if (frame.size() < KEY_DATA) return false;
    Bytes expected = mic(frame, kck);
    return std::equal(expected.begin(), expected.end(), frame.begin() + MIC_OFFSET);
}

void AuthModel::sign(Bytes& frame) const {
    Bytes value = mic(frame, m_kck);
    std::copy(value.begin(), value.end(), frame.begin() + MIC_OFFSET);
}

Bytes AuthModel::message_1_of_4(const Bytes& pmkid) {
    m_anonce = random_bytes(32);
    Bytes key_data;
    // The KDE's length byte 0x14 is 20: a 4-byte selector and the 16-byte PMKID.
    if (m_config.rsn && !pmkid.empty())
        key_data = concat({Bytes{0xdd, 0x14, 0x00, 0x0f, 0xac, 0x04}, pmkid});
    // This message goes out unsigned, since no KCK can exist before the station's SNonce is known.
    return frame(uint16_t(m_config.version | PAIRWISE | ACK), m_config.tkip ? 32 : 16, m_anonce,
                 Bytes(16), Bytes(8), key_data);
}

bool AuthModel::take_message_2_of_4(const Bytes& received) {
    if (received.size() < KEY_DATA || received[1] != 3) return false;
    m_snonce.assign(received.begin() + BODY + 13, received.begin() + BODY + 45);
    // PTK = PRF-X(PMK, "Pairwise key expansion", Min(AA,SPA) || Max(AA,SPA) ||
    //                                            Min(ANonce,SNonce) || Max(ANonce,SNonce))
    const Bytes& aa = m_config.aa;
    const Bytes& spa = m_config.spa;
    // Vectors compare byte by byte from the front, which gives the order of Min and Max for
    // addresses and nonces of equal length. Both sides thus get the same input whoever sends
    // first.
    Bytes data = concat({std::min(aa, spa), std::max(aa, spa), std::min(m_anonce, m_snonce),
                         std::max(m_anonce, m_snonce)});
    size_t tk_length = m_config.tkip ? 32 : 16;
    // CCMP asks for 48 bytes and TKIP for 64: 16 of KCK, 16 of KEK, and the rest is the TK.
    Bytes ptk = model_prf(m_config.pmk, "Pairwise key expansion", data, 32 + tk_length);
    m_kck.assign(ptk.begin(), ptk.begin() + 16);
    m_kek.assign(ptk.begin() + 16, ptk.begin() + 32);
    m_tk.assign(ptk.begin() + 32, ptk.end());
    size_t key_data_length = size_t(received[BODY + 93]) << 8 | received[BODY + 94];
    if (KEY_DATA + key_data_length > received.size()) return false;
    m_station_ie.assign(received.begin() + KEY_DATA,
                        received.begin() + KEY_DATA + long(key_data_length));
    // The check comes last because the KCK depends on the SNonce in this same frame. The nonce,
    // keys and element have been replaced by then, even when the result is false.
    return check_mic(received, m_kck);
}

// The GTK KDE wrapped under the KEK: with the element, the key data of message 3/4 (its more
// KDEs too), else that of group message 1/2.
Bytes AuthModel::wrap_gtk_kde(bool with_element) const {
    // The length byte counts the selector (4), key index and reserved byte (2) and the GTK. A
    // 16-byte GTK gives 22, a KDE of 24 bytes in all, which needs no padding on its own.
    Bytes kde = concat(
        {Bytes{0xdd, uint8_t(6 + m_gtk.size()), 0x00, 0x0f, 0xac, 0x01, uint8_t(m_gtk_index), 0x00},
         m_gtk});
    Bytes plain = with_element ? concat({m_config.ap_ie, kde, m_message_3_kdes}) : kde;
    // Padding: 0xdd and zeros up to a multiple of 8, at least 16 bytes.
    if (plain.size() % 8 || plain.size() < 16) {
        plain.push_back(0xdd);
        while (plain.size() % 8 || plain.size() < 16)
            plain.push_back(0);
    }
    return cipher("AES-128-WRAP", nullptr, m_kek, plain);
}

Bytes AuthModel::message_3_of_4() {
    const uint16_t key_length = m_config.tkip ? 32 : 16;
    Bytes out;
    // RSN delivers the GTK here, encrypted; for WPA the GTK has to follow in a group message.
    if (m_config.rsn)
        out =
            frame(uint16_t(m_config.version | PAIRWISE | INSTALL | ACK | MIC | SECURE | ENCRYPTED),
                  key_length, m_anonce, Bytes(16), m_gtk_rsc, wrap_gtk_kde(true));
    else
        out = frame(uint16_t(m_config.version | PAIRWISE | INSTALL | ACK | MIC), key_length,
                    m_anonce, Bytes(16), Bytes(8), m_config.ap_ie);
    sign(out);
    return out;
}

bool AuthModel::take_message_4_of_4(const Bytes& received) {
    return check_mic(received, m_kck);
}

Bytes AuthModel::group_message_1_of_2() {
    // WPA has no KDE to name the GTK's index, so it goes into the Key Information field from bit 4
    // up: index 2 adds 0x20.
    const uint16_t info =
        uint16_t(m_config.version | ACK | MIC | SECURE | (m_config.rsn ? ENCRYPTED : 0) |
                 (m_config.rsn ? 0 : m_gtk_index << 4));
    Bytes out;
    if (m_config.rsn) {
        out = frame(info, 0, Bytes(32), Bytes(16), m_gtk_rsc, wrap_gtk_kde(false));
    } else if (m_config.version == 1) {
        // The GTK under RC4 keyed with the EAPOL-Key IV and the KEK, 256 bytes skipped.
        Bytes iv = random_bytes(16);
        Bytes encrypted = cipher("RC4", legacy_library(), concat({iv, m_kek}), m_gtk, 256);
        out = frame(info, uint16_t(m_gtk.size()), Bytes(32), iv, m_gtk_rsc, encrypted);
    } else {
        // WPA at version 2 wraps the bare GTK without a KDE or padding; its 16 or 32 bytes are
        // already a multiple of 8.
        out = frame(info, uint16_t(m_gtk.size()), Bytes(32), Bytes(16), m_gtk_rsc,
                    cipher("AES-128-WRAP", nullptr, m_kek, m_gtk));
    }
    sign(out);
    return out;
}

bool AuthModel::take_group_message_2_of_2(const Bytes& received) {
    return check_mic(received, m_kck);
}

Bytes AuthModel::station_tk() const {
    return m_config.tkip ? swapped_michael(m_tk) : m_tk;
}

Bytes AuthModel::station_gtk() const {
    return m_config.group_tkip ? swapped_michael(m_gtk) : m_gtk;
}

} // namespace wifi_test
