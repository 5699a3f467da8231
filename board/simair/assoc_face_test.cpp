// simair's association face through its commands: the frames it sends for a station, the
// lines its listener gets for the answers, the shared-key answer under WEP, the 200 ms
// timeouts, the associations it follows from the frames it carries, and the key comparison.
#include "board/simair/air_control_fixture.h"
#include "board/simair/assoc_face.h"
#include "board/simair/control_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using air_test::mac_hex;

// Low byte first, as 802.11 fields go on the air: le16(0xc001) gives "01c0". The five characters
// are four digits and the terminator, and bits above the sixteenth are dropped.
std::string le16(unsigned value) {
    char text[5];
    snprintf(text, sizeof text, "%02x%02x", value & 0xff, (value >> 8) & 0xff);
    return text;
}

// A management frame in hex: subtype, to, from, BSSID, then the body.
std::string mgmt(unsigned subtype, const std::string& to, const std::string& from,
                 const std::string& bssid, const std::string& body, bool protect = false) {
    // The first frame control byte holds the subtype in its upper four bits and zero type bits,
    // which mean management: subtype 11 gives "b0". In the second byte 0x40 is the Protected flag.
    char fc[5];
    snprintf(fc, sizeof fc, "%02x%02x", (subtype << 4) & 0xff, protect ? 0x40 : 0);
    // The two "0000" are the duration and the sequence control. With them the header comes to 2 +
    // 2 + 18 + 2 = 24 bytes, the offset at which the shared-key test cuts off the body.
    return std::string(fc) + "0000" + mac_hex(to) + mac_hex(from) + mac_hex(bssid) + "0000" + body;
}

// A (Re)Association Request to the BSSID from the address: capabilities, listen interval,
// (the current access point,) an empty SSID.
std::string request(const std::string& bssid, const std::string& from, bool reassoc = false) {
    // Subtype 0 asks for an association, subtype 2 for a reassociation, which alone carries the
    // current access point's address. The closing "0000" is element 0 with length 0.
    return mgmt(reassoc ? 2 : 0, bssid, from, bssid,
                le16(1) + le16(10) + (reassoc ? mac_hex(bssid) : "") + "0000");
}

// Text that does not parse fails the running test but does not stop it, since the check is an
// EXPECT in a function that returns a value.
std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(air::parse_hex(hex, &bytes)) << hex;
    return bytes;
}

// Sets up the radios ap, sta and other, with listeners on the first two. The station starts on
// 2412 while the others are on 2437, so a test can see whether a command moved it to the access
// point's channel; a raw "tx sta" needs it moved first.
class AssocFace : public air_test::AirControlFixture {
protected:
    // Static, so the tables below can keep AP.c_str() and STA.c_str() as expected values without a
    // lifetime to mind.
    static inline const std::string AP = "02:00:00:00:00:01";
    static inline const std::string STA = "02:00:00:00:00:02";
    static inline const std::string OTHER = "02:00:00:00:00:03";

    void SetUp() override {
        for (const std::string& command :
             {"radio ap " + AP + " 2437", "radio sta " + STA + " 2412",
              "radio other " + OTHER + " 2437"})
            ASSERT_EQ(control.handle(command, ""), "OK") << command;
        ASSERT_EQ(control.handle("listen ap", "ap-listener"), "OK");
        ASSERT_EQ(control.handle("listen sta", "sta-listener"), "OK");
    }

    // The hex of the one frame the access point heard since the last call.
    std::string heard_by_ap() {
        // The listener's line starts with "rx " and ends with the frame's hex, so the last word is
        // the frame. Exactly one line is expected: a test that makes the access point hear several
        // frames must call this after each one.
        std::vector<std::string> got = take("ap-listener");
        EXPECT_EQ(got.size(), 1u);
        if (got.empty()) return "";
        EXPECT_EQ(got[0].rfind("rx ", 0), 0u) << got[0];
        return got[0].substr(got[0].rfind(' ') + 1);
    }
};

TEST_F(AssocFace, OpenAuthenticationItsAnswersAndTimeout) {
    // The words after the radio are the BSSID, the frequency, the algorithm, and extra elements in
    // hex or "-" for none. In the frame they become algorithm 0, transaction 1 and status 0,
    // followed by the elements as given.
    ASSERT_EQ(run("auth sta " + AP + " 2437 0 dd03aabbcc"), "OK");
    // The command tunes the station from 2412 to the access point's channel before it sends;
    // otherwise the access point would not hear the frame checked next.
    EXPECT_EQ(medium.freq_of("sta"), 2437);
    EXPECT_EQ(heard_by_ap(), mgmt(11, AP, STA, AP, le16(0) + le16(1) + le16(0) + "dd03aabbcc"));

    // An answer from another radio is dropped; the access point's comes as one line.
    ASSERT_EQ(run("tx other " + mgmt(11, STA, OTHER, OTHER, le16(0) + le16(2) + le16(0))),
              "acked");
    EXPECT_TRUE(take("sta-listener").empty());
    // The expected line holds the status in decimal and then the answer's elements, with "-"
    // standing for none.
    const struct {
        const char* name;
        unsigned status;
        std::string ies;
        std::string line;
    } answers[] = {
        {"accepted with elements", 0, "dd0411223344", "auth " + AP + " 0 dd0411223344"},
        {"refused without elements", 13, "", "auth " + AP + " 13 -"},
    };
    // Each round starts an authentication of its own; the first one also replaces the exchange
    // left open above.
    for (const auto& c : answers) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("auth sta " + AP + " 2437 0 -"), "OK");
        // Empties the access point's queue, so that a later call again finds a single frame.
        heard_by_ap();
        ASSERT_EQ(run("tx ap " + mgmt(11, STA, AP, AP, le16(0) + le16(2) + le16(c.status) + c.ies)),
                  "acked");
        EXPECT_EQ(take("sta-listener"), std::vector<std::string>{c.line});
        // Answered: no timeout follows, and a late second answer is dropped.
        tick(1000);
        // "acked" tells only that a radio with that address took the frame. That the face ignored
        // it shows in the empty listener.
        ASSERT_EQ(run("tx ap " + mgmt(11, STA, AP, AP, le16(0) + le16(2) + le16(0))), "acked");
        EXPECT_TRUE(take("sta-listener").empty());
        // tick takes an absolute time. Going back to 0 makes the next wait start there, which is
        // why the deadline below is exactly SME_TIMEOUT_MS.
        tick(0);
    }

    // Nobody answers this one, so it runs into its timeout.
    ASSERT_EQ(run("auth sta " + AP + " 2437 128 -"), "OK");
    EXPECT_EQ(control.next_deadline(), std::optional<air::Millis>(air::SME_TIMEOUT_MS));
    // The two ticks pin the boundary: nothing one millisecond before the deadline, the timeout
    // line at the deadline itself. After it no deadline is left, so the line comes once.
    tick(air::SME_TIMEOUT_MS - 1);
    EXPECT_TRUE(take("sta-listener").empty());
    tick(air::SME_TIMEOUT_MS);
    EXPECT_EQ(take("sta-listener"), std::vector<std::string>{"auth-timeout " + AP});
    EXPECT_FALSE(control.next_deadline());

    // One fault in each: an address of five bytes, an unknown radio, an odd number of hex digits,
    // a key index of 4 where two bits allow 0 to 3, and a frequency of 0.
    for (const char* bad : {"auth sta 02:00:00:00:00 2437 0 -", "auth ghost 02:00:00:00:00:01 2437 0 -",
                            "auth sta 02:00:00:00:00:01 2437 0 abc",
                            "auth sta 02:00:00:00:00:01 2437 1 - 4 0102030405",
                            "auth sta 02:00:00:00:00:01 0 0 -"})
        EXPECT_EQ(run(bad), "FAIL") << bad;
}

TEST_F(AssocFace, SharedKeyAnswersTheChallengeUnderWep) {
    const std::string key = "0102030405";
    // 256 hex digits are 128 bytes, which is the length 0x80 in the element header "1080" used
    // below; 0x10 is the element's number.
    const std::string challenge(256, 'c');
    // After the elements a shared-key authentication takes the key index, here 2, and the key in
    // hex.
    ASSERT_EQ(run("auth sta " + AP + " 2437 1 - 2 " + key), "OK");
    EXPECT_EQ(heard_by_ap(), mgmt(11, AP, STA, AP, le16(1) + le16(1) + le16(0)));
    // Transaction 2 carries the challenge. The face answers it by itself with transaction 3, so
    // the station's listener gets nothing yet.
    ASSERT_EQ(run("tx ap " + mgmt(11, STA, AP, AP, le16(1) + le16(2) + le16(0) + "1080" +
                                                         challenge.substr(0, 256))),
              "acked");
    EXPECT_TRUE(take("sta-listener").empty());
    std::vector<uint8_t> answer = bytes_of(heard_by_ap());
    // 24 bytes of header and 4 of WEP initialization vector come before any encrypted data; the
    // indexes below rely on this length.
    ASSERT_GT(answer.size(), 28u);
    EXPECT_EQ(answer[0], 0xb0);
    EXPECT_EQ(answer[1], 0x40); // protected
    // The fourth byte after the header holds the key index in its top two bits: index 2 gives
    // 0x80.
    EXPECT_EQ(answer[24 + 3], 2 << 6); // the key index
    std::vector<uint8_t> body;
    // Only the header is cut off. The vector stays in front, as wep_decrypt needs it together with
    // the key.
    std::vector<uint8_t> encrypted(answer.begin() + 24, answer.end());
    ASSERT_TRUE(air::wep_decrypt(encrypted, bytes_of(key), &body));
    EXPECT_EQ(air::hex_text(body.data(), body.size()),
              le16(1) + le16(3) + le16(0) + "1080" + challenge.substr(0, 256));
    // A key with another last byte must fail, which shows that the body depends on the key given
    // in the command.
    EXPECT_FALSE(air::wep_decrypt(encrypted, bytes_of("0102030406"), &body));

    // The answer restarted the wait; the access point's verdict ends it.
    ASSERT_EQ(run("tx ap " + mgmt(11, STA, AP, AP, le16(1) + le16(4) + le16(0))), "acked");
    EXPECT_EQ(take("sta-listener"), std::vector<std::string>{"auth " + AP + " 0 -"});
}

TEST_F(AssocFace, AssociationItsAnswersAndTheFollowedAssociation) {
    // These SSID bytes differ from the ones the assoc command gives below, so the lines show which
    // elements came from the beacon and which from the command.
    const std::string beacon_ies = "000550726e7431";
    // The beacon has to come before the association: the face keeps its elements and puts them at
    // the end of the "assoc" line. A frame to the group address is acknowledged by nobody, hence
    // "noack".
    ASSERT_EQ(run("tx ap " + mgmt(8, "ff:ff:ff:ff:ff:ff", AP, AP,
                                  "0000000000000000" + le16(100) + le16(0x11) + beacon_ies)),
              "noack");
    const std::string rsn = "30140100000fac040100000fac040100000fac020000";
    // The elements the face writes itself into every request checked here: the SSID from the
    // command, two rate elements and the HT capabilities. The last has length 0x1a, which is 26
    // bytes: the four of "6e0117ff" and 22 zeros.
    const std::string own = "00055072696e74" "010802040b160c121824" "32043048606c" "2d1a6e0117ff" +
                            std::string(44, '0');
    // The words are the radio, the BSSID, the frequency, the SSID in hex and extra elements, which
    // follow the face's own in the frame.
    ASSERT_EQ(run("assoc sta " + AP + " 2437 5072696e74 " + rsn), "OK");
    EXPECT_EQ(heard_by_ap(), mgmt(0, AP, STA, AP, le16(1) + le16(10) + own + rsn));
    const std::string response_ies = "010882848b960c121824";
    // A response holds the capabilities, the status, the association ID and then elements. Status
    // 0 accepts; 0xc001 is ID 1 with the two top bits set.
    ASSERT_EQ(run("tx ap " + mgmt(1, STA, AP, AP, le16(0x11) + le16(0) + le16(0xc001) +
                                                       response_ies)),
              "acked");
    // The line gives the elements of the request, of the response and of the beacon in that order,
    // separated by blanks.
    EXPECT_EQ(take("sta-listener"),
              std::vector<std::string>{"assoc " + AP + " 2437 " + own + rsn + " " + response_ies +
                                       " " + beacon_ies});
    // Both ends name each other although only the station had a command: the access point's side
    // comes from the response it sent.
    EXPECT_EQ(run("peer sta"), AP);
    EXPECT_EQ(run("peer ap"), STA);
    EXPECT_EQ(run("peer other"), "none");

    // A reassociation names the current access point; a refusal and silence end it too.
    ASSERT_EQ(run("assoc sta " + AP + " 2437 5072696e74 - " + AP), "OK");
    EXPECT_EQ(heard_by_ap(), mgmt(2, AP, STA, AP, le16(1) + le16(10) + mac_hex(AP) + own));
    ASSERT_EQ(run("tx ap " + mgmt(3, STA, AP, AP, le16(0x11) + le16(17) + le16(0))), "acked");
    EXPECT_EQ(take("sta-listener"), std::vector<std::string>{"assoc-reject " + AP + " 17 -"});
    // The access point stays on 2437, so a request on 5180 reaches nobody and only the timeout can
    // end the wait.
    ASSERT_EQ(run("assoc sta " + AP + " 5180 5072696e74 -"), "OK");
    tick(air::SME_TIMEOUT_MS);
    EXPECT_EQ(take("sta-listener"), std::vector<std::string>{"assoc-timeout " + AP});
}

TEST_F(AssocFace, ResultsMarkTheAccessPointTheRadioIsAssociatedWith) {
    // The beacon counts only while the scan listens on its channel, so the scan starts first, then
    // the beacon is sent, and the dwell time ends the scan.
    ASSERT_EQ(run("scan sta 2437 - -"), "OK");
    const std::string beacon = mgmt(8, "ff:ff:ff:ff:ff:ff", AP, AP,
                                    "0000000000000000" + le16(100) + le16(0x11) + "000550726e7431");
    ASSERT_EQ(run("tx ap " + beacon), "noack");
    tick(air::SCAN_DWELL_MS);
    // Counts the words of the answer and takes the last one. An association mark would be a
    // twelfth word, so the count of 11 shows that there is none.
    auto entry_lines = [this] {
        std::vector<std::string> lines = air::words(run("results sta"));
        return std::make_pair(lines.size(), lines.back());
    };
    // "bss" and its nine fields, then "end".
    EXPECT_EQ(entry_lines(), std::make_pair(size_t(11), std::string("end")));
    // Associating needs no new scan: the mark is added to the entry already found, when the
    // results are read.
    ASSERT_EQ(run("assoc sta " + AP + " 2437 5072696e74 -"), "OK");
    ASSERT_EQ(run("tx ap " + mgmt(1, STA, AP, AP, le16(0x11) + le16(0) + le16(0xc001))), "acked");
    ASSERT_EQ(run("peer sta"), AP);
    const std::string associated = run("results sta");
    // The mark is the last line of the entry, directly before "end".
    EXPECT_NE(associated.find(" associated\nend"), std::string::npos) << associated;
    // Another radio's results carry no mark of it.
    EXPECT_EQ(run("results ap").find("associated"), std::string::npos);
    // The entry survives the end of the association and loses only its mark.
    ASSERT_EQ(run("deauth sta " + AP + " 3"), "OK");
    EXPECT_EQ(entry_lines(), std::make_pair(size_t(11), std::string("end")));
}

// Whichever side ends the association, and whether by command or by raw frame, both ends must
// forget it. The station's listener hears only of endings that came from the access point, with
// the reason code in decimal; its own commands give it no line.
TEST_F(AssocFace, DeauthenticationAndDisassociationEndTheAssociation) {
    const std::string accept = le16(0x11) + le16(0) + le16(0xc001);
    const struct {
        const char* name;
        std::string command;                // the ending, or empty for a raw frame
        std::string frame;                  // sent by the access point when no command
        std::vector<std::string> sta_lines; // what the station's listener gets
    } cases[] = {
        {"the station deauthenticates", "deauth sta " + AP + " 3", "", {}},
        {"the station disassociates", "disassoc sta " + AP + " 8", "", {}},
        {"the access point deauthenticates", "deauth ap " + STA + " 7", "", {"deauth " + AP + " 7"}},
        {"the access point disassociates", "", mgmt(10, STA, AP, AP, le16(4)),
         {"disassoc " + AP + " 4"}},
        {"the access point deauthenticates all", "",
         mgmt(12, "ff:ff:ff:ff:ff:ff", AP, AP, le16(3)), {"deauth " + AP + " 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("assoc sta " + AP + " 2437 5072696e74 -"), "OK");
        ASSERT_EQ(run("tx ap " + mgmt(1, STA, AP, AP, accept)), "acked");
        ASSERT_EQ(run("peer sta"), AP);
        // Drops the lines that associating produced, so that take returns nothing but the
        // ending's.
        lines.clear();
        // A command answers "OK", while a raw frame answers "acked" to one station and "noack" to
        // the group address. The raw frame's answer is therefore left unchecked.
        if (!c.command.empty())
            ASSERT_EQ(run(c.command), "OK");
        else
            run("tx ap " + c.frame);
        EXPECT_EQ(run("peer sta"), "none");
        EXPECT_EQ(run("peer ap"), "none");
        EXPECT_EQ(take("sta-listener"), c.sta_lines);
    }
    // A deauthentication from a radio the station has nothing to do with is dropped.
    ASSERT_EQ(run("tx other " + mgmt(12, STA, OTHER, OTHER, le16(7))), "acked");
    EXPECT_TRUE(take("sta-listener").empty());
    // Radios outside the face: the air follows their association all the same.
    ASSERT_EQ(run("radio far 02:00:00:00:00:09 2437"), "OK");
    // No auth or assoc command is given for this radio. The request and the accepting response are
    // enough to make it a peer, and its raw deauthentication is enough to end that.
    ASSERT_EQ(run("tx far " + request(AP, "02:00:00:00:00:09")), "acked");
    ASSERT_EQ(run("tx ap " + mgmt(1, "02:00:00:00:00:09", AP, AP, accept)), "acked");
    EXPECT_EQ(run("peer far"), AP);
    ASSERT_EQ(run("tx far " + mgmt(12, AP, "02:00:00:00:00:09", AP, le16(3))), "acked");
    EXPECT_EQ(run("peer far"), "none");
}

TEST_F(AssocFace, KeysAreComparedWithThoseThePeerReported) {
    // A radio with no key of its own reports "none", whatever its peer has; "mismatch" needs an
    // own key.
    EXPECT_EQ(run("keys sta"), "pairwise none group none");
    // The keys are compared with those of the associated peer, so the association comes first.
    ASSERT_EQ(run("assoc sta " + AP + " 2437 5072696e74 -"), "OK");
    ASSERT_EQ(run("tx ap " + mgmt(1, STA, AP, AP, le16(0x11) + le16(0) + le16(0xc001))), "acked");
    const std::string tk = "000102030405060708090a0b0c0d0e0f";
    // 32 bytes: 16 of the temporal key and two parts of 8. The station's copy has the two parts
    // the other way round, and the comparison has to allow for that: swapped against unswapped
    // matches, unswapped on both sides does not.
    const std::string tkip = tk + "1011121314151617" + "2021222324252627";
    const std::string tkip_swapped = tk + "2021222324252627" + "1011121314151617";
    const std::string group = "ff:ff:ff:ff:ff:ff";
    // The cases build on one another, so their order matters. A key command gives the radio, the
    // peer or group address, the index, the cipher and the key; the ciphers here are 2 for TKIP
    // and 3 for CCMP, and 0 deletes. tkip.substr(0, 32) is the same text as tk, so in the group
    // rekey only the index, 2 instead of 1, makes the mismatch. The station deletes both indexes
    // before its group key is "none".
    const struct {
        const char* name;
        std::vector<std::string> commands;
        const char* sta;
        const char* ap;
    } cases[] = {
        {"only the station", {"key sta " + AP + " 0 3 " + tk}, "pairwise mismatch group none",
         "pairwise none group none"},
        {"both, equal", {"key ap " + STA + " 0 3 " + tk}, "pairwise match group none",
         "pairwise match group none"},
        {"group on both", {"key sta " + group + " 1 3 " + tk, "key ap " + group + " 1 3 " + tk},
         "pairwise match group match", "pairwise match group match"},
        {"the access point rekeys the group", {"key ap " + group + " 2 3 " + tkip.substr(0, 32)},
         "pairwise match group mismatch", "pairwise match group mismatch"},
        {"the station follows", {"key sta " + group + " 2 3 " + tkip.substr(0, 32)},
         "pairwise match group match", "pairwise match group match"},
        {"TKIP as each driver gets it",
         {"key sta " + AP + " 0 2 " + tkip_swapped, "key ap " + STA + " 0 2 " + tkip},
         "pairwise match group match", "pairwise match group match"},
        {"TKIP unswapped", {"key sta " + AP + " 0 2 " + tkip}, "pairwise mismatch group match",
         "pairwise mismatch group match"},
        {"deleted", {"key sta " + AP + " 0 0", "key sta " + group + " 1 0", "key sta " + group + " 2 0"},
         "pairwise none group none", "pairwise mismatch group mismatch"},
    };
    // Both radios are asked after each case because their answers can differ: with only the
    // station's key set, it reports "mismatch" and the access point "none".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& command : c.commands)
            ASSERT_EQ(run(command), "OK") << command;
        EXPECT_EQ(run("keys sta"), c.sta);
        EXPECT_EQ(run("keys ap"), c.ap);
    }
    // An unknown radio, a short address, an index of 16, a digit that is not hex, and an unknown
    // radio for the query.
    for (const char* bad : {"key ghost 02:00:00:00:00:01 0 3 00", "key sta 02:00 0 3 00",
                            "key sta 02:00:00:00:00:01 16 3 00", "key sta 02:00:00:00:00:01 0 3 0g",
                            "keys ghost"})
        EXPECT_EQ(run(bad), "FAIL") << bad;
    // A radio that starts again forgets its keys and association.
    ASSERT_EQ(run("radio sta " + STA + " 2412"), "OK");
    EXPECT_EQ(run("peer sta"), "none");
    EXPECT_EQ(run("keys sta"), "pairwise none group none");
}

// The links of a radio as text: "STATION keyed|associated" (own when the radio is the
// station), blank-separated, or "none".
std::string links_of(air::AssocFace& face, const std::string& radio) {
    std::string text;
    // The text keeps the order in which data_links gives the links, and the expected strings with
    // two stations rely on it.
    for (const air::AssocFace::DataLink& link : face.data_links(radio)) {
        if (!text.empty()) text += ' ';
        text += link.own ? "own" : air::mac_text(link.station);
        text += link.link == air::AssocFace::Link::Keyed ? " keyed" : " associated";
    }
    return text.empty() ? "none" : text;
}

TEST_F(AssocFace, DataLinksFollowTheAssociationItsPrivacyAndTheKeys) {
    // The two responses differ only in the capability bit 0x10, privacy. Without it a link counts
    // as keyed at once; with it the link stays associated until both sides' keys agree.
    const std::string open = le16(0x01) + le16(0) + le16(0xc001);
    const std::string privacy = le16(0x11) + le16(0) + le16(0xc001);
    const std::string group = "ff:ff:ff:ff:ff:ff";
    const std::string tk = "000102030405060708090a0b0c0d0e0f";
    const std::string wep = "0102030405";
    // The requests below are raw frames, which go out on the radio's current channel; no command
    // tunes the station for them.
    ASSERT_EQ(run("freq sta 2437"), "OK");
    const std::string ask = "tx sta " + request(AP, STA);
    air::AssocFace& face = control.assoc_face();
    int changes = 0;
    // Counts the face's reports of a change, which must have come by the time the command returns.
    face.on_change([&changes] { ++changes; });
    // The steps build on one another. Equal pairwise keys open a protected link and a differing
    // one closes it again. A reassociation forgets the keys, so the old pair no longer counts. A
    // group key opens the link only when it is a WEP key (cipher 1), the same on both sides; a
    // CCMP group key does not.
    const struct {
        const char* name;
        std::vector<std::string> commands;
        const char* sta; // the station's links
        const char* ap;  // the access point's
    } steps[] = {
        {"nothing yet", {}, "none", "none"},
        {"an open network", {ask, "tx ap " + mgmt(1, STA, AP, AP, open)}, "own keyed",
         "02:00:00:00:00:02 keyed"},
        {"a protected one, no keys", {ask, "tx ap " + mgmt(1, STA, AP, AP, privacy)}, "own associated",
         "02:00:00:00:00:02 associated"},
        {"the station's key alone", {"key sta " + AP + " 0 3 " + tk}, "own associated",
         "02:00:00:00:00:02 associated"},
        {"both sides' key", {"key ap " + STA + " 0 3 " + tk}, "own keyed", "02:00:00:00:00:02 keyed"},
        {"another key of the access point", {"key ap " + STA + " 0 3 " + std::string(32, 'f')},
         "own associated", "02:00:00:00:00:02 associated"},
        {"the same again", {"key ap " + STA + " 0 3 " + tk}, "own keyed", "02:00:00:00:00:02 keyed"},
        {"a new association starts without them",
         {"tx sta " + request(AP, STA, true), "tx ap " + mgmt(3, STA, AP, AP, privacy)},
         "own associated", "02:00:00:00:00:02 associated"},
        {"a CCMP group key alone", {"key sta " + group + " 1 3 " + tk, "key ap " + group + " 1 3 " + tk},
         "own associated", "02:00:00:00:00:02 associated"},
        {"a WEP key on both", {"key sta " + group + " 0 1 " + wep, "key ap " + group + " 0 1 " + wep},
         "own keyed", "02:00:00:00:00:02 keyed"},
        {"another WEP key", {"key sta " + group + " 0 1 0102030406"}, "own associated",
         "02:00:00:00:00:02 associated"},
        {"a deauthentication", {"key sta " + group + " 0 1 " + wep, "deauth ap " + STA + " 7"},
         "none", "none"},
        {"another association", {ask, "tx ap " + mgmt(1, STA, AP, AP, open)}, "own keyed",
         "02:00:00:00:00:02 keyed"},
        {"the access point switched off", {"off ap"}, "none", "none"},
        {"the station switched off", {ask, "tx ap " + mgmt(1, STA, AP, AP, open), "off sta"}, "none",
         "none"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The count is compared before and after the step. More than one report is fine, as a step
        // may run several commands, but none would leave whoever follows the links with old ones.
        const int before = changes;
        for (const std::string& command : step.commands)
            ASSERT_NE(run(command), "FAIL") << command;
        EXPECT_EQ(links_of(face, "sta"), step.sta);
        EXPECT_EQ(links_of(face, "ap"), step.ap);
        // The first step runs no command, so it has no change to report.
        if (!step.commands.empty()) {
            EXPECT_GT(changes, before);
        }
    }
    EXPECT_EQ(run("off ghost"), "FAIL");

    // The access point's kernel drops one station, or its BSS stops, without a frame.
    ASSERT_EQ(run("radio far 02:00:00:00:00:09 2437"), "OK");
    // The last two steps switched off both radios, yet their frames are acknowledged here: "off"
    // ends the links but does not take the radio from the air.
    for (const std::string& command :
         {ask, "tx ap " + mgmt(1, STA, AP, AP, open), "tx far " + request(AP, "02:00:00:00:00:09"),
          "tx ap " + mgmt(1, "02:00:00:00:00:09", AP, AP, open)})
        ASSERT_EQ(run(command), "acked") << command;
    EXPECT_EQ(links_of(face, "ap"), "02:00:00:00:00:02 keyed 02:00:00:00:00:09 keyed");
    air::MacAddress ap, sta;
    ASSERT_TRUE(air::parse_mac(AP, &ap) && air::parse_mac(STA, &sta));
    // Only the named station goes, from its own view as well as the access point's; the other link
    // stays keyed.
    face.drop_station(ap, sta);
    EXPECT_EQ(links_of(face, "ap"), "02:00:00:00:00:09 keyed");
    EXPECT_EQ(links_of(face, "sta"), "none");
    // Ends every link still left at this access point, again on both sides.
    face.end_bss(ap);
    EXPECT_EQ(links_of(face, "ap"), "none");
    EXPECT_EQ(links_of(face, "far"), "none");
}

// An association needs a request the station itself sent, and the first answer to it from a radio
// that has the asked address and heard the request. Any other answer is carried by the air but
// makes no peers.
TEST_F(AssocFace, OnlyTheAskedPeersFirstAnswerBeginsAnAssociation) {
    const std::string ask = "tx sta " + request(AP, STA);
    // The sending radio and the address in the frame are separate arguments, so a case can let one
    // radio speak under another's address.
    auto answer = [](const std::string& radio, const std::string& from, unsigned status) {
        return "tx " + radio + " " + mgmt(1, STA, from, from, le16(0x01) + le16(status) + le16(0xc001));
    };
    // A refusal uses up the request, as the station's own deauthentication does, so a later
    // acceptance finds nothing to answer. In the last case twin is tuned before the request and
    // answers first, so it becomes the peer and ap's own answer comes too late.
    const struct {
        const char* name;
        std::vector<std::string> commands;
        const char* sta; // the peers then
        const char* ap;
        const char* twin;
    } cases[] = {
        {"an answer nobody asked for", {answer("ap", AP, 0)}, "none", "none", "none"},
        {"another radio's in the access point's name", {ask, answer("other", AP, 0)}, "none", "none",
         "none"},
        {"a request in the station's name from another radio",
         {"tx other " + request(AP, STA), answer("ap", AP, 0)}, "none", "none", "none"},
        {"a radio of the access point's address that did not hear the request",
         {ask, "freq twin 2437", answer("twin", AP, 0)}, "none", "none", "none"},
        {"refused, then accepted", {ask, answer("ap", AP, 17), answer("ap", AP, 0)}, "none", "none",
         "none"},
        {"the station left before the answer",
         {ask, "tx sta " + mgmt(12, AP, STA, AP, le16(3)), answer("ap", AP, 0)}, "none", "none", "none"},
        {"the access point's answer", {ask, answer("ap", AP, 0)}, AP.c_str(), STA.c_str(), "none"},
        // The air cannot tell two radios of one address apart: the one that answers first.
        {"a radio of its address that heard the request",
         {"freq twin 2437", ask, answer("twin", AP, 0), answer("ap", AP, 0)}, AP.c_str(), "none",
         STA.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting sta and twin again clears what the previous case left. twin has the access
        // point's address but begins on 2412, so it misses the request unless the case tunes it to
        // 2437 beforehand.
        for (const std::string& command : {"radio sta " + STA + " 2437", "radio twin " + AP + " 2412"})
            ASSERT_EQ(run(command), "OK");
        for (const std::string& command : c.commands)
            ASSERT_NE(run(command), "FAIL") << command;
        EXPECT_EQ(run("peer sta"), c.sta);
        EXPECT_EQ(run("peer ap"), c.ap);
        EXPECT_EQ(run("peer twin"), c.twin);
    }

    // The face's station: the answer to a request it gave up on, or left for a new
    // authentication, associates nobody.
    const std::string assoc = "assoc sta " + AP + " 2437 5072696e74 -";
    ASSERT_EQ(run("radio sta " + STA + " 2437"), "OK");
    ASSERT_EQ(run(assoc), "OK");
    // The timeout gives up the request, so the acceptance that follows is late although it is the
    // first answer.
    tick(air::SME_TIMEOUT_MS);
    ASSERT_EQ(run(answer("ap", AP, 0)), "acked");
    EXPECT_EQ(run("peer sta"), "none");
    ASSERT_EQ(run(assoc), "OK");
    // A new authentication drops the association request still waiting; no time passes here, so
    // the timeout plays no part.
    ASSERT_EQ(run("auth sta " + AP + " 2437 0 -"), "OK");
    ASSERT_EQ(run(answer("ap", AP, 0)), "acked");
    EXPECT_EQ(run("peer sta"), "none");
}

} // namespace
