/*
 * Allocates and frees the record as a single block, so one free releases both parts.
 */
#include "wifi/p2p/p2ps_provision.h"

#include <cstdlib>
#include <cstring>

P2psProvision* p2ps_provision_alloc(size_t info_length) {
    // Without this bound the size below could wrap and calloc return too small a block.
    if (info_length > SIZE_MAX - sizeof(P2psProvision) - 1) return nullptr;
    void* block = calloc(1, sizeof(P2psProvision) + info_length + 1);
    if (!block) return nullptr;
    auto* provision = static_cast<P2psProvision*>(block);
    provision->status = -1;
    provision->info = static_cast<char*>(block) + sizeof(P2psProvision);
    return provision;
}

void p2ps_provision_free(P2psProvision* provision) {
    free(provision);
}
