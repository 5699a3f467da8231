// The WPS keys, password halves, Encrypted Settings and integrity checks, the config-methods
// text and the error-indication texts. The vectors come from Python's hmac and hashlib.
#include "wifi/security/wps/wsc_keys.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_method_texts.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace wsc_keys_test {

namespace {

using wifi_test::hex;
using wifi_test::to_hex;
using Bytes = std::vector<uint8_t>;

// The bytes 0, 1, 2 and so on, a key whose positions all differ, so a shifted or swapped byte
// changes the result.
Bytes counting(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

TEST(WscKeys, KdfAndSessionKeys) {
    const Bytes key = counting(32);
    // 80 bytes take three HMAC rounds with the last cut to 16, so both the counter and the cut are
    // covered.
    Bytes out(80);
    ASSERT_EQ(wsc_kdf(key.data(), "Wi-Fi Easy and Secure Key Derivation", out.data(), 640), 0);
    EXPECT_EQ(to_hex(out),
              "9a11d831eac2fa168c4d8000827b0d1857e144d88765b3b8ab23fd1245c6d24f89394b7a2ae581c1"
              "a67d842d78fed083ab1761913c7b2d8fc2c85d87cd37231a4b0ead5f24dfee5e7ad6d3222e3abb29");

    // A secret shorter than the prime is left-padded to 192 bytes before hashing, so its
    // leading zeros do not matter.
    const Bytes nonce_e(16, 0x11), nonce_r(16, 0x22), mac = hex("020000000001");
    // Both secrets fill the same 192-byte block, ending in 01 02 03, so one set of expected keys
    // serves both.
    for (const Bytes& secret : {hex("010203"), hex("0000010203")}) {
        uint8_t authkey[32], keywrapkey[16], emsk[32];
        ASSERT_EQ(wsc_session_keys(secret.data(), secret.size(), nonce_e.data(), mac.data(),
                                   nonce_r.data(), authkey, keywrapkey, emsk),
                  0);
        EXPECT_EQ(to_hex(authkey, 32),
                  "60c9be45fce11aa842025c11842787b4c15e1cb18465703b384ff0304572650e");
        EXPECT_EQ(to_hex(keywrapkey, 16), "c6add78a91c83e9305f4543da2f6bea7");
        EXPECT_EQ(to_hex(emsk, 32),
                  "48c57c1e49ebd3ead25855eafd8e4631a893bb861f09ee91e84bb2174d15b2b7");
    }
    // One byte more than the 192 that a public value takes, the shortest secret to be refused.
    const Bytes too_long(193, 1);
    uint8_t a[32], k[16], e[32];
    EXPECT_EQ(wsc_session_keys(too_long.data(), too_long.size(), nonce_e.data(), mac.data(),
                               nonce_r.data(), a, k, e),
              -1);
}

// The lengths 8, 4 and 7 cover even and odd splits. "12345670" and "1234567" share PSK1, since
// both start with the half "1234", but differ in PSK2, made from "5670" and "567". "1234" splits
// into "12" and "34", so its PSK1 is another.
TEST(WscKeys, PasswordHalves) {
    const Bytes authkey = counting(32);
    struct {
        const char* password;
        const char* psk1;
        const char* psk2;
    } cases[] = {
        {"12345670", "75a2b0661f593e7c9af372baabd1751c", "809fc06e7d01ad310fb2a33cc49ebbfa"},
        {"1234", "e5473de7d62bbe8cb84a80c90828ccfa", "452335fcfb717ef2483212604f1e86fa"},
        {"1234567", "75a2b0661f593e7c9af372baabd1751c", "df989831a88b541a70c720ab21310d6c"},
    };
    for (const auto& c : cases) {
        uint8_t psk1[16], psk2[16];
        ASSERT_EQ(wsc_psk_halves(authkey.data(), reinterpret_cast<const uint8_t*>(c.password),
                                 strlen(c.password), psk1, psk2),
                  0);
        EXPECT_EQ(to_hex(psk1, 16), c.psk1) << c.password;
        EXPECT_EQ(to_hex(psk2, 16), c.psk2) << c.password;
    }
}

// Checks a round trip at lengths around the block size, then values whose padding must be refused.
TEST(WscKeys, EncryptedSettingsPaddingAndRefusals) {
    const Bytes key = counting(16), iv(16, 0x77);
    // The lengths lie on both sides of a block boundary: 15 bytes still fit one block with their
    // padding, while 16 need a second.
    for (size_t length : {0, 1, 15, 16, 17, 40}) {
        const Bytes plain(length, 0x3c);
        WscBuffer value(wsc_settings_encrypt(key.data(), iv.data(), plain.data(), plain.size()));
        ASSERT_TRUE(value);
        // The IV plus whole blocks: length 0 gives 32, 16 gives 48 and 40 gives 64.
        EXPECT_EQ(value->used, 16 + (length / 16 + 1) * 16) << "1..16 pad bytes, " << length;
        WscSecretBuffer back(wsc_settings_decrypt(key.data(), value->data, value->used));
        ASSERT_TRUE(back) << length;
        EXPECT_EQ(Bytes(back->data, back->data + back->used), plain);
    }

    // Values built by hand: IV, then blocks whose decrypted padding is chosen.
    // A value whose blocks decrypt to the bytes given: the settings cipher's output for whole
    // blocks, without its trailing block of padding.
    auto value_of = [&](const Bytes& decrypted) {
        // The input must be a multiple of 16, so that the cipher adds exactly one block of
        // padding: 16 bytes become 48.
        WscBuffer value(wsc_settings_encrypt(key.data(), iv.data(), decrypted.data(),
                                             decrypted.size()));
        // In CBC a block does not depend on those after it, so dropping the last one leaves the
        // others decrypting as before. The last chosen byte then acts as the pad length.
        value->used -= 16;
        return Bytes(value->data, value->data + value->used);
    };
    // One case for each check: too short, not whole blocks, a pad of 17 in 16 bytes of data, and a
    // pad of 3 whose third byte from the end is 02.
    struct {
        const char* name;
        Bytes value;
    } refused[] = {
        {"16 bytes: an IV alone", Bytes(16, 1)},
        {"40 bytes: not a multiple of 16", Bytes(40, 1)},
        {"padding byte larger than the data", value_of(Bytes(16, 17))},
        {"padding bytes that differ", value_of(hex("00000000000000000000000000020303"))},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(WscSecretBuffer(wsc_settings_decrypt(key.data(), c.value.data(),
                                                          c.value.size())))
            << c.name;
    // The pad length equals the data length, the largest value the bound admits, and the result is
    // an empty buffer rather than nullptr. The temporary vector lives until the whole statement
    // ends, so its pointer stays valid for the call.
    WscSecretBuffer full(wsc_settings_decrypt(key.data(), value_of(Bytes(16, 16)).data(), 32));
    ASSERT_TRUE(full) << "a whole block of padding";
    EXPECT_EQ(full->used, 0u);
}

// A run with fixed keys and a last message, for the two integrity checks.
struct KeyedRun {
    WscRun run{};
    KeyedRun() {
        const Bytes authkey = counting(32);
        memcpy(run.authkey, authkey.data(), 32);
        // Two attributes of 5 bytes each: a 2-byte type, a 2-byte length of 1 and one value byte.
        const Bytes previous = hex("104a000110 102200010a");
        run.last_msg = bytebuf_from_bytes(previous.data(), previous.size());
    }
    // The run owns last_msg, so a test that replaces it must free the old one first.
    ~KeyedRun() { bytebuf_free(run.last_msg); }
};

// Changes one input at a time, the message, the pointer, then the previous message, and expects
// each change alone to break the check.
TEST(WscKeys, AuthenticatorCoversThePreviousMessage) {
    KeyedRun keyed;
    WscBuffer msg(bytebuf_new(100));
    const Bytes body = hex("104a000110 102200010b");
    bytebuf_put(msg.get(), body.data(), body.size());
    ASSERT_EQ(wsc_put_authenticator(&keyed.run, msg.get()), 0);
    ASSERT_EQ(msg->used, body.size() + 12);
    // Skips the 10 body bytes and the 4-byte attribute header, so the value starts at offset 14.
    const uint8_t* authenticator = msg->data + body.size() + 4;
    EXPECT_EQ(wsc_check_authenticator(&keyed.run, authenticator, msg.get()), 0);

    WscBuffer altered(bytebuf_clone(msg.get()));
    // Offset 9 is the last body byte: 0b becomes 0a while the lengths and the authenticator stay
    // intact, so only the hash can fail.
    altered->data[9] ^= 1;
    EXPECT_EQ(wsc_check_authenticator(&keyed.run, altered->data + body.size() + 4, altered.get()),
              -1);
    EXPECT_EQ(wsc_check_authenticator(&keyed.run, nullptr, msg.get()), -1);
    // Differs from the first previous message in its last byte alone, while msg is unchanged.
    const Bytes other_previous = hex("104a000110 1022000108");
    bytebuf_free(keyed.run.last_msg);
    keyed.run.last_msg = bytebuf_from_bytes(other_previous.data(), other_previous.size());
    EXPECT_EQ(wsc_check_authenticator(&keyed.run, authenticator, msg.get()), -1);
    bytebuf_free(keyed.run.last_msg);
    // Set to null after the free, so the destructor does not free the buffer a second time.
    keyed.run.last_msg = nullptr;
    EXPECT_EQ(wsc_check_authenticator(&keyed.run, authenticator, msg.get()), -1);
    // The buffer still has room, 22 of 100 bytes being used, so the refusal comes from the absent
    // last message.
    EXPECT_EQ(wsc_put_authenticator(&keyed.run, msg.get()), -1) << "no previous message";
}

TEST(WscKeys, KeyWrapAuthenticatorMustBeLast) {
    KeyedRun keyed;
    WscBuffer plain(bytebuf_new(100));
    // A 4-byte header and 16 value bytes, so the authenticator's value starts at 24 and the
    // plaintext ends at 32.
    const Bytes snonce = hex("103f0010 09090909090909090909090909090909");
    bytebuf_put(plain.get(), snonce.data(), snonce.size());
    ASSERT_EQ(wsc_put_key_wrap_auth(&keyed.run, plain.get()), 0);
    WscAttrs attrs;
    ASSERT_EQ(wsc_attrs_parse(plain.get(), &attrs), 0);
    EXPECT_EQ(wsc_check_key_wrap_auth(&keyed.run, plain.get(), attrs.key_wrap_auth), 0);

    // Another attribute behind it.
    WscBuffer longer(bytebuf_new(120));
    bytebuf_put(longer.get(), plain->data, plain->used);
    // Five more bytes move the end to 37, so the value would have to start at 29 but still starts
    // at 24. The position test refuses it although its hash is correct.
    const Bytes tail = hex("103c000101");
    bytebuf_put(longer.get(), tail.data(), tail.size());
    ASSERT_EQ(wsc_attrs_parse(longer.get(), &attrs), 0);
    EXPECT_EQ(wsc_check_key_wrap_auth(&keyed.run, longer.get(), attrs.key_wrap_auth), -1);

    // Offset 6 lies in the nonce value, not in a header, so parsing still succeeds and the hash
    // comparison has to catch the change.
    plain->data[6] ^= 1;
    // attrs still points into longer, so plain is parsed again; otherwise the position test would
    // fail first.
    ASSERT_EQ(wsc_attrs_parse(plain.get(), &attrs), 0);
    EXPECT_EQ(wsc_check_key_wrap_auth(&keyed.run, plain.get(), attrs.key_wrap_auth), -1);
    EXPECT_EQ(wsc_check_key_wrap_auth(&keyed.run, plain.get(), nullptr), -1);
}

// Words that contain other words add the bits of both, null and empty text give the default set,
// and a text with no known word gives 0.
TEST(WscTexts, ConfigMethodsAndErrorIndications) {
    struct {
        const char* text;
        uint16_t methods;
    } cases[] = {
        {"virtual_push_button display", 0x0288},
        {nullptr, 0x3108},
        {"", 0x3108},
        {"virtual_display", 0x2008},
        {"label keypad", 0x0104},
        {"physical_push_button", 0x0480},
        {"ethernet ext_nfc_token int_nfc_token nfc_interface p2ps", 0x1072},
        {"nothing known", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wsc_config_methods_from_text(c.text), c.methods) << (c.text ? c.text : "null");
    EXPECT_STREQ(wsc_error_indication_text(0), "No Error");
    EXPECT_STREQ(wsc_error_indication_text(2), "WEP Prohibited");
    EXPECT_STREQ(wsc_error_indication_text(3), "Authentication Failure");
    // 4 is the first value past the table, so this checks its bound.
    EXPECT_STREQ(wsc_error_indication_text(4), "Unknown");
}

} // namespace

} // namespace wsc_keys_test
