#include "wifi/security/wps/wsc_credential.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

WscCredential credential(const std::string& ssid, const std::string& key) {
    WscCredential record{};
    memcpy(record.ssid, ssid.data(), ssid.size());
    record.ssid_len = uint32_t(ssid.size());
    record.auth_type = WSC_AUTH_WPA2_PSK;
    record.encr_type = WSC_ENCR_AES;
    memcpy(record.key, key.data(), key.size());
    record.key_len = uint32_t(key.size());
    return record;
}

TEST(WscCredential, SavedOnceCopiedOnceWithItsLengthsHeld) {
    WscCredential copy{};
    wsc_cred_copy_saved(&copy);
    EXPECT_EQ(wsc_cred_copy_saved(&copy), -1); // nothing saved
    WscCredential saved = credential("Home", "passphrase");
    saved.ssid_len = 99;
    saved.key_len = 99;
    wsc_cred_save(saved);
    ASSERT_EQ(wsc_cred_copy_saved(&copy), 0);
    EXPECT_EQ(copy.ssid_len, 32u);
    EXPECT_EQ(copy.key_len, 64u);
    EXPECT_EQ(memcmp(copy.key, "passphrase", 10), 0);
    EXPECT_EQ(wsc_cred_copy_saved(&copy), -1); // the saved one was wiped
    wsc_cred_wipe(&copy);
    for (uint8_t byte : copy.key)
        EXPECT_EQ(byte, 0);
}

// The supplicant thread saves credentials while the print server copies them: a copy holds
// one credential whole, never the network name of one and the key of another.
TEST(WscCredential, CopiesAreNeverTorn) {
    const WscCredential networks[] = {credential(std::string(32, 'a'), std::string(64, 'A')),
                                      credential(std::string(32, 'b'), std::string(64, 'B'))};
    std::atomic<bool> stop{false};
    std::atomic<bool> saving{false};
    std::thread supplicant([&] {
        for (unsigned n = 0; !stop; ++n) {
            wsc_cred_save(networks[n % 2]);
            saving = true;
        }
    });
    // A loaded machine may start the thread late: copy only once it saves.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!saving && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    int copies = 0;
    for (int attempt = 0; attempt < 200000 && copies < 2000; ++attempt) {
        WscCredential copy;
        if (wsc_cred_copy_saved(&copy) != 0) continue;
        ++copies;
        char network = char(copy.ssid[0]);
        ASSERT_TRUE(network == 'a' || network == 'b');
        for (uint8_t byte : copy.ssid)
            ASSERT_EQ(byte, network);
        for (uint8_t byte : copy.key)
            ASSERT_EQ(byte, network - 'a' + 'A');
    }
    stop = true;
    supplicant.join();
    EXPECT_GT(copies, 0);
    WscCredential drained;
    wsc_cred_copy_saved(&drained);
}

} // namespace
