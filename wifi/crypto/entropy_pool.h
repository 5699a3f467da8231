// The entropy pool's state and algorithms (entropy.h is its process-wide face): a 128-byte
// mixing pool with a twisted feedback, extraction by HMAC-SHA1 under a 20-byte key read from
// the random device, and the readiness rules.
#pragma once

#include <cstddef>
#include <cstdint>

class EntropyPool {
public:
    static constexpr int POOL_WORDS = 32;
    static constexpr size_t KEY_LENGTH = 20;
    static constexpr size_t FILE_LENGTH = 1 + KEY_LENGTH;

    using Fill = int (*)(uint8_t* buffer, size_t length);

    // A pool that reads its key from the device path and its system random bytes through fill.
    EntropyPool(const char* device_path, Fill fill);
    ~EntropyPool();
    EntropyPool(const EntropyPool&) = delete;
    EntropyPool& operator=(const EntropyPool&) = delete;

    int init(const char* file_name);
    void shutdown();
    void add_event(const uint8_t* bytes, size_t length);
    int get_bytes(uint8_t* buffer, size_t length);
    int ready();
    void mark_ready();

    const uint32_t* words() const { return m_pool; }
    bool key_complete() const { return m_key_count == KEY_LENGTH; }

private:
    void mix(const uint8_t* bytes, size_t length);
    void extract(uint8_t* out);
    int open_device();
    void close_device();
    // Reads what is missing of the key from the open device; true when it became complete.
    bool read_key();
    void write_file();
    static void on_device_readable(int sock, void* context1, void* context2);

    const char* m_device_path;
    Fill m_fill;
    uint32_t m_pool[POOL_WORDS] = {};
    unsigned int m_input_rotate = 0;
    unsigned int m_pool_pos = 0;
    uint8_t m_key[KEY_LENGTH] = {};
    size_t m_key_count = 0;
    unsigned int m_own_pool_ready = 0;
    unsigned int m_entropy = 0;
    unsigned int m_total_collected = 0;
    unsigned int m_event_calls = 0;
    int m_device = -1;
    bool m_device_watched = false;
    char* m_file_name = nullptr;
};
