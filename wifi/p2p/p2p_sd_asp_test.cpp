// Local P2PS services through the control commands, kept as the engine's advertisements and
// read back by the answers to P2PS queries.
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_sd_lists.h"
#include "wifi/p2p/p2p_sd_tlv.h"
#include "wifi/p2p/p2p_services.h"

#include "wifi/testing/supp_test_support.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace p2p_sd_asp_test {

namespace {

using wifi_test::SuppRun;
using wifi_test::to_hex;

// An engine on the run's global context for the length of a test.
class Engine {
public:
    // The P2PS functions look the engine up in the global context on each call, so storing it
    // there is enough to switch them on.
    explicit Engine(SuppGlobal* global) : m_global(global) {
        P2pEngineConfig config{};
        config.max_peers = 4;
        config.passphrase_len = 8;
        config.config_methods = 0x1108; // keypad, display, P2PS
        m_global->p2p = p2pcore_init(&config);
    }
    // The pointer is cleared so that calls made after this find no engine instead of a freed one.
    ~Engine() {
        p2pcore_deinit(m_global->p2p);
        m_global->p2p = nullptr;
    }
    // A copy would shut the same engine down twice.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

private:
    SuppGlobal* m_global;
};

std::string views_text(SuppIface* iface) {
    std::string text;
    for (const P2pSdAdvertView& view : p2psup_sd_advert_views(iface)) {
        char line[400];
        // Id and config methods print as hex without leading zeros, so 0008 shows as 8. Null
        // information shows as "-", which keeps it apart from an empty string.
        snprintf(line, sizeof line, "%x/%x/%u/%s/%s;", view.id, view.config_methods, view.state,
                 view.name, view.info ? view.info : "-");
        text += line;
    }
    return text;
}

TEST(P2pSdAsp, CommandsKeepTheAdvertisementsInTheEngine) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    // Without an engine there is no P2PS service to keep.
    EXPECT_EQ(SuppRun::command(iface, "P2P_SERVICE_ADD asp 1 101 1 1000 org.wi-fi.wfds.print.tx"),
              "FAIL\n");
    // Declared after the run, so it is destroyed first, while the global context it writes to
    // still exists.
    Engine engine(run.global);
    ASSERT_NE(run.global->p2p, nullptr);
    // The steps build on each other and must stay in this order. Each one names the whole list
    // expected after it, so a failed command also proves that nothing changed: adding 101 again
    // leaves the old information, and replacing the unknown 102 adds nothing.
    struct Step {
        const char* request;
        const char* reply;
        const char* adverts;
    } steps[] = {
        {"P2P_SERVICE_ADD asp 1 101 1 1000 org.wi-fi.wfds.print.tx svc_info='ipp duplex'", "OK\n",
         "101/1000/1/org.wi-fi.wfds.print.tx/ipp duplex;"},
        {"P2P_SERVICE_ADD asp 1 101 1 1000 org.wi-fi.wfds.print.tx", "FAIL\n",
         "101/1000/1/org.wi-fi.wfds.print.tx/ipp duplex;"},
        {"P2P_SERVICE_ADD asp 1 0 1 1000 org.wi-fi.wfds.print.tx", "FAIL\n",
         "101/1000/1/org.wi-fi.wfds.print.tx/ipp duplex;"},
        {"P2P_SERVICE_REP asp 1 101 2 1000 org.wi-fi.wfds.print.tx svc_info='ipp'", "OK\n",
         "101/1000/2/org.wi-fi.wfds.print.tx/ipp;"},
        {"P2P_SERVICE_REP asp 1 102 2 1000 org.wi-fi.wfds.print.tx", "FAIL\n",
         "101/1000/2/org.wi-fi.wfds.print.tx/ipp;"},
        {"P2P_SERVICE_ADD asp 0 102 0 0008 org.wi-fi.wfds.send.rx", "OK\n",
         "102/8/0/org.wi-fi.wfds.send.rx/-;101/1000/2/org.wi-fi.wfds.print.tx/ipp;"},
        {"P2P_SERVICE_DEL asp 102", "OK\n", "101/1000/2/org.wi-fi.wfds.print.tx/ipp;"},
        {"P2P_SERVICE_DEL asp 102", "FAIL\n", "101/1000/2/org.wi-fi.wfds.print.tx/ipp;"},
        {"P2P_SERVICE_DEL asp all", "OK\n", ""},
        {"P2P_SERVICE_ADD asp 0 103 0 0008 org.wi-fi.wfds.send.rx", "OK\n",
         "103/8/0/org.wi-fi.wfds.send.rx/-;"},
        {"P2P_SERVICE_FLUSH", "OK\n", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        EXPECT_EQ(SuppRun::command(iface, step.request), step.reply);
        EXPECT_EQ(views_text(iface), step.adverts);
    }
    // The last step emptied the list, so 0x101 is free again, while 0 is still reported as in use.
    EXPECT_TRUE(p2psup_asp_adv_id_in_use(iface, 0));
    EXPECT_FALSE(p2psup_asp_adv_id_in_use(iface, 0x101));
}

TEST(P2pSdAsp, AnswerReadsTheEnginesAdvertisements) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    Engine engine(run.global);
    ASSERT_EQ(SuppRun::command(iface, "P2P_SERVICE_ADD asp 1 101 1 1000 org.wi-fi.wfds.print.tx "
                                      "svc_info='ipp'"),
              "OK\n");
    // The services below only point into this vector, and its strings belong to the engine, so
    // both have to stay unchanged until the answer is built.
    std::vector<P2pSdAdvertView> views = p2psup_sd_advert_views(iface);
    P2pSdLocalServices services{nullptr, nullptr, views.data(), views.size()};
    // Length 5, protocol 11, transaction id 0x31, the one-byte name "*" and no information: a
    // query that matches every advertisement.
    const uint8_t query[] = {0x05, 0x00, 11, 0x31, 0x01, '*', 0x00};
    ByteBufferPtr answer(p2psup_sd_answer(services, false, query, sizeof query));
    // The expected length 0x28 is 40: two bytes for protocol and transaction id, two for status
    // and count, and an entry of 10 fixed bytes, 23 of name and 3 of information.
    ASSERT_TRUE(answer);
    // Status 0, one advertisement: id, config methods, name, state, information.
    EXPECT_EQ(to_hex(answer->data, answer->used),
              "2800" "0b31" "00" "01" "01010000" "1000" "17" +
                  to_hex(reinterpret_cast<const uint8_t*>("org.wi-fi.wfds.print.tx"), 23) +
                  "01" "0300" "697070");
}

} // namespace

} // namespace p2p_sd_asp_test
