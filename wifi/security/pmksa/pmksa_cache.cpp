#include "wifi/security/pmksa/pmksa_cache.h"

#include <new>

struct PmkCache {
    PmkCacheEntry* entries = nullptr;
    int count = 0;
    WpaKeyMachine* machine = nullptr;
    PmksaFreeHandler freed = nullptr;
    void* context = nullptr;
};

PmkCache* pmksa_cache_create(PmksaFreeHandler freed, void* context, WpaKeyMachine* machine) {
    return new (std::nothrow) PmkCache{nullptr, 0, machine, freed, context};
}

void pmksa_cache_destroy(PmkCache* cache) {
    delete cache;
}

PmkCacheEntry* pmksa_cache_add(PmkCache*, const uint8_t*, size_t, const uint8_t*, const uint8_t*,
                               size_t, const uint8_t*, const uint8_t*, void*, WpaKeyMgmtSet) {
    return nullptr;
}

PmkCacheEntry* pmksa_cache_find(PmkCache*, const uint8_t*, const uint8_t*, void*) {
    return nullptr;
}

int pmksa_cache_text(PmkCache*, char*, size_t) {
    return 0;
}

void pmksa_cache_flush(PmkCache*, void*) {}
