// The local P2PS services (ASP advertisements) with their service hashes, and the WPS device
// type match of Probe Requests.
#include "wifi/crypto/crypto.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstdlib>
#include <cstring>

namespace {

// A name of exactly 255 bytes still passes; the constant also sizes the stack buffer that
// p2pcore_service_hash lowercases into.
constexpr size_t SERVICE_NAME_MAX = 255; // names of 256 bytes or more have no hash

// The name and the information sit in the record's own block, so this one free ends all three. A
// pointer kept to svc_name or svc_info dies with the record.
void free_advertisement(P2psAdvertisement* adv) {
    free(adv);
}

// One block: the record, the name and its terminator, the information and its terminator.
P2psAdvertisement* new_advertisement(const char* name, const char* info) {
    size_t name_length = strlen(name);
    size_t info_length = info ? strlen(info) : 0;
    // p2pcore_asp_add relies on the zero fill: cpt_mask is built by OR, cpt_priority needs its
    // closing zero, and svc_info stays null when no information is given.
    auto* block = static_cast<uint8_t*>(
        os_alloc_zeroed(sizeof(P2psAdvertisement) + name_length + 1 + info_length + 1));
    if (!block) return nullptr;
    auto* adv = reinterpret_cast<P2psAdvertisement*>(block);
    // With the name "ab" and the information "xyz", the name starts right after the record and
    // takes 3 bytes, and the information starts 3 bytes further and takes 4.
    char* name_copy = reinterpret_cast<char*>(block + sizeof(P2psAdvertisement));
    memcpy(name_copy, name, name_length + 1);
    adv->svc_name = name_copy;
    if (info) {
        char* info_copy = name_copy + name_length + 1;
        memcpy(info_copy, info, info_length + 1);
        adv->svc_info = info_copy;
    }
    return adv;
}

// The wildcard works one way only. With the first two bytes equal, a request whose last six bytes
// are zero matches any own type of that category: 00 03 followed by zeros accepts 00 03 00 50 f2
// 04 00 01. The same zeros in dev_type do not widen a specific request.
bool dev_type_equal_or_category(const uint8_t* dev_type, const uint8_t* requested) {
    static const uint8_t zero[WSC_DEV_TYPE_LEN - 2] = {};
    if (memcmp(dev_type, requested, WSC_DEV_TYPE_LEN) == 0) return true;
    return memcmp(dev_type, requested, 2) == 0 && memcmp(requested + 2, zero, sizeof zero) == 0;
}

} // namespace

// Returns 1 with six bytes written, or 0 with hash untouched. The engine is needed only for the
// empty name, which takes the stored wildcard hash instead of a computed one.
int p2pcore_service_hash(const P2pEngine* engine, const char* name, uint8_t hash[6]) {
    if (!name || !hash) return 0;
    if (name[0] == 0) {
        if (!engine) return 0;
        memcpy(hash, engine->wild_card_hash, 6);
        return 1;
    }
    size_t length = strlen(name);
    if (length > SERVICE_NAME_MAX) return 0;
    uint8_t lower[SERVICE_NAME_MAX];
    // Only A to Z are folded, independent of the locale, so 'O' (79) becomes 79 - 65 + 97 = 111,
    // 'o'. Other bytes go into the digest as they are.
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        lower[i] = uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const uint8_t* addresses[] = {lower};
    const size_t lengths[] = {length};
    uint8_t digest[32];
    if (crypt_sha256_vec(1, addresses, lengths, digest) < 0) return 0;
    // The service hash is the first 6 of the 32 digest bytes.
    memcpy(hash, digest, 6);
    return 1;
}

// Builds the whole record before touching the list, so a refusal frees the new record and leaves
// the list as it was. Returns 0 or -1. The engine owns the record once it is linked.
int p2pcore_asp_add(P2pEngine* engine, int auto_accept, uint32_t adv_id, const char* svc_name,
                    uint8_t svc_state, uint16_t config_methods, const char* svc_info,
                    const uint8_t* cpt_priority) {
    if (!engine || !svc_name || !cpt_priority || !svc_name[0]) return -1;
    // One shared method is enough. With device methods 0x0188, a service asking for 0x1080 passes
    // and is stored with 0x0080, while 0x1000 alone is refused.
    if (!(config_methods & engine->cfg->config_methods)) {
        p2pcore_debug(engine, "Config methods not supported svc: 0x%x dev: 0x%x",
                      unsigned(config_methods), unsigned(engine->cfg->config_methods));
        return -1;
    }
    P2psAdvertisement* adv = new_advertisement(svc_name, svc_info);
    if (!adv) return -1;
    if (!p2pcore_service_hash(engine, svc_name, adv->hash)) {
        free_advertisement(adv);
        return -1;
    }
    adv->id = adv_id;
    adv->state = svc_state;
    adv->config_methods = config_methods & engine->cfg->config_methods;
    adv->auto_accept = uint8_t(auto_accept);
    // Copies up to the first zero or one short of the array size, so the stored list keeps a
    // closing zero. The values {1, 2, 0} give the mask 0x3.
    for (size_t i = 0; i + 1 < P2PS_CPT_PRIORITY_SIZE && cpt_priority[i]; i++) {
        adv->cpt_priority[i] = cpt_priority[i];
        adv->cpt_mask |= cpt_priority[i];
    }

    // The first entry with the same id is replaced (same name) or refuses the new one; else
    // the new one follows the first entry with the same name, or goes to the head.
    bool placed = false;
    // Walking by the address of the link lets the head and a middle entry be replaced by the same
    // assignment.
    for (P2psAdvertisement** link = &engine->p2ps_adv_list; *link; link = &(*link)->next) {
        P2psAdvertisement* old = *link;
        if (old->id == adv_id) {
            if (strcmp(old->svc_name, svc_name) != 0) {
                free_advertisement(adv);
                return -1;
            }
            // The successor must be taken over before the old record is freed.
            adv->next = old->next;
            *link = adv;
            free_advertisement(old);
            placed = true;
            break;
        }
        if (strcmp(old->svc_name, svc_name) == 0) {
            adv->next = old->next;
            old->next = adv;
            placed = true;
            break;
        }
    }
    if (!placed) {
        adv->next = engine->p2ps_adv_list;
        engine->p2ps_adv_list = adv;
    }
    p2pcore_debug(engine,
                  "Added ASP advertisement adv_id=0x%x config_methods=0x%x svc_state=0x%x "
                  "adv_str='%s' cpt_mask=0x%x",
                  adv_id, unsigned(adv->config_methods), unsigned(svc_state), svc_name,
                  unsigned(adv->cpt_mask));
    return 0;
}

// Unlinks and frees the first entry with the id. Returns -1 when there is none, so a repeated
// delete is reported to the caller.
int p2pcore_asp_delete(P2pEngine* engine, uint32_t adv_id) {
    if (!engine) return -1;
    for (P2psAdvertisement** link = &engine->p2ps_adv_list; *link; link = &(*link)->next) {
        P2psAdvertisement* adv = *link;
        if (adv->id != adv_id) continue;
        p2pcore_debug(engine, "Delete ASP adv_id=0x%x", adv_id);
        *link = adv->next;
        free_advertisement(adv);
        return 0;
    }
    return -1;
}

void p2pcore_asp_flush(P2pEngine* engine) {
    if (!engine) return;
    while (P2psAdvertisement* adv = engine->p2ps_adv_list) {
        // The head moves on before the free, since the next pointer lies in the freed record.
        engine->p2ps_adv_list = adv->next;
        free_advertisement(adv);
    }
    p2pcore_debug(engine, "All ASP advertisements flushed");
}

// The list stays the engine's. A later add, delete or flush may free records a caller still points
// to.
P2psAdvertisement* p2pcore_get_asp_list(P2pEngine* engine) {
    return engine ? engine->p2ps_adv_list : nullptr;
}

P2psAdvertisement* p2pcore_asp_find(P2pEngine* engine, uint32_t adv_id) {
    if (!engine) return nullptr;
    for (P2psAdvertisement* adv = engine->p2ps_adv_list; adv; adv = adv->next)
        if (adv->id == adv_id) return adv;
    return nullptr;
}

// Returns 1 as soon as one requested type matches. An empty list gives 0, unlike the Probe Request
// check below, which takes it as no restriction.
int p2pcore_dev_type_match(const uint8_t dev_type[8], const uint8_t req_dev_type[][8],
                           size_t count) {
    for (size_t i = 0; i < count; i++)
        if (dev_type_equal_or_category(dev_type, req_dev_type[i])) return 1;
    return 0;
}

int p2pcore_wps_req_dev_type_match(const P2pEngine* engine, const ByteBuffer* wps) {
    WscAttrs attrs;
    // Without readable WPS data there is no filter to apply, so the request counts as a match.
    // This return comes before the engine is used.
    if (!wps || wsc_attrs_parse(wps, &attrs) < 0) return 1;
    if (attrs.num_req_dev_type == 0) return 1;
    const P2pEngineConfig* cfg = engine->cfg;
    for (size_t i = 0; i < attrs.num_req_dev_type; i++) {
        const uint8_t* requested = attrs.req_dev_type[i];
        if (dev_type_equal_or_category(cfg->pri_dev_type, requested)) return 1;
        // The second bound keeps the index inside the array even if the configured count is
        // larger.
        for (size_t j = 0; j < cfg->num_sec_dev_types && j < P2P_MAX_SEC_DEV_TYPES; j++)
            if (dev_type_equal_or_category(cfg->sec_dev_type[j], requested)) return 1;
    }
    return 0;
}
