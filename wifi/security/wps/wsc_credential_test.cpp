#include "wifi/security/wps/wsc_credential.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace wsc_credential_test {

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
// one credential whole, never the network name of one and the key of another. The writer
// saves without pause; each copy waits until a save has begun after the copy before it, so
// that every copy finds a credential, however the threads are scheduled.
TEST(WscCredential, CopiesAreNeverTorn) {
    const WscCredential networks[] = {credential(std::string(32, 'a'), std::string(64, 'A')),
                                      credential(std::string(32, 'b'), std::string(64, 'B'))};
    constexpr int COPIES = 2000;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> saves{0}; // counted once each save has returned
    std::thread supplicant([&] {
        for (unsigned n = 0; !stop; ++n) {
            wsc_cred_save(networks[n % 2]);
            saves.fetch_add(1);
        }
    });
    // The writer stops however the test ends.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } join{stop, supplicant};
    // A count read after a copy may already include a save that ended before it; the save
    // after that one began after the copy, so two more counts mean a credential is saved.
    // On a busy machine each hand-over can take a time slice: the bound is on one wait (the
    // writer has stopped), not on the whole run.
    uint64_t seen = saves.load();
    for (int copies = 0; copies < COPIES; ++copies) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (saves.load() < seen + 2) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the writer stopped saving before copy " << copies;
            std::this_thread::yield();
        }
        WscCredential copy;
        ASSERT_EQ(wsc_cred_copy_saved(&copy), 0) << "copy " << copies;
        seen = saves.load();
        char network = char(copy.ssid[0]);
        ASSERT_TRUE(network == 'a' || network == 'b');
        for (uint8_t byte : copy.ssid)
            ASSERT_EQ(byte, network);
        for (uint8_t byte : copy.key)
            ASSERT_EQ(byte, network - 'a' + 'A');
    }
    stop = true;
    supplicant.join();
    WscCredential drained;
    wsc_cred_copy_saved(&drained);
}

// The print server copies when the first credential's event reaches it, while the
// supplicant may still be saving the message's others: the copy gets the last one, however
// the threads are scheduled (a copy that comes first waits for the end of the message).
TEST(WscCredential, ACopyDuringAMessageGetsItsLastCredential) {
    WscCredential drained;
    wsc_cred_copy_saved(&drained);
    wsc_cred_batch_begin();
    wsc_cred_save(credential("Shop", "first-key"));
    std::atomic<int> result{1};
    WscCredential copy{};
    std::thread print_server([&] { result = wsc_cred_copy_saved(&copy); });
    wsc_cred_save(credential("Shop", "second-key"));
    wsc_cred_batch_end();
    print_server.join();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.key), copy.key_len), "second-key");
    // The second credential's own event then finds nothing left to copy.
    EXPECT_EQ(wsc_cred_copy_saved(&copy), -1);
}

// A message whose saving never ends holds a copy back for a bounded time only.
TEST(WscCredential, AMessageThatNeverEndsHoldsACopyBackForABoundedTime) {
    wsc_cred_batch_begin();
    wsc_cred_save(credential("Shop", "only-key"));
    auto before = std::chrono::steady_clock::now();
    WscCredential copy{};
    EXPECT_EQ(wsc_cred_copy_saved(&copy), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(CRED_BATCH_WAIT_MS));
    wsc_cred_batch_end();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.key), copy.key_len), "only-key");
}

} // namespace

} // namespace wsc_credential_test
