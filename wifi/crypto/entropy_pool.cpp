/*
 * Stirs events into a pool of 32 words and XORs keyed hashes of it over the system's random bytes.
 * The key comes from the device without blocking, through the event loop after init or directly in
 * ready; once complete, it closes the device and rewrites the entropy file. Writing that file
 * takes its bytes through get_bytes, so it also stirs the pool and lowers the entropy estimate.
 * Readiness follows from the key, from the saved counter or from the number of events mixed.
 */
#include "wifi/crypto/entropy_pool.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t TWIST[8] = {0x00000000, 0x3B6E20C8, 0x76DC4190, 0x4DB26158,
                               0xEDB88320, 0xD6D6A3E8, 0x9B64C2B0, 0xA00AE278};
constexpr size_t EXTRACT_LENGTH = 16;
constexpr unsigned int MIN_READY_MARK = 2;
constexpr unsigned int ENOUGH_EVENTS = 1000;
// Once enough events are in, only every this many calls is mixed until bytes are taken.
constexpr unsigned int EVENT_SAMPLE = 1024;

// Zero is handled apart because shifting a 32-bit word by 32 is undefined.
uint32_t rotate_left(uint32_t word, unsigned int bits) {
    bits &= 31;
    return bits ? (word << bits) | (word >> (32 - bits)) : word;
}

} // namespace

EntropyPool::EntropyPool(const char* device_path, Fill fill)
    : m_device_path(device_path), m_fill(fill) {}

// Closing also takes the device off the event loop, which holds a pointer to this pool. The
// entropy file is not written here; only shutdown does that on the way out.
EntropyPool::~EntropyPool() {
    close_device();
    free(m_file_name);
}

void EntropyPool::mix(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint32_t word = rotate_left(bytes[i], m_input_rotate);
        // The step is chosen before the position moves: 14 when it stands at 0, otherwise 7. The
        // sum may grow freely, since rotate_left uses only its low five bits.
        m_input_rotate += m_pool_pos ? 7 : 14;
        // The position walks downwards, and the mask wraps 0 to 31.
        m_pool_pos = (m_pool_pos - 1) & (POOL_WORDS - 1);
        unsigned int p = m_pool_pos;
        word ^= m_pool[p] ^ m_pool[(p + 26) & 31] ^ m_pool[(p + 20) & 31] ^ m_pool[(p + 14) & 31] ^
                m_pool[(p + 7) & 31] ^ m_pool[(p + 1) & 31];
        m_pool[p] = (word >> 3) ^ TWIST[word & 7];
    }
}

void EntropyPool::extract(uint8_t* out) {
    uint32_t hash[5] = {};
    crypt_hmac_sha1(m_key, sizeof(m_key), reinterpret_cast<const uint8_t*>(m_pool), sizeof(m_pool),
                    reinterpret_cast<uint8_t*>(hash));
    // Feeding the hash back changes the pool, so the next extraction differs even when no event
    // comes between.
    mix(reinterpret_cast<const uint8_t*>(hash), sizeof(hash));
    uint32_t recent[16];
    // Takes the word just written and the fifteen below it, wrapping: position 5 gives words 5 to
    // 0, then 31 to 22.
    for (unsigned int i = 0; i < 16; ++i)
        recent[i] = m_pool[(m_pool_pos - i) & 31];
    memset(hash, 0, sizeof(hash));
    crypt_hmac_sha1(m_key, sizeof(m_key), reinterpret_cast<const uint8_t*>(recent), sizeof(recent),
                    reinterpret_cast<uint8_t*>(hash));
    // Folds the fifth word into the first, so all 20 hash bytes bear on the 16 given out.
    hash[0] ^= hash[4];
    memcpy(out, hash, EXTRACT_LENGTH);
    OPENSSL_cleanse(hash, sizeof(hash));
    OPENSSL_cleanse(recent, sizeof(recent));
}

void EntropyPool::add_event(const uint8_t* bytes, size_t length) {
    ++m_event_calls;
    // Skipped calls still count in m_event_calls but not in m_entropy. Without any bytes taken,
    // calls 1 to 1001 are mixed, 1002 to 1023 skipped and 1024 mixed.
    if (m_entropy > ENOUGH_EVENTS && m_event_calls % EVENT_SAMPLE != 0) return;
    OsTime now;
    os_wallclock_now(&now);
    uint32_t stamp[2] = {uint32_t(now.sec), uint32_t(now.usec)};
    mix(reinterpret_cast<const uint8_t*>(stamp), sizeof(stamp));
    mix(bytes, length);
    ++m_entropy;
    // Unlike m_entropy, this total is not lowered when bytes are taken; ready relies on it.
    ++m_total_collected;
}

int EntropyPool::get_bytes(uint8_t* buffer, size_t length) {
    int result = m_fill(buffer, length);
    // Whatever a failed source left is dropped, so the buffer ends up as pool output alone.
    if (result < 0) memset(buffer, 0, length);
    uint8_t block[EXTRACT_LENGTH];
    for (size_t done = 0; done < length;) {
        extract(block);
        size_t take = std::min(length - done, sizeof(block));
        for (size_t i = 0; i < take; ++i)
            buffer[done + i] ^= block[i];
        done += take;
    }
    OPENSSL_cleanse(block, sizeof(block));
    // One is taken off per byte, stopping at 0: 1024 bytes from an estimate of 1002 leave 0, not a
    // wrapped huge number.
    m_entropy = length < m_entropy ? m_entropy - unsigned(length) : 0;
    return result;
}

int EntropyPool::open_device() {
    if (m_device >= 0) return 0;
    m_device = open(m_device_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return m_device >= 0 ? 0 : -1;
}

void EntropyPool::close_device() {
    if (m_device < 0) return;
    // The watch must go before the close, as the system may give the same descriptor number to
    // another file.
    if (m_device_watched) eloop_drop_read_sock(m_device);
    m_device_watched = false;
    close(m_device);
    m_device = -1;
}

bool EntropyPool::read_key() {
    ssize_t got;
    do {
        // A short read is kept and the next call continues behind it, so the key may arrive in
        // pieces. Callers make sure it is still incomplete.
        got = read(m_device, m_key + m_key_count, KEY_LENGTH - m_key_count);
    } while (got < 0 && errno == EINTR);
    if (got > 0) m_key_count += size_t(got);
    if (!key_complete()) return false;
    close_device();
    // Raising the counter before the file is written lets the next start be ready from the file
    // alone.
    m_own_pool_ready = std::max(m_own_pool_ready, MIN_READY_MARK);
    write_file();
    return true;
}

void EntropyPool::on_device_readable(int, void* context1, void*) {
    auto* pool = static_cast<EntropyPool*>(context1);
    // The key is already complete when init runs again later and reopens the device; closing it
    // ends the watch.
    if (pool->key_complete())
        pool->close_device();
    else
        pool->read_key();
}

int EntropyPool::init(const char* file_name) {
    free(m_file_name);
    m_file_name = file_name ? strdup(file_name) : nullptr;
    if (m_file_name) {
        size_t length = 0;
        char* saved = os_file_read_all(m_file_name, &length);
        if (saved && length == FILE_LENGTH) {
            // The cast keeps saved counters from 128 up from turning negative, and then huge,
            // where char is signed.
            m_own_pool_ready = uint8_t(saved[0]);
            add_event(reinterpret_cast<const uint8_t*>(saved) + 1, KEY_LENGTH);
        }
        if (saved) os_free_wiped(saved, length);
    }
    // A device that cannot be opened is no error here; ready reports it with -1.
    if (m_device >= 0 || open_device() < 0) return 0;
    m_device_watched = eloop_add_read_sock(m_device, on_device_readable, this, nullptr) == 0;
    // Replaces the saved bytes at once, so a start after a crash does not mix the same ones again.
    write_file();
    return 0;
}

void EntropyPool::shutdown() {
    close_device();
    // Must come before the name is freed, as write_file does nothing without one.
    write_file();
    free(m_file_name);
    m_file_name = nullptr;
}

int EntropyPool::ready() {
    if (key_complete()) return 1;
    // Only a device opened by this call is closed again; one opened by init stays watched until
    // the key is complete.
    bool opened_here = m_device < 0;
    if (open_device() < 0) return -1;
    if (read_key()) return 1;
    if (opened_here) close_device();
    // Each counted handshake is worth ten events: with a counter of 1, 991 events suffice (991 +
    // 10 > 1000), with 0 it takes 1001. A counter of 2 needs none.
    if (m_own_pool_ready >= MIN_READY_MARK ||
        m_total_collected + 10 * m_own_pool_ready > ENOUGH_EVENTS)
        return 1;
    return 0;
}

void EntropyPool::mark_ready() {
    ++m_own_pool_ready;
    write_file();
}

void EntropyPool::write_file() {
    if (!m_file_name) return;
    uint8_t content[FILE_LENGTH];
    // The bytes are taken before the file is opened, since opening truncates it: when the system
    // source fails, the old file stays.
    if (get_bytes(content + 1, KEY_LENGTH) < 0) {
        OPENSSL_cleanse(content, sizeof(content));
        return;
    }
    // Capped to fit the byte; a counter of 256 would otherwise be saved as 0.
    content[0] = uint8_t(std::min(m_own_pool_ready, 255u));
    // The bytes come from the pool: readable by the daemon only.
    int fd = open(m_file_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600); // an older file may have been made with wider rights
        ssize_t written = write(fd, content, sizeof(content));
        (void)written;
        close(fd);
    }
    OPENSSL_cleanse(content, sizeof(content));
}
