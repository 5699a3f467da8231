// The TLS-based methods' framing and set-up: fragments going out (the length field, the
// flags, PEAPv0's length in every packet), reassembly coming in (up to 64 KiB), the
// requests that are dropped, the phase1 words, the inner-method lists, the fragment size
// inside a tunnel, and certificate paths through the board root and blobs.
#include "wifi/security/eap/eap_tls_common.h"

#include "wifi/crypto/testing/tls_test_peer.h"
#include "wifi/crypto/tlslib.h"
#include "wifi/security/eap/eap_peer_settings.h"
#include "wifi/security/eap/testing/eap_tls_harness.h"
#include "wifi/testing/test_board.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace eap_tls_common_test {

namespace {

using namespace eapol_test;
using eap_tls_test::Bytes;
using eap_tls_test::TlsHarness;
using wifi_test::to_hex;

// An EAP-TLS request of the method type with the flags, the length field (when given) and
// the data.
Bytes tls_request(uint8_t type, uint8_t flags, const Bytes& data, long length_field = -1) {
    // The flags octet goes first and is sent exactly as given. It is not derived from
    // length_field, so a caller that wants a length field must also set 0x80.
    Bytes payload = {flags};
    // The default of -1 leaves the field out, while 0 would still write four zero octets. The
    // order is big-endian: 3000 goes out as 00 00 0B B8.
    if (length_field >= 0)
        payload.insert(payload.end(), {uint8_t(length_field >> 24), uint8_t(length_field >> 16),
                                       uint8_t(length_field >> 8), uint8_t(length_field)});
    payload.insert(payload.end(), data.begin(), data.end());
    // Each request carries the same identifier, 7, because nothing here compares identifiers
    // between fragments.
    return eap_request(7, type, payload);
}

// The caller owns the result. It must either free it with bytebuf_free or hand it to an
// EapTlsData, whose output and input helpers free what they hold.
ByteBuffer* buffer_of(const Bytes& bytes) {
    return bytebuf_from_bytes(bytes.data(), bytes.size());
}

class EapTlsCommon : public ::testing::Test {
protected:
    void SetUp() override { wifi_test::board_root(); }
};

TEST_F(EapTlsCommon, FragmentsGoOutToTheFragmentSize) {
    // The three vectors run in parallel, one entry for each expected packet, so a new row needs
    // all of them at the same length. The loop count comes from sizes alone.
    struct Case {
        const char* name;
        uint8_t type;
        int version;
        size_t message;
        size_t limit;
        int include_length;
        std::vector<size_t> sizes;       // the TLS bytes of each packet
        std::vector<uint8_t> flags;      // the flags octet of each
        std::vector<bool> length_fields; // which carry the length
    } cases[] = {
        {"3000 bytes at 1398",
         EAP_TYPE_TLS,
         0,
         3000,
         1398,
         0,
         {1398, 1398, 204},
         {0xC0, 0x40, 0x00},
         {true, false, false}},
        {"inside a tunnel the limit is 1298",
         EAP_TYPE_TTLS,
         0,
         1300,
         1298,
         0,
         {1298, 2},
         {0xC0, 0x00},
         {true, false}},
        {"one packet: no length", EAP_TYPE_TLS, 0, 200, 1398, 0, {200}, {0x00}, {false}},
        {"include_tls_length=1", EAP_TYPE_TLS, 0, 200, 1398, 1, {200}, {0x80}, {true}},
        {"PEAPv0 during the handshake: the length in every packet",
         EAP_TYPE_PEAP,
         0,
         2000,
         1398,
         0,
         {1398, 602},
         {0xC0, 0x80},
         {true, true}},
        {"PEAPv1 carries its version",
         EAP_TYPE_PEAP,
         1,
         2000,
         1398,
         0,
         {1398, 602},
         {0xC1, 0x01},
         {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No connection is set up. The PEAPv0 row depends on that: its second packet carries a
        // length only because tlslib_conn_established does not report an established tunnel.
        EapTlsData data;
        data.eapType = c.type;
        data.tlsOutLimit = c.limit;
        data.includeTlsLength = c.include_length;
        Bytes message(c.message);
        // The pattern repeats only every 256 bytes, and neither 1398 nor 1298 is a multiple of
        // 256, so a fragment taken from the wrong offset changes the bytes compared at the end.
        for (size_t i = 0; i < message.size(); ++i)
            message[i] = uint8_t(i * 7);
        // The buffer now belongs to data. eaptls_process_output frees it once the last fragment
        // has been built, so the test does not.
        data.tlsOut = buffer_of(message);
        Bytes sent;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            ByteBuffer* packet = nullptr;
            ASSERT_EQ(eaptls_process_output(&data, c.type, c.version, 9, &packet), 0);
            const uint8_t* p = packet->data;
            EXPECT_EQ(p[0], EAP_CODE_RESPONSE);
            EXPECT_EQ(p[1], 9);
            // The EAP length counts the whole packet with its headers. The first packet of the
            // first row is 4 + 1 + 1 + 4 + 1398 = 1408 bytes.
            EXPECT_EQ(size_t(p[2] << 8 | p[3]), packet->used);
            EXPECT_EQ(p[4], c.type);
            EXPECT_EQ(p[5], c.flags[i]) << "packet " << i;
            // Six octets precede the TLS data: code, identifier, two of length, type and flags.
            // The optional length field adds four more.
            size_t header = 6;
            if (c.length_fields[i]) {
                // The field gives the size of the whole message in every packet that has it, not
                // what remains: the second PEAPv0 packet holds 602 bytes but still says 2000.
                EXPECT_EQ(size_t(p[6]) << 24 | size_t(p[7]) << 16 | size_t(p[8]) << 8 | p[9],
                          c.message);
                header += 4;
            }
            EXPECT_EQ(packet->used - header, c.sizes[i]) << "packet " << i;
            sent.insert(sent.end(), p + header, p + packet->used);
            bytebuf_free(packet);
        }
        EXPECT_EQ(sent, message);
        EXPECT_EQ(data.tlsOut, nullptr) << "the last fragment clears the output";
        ByteBuffer* none = nullptr;
        // With the output cleared, a further call fails instead of building an empty packet, and
        // none stays null, so there is nothing to free.
        EXPECT_EQ(eaptls_process_output(&data, c.type, c.version, 9, &none), -1);
    }
}

TEST_F(EapTlsCommon, FragmentsComeInUpTo64KiB) {
    Settings settings("user", "secret");
    TlsHarness h(&settings);
    EapPeerMachine* sm = h.peer();
    struct Step {
        Bytes request;
        int reassembled; // eaptls_reassemble's result; 9: the request is dropped
    };
    // The steps of a row share one EapTlsData and run in order. A complete of 0 means that no
    // finished message is checked.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t complete; // the message's length when the last step completes it
    } cases[] = {
        {"three fragments, the length in the first",
         {{tls_request(EAP_TYPE_TLS, 0xC0, Bytes(1398, 1), 3000), 1},
          {tls_request(EAP_TYPE_TLS, 0x40, Bytes(1398, 2)), 1},
          {tls_request(EAP_TYPE_TLS, 0x00, Bytes(204, 3)), 0}},
         3000},
        {"a fragment beyond what is left",
         {{tls_request(EAP_TYPE_TLS, 0xC0, Bytes(100, 1), 150), 1},
          {tls_request(EAP_TYPE_TLS, 0x00, Bytes(60, 2)), -1}},
         0},
        {"more than 64 KiB announced: the fragment that passes it aborts",
         {{tls_request(EAP_TYPE_TLS, 0xC0, Bytes(1400, 1), 70000), 1}},
         0},
        {"data beyond the announced length in one packet is dropped",
         {{tls_request(EAP_TYPE_TLS, 0x80, Bytes(20, 1), 10), 9}},
         0},
        {"a length field of 3 bytes is dropped",
         {{eap_request(7, EAP_TYPE_TLS, {0x80, 0, 0, 1}), 9}},
         0},
        {"another method's request is dropped",
         {{tls_request(EAP_TYPE_PEAP, 0x00, Bytes(10)), 9}},
         0},
        {"an empty payload is dropped", {{eap_request(7, EAP_TYPE_TLS), 9}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This is declared outside the step loop so that the bytes held and the count still
        // missing carry over from one fragment to the next. In the second row, 100 of 150 bytes
        // leave 50, and the following 60 are refused.
        EapTlsData data;
        data.eapType = EAP_TYPE_TLS;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            ByteBuffer* request = buffer_of(c.steps[i].request);
            EapMethodResult result;
            size_t length = 0;
            uint8_t flags = 0;
            const uint8_t* at =
                eaptls_process_init(sm, &data, EAP_TYPE_TLS, &result, request, &length, &flags);
            // 9 is a marker of the test itself and cannot clash with a real result, since
            // eaptls_reassemble returns only 1, 0 or -1.
            if (c.steps[i].reassembled == 9) {
                EXPECT_EQ(at, nullptr) << "step " << i;
                EXPECT_EQ(result.ignore, 1) << "step " << i;
            } else {
                ASSERT_NE(at, nullptr) << "step " << i;
                EXPECT_EQ(result.methodState, METHOD_MAY_CONT);
                // The data pointer lies inside the request, so reassembly has to happen before the
                // request is freed below.
                EXPECT_EQ(eaptls_reassemble(&data, at, length), c.steps[i].reassembled)
                    << "step " << i;
            }
            bytebuf_free(request);
        }
        // The 47th fragment of 1400 bytes would pass 64 KiB.
        if (c.steps.size() == 1 && c.steps[0].reassembled == 1) {
            // The step above delivered one fragment and these add 45, which makes 46 * 1400 =
            // 64400 bytes. One more would make 65800. The announced 70000 still has 5600 to come
            // at that point, so it is the size limit that refuses the fragment and not the
            // announced length.
            for (int i = 0; i < 45; ++i) {
                ASSERT_EQ(eaptls_reassemble(&data, Bytes(1400, 2).data(), 1400), 1);
            }
            EXPECT_EQ(eaptls_reassemble(&data, Bytes(1400, 3).data(), 1400), -1);
            EXPECT_EQ(data.tlsIn, nullptr) << "the input state is cleared";
        }
        if (c.complete) {
            ASSERT_NE(data.tlsIn, nullptr);
            EXPECT_EQ(data.tlsIn->used, c.complete);
        }
        // A completed message stays in tlsIn until someone clears it, because eaptls_reassemble
        // leaves it there for the TLS layer to read. After a row that failed there is nothing left
        // and the call does no harm.
        eaptls_clear_input(&data);
    }
}

TEST_F(EapTlsCommon, EmptyRequestsPendingErrorsAndTheWorkaround) {
    Settings settings("user", "secret");
    TlsHarness h(&settings);
    EapPeerMachine* sm = h.peer();
    EapTlsData data;
    ByteBuffer* empty = buffer_of(eap_request(7, EAP_TYPE_PEAP));
    EapMethodResult result;
    size_t length = 0;
    // It starts at a value the call would not produce here, so the later check for 0 proves that
    // the accepted request wrote it. A dropped request leaves length and flags as they were.
    uint8_t flags = 0xFF;
    // An empty payload lacks even the flags octet, so it is dropped while the workaround is off.
    EXPECT_EQ(eaptls_process_init(sm, &data, EAP_TYPE_PEAP, &result, empty, &length, &flags),
              nullptr);
    // With the workaround an empty payload is an acknowledgement.
    eappeer_set_workaround(sm, 1);
    EXPECT_NE(eaptls_process_init(sm, &data, EAP_TYPE_PEAP, &result, empty, &length, &flags),
              nullptr);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(length, 0u);
    // An OpenSSL error left by another caller costs one request, not every one after it.
    ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
    // The same request was accepted a moment ago. It is dropped now because the error queue is
    // looked at before the packet is.
    EXPECT_EQ(eaptls_process_init(sm, &data, EAP_TYPE_PEAP, &result, empty, &length, &flags),
              nullptr);
    // The call that drops the request also drains the queue, which is why the next call takes the
    // identical request again.
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_NE(eaptls_process_init(sm, &data, EAP_TYPE_PEAP, &result, empty, &length, &flags),
              nullptr);
    bytebuf_free(empty);
}

TEST_F(EapTlsCommon, Phase1WordsSetAndClearFlags) {
    // The second and third rows hold the same two words in opposite order and both expect 0: a
    // word ending in 0 wins wherever it stands. The peapver word in the last row touches no
    // connection flag.
    const struct {
        const char* text;
        unsigned flags;
        int include_length;
    } cases[] = {
        {"tls_disable_tlsv1_0=1", TLS_CONN_DISABLE_TLSv1_0, 0},
        {"tls_disable_tlsv1_0=1 tls_disable_tlsv1_0=0", 0, 0},
        {"tls_disable_tlsv1_0=0 tls_disable_tlsv1_0=1", 0, 0},
        {"tls_disable_time_checks=1 tls_disable_tlsv1_1=1 tls_disable_tlsv1_2=1",
         TLS_CONN_DISABLE_TIME_CHECKS | TLS_CONN_DISABLE_TLSv1_1 | TLS_CONN_DISABLE_TLSv1_2, 0},
        {"tls_disable_session_ticket=1 tls_ext_cert_check=1 tls_allow_md5=1",
         TLS_CONN_DISABLE_SESSION_TICKET | TLS_CONN_EXT_CERT_CHECK | TLS_CONN_ALLOW_SIGN_RSA_MD5,
         0},
        {"peapver=0 include_tls_length=1", 0, 1},
    };
    for (const auto& c : cases) {
        unsigned flags = 0;
        int include_length = 0;
        eaptls_apply_phase1(c.text, &flags, &include_length);
        EXPECT_EQ(flags, c.flags) << c.text;
        EXPECT_EQ(include_length, c.include_length) << c.text;
    }
    // A flag set before is cleared by its word ending in 0.
    unsigned flags = TLS_CONN_DISABLE_TLSv1_2;
    // The length pointer may be null when the text has no include_tls_length word.
    eaptls_apply_phase1("tls_disable_tlsv1_2=0", &flags, nullptr);
    EXPECT_EQ(flags, 0u);
}

TEST_F(EapTlsCommon, InnerMethodLists) {
    TlsHarness h(nullptr); // registers the methods
    // Order matters in types: the list has to follow the order of the words in phase2, or the
    // built-in order when no word matches the prefix.
    const struct {
        const char* phase2;
        const char* prefix;
        std::vector<uint32_t> types; // empty: the call fails
        bool private_key2;
    } cases[] = {
        {"auth=MSCHAPV2", "auth=", {EAP_TYPE_MSCHAPV2}, false},
        {"auth=GTC auth=MD5", "auth=", {EAP_TYPE_GTC, EAP_TYPE_MD5}, false},
        // A prefix inside another word is not one.
        {"xauth=MD5 autheap=GTC",
         "auth=",
         {EAP_TYPE_MD5, EAP_TYPE_MSCHAPV2, EAP_TYPE_GTC, EAP_TYPE_OTP, EAP_TYPE_LEAP},
         false},
        {"autheap=GTC", "autheap=", {EAP_TYPE_GTC}, false},
        // One unknown or refused name fails the whole list.
        {"auth=MD5 auth=NOPE", "auth=", {}, false},
        {"auth=MD5 auth=PEAP", "auth=", {}, false},
        {"auth=md5", "auth=", {}, false},
        // The default: every IETF method but the tunnels, TLS only with a phase-2 key.
        {"",
         "auth=",
         {EAP_TYPE_MD5, EAP_TYPE_TLS, EAP_TYPE_MSCHAPV2, EAP_TYPE_GTC, EAP_TYPE_OTP, EAP_TYPE_LEAP},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase2);
        EapPeerSettings settings{};
        // The settings take pointers to writable characters, so these strings own the text and
        // must outlive the call that reads it.
        std::string phase2 = c.phase2, key = "/etc/certs/inner.key";
        // An empty row becomes a null phase2, which covers the unset case. The xauth row reaches
        // the same default list with text present, and its list has no TLS because it sets no
        // private_key2.
        settings.phase2 = phase2.empty() ? nullptr : phase2.data();
        if (c.private_key2) settings.private_key2 = key.data();
        EapMethodType* types = nullptr;
        size_t count = 0;
        int result = eaptls_select_phase2_methods(&settings, c.prefix, &types, &count);
        // A failed selection yields no list, so the row ends before the Nak check and the delete.
        if (c.types.empty()) {
            EXPECT_EQ(result, -1);
            continue;
        }
        ASSERT_EQ(result, 0);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < count; ++i)
            got.push_back(types[i].method);
        EXPECT_EQ(got, c.types);
        // The Nak to an inner request lists them.
        const uint8_t request[] = {1, 42, 0, 5, 99};
        ByteBuffer* nak = nullptr;
        ASSERT_EQ(eaptls_phase2_nak(types, count, request, &nak), 0);
        // The Nak is a response (2) with the request's identifier, 42. Its length is five octets
        // of header and type plus one for each method, so GTC and MD5 give 7.
        Bytes expected = {2, 42, 0, uint8_t(5 + count), EAP_TYPE_NAK};
        for (uint32_t type : c.types)
            expected.push_back(uint8_t(type));
        EXPECT_EQ(to_hex(nak->data, nak->used), to_hex(expected));
        bytebuf_free(nak);
        // The list was handed over to the caller, who releases it with the array form of delete.
        delete[] types;
    }
}

// A file of the test's PKI under the board root.
std::string on_board(const std::string& pki_file, const std::string& device_path) {
    std::ifstream in(wifi_test::tls_pki_path(pki_file), std::ios::binary);
    const std::string root = wifi_test::board_root();
    // mkdir makes one level at a time, so the parent comes first. The results are ignored because
    // the second file copied finds both directories already there.
    mkdir((root + "/etc").c_str(), 0755);
    mkdir((root + "/etc/certs").c_str(), 0755);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone opens it.
    std::ofstream(root + device_path, std::ios::binary) << in.rdbuf();
    // The path goes back without the root in front, because the settings hold device paths and the
    // code under test has to add the root itself.
    return device_path;
}

TEST_F(EapTlsCommon, SetUpFromTheSettingsOfEachSide) {
    const std::string ca = on_board("ca.pem", "/etc/certs/tls-ca.pem");
    const std::string client = on_board("client.pem", "/etc/certs/tls-client.pem");
    std::ifstream in(wifi_test::tls_pki_path("client.der"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const Bytes client_key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tunnel rows show how the limit is derived: 100 comes off a fragment size above 100, so
    // 1398 gives 1298 and 101 gives 1, while 100 stays 100. In rows that fail, limit is not looked
    // at. The tunnel row with a missing ca_cert succeeds only if ca_cert2 is read in its place.
    struct Case {
        const char* name;
        bool phase2;
        int fragment_size;
        const char* ca_cert;
        const char* ca_cert2;
        const char* private_key; // with the client certificate
        int result;
        size_t limit;
    } cases[] = {
        {"a device path through the board root", false, 1398, ca.c_str(), nullptr, nullptr, 0,
         1398},
        {"a missing file", false, 1398, "/etc/certs/none.pem", nullptr, nullptr, -1, 0},
        {"inside a tunnel the 2 fields count", true, 1398, "/etc/certs/none.pem", ca.c_str(),
         nullptr, 0, 1298},
        {"a small fragment size stays", true, 100, nullptr, nullptr, nullptr, 0, 100},
        {"just above 100", true, 101, nullptr, nullptr, nullptr, 0, 1},
        {"a key from a blob", false, 1398, nullptr, nullptr, "blob://key", 0, 1398},
        {"a missing blob", false, 1398, nullptr, nullptr, "blob://none", -1, 0},
        {"no fragment size", false, 0, nullptr, nullptr, nullptr, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("user", "secret");
        settings.eap.fragment_size = c.fragment_size;
        std::string ca_cert = c.ca_cert ? c.ca_cert : "", ca_cert2 = c.ca_cert2 ? c.ca_cert2 : "";
        std::string key = c.private_key ? c.private_key : "", cert = client;
        settings.eap.ca_cert = c.ca_cert ? ca_cert.data() : nullptr;
        settings.eap.ca_cert2 = c.ca_cert2 ? ca_cert2.data() : nullptr;
        settings.eap.private_key = c.private_key ? key.data() : nullptr;
        settings.eap.client_cert = c.private_key ? cert.data() : nullptr;
        TlsHarness h(&settings);
        h.add_blob("key", client_key);
        EapPeerMachine* sm = h.peer();
        // This must be set before eaptls_init, since it selects the second set of fields, the
        // reduced limit and the phase-2 TLS context.
        sm->initPhase2 = c.phase2;
        EapTlsData data;
        EXPECT_EQ(eaptls_init(sm, &data, &settings.eap, EAP_TYPE_PEAP), c.result);
        if (c.result == 0) {
            EXPECT_EQ(data.tlsOutLimit, c.limit);
            EXPECT_EQ(data.phase2, c.phase2 ? 1 : 0);
            EXPECT_EQ(data.tlsContext, c.phase2 ? sm->tlsContextPhase2 : sm->tlsContext);
        } else {
            EXPECT_EQ(data.conn, nullptr);
        }
        // This runs after failed set-ups too, so eaptls_deinit has to cope with data that never
        // got a connection.
        eaptls_deinit(sm, &data);
        // settings was declared before the strings and is therefore destroyed after them. Clearing
        // the pointers keeps it from holding addresses of text that is gone.
        settings.eap.ca_cert = settings.eap.ca_cert2 = nullptr;
        settings.eap.private_key = settings.eap.client_cert = nullptr;
        // A failed set-up must drain its OpenSSL errors as well, otherwise eaptls_process_init
        // would drop the next request because of them.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

} // namespace

} // namespace eap_tls_common_test
