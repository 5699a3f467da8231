/*
 * Forwards the calls to one EntropyPool, built on first use with /dev/urandom as its key device
 * and os_random_fill as its byte source. A source set for tests takes over entropy_get_bytes
 * alone; events, readiness and the entropy file still go to the pool.
 */
#include "wifi/crypto/entropy.h"

#include "wifi/crypto/entropy_pool.h"
#include "wifi/helpers/os_services.h"

namespace {

EntropySource test_source = nullptr;

EntropyPool& pool() {
    static EntropyPool instance("/dev/urandom", os_random_fill);
    return instance;
}

} // namespace

int entropy_init(const char* file_name) {
    return pool().init(file_name);
}

void entropy_shutdown() {
    pool().shutdown();
}

void entropy_add_event(const uint8_t* bytes, size_t length) {
    pool().add_event(bytes, length);
}

int entropy_get_bytes(uint8_t* buffer, size_t length) {
    if (test_source) return test_source(buffer, length);
    return pool().get_bytes(buffer, length);
}

int entropy_pool_ready() {
    return pool().ready();
}

void entropy_mark_ready() {
    pool().mark_ready();
}

void entropy_set_system_source(EntropySource source) {
    test_source = source;
}
