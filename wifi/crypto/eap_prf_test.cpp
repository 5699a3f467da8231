// EAP-FAST's T-PRF and PAC master secret against RFC 4851 appendix B, and the limits of
// PEAP's PRF+ (its values are checked against a Python model in test_wpa_probe.py).
#include "wifi/crypto/eap_prf.h"

#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

namespace eap_prf_test {

using wifi_test::hex;
using wifi_test::to_hex;

namespace {

const auto PAC_KEY = hex("0B97390F37517809811EFD9C6E65942B632CE953893808BA360B037CD185E414");
const auto SERVER_RANDOM = hex("3FFB11C46CBFA57A5440DAE822D311D3F76DE41DD933E5937097EBA9B366F42A");
const auto CLIENT_RANDOM = hex("000000026A66432A8D14432CEC582D2FC79C3364BA04AD3A5254D6A579AD1E00");
const char* const MASTER_SECRET = "4a1a512c0160bc023ccfbc833f03bc6488c1312f0ba9a27716a8d8e8bdc9d229"
                                  "384b7a85be164d2733d5247987b1c5a2";

TEST(EapFastTprf, Rfc4851PacToMasterSecret) {
    uint8_t master[EAPFAST_MASTER_SECRET_LENGTH];
    ASSERT_EQ(eapfast_pac_master_secret(PAC_KEY.data(), SERVER_RANDOM.data(), CLIENT_RANDOM.data(),
                                        master),
              0);
    EXPECT_EQ(to_hex(master, sizeof(master)), MASTER_SECRET);

    // The same through the T-PRF itself; a shorter output is the longer one's beginning.
    std::vector<uint8_t> seed = SERVER_RANDOM;
    seed.insert(seed.end(), CLIENT_RANDOM.begin(), CLIENT_RANDOM.end());
    uint8_t out[48];
    ASSERT_EQ(tprf_sha1(PAC_KEY.data(), PAC_KEY.size(), "PAC to master secret label hash",
                        seed.data(), seed.size(), out, sizeof(out)),
              0);
    EXPECT_EQ(to_hex(out, sizeof(out)), MASTER_SECRET);
    // The output length is part of every round: 20 bytes are not the first 20 of 48.
    ASSERT_EQ(tprf_sha1(PAC_KEY.data(), PAC_KEY.size(), "PAC to master secret label hash",
                        seed.data(), seed.size(), out, 20),
              0);
    EXPECT_NE(to_hex(out, 20), std::string(MASTER_SECRET, 40));
}

TEST(PeapPrfPlus, RefusesWhatItCannotCount) {
    uint8_t key[40] = {}, out[256];
    EXPECT_EQ(peap_prfplus(2, key, sizeof(key), "x", nullptr, 0, out, 20), -1);
    EXPECT_EQ(peap_prfplus(-1, key, sizeof(key), "x", nullptr, 0, out, 20), -1);
    EXPECT_EQ(peap_prfplus(1, key, sizeof(key), "x", nullptr, 0, out, 256), -1);
    EXPECT_EQ(peap_prfplus(1, key, sizeof(key), "x", nullptr, 0, out, 255), 0);
    uint8_t v0[60], v1[60];
    ASSERT_EQ(peap_prfplus(0, key, sizeof(key), "x", nullptr, 0, v0, sizeof(v0)), 0);
    ASSERT_EQ(peap_prfplus(1, key, sizeof(key), "x", nullptr, 0, v1, sizeof(v1)), 0);
    EXPECT_NE(to_hex(v0, sizeof(v0)), to_hex(v1, sizeof(v1)));
}

} // namespace

} // namespace eap_prf_test
