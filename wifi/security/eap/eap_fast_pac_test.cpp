// EAP-FAST's PAC store: the text and binary PAC files (their errors and what survives one),
// a round trip through a file under the board root and through a blob, how a PAC file is
// replaced (a private temporary file renamed over it), and the list's rules.
#include "wifi/security/eap/eap_fast_pac.h"

#include "wifi/security/eap/testing/eap_tls_harness.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace eap_fast_pac_test {

namespace {

using eap_tls_test::Bytes;
using eap_tls_test::TlsHarness;
using eapol_test::Settings;
using wifi_test::bytes_of;
using wifi_test::to_hex;

// Runs the PAC store's functions on bytes built in memory, on hand-made lists, and against a real
// file and a blob. The table tests check the result code together with what is left in the list,
// because the parsers keep the entries read before an error. Text input is put together from
// HEADER and entry(), with 64 hex digits standing for the 32 key bytes; entries for the list
// functions come from pac(). Lists filled by the store are freed with fastpac_free_list, while
// pac() entries live on the stack and go through free_fields.
const std::string KEY_HEX(64, 'a');
const std::string HEADER = "supplicant EAP-FAST PAC file - version 1\n";

// One well-formed text entry. The A-ID is passed as hex digits, so "01" is a single byte.
std::string entry(const std::string& a_id_hex, int type = 1) {
    return "START\nPAC-Type=" + std::to_string(type) + "\nPAC-Key=" + KEY_HEX +
           "\nPAC-Opaque=0102\nA-ID=" + a_id_hex + "\nEND\n";
}

size_t count(const FastPacEntry* list) {
    size_t n = 0;
    for (; list; list = list->next)
        ++n;
    return n;
}

// Joins the A-IDs in list order, so one string comparison checks the entries' number, identity and
// order; an empty list gives an empty string.
std::string a_ids(const FastPacEntry* list) {
    std::string out;
    for (; list; list = list->next) {
        if (!out.empty()) out += ' ';
        out += to_hex(list->aId, list->aIdLength);
    }
    return out;
}

TEST(FastPacText, LoadingAndItsErrors) {
    // The two long-line cases sit on either side of the limit: "PAC-Opaque=" has 11 characters, so
    // 2036 digits make a line of 2047 and 2038 digits one of 2049. Both digit counts are even, so
    // the hex itself is well formed in each.
    struct Case {
        const char* name;
        std::string text;
        int result;
        std::string kept; // the A-IDs loaded
    } cases[] = {
        {"two entries", HEADER + entry("01") + entry("02", 2), 0, "01 02"},
        {"carriage returns end lines too",
         "supplicant EAP-FAST PAC file - version 1\r\n" + entry("01"), 0, "01"},
        {"another header", "supplicant EAP-FAST PAC file - version 2\n" + entry("01"), -1, ""},
        {"nothing at all", "", -1, ""},
        {"START inside an entry", HEADER + entry("01") + "START\nSTART\n", -1, "01"},
        {"END outside an entry", HEADER + entry("01") + "END\n", -1, "01"},
        {"an entry open at the end", HEADER + entry("01") + "START\nPAC-Key=" + KEY_HEX + "\n", -1,
         "01"},
        {"a short PAC-Key", HEADER + "START\nPAC-Key=aabb\nEND\n", -1, ""},
        {"PAC-Type 4", HEADER + "START\nPAC-Type=4\nEND\n", -1, ""},
        {"odd hex", HEADER + "START\nA-ID=abc\nEND\n", -1, ""},
        {"a line outside an entry", HEADER + "A-ID=01\n", -1, ""},
        {"other keys and the text lines are ignored",
         HEADER + "START\nPAC-Info=0004\nA-ID=03\nA-ID-txt=\x03\nX=1\nEND\n", 0, "03"},
        {"a line of 2047 characters",
         HEADER + "START\nA-ID=05\nPAC-Opaque=" + std::string(2036, 'a') + "\nEND\n", 0, "05"},
        {"a longer line",
         HEADER + "START\nA-ID=05\nPAC-Opaque=" + std::string(2038, 'a') + "\nEND\n", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastPacEntry* list = nullptr;
        EXPECT_EQ(fastpac_parse_text(&list, c.text.data(), c.text.size()), c.result);
        // Checked after failures too: entries completed before the error must still be there, and
        // the unfinished one must not.
        EXPECT_EQ(a_ids(list), c.kept);
        fastpac_free_list(list);
    }
}

TEST(FastPacBinary, LoadingAndItsErrors) {
    const Bytes magic = {0x6A, 0xE4, 0x92, 0x0C, 0, 0};
    // One entry: type 1, the key, a PAC-Opaque of 2 bytes, a PAC-Info with A-ID 0x77 and
    // A-ID-Info "i".
    Bytes one = {0, 1};
    one.insert(one.end(), 32, 0xAA);
    // Length 2 and the PAC-Opaque 1 2, then length 13 and the PAC-Info: 5 bytes of A-ID, 5 of
    // A-ID-Info and 3 left over. Those 3 are too few for a 4-byte attribute header, so the walk
    // ends there without an error. The entry takes 2 + 32 + 4 + 15 = 53 bytes.
    one.insert(one.end(), {0, 2, 1, 2, 0, 13, 0, 4, 0, 1, 0x77, 0, 7, 0, 1, 'i', 0, 8, 0});
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // The short entry has 37 bytes, one below the 38 that an entry needs at least, and the good
    // entry before it must be kept.
    struct Case {
        const char* name;
        Bytes data;
        int result;
        size_t entries;
    } cases[] = {
        {"an empty file", {}, 0, 0},
        {"no entries", magic, 0, 0},
        {"two entries", cat({magic, one, one}), 0, 2},
        {"another magic", cat({{0x6A, 0xE4, 0x92, 0x0D, 0, 0}, one}), -1, 0},
        {"version 1", cat({{0x6A, 0xE4, 0x92, 0x0C, 0, 1}, one}), -1, 0},
        {"a short entry after a good one", cat({magic, one, Bytes(37, 0)}), -1, 1},
        {"a PAC-Opaque beyond the data",
         cat({magic, Bytes(one.begin(), one.begin() + 34), {0, 9, 1}}), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastPacEntry* list = nullptr;
        EXPECT_EQ(fastpac_parse_binary(&list, c.data.data(), c.data.size()), c.result);
        EXPECT_EQ(count(list), c.entries);
        // Cases that fail at the header or in the first entry leave no list to look at.
        if (list) {
            // A-ID and A-ID-Info come out of the PAC-Info.
            EXPECT_EQ(to_hex(list->aId, list->aIdLength), "77");
            // The letter i is 0x69 in ASCII.
            EXPECT_EQ(to_hex(list->aIdInfo, list->aIdInfoLength), "69");
            EXPECT_EQ(list->pacType, 1);
        }
        fastpac_free_list(list);
    }
}

// The entry is returned by value and its struct has no destructor, so the heap fields pass to the
// caller, who must release them with free_fields.
FastPacEntry pac(const std::string& a_id, uint16_t type, uint8_t key_byte) {
    FastPacEntry entry;
    // The whole key is one repeated byte, so pacKey[0] is enough to tell the entries apart later.
    memset(entry.pacKey, key_byte, sizeof(entry.pacKey));
    entry.pacType = type;
    const Bytes id = bytes_of(a_id);
    fastpac_copy_field(&entry.aId, &entry.aIdLength, id.data(), id.size());
    const Bytes opaque = {key_byte, 1, 2, 3};
    fastpac_copy_field(&entry.pacOpaque, &entry.pacOpaqueLength, opaque.data(), opaque.size());
    // PAC-Info with the A-ID (the binary form keeps only this).
    Bytes info = wifi_test::joined({0, FAST_PAC_ATTR_A_ID, 0, uint8_t(id.size())}, id);
    // Written out raw, these line ends would put START and END on lines of their own, which are
    // the markers of a text entry.
    const Bytes text = bytes_of("server\nSTART\nEND");
    // For "authority-a" the PAC-Info comes to 4 + 11 bytes of A-ID and 4 + 16 of A-ID-Info, 35 in
    // all. The lengths must stay below 256, as the high length byte is fixed at 0.
    info.insert(info.end(), {0, FAST_PAC_ATTR_A_ID_INFO, 0, uint8_t(text.size())});
    info.insert(info.end(), text.begin(), text.end());
    fastpac_copy_field(&entry.pacInfo, &entry.pacInfoLength, info.data(), info.size());
    // A server's text with line ends in it.
    fastpac_copy_field(&entry.aIdInfo, &entry.aIdInfoLength, text.data(), text.size());
    return entry;
}

void free_fields(FastPacEntry* entry) {
    entry->next = nullptr;
    // fastpac_free_entry deletes the entry it gets, which a stack object does not allow. This
    // shallow heap copy takes over the field pointers, and the original is then reset so that it
    // no longer refers to freed memory.
    FastPacEntry* copy = new FastPacEntry(*entry);
    fastpac_free_entry(copy);
    *entry = FastPacEntry{};
}

TEST(FastPacStore, AddReplacesAndTruncateKeepsTheNewest) {
    FastPacEntry* list = nullptr;
    FastPacEntry a = pac("authority-a", 1, 1), b = pac("authority-b", 1, 2),
                 a2 = pac("authority-a", 2, 3), a_again = pac("authority-a", 1, 4);
    ASSERT_EQ(fastpac_add(&list, nullptr, &a), 0);
    ASSERT_EQ(fastpac_add(&list, nullptr, &b), 0);
    ASSERT_EQ(fastpac_add(&list, nullptr, &a2), 0);
    // The list is now a2, b, a. The newest entry has the same A-ID but type 2, so the search must
    // pass over it and reach the last one.
    FastPacEntry* current = fastpac_find(list, a.aId, a.aIdLength, 1);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->pacKey[0], 1);
    // A new Tunnel PAC for authority-a replaces the stored one, clears it as current, and
    // goes first; the Machine Authentication PAC of the same authority stays.
    ASSERT_EQ(fastpac_add(&list, &current, &a_again), 0);
    EXPECT_EQ(current, nullptr);
    // Still three, as one entry was removed and one added; the order is now a_again, a2, b.
    EXPECT_EQ(count(list), 3u);
    EXPECT_EQ(list->pacKey[0], 4);
    EXPECT_EQ(fastpac_find(list, a.aId, a.aIdLength, 2)->pacKey[0], 3);
    EXPECT_EQ(fastpac_find(list, b.aId, b.aIdLength, 1)->pacKey[0], 2);
    EXPECT_EQ(fastpac_find(list, b.aId, b.aIdLength, 2), nullptr);
    // A default entry has a null aId, which fastpac_add refuses before it touches the list.
    FastPacEntry anonymous;
    EXPECT_EQ(fastpac_add(&list, nullptr, &anonymous), -1) << "no A-ID";
    // Keeping one entry drops a2 and b, hence 2 freed.
    EXPECT_EQ(fastpac_truncate(&list, 1), 2u);
    EXPECT_EQ(count(list), 1u);
    EXPECT_EQ(list->pacKey[0], 4);
    fastpac_free_list(list);
    // fastpac_add stored copies, so these originals still own their fields after the list is gone.
    for (FastPacEntry* e : {&a, &b, &a2, &a_again})
        free_fields(e);
}

TEST(FastPacStore, FilesAndBlobsRoundTrip) {
    Settings settings("user", "secret");
    TlsHarness h(&settings);
    EapPeerMachine* sm = h.peer();
    FastPacEntry* list = nullptr;
    FastPacEntry a = pac("authority-a", 1, 1), b = pac("authority-b", 2, 2);
    ASSERT_EQ(fastpac_add(&list, nullptr, &a), 0);
    // Added last, so it is first in the list: the checks on the first loaded entry below expect
    // its type, 2.
    ASSERT_EQ(fastpac_add(&list, nullptr, &b), 0);
    const std::string root = wifi_test::board_root();
    // Every case has a path of its own, so its first load finds no store left by another case.
    const struct {
        const char* path;
        bool binary;
    } cases[] = {
        {"/var/cert_pac", false},
        {"/var/cert_pac_binary", true},
        {"blob://pac", false},
        {"blob://pac-binary", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A missing store is no error: nothing is loaded.
        FastPacEntry* loaded = nullptr;
        EXPECT_EQ((c.binary ? fastpac_load_binary : fastpac_load_text)(sm, &loaded, c.path), 0);
        EXPECT_EQ(loaded, nullptr);
        ASSERT_EQ((c.binary ? fastpac_save_binary : fastpac_save_text)(sm, list, c.path), 0);
        // The loaders append, so this relies on loaded still being nullptr after the check above.
        ASSERT_EQ((c.binary ? fastpac_load_binary : fastpac_load_text)(sm, &loaded, c.path), 0);
        ASSERT_EQ(count(loaded), 2u);
        EXPECT_EQ(a_ids(loaded), a_ids(list)) << "newest first, both forms";
        EXPECT_EQ(to_hex(loaded->pacKey, 32), to_hex(list->pacKey, 32));
        EXPECT_EQ(loaded->pacType, 2);
        EXPECT_EQ(to_hex(loaded->pacOpaque, loaded->pacOpaqueLength),
                  to_hex(list->pacOpaque, list->pacOpaqueLength));
        // The binary form rebuilds this field from the PAC-Info, which is why pac() puts the same
        // text in both places.
        EXPECT_EQ(to_hex(loaded->aIdInfo, loaded->aIdInfoLength),
                  to_hex(list->aIdInfo, list->aIdInfoLength));
        fastpac_free_list(loaded);
        if (c.path[0] != '/') {
            EXPECT_FALSE(h.blob_bytes(c.path + 7).empty());
            continue;
        }
        // The PAC-Keys are secrets: the file is the owner's alone, and no temporary file of
        // the replacement is left beside it.
        struct stat status {};
        ASSERT_EQ(stat((root + c.path).c_str(), &status), 0);
        // The mask drops the file type bits from st_mode and leaves the permissions.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        DIR* directory = opendir((root + "/var").c_str());
        ASSERT_NE(directory, nullptr);
        while (dirent* item = readdir(directory))
            EXPECT_EQ(std::string(item->d_name).find(".XXX"), std::string::npos) << item->d_name;
        closedir(directory);
    }
    // The text form's character lines cannot break the file's lines.
    std::ifstream text(root + "/var/cert_pac");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string content((std::istreambuf_iterator<char>(text)),
                              std::istreambuf_iterator<char>());
    // Each line end has become an underscore, so START and END stay inside the one line.
    EXPECT_NE(content.find("A-ID-Info-txt=server_START_END\n"), std::string::npos) << content;
    fastpac_free_list(list);
    free_fields(&a);
    free_fields(&b);
    // A store that exists but cannot be read is an error.
    mkdir((root + "/var/pac_dir").c_str(), 0700);
    FastPacEntry* loaded = nullptr;
    EXPECT_EQ(fastpac_load_text(sm, &loaded, "/var/pac_dir"), -1);
    // The parent directory does not exist, so no file can be created there; the null list is
    // merely an empty one.
    EXPECT_EQ(fastpac_save_text(sm, nullptr, "/var/no/such/dir/pac"), -1);
}

} // namespace

} // namespace eap_fast_pac_test
