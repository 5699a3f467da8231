// The entropy pool: readiness, event sampling, extraction and the entropy file.
#include "wifi/crypto/entropy.h"
#include "wifi/crypto/entropy_pool.h"

#include "wifi/helpers/eloop.h"
#include "wifi/testing/test_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace entropy_test {

namespace {

// XOR with zeros changes nothing, so pools with this source give out their bare pool output.
int zero_fill(uint8_t* buffer, size_t length) {
    memset(buffer, 0, length);
    return 0;
}

int ones_fill(uint8_t* buffer, size_t length) {
    memset(buffer, 0xff, length);
    return 0;
}

// Leaves a pattern in the buffer before failing, so a test can tell whether the pool discards it.
int failing_fill(uint8_t* buffer, size_t length) {
    memset(buffer, 0x5a, length);
    return -1;
}

std::vector<uint32_t> snapshot(const EntropyPool& pool) {
    return std::vector<uint32_t>(pool.words(), pool.words() + EntropyPool::POOL_WORDS);
}

// Each test gets its own event loop, because init registers the device there and closing it
// unregisters it.
class EntropyPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        eloop_setup();
        m_directory = wifi_test::board_root() + "/tmp";
    }
    void TearDown() override {
        for (const std::string& path : m_files)
            unlink(path.c_str());
        eloop_teardown();
    }

    // The file serves as an entropy file or, in place of the random device, as a source of key
    // bytes. Its path is kept for removal in TearDown.
    std::string file_with(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = m_directory + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        m_files.push_back(path);
        return path;
    }

    std::string m_directory;
    std::vector<std::string> m_files;
};

TEST_F(EntropyPoolTest, NotReadyUntilAThousandEventsWithoutKey) {
    // /dev/null opens but gives no key bytes.
    EntropyPool pool("/dev/null", zero_fill);
    EXPECT_EQ(pool.ready(), 0);
    uint8_t event[6] = {2, 0, 0, 0, 0, 1};
    // The limit is strict: a total of 1000 is not yet above 1000, the next event is.
    for (int i = 0; i < 1000; ++i)
        pool.add_event(event, sizeof(event));
    EXPECT_EQ(pool.ready(), 0);
    pool.add_event(event, sizeof(event));
    EXPECT_EQ(pool.ready(), 1);
    EXPECT_FALSE(pool.key_complete());
}

// -1 sets an unopenable device apart from 0, where it opens but too little has been gathered.
TEST_F(EntropyPoolTest, MissingDeviceIsNotReady) {
    EntropyPool pool("/nonexistent/urandom", zero_fill);
    EXPECT_EQ(pool.ready(), -1);
}

TEST_F(EntropyPoolTest, OnlyEvery1024thEventMixesOnceEnoughAreIn) {
    EntropyPool pool("/dev/null", zero_fill);
    uint8_t event[5] = {1, 2, 3, 4, 5};
    // The estimate must exceed 1000 before sampling starts, so 1001 events are needed to get
    // there.
    for (int i = 0; i < 1001; ++i)
        pool.add_event(event, sizeof(event));
    std::vector<uint32_t> before = snapshot(pool);
    // These 22 calls, 1002 to 1023, are counted but must leave the pool untouched.
    for (int call = 1002; call < 1024; ++call)
        pool.add_event(event, sizeof(event));
    EXPECT_EQ(snapshot(pool), before);
    pool.add_event(event, sizeof(event)); // call 1024
    EXPECT_NE(snapshot(pool), before);
    // Taking bytes lowers the estimate: events mix again.
    uint8_t taken[1024];
    // The estimate stands at 1002 here, so taking 1024 bytes brings it to 0. Extraction stirs the
    // pool as well, hence the new snapshot before the next event.
    pool.get_bytes(taken, sizeof(taken));
    before = snapshot(pool);
    pool.add_event(event, sizeof(event));
    EXPECT_NE(snapshot(pool), before);
}

TEST_F(EntropyPoolTest, ZeroBytesChangeNothing) {
    EntropyPool pool("/dev/null", zero_fill);
    std::vector<uint32_t> before = snapshot(pool);
    uint8_t buffer[1];
    // Length 0 never enters the extraction loop, the only place where get_bytes alters the pool.
    EXPECT_EQ(pool.get_bytes(buffer, 0), 0);
    EXPECT_EQ(snapshot(pool), before);
    // Even one byte costs a full extraction, which mixes its 20-byte hash back.
    EXPECT_EQ(pool.get_bytes(buffer, 1), 0);
    EXPECT_NE(snapshot(pool), before);
}

TEST_F(EntropyPoolTest, OutputIsSystemBytesXorPool) {
    // A 20-byte file holds exactly one key, so the first ready call reads it whole.
    std::string key = file_with("key", std::vector<uint8_t>(20, 0x42));
    // Three pools in the same state: the system bytes alone make the difference.
    EntropyPool zeros(key.c_str(), zero_fill), ones(key.c_str(), ones_fill),
        failing(key.c_str(), failing_fill);
    // Completing the key would normally write the entropy file and stir the pool; these pools have
    // no file name, so all three stay in the same state.
    for (EntropyPool* pool : {&zeros, &ones, &failing}) {
        EXPECT_EQ(pool->ready(), 1);
        EXPECT_TRUE(pool->key_complete());
    }
    // 40 bytes take three extractions, cut to 16, 16 and 8, so the comparison also covers a
    // partial block.
    uint8_t a[40], b[40], c[40];
    EXPECT_EQ(zeros.get_bytes(a, sizeof(a)), 0);
    EXPECT_EQ(ones.get_bytes(b, sizeof(b)), 0);
    EXPECT_EQ(failing.get_bytes(c, sizeof(c)), -1);
    // XOR with 0xff inverts every bit, so the second output must be the complement of the first.
    for (size_t i = 0; i < sizeof(a); ++i)
        EXPECT_EQ(uint8_t(~a[i]), b[i]) << i;
    EXPECT_EQ(memcmp(a, c, sizeof(a)), 0) << "a failed source leaves the pool output";
    // The first two blocks differ although no event came between them, because extraction feeds
    // back into the pool.
    EXPECT_NE(memcmp(a, a + 16, 16), 0);
}

TEST_F(EntropyPoolTest, KeyArrivesThroughTheEventLoop) {
    std::string key = file_with("key", std::vector<uint8_t>(20, 0x17));
    EntropyPool pool(key.c_str(), zero_fill);
    EXPECT_EQ(pool.init(nullptr), 0);
    // init only registers the device; no key byte is read before the loop runs.
    EXPECT_FALSE(pool.key_complete());
    // The loop ends once the device is read and closed: nothing is left registered.
    eloop_main();
    EXPECT_TRUE(pool.key_complete());
    EXPECT_EQ(pool.ready(), 1);
}

TEST_F(EntropyPoolTest, EntropyFileOfExactly21Bytes) {
    struct Case {
        // Only the middle case restores the counter. The other two lengths are ignored, and the
        // counter stays 0.
        size_t length;
        int ready;
    } cases[] = {{20, 0}, {21, 1}, {22, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> content(c.length, 0x33);
        // 2 is the lowest counter that counts as ready by itself, which matters here because
        // /dev/null yields no key.
        content[0] = 2; // the saved ready counter
        std::string path = file_with("entropy" + std::to_string(c.length), content);
        EntropyPool pool("/dev/null", zero_fill);
        EXPECT_EQ(pool.init(path.c_str()), 0);
        EXPECT_EQ(pool.ready(), c.ready);
        // The pool rewrote the file: its counter and 20 pool bytes, for the daemon only.
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 21);
        // file_with creates the file with default rights, so this also shows that rights are
        // narrowed on an existing file.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        pool.shutdown();
    }
}

// Byte i is simply i, so any mixing with pool output would show up in the nonce.
int counting_source(uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; ++i)
        buffer[i] = uint8_t(i);
    return 0;
}

TEST(Entropy, TestSourceGivesFixedBytes) {
    entropy_set_system_source(counting_source);
    uint8_t nonce[32];
    EXPECT_EQ(entropy_get_bytes(nonce, sizeof(nonce)), 0);
    for (size_t i = 0; i < sizeof(nonce); ++i)
        EXPECT_EQ(nonce[i], i);
    // The source is global to the process and must be restored, or later callers would get the
    // fixed bytes too.
    entropy_set_system_source(nullptr);
    // From here the real device and pool answer, so two 32-byte draws must differ.
    EXPECT_EQ(entropy_get_bytes(nonce, sizeof(nonce)), 0);
    uint8_t again[32];
    EXPECT_EQ(entropy_get_bytes(again, sizeof(again)), 0);
    EXPECT_NE(memcmp(nonce, again, sizeof(nonce)), 0);
}

} // namespace

} // namespace entropy_test
