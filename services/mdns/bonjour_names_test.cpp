// Instance names: from the stored names, the printers' models and the host name; the
// conflict suffix and the host's "-n"; one DNS label each; and the status sections.
#include "services/mdns/bonjour.h"

#include "services/testing/bonjour_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace bonjour;
using mdns_test::BonjourTest;

// Checks naming through the shared state the responder itself uses: stored names, models and the
// conflict counter go in, and the built names, the host name and the status text are compared.
// Where a test needs a given counter it sets it after the start, because starting a run overwrites
// the counter from the stored suffixes. Assigning a new State makes the next start take the host
// name afresh.
TEST_F(BonjourTest, NamesComeFromStoredNamesModelsAndTheHost) {
    struct Case {
        const char* what;
        int ports;
        const char* model0;
        const char* stored0;
        const char* stored1;
        // Put into the state after start_run; 100 lies above the largest suffix and so falls back
        // to 2.
        int conflicts;
        const char* expected0;
        // nullptr where the case has one port and there is no second name to compare.
        const char* expected1;
        int counts;
    } cases[] = {
        {"model at host", 1, "LaserJet 4", "", "", 0, "LaserJet 4@PS-5E1001", nullptr, 1},
        {"no model yet", 1, "", "", "", 0, "PS-5E1001", nullptr, 0},
        {"two ports", 2, "LaserJet 4", "", "", 0, "LaserJet 4@PS-5E1001_USB1", "PS-5E1001_USB2", 1},
        {"stored name", 1, "LaserJet 4", "Front Desk", "", 0, "Front Desk", nullptr, 1},
        {"stored, no model", 1, "", "Front Desk", "", 0, "Front Desk", nullptr, 1},
        {"stored beginning with the host", 1, "X", "PS-5E1001 old", "", 0, "X@PS-5E1001", nullptr, 1},
        {"same stored name twice", 2, "", "Front Desk", "front desk", 0, "Front Desk_USB1",
         "front desk_USB2", 1},
        {"conflict suffix", 1, "", "Front Desk", "", 3, "Front Desk (3)", nullptr, 1},
        {"suffix replaced", 1, "", "Front Desk (2)", "", 4, "Front Desk (4)", nullptr, 1},
        {"counter out of range", 1, "", "Front Desk", "", 100, "Front Desk (2)", nullptr, 1},
        {"host names take no suffix", 1, "X", "", "", 5, "X@PS-5E1001", nullptr, 1},
    };
    for (const Case& c : cases) {
        use_ports(c.ports);
        printer(0, c.model0);
        param_block.pp[0].rdzv_name = c.stored0;
        param_block.pp[1].rdzv_name = c.stored1;
        // Clears what the previous case left, including the mark that the host name was already
        // made.
        state = State{};
        start_run();
        state.conflicts = c.conflicts;
        EXPECT_EQ(bonjour_names_build(ALL_PORTS), c.counts) << c.what;
        EXPECT_STREQ(state.names[0], c.expected0) << c.what;
        if (c.expected1) { EXPECT_STREQ(state.names[1], c.expected1) << c.what; }
    }
}

TEST_F(BonjourTest, TheCounterStartsFromTheStoredSuffixes) {
    use_ports(3);
    param_block.pp[0].rdzv_name = "Front Desk (7)";
    param_block.pp[1].rdzv_name = "Back (12)";
    // Three digits are no suffix, so this name adds nothing and 12 stays the largest.
    param_block.pp[2].rdzv_name = "Odd (123)";
    EXPECT_EQ(stored_counter(), 12);
    start_run();
    EXPECT_EQ(state.conflicts, 12);
}

TEST_F(BonjourTest, NamesAreOneLabelCutOnACharacterBoundary) {
    // 30 two-byte characters: 60 bytes.
    std::string model;
    for (int n = 0; n < 30; ++n)
        model += "\xC3\xA9";
    printer(0, model.c_str());
    start();
    std::string name = state.names[0];
    EXPECT_LE(name.size(), 63u);
    EXPECT_EQ(name.substr(name.size() - 10), "@PS-5E1001");
    // "@PS-5E1001" takes 10 of 63 bytes and leaves 53, which would split the 27th character; the
    // cut moves back to 52.
    EXPECT_EQ(name.size(), 10 + 52u); // 26 whole characters, not 26.5

    // A stored name of 63 bytes with a suffix still fits the stored parameter.
    std::string stored(60, 'a');
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape \xA9.
    stored += "\xC3\xA9" "b";
    param_block.pp[0].rdzv_name = stored.c_str();
    state.conflicts = 12;
    bonjour_names_build(0);
    // " (12)" takes 5 bytes, so 58 of the stored 63 remain; the two-byte character and the "b"
    // fall away.
    EXPECT_EQ(std::string(state.names[0]), std::string(58, 'a') + " (12)");
}

TEST_F(BonjourTest, RenamingGivesASuffixOrANewHostName) {
    param_block.pp[0].rdzv_name = "Front Desk";
    printer(0, "LaserJet 4");
    start();
    // The counter goes from 0 to 1, and building the name lifts it to 2, the smallest suffix.
    rename(0);
    EXPECT_STREQ(state.names[0], "Front Desk (2)");
    EXPECT_STREQ(state.host, "PS-5E1001");

    // The host's address was taken: the host name changes, names made from it follow.
    param_block.pp[0].rdzv_name = "";
    // Sets the counter back to 0; without this the host name below would become "-3".
    state = State{};
    start();
    rename(-1);
    EXPECT_STREQ(state.host, "PS-5E1001-2");
    EXPECT_STREQ(state.names[0], "LaserJet 4@PS-5E1001-2");
    // A name made from the host name conflicts: only a new host name helps.
    rename(0);
    // The number replaces the earlier "-2" because the host name is made from the default name
    // each time.
    EXPECT_STREQ(state.host, "PS-5E1001-3");
    EXPECT_STREQ(state.names[0], "LaserJet 4@PS-5E1001-3");
}

TEST_F(BonjourTest, StatusSectionsListTheNamesWhileTheResponderRuns) {
    use_ports(2);
    printer(0, "Laser<Jet>");
    param_block.bonjour = 1;
    char text[1024];
    bonjour_status_section(text, sizeof text, BONJOUR_SECTION_HTML);
    // Nothing has started yet, so the page shows the text for an inactive responder instead of a
    // table.
    EXPECT_STREQ(text, "<BR>\n<HR> Not active<HR>");
    EXPECT_EQ(bonjour_status_section(text, sizeof text, BONJOUR_SECTION_NONE), 0);
    bonjour_status_section(text, sizeof text, BONJOUR_SECTION_TEXT);
    EXPECT_STREQ(text, "Bonjour\n  not active\n  not active\n\n\n");
    EXPECT_EQ(bonjour_instance_name(0), nullptr);

    start();
    bonjour_status_section(text, sizeof text, BONJOUR_SECTION_HTML);
    EXPECT_STREQ(text,
                 "<BR>\n<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n"
                 "<TR><TH WIDTH=160></TR>"
                 "<TR><TD>Bonjour name USB1<TD> \"Laser&lt;Jet&gt;@PS-5E1001_USB1\"\n"
                 "<TR><TD>Bonjour name USB2<TD> \"PS-5E1001_USB2\"\n"
                 "</tbody></TABLE>\n<HR>");
    bonjour_status_section(text, sizeof text, BONJOUR_SECTION_TEXT);
    // Each port name is followed by 8 blanks (12 less the 4 bytes of "USB1"), the colon and 5
    // more. The text form shows "<" unescaped.
    EXPECT_STREQ(text, "Bonjour\n"
                       "  Bonjour name USB1        :     Laser<Jet>@PS-5E1001_USB1\n"
                       "  Bonjour name USB2        :     PS-5E1001_USB2\n\n\n");
    EXPECT_STREQ(bonjour_instance_name(1), "PS-5E1001_USB2");
    // Two ports are numbered 0 and 1, so 2 is the first index refused.
    EXPECT_EQ(bonjour_instance_name(2), nullptr);
}

} // namespace
