/*
 * Tests the advertisement list, the service hash and the device type match through the engine's
 * public calls. The fixture builds an engine from a configuration and collects its debug lines,
 * which some tests search to confirm what was done. List tests read the order of ids from the head
 * after each change, because the order shows whether an entry was replaced, put after its namesake
 * or put at the head. Those steps build on one another within a test, so moving one changes the
 * lists expected later. The device type tests check the plain matcher first and then the same rule
 * behind WPS attributes.
 */
#include "wifi/p2p/p2p_engine.h"

#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"

#include <cstring>
#include <string>
#include <vector>

namespace p2p_asp_test {

using namespace p2penginetest;

namespace {

using P2pAspTest = EngineTest;

// Zero-terminated, as p2pcore_asp_add reads it. The two values OR to the mask 0x3 expected in the
// log line below.
const uint8_t UDP_FIRST[] = {1, 2, 0};

std::string hex(const uint8_t* bytes, size_t n) {
    std::string out;
    // Room for the longest piece: a colon, two digits and the terminator.
    char two[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, i ? ":%02x" : "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The advertisements' ids from the head.
std::vector<uint32_t> ids(P2pEngine* engine) {
    std::vector<uint32_t> out;
    for (const P2psAdvertisement* adv = p2pcore_get_asp_list(engine); adv; adv = adv->next)
        out.push_back(adv->id);
    return out;
}

// Covers letter case, the wildcard and both sides of the length limit: 255 bytes are hashed, 256
// are refused.
TEST_F(P2pAspTest, ServiceHashTable) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    const std::string wfds = "6d:b8:71:03:11:f8";
    struct Case {
        std::string name;
        int result;
        std::string hash;
    } cases[] = {
        {"org.wi-fi.wfds", 1, wfds},
        {"ORG.Wi-Fi.WFDS", 1, wfds},
        {"", 1, wfds},
        {std::string(255, 'a'), 1, ""},
        {std::string(256, 'a'), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        uint8_t hash[6] = {};
        EXPECT_EQ(p2pcore_service_hash(engine, c.name.c_str(), hash), c.result);
        // Rows without an expected digest check the return value only.
        if (!c.hash.empty()) {
            EXPECT_EQ(hex(hash, 6), c.hash);
        }
    }
    // Left unset on purpose of the comparison: the ASSERT lines make sure both were written before
    // memcmp reads them.
    uint8_t upper[6];
    uint8_t lower[6];
    ASSERT_EQ(p2pcore_service_hash(engine, "ORG.EXAMPLE.Print", upper), 1);
    ASSERT_EQ(p2pcore_service_hash(engine, "org.example.print", lower), 1);
    EXPECT_EQ(memcmp(upper, lower, 6), 0);
    uint8_t hash[6];
    EXPECT_EQ(p2pcore_service_hash(engine, nullptr, hash), 0);
    EXPECT_EQ(p2pcore_service_hash(engine, "org.example", nullptr), 0);
    // The wildcard hash is stored in the engine, so an empty name cannot be answered without one.
    EXPECT_EQ(p2pcore_service_hash(nullptr, "", hash), 0);
}

// Walks one list through insertion, refusal, replacement, grouping by name, deletion and flush.
TEST_F(P2pAspTest, AdvertisementsReplaceInPlaceOrFollowTheirName) {
    P2pEngine* engine = make(config());
    ASSERT_NE(engine, nullptr);
    // The fixture's configuration must offer the methods 0x1000 and 0x0008; otherwise the masked
    // value in the log below would not be 0x1008.
    ASSERT_EQ(p2pcore_asp_add(engine, 1, 1, "org.example.print", 0, 0x1000, "v1", UDP_FIRST), 0);
    ASSERT_EQ(p2pcore_asp_add(engine, 0, 2, "org.example.scan", 1, 0x1008, nullptr, UDP_FIRST),
              0);
    // The names differ, so the second entry went to the head, before the first.
    EXPECT_EQ(ids(engine), (std::vector<uint32_t>{2, 1}));
    EXPECT_TRUE(debug.has("Added ASP advertisement adv_id=0x2 config_methods=0x1008 "
                          "svc_state=0x1 adv_str='org.example.scan' cpt_mask=0x3"));

    // Same id, another name: refused, the list unchanged.
    EXPECT_EQ(p2pcore_asp_add(engine, 1, 1, "org.example.fax", 0, 0x1000, nullptr, UDP_FIRST), -1);
    EXPECT_EQ(ids(engine), (std::vector<uint32_t>{2, 1}));
    EXPECT_STREQ(p2pcore_asp_find(engine, 1)->svc_name, "org.example.print");

    // Same id and name: replaced where it stands.
    ASSERT_EQ(p2pcore_asp_add(engine, 0, 1, "org.example.print", 3, 0x1000, "v2", UDP_FIRST), 0);
    EXPECT_EQ(ids(engine), (std::vector<uint32_t>{2, 1}));
    // Looked up again because a replacement is a new record and the old one has been freed.
    const P2psAdvertisement* replaced = p2pcore_asp_find(engine, 1);
    ASSERT_NE(replaced, nullptr);
    EXPECT_STREQ(replaced->svc_info, "v2");
    EXPECT_EQ(replaced->state, 3);
    EXPECT_EQ(replaced->auto_accept, 0);

    // Another id with a known name goes right after that name's entry.
    ASSERT_EQ(p2pcore_asp_add(engine, 0, 7, "org.example.scan", 0, 0x1000, nullptr, UDP_FIRST),
              0);
    // Entry 7 shares its name with entry 2 at the head, so it lands between 2 and 1.
    EXPECT_EQ(ids(engine), (std::vector<uint32_t>{2, 7, 1}));
    const P2psAdvertisement* scan = p2pcore_asp_find(engine, 7);
    ASSERT_NE(scan, nullptr);
    // No information was passed, which stays a null pointer and does not become an empty text.
    EXPECT_EQ(scan->svc_info, nullptr);
    uint8_t hash[6];
    ASSERT_EQ(p2pcore_service_hash(engine, "org.example.scan", hash), 1);
    // The stored hash must equal the one computed on its own for the same name.
    EXPECT_EQ(memcmp(scan->hash, hash, 6), 0);
    EXPECT_EQ(scan->cpt_priority[0], 1);
    EXPECT_EQ(scan->cpt_priority[1], 2);
    EXPECT_EQ(scan->cpt_priority[2], 0);

    EXPECT_EQ(p2pcore_asp_delete(engine, 7), 0);
    EXPECT_TRUE(debug.has("Delete ASP adv_id=0x7"));
    // The id is gone after the first delete, so the second finds nothing.
    EXPECT_EQ(p2pcore_asp_delete(engine, 7), -1);
    EXPECT_EQ(ids(engine), (std::vector<uint32_t>{2, 1}));
    p2pcore_asp_flush(engine);
    EXPECT_TRUE(ids(engine).empty());
    EXPECT_TRUE(debug.has("All ASP advertisements flushed"));
}

// Each refused add must leave the list empty, which is checked once after all of them.
TEST_F(P2pAspTest, AdvertisementsNeedANameMethodsTheDeviceHasAndAPriorityList) {
    P2pEngineConfig cfg = config();
    // The bits are 0x0100, 0x0080 and 0x0008. A service with 0x1000 shares none of them, one with
    // 0x0080 does.
    cfg.config_methods = 0x0188;
    P2pEngine* engine = make(cfg);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(p2pcore_asp_add(engine, 1, 1, "", 0, 0x0080, nullptr, UDP_FIRST), -1);
    EXPECT_EQ(p2pcore_asp_add(engine, 1, 1, nullptr, 0, 0x0080, nullptr, UDP_FIRST), -1);
    EXPECT_EQ(p2pcore_asp_add(engine, 1, 1, "org.example", 0, 0x0080, nullptr, nullptr), -1);
    EXPECT_EQ(p2pcore_asp_add(nullptr, 1, 1, "org.example", 0, 0x0080, nullptr, UDP_FIRST), -1);
    EXPECT_EQ(p2pcore_asp_add(engine, 1, 1, "org.example", 0, 0x1000, nullptr, UDP_FIRST), -1);
    EXPECT_TRUE(debug.has("Config methods not supported svc: 0x1000 dev: 0x188"));
    // This name fails only at the hash, after the record was allocated, so it covers the path that
    // frees the record again.
    EXPECT_EQ(p2pcore_asp_add(engine, 1, 1, std::string(256, 'a').c_str(), 0, 0x0080, nullptr,
                              UDP_FIRST),
              -1);
    EXPECT_TRUE(ids(engine).empty());
    // 0x1080 & 0x0188 = 0x0080: the method the device lacks is dropped and the add still succeeds.
    ASSERT_EQ(p2pcore_asp_add(engine, 1, 1, "org.example", 0, 0x1080, nullptr, UDP_FIRST), 0);
    EXPECT_EQ(p2pcore_asp_find(engine, 1)->config_methods, 0x0080) << "only the device's methods";
    EXPECT_EQ(p2pcore_get_asp_list(nullptr), nullptr);
    EXPECT_EQ(p2pcore_asp_find(engine, 9), nullptr);
}

// The matcher works on plain bytes, so no engine fixture is needed.
TEST(P2pDevTypeMatch, CategoryWildcardAndExactTypes) {
    const uint8_t printer[8] = {0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    struct Case {
        uint8_t requested[8];
        int match;
    } cases[] = {
        {{0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01}, 1}, // the same type
        {{0x00, 0x03, 0, 0, 0, 0, 0, 0}, 1},                   // any device of category 3
        {{0x00, 0x01, 0, 0, 0, 0, 0, 0}, 0},                   // another category
        {{0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x02}, 0}, // another subcategory
        {{0x00, 0x03, 0, 0, 0, 0, 0, 0x01}, 0},                // not a wildcard
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.requested, 8));
        EXPECT_EQ(p2pcore_dev_type_match(printer, &c.requested, 1), c.match);
    }
    // Only the second entry fits the printer, so the result depends on how many entries the count
    // lets the matcher see.
    const uint8_t list[2][8] = {{0x00, 0x07, 0, 0, 0, 0, 0, 0}, {0x00, 0x03, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(p2pcore_dev_type_match(printer, list, 2), 1);
    EXPECT_EQ(p2pcore_dev_type_match(printer, list, 1), 0);
    EXPECT_EQ(p2pcore_dev_type_match(printer, list, 0), 0);
}

// The engine has a printer as primary and a display as secondary type; a request may match either.
TEST_F(P2pAspTest, ProbeRequestDeviceTypesMatchOwnTypes) {
    P2pEngineConfig cfg = config();
    const uint8_t printer[8] = {0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    const uint8_t display[8] = {0x00, 0x07, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    memcpy(cfg.pri_dev_type, printer, 8);
    memcpy(cfg.sec_dev_type[0], display, 8);
    // The secondary type is looked at only as far as this count reaches.
    cfg.num_sec_dev_types = 1;
    P2pEngine* engine = make(cfg);
    ASSERT_NE(engine, nullptr);
    // Requested Device Type attributes (0x106a, length 8) after a Version attribute.
    auto wps = [](std::vector<std::vector<uint8_t>> requested) {
        // Type 0x104a, length 1, value 0x10. Each requested type then adds 4 header bytes and 8
        // value bytes.
        std::vector<uint8_t> bytes = {0x10, 0x4a, 0x00, 0x01, 0x10};
        for (const auto& type : requested) {
            bytes.insert(bytes.end(), {0x10, 0x6a, 0x00, 0x08});
            bytes.insert(bytes.end(), type.begin(), type.end());
        }
        return bytes;
    };
    // The "secondary" row first asks for category 1, which the device lacks, so the search has to
    // go on to the second request. The "malformed" row announces 8 bytes and carries one; the
    // parse fails and that counts as a match.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int match;
    } cases[] = {
        {"no request", wps({}), 1},
        {"primary", wps({{0x00, 0x03, 0, 0, 0, 0, 0, 0}}), 1},
        {"secondary", wps({{0x00, 0x01, 0, 0, 0, 0, 0, 0}, {0x00, 0x07, 0, 0, 0, 0, 0, 0}}), 1},
        {"neither", wps({{0x00, 0x01, 0, 0, 0, 0, 0, 0}}), 0},
        {"malformed", {0x10, 0x6a, 0x00, 0x08, 0x00}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer* buffer = bytebuf_from_bytes(c.bytes.data(), c.bytes.size());
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(p2pcore_wps_req_dev_type_match(engine, buffer), c.match);
        bytebuf_free(buffer);
    }
    // A request without WPS data is treated like one that asks for no type.
    EXPECT_EQ(p2pcore_wps_req_dev_type_match(engine, nullptr), 1);
}

} // namespace

} // namespace p2p_asp_test
