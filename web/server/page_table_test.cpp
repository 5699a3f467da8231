/*
 * Holds the page table to fixed expectations: names, levels and HTTPS marks by index, the language
 * suffix taken off a name, the URLs built for pages and the page numbers read from request text.
 * The first test walks the whole index range and compares it with sets written out by hand, so
 * adding or removing a page means changing the numbers here too. The other tests run small lists
 * of inputs and expected results.
 */
#include "web/server/page_table.h"

#include "web/server/web_request.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(PageTable, NamesLevelsAndHttpsMarks) {
    int named = 0;
    std::set<std::string> names;
    for (int index = 0; index < PAGE_COUNT; ++index) {
        const PageEntry& entry = page_entry(index);
        if (entry.name[0]) {
            ++named;
            // insert() reports false for a name already seen, so two indexes sharing a name fail
            // here; a lookup could return only one of them.
            EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
            EXPECT_EQ(page_lookup(entry.name), index) << entry.name;
        }
    }
    // 157 indexes less the 13 unnamed ones below give 144.
    EXPECT_EQ(named, 144);
    const std::set<int> unnamed = {1, 4, 25, 30, 36, 62, 63, 64, 123, 127, 134, 135, 156};
    for (int index : unnamed)
        EXPECT_STREQ(page_entry(index).name, "") << index;

    std::set<int> open = {0, 2, 3, 23, 156};
    for (int i = 5; i <= 20; ++i)
        open.insert(i);
    for (int i = 140; i <= 155; ++i)
        open.insert(i);
    const std::set<int> password = {28, 61, 97, 105, 107, 108, 109, 111, 112, 113, 138, 139};
    std::set<int> https = {82, 83};
    for (int i = 41; i <= 61; ++i) // the IPsec pages and cgibin/ipsec_files
        https.insert(i);
    for (int index = 0; index < PAGE_COUNT; ++index) {
        // An index in neither set must be protected: 24 is not listed above, so LEVEL_PROTECTED is
        // expected for it.
        PageLevel level = open.count(index)       ? LEVEL_OPEN
                          : password.count(index) ? LEVEL_PASSWORD
                                                  : LEVEL_PROTECTED;
        EXPECT_EQ(page_entry(index).level, level) << index;
        EXPECT_EQ(page_entry(index).https_only, https.count(index) == 1) << index;
    }
    struct {
        int index;
        const char* name;
    } spot[] = {{24, "status/general.html"},
                {55, "config/ipsec_ike.html"},
                {59, "config/ipsec_ike4.html"},
                {81, "config/snmp5.html"},
                {92, "config/lprinter8.html"},
                {118, "info"},
                {122, "info/rawparams.html"},
                {133, "info/discover.html"},
                {139, "info/file"},
                {147, "printer/lp8"},
                {155, "ipp/lp8"}};
    for (const auto& s : spot)
        EXPECT_STREQ(page_entry(s.index).name, s.name);
    // The addresses are compared, not the contents: an index outside the table must yield the very
    // entry of 156.
    EXPECT_EQ(&page_entry(-1), &page_entry(156));
    EXPECT_EQ(&page_entry(4000), &page_entry(156));
    EXPECT_EQ(page_lookup("Status/General.HTML"), 24);
    EXPECT_EQ(page_lookup("status/general.htm"), 156);
    EXPECT_EQ(page_lookup(""), 156);
}

TEST(PageTable, LanguageSuffix) {
    // A '_' counts only when a known code and then the '.' or the end follow it: in
    // config/ipsec_ike_cn.html the '_' before "ike" is passed over and "_cn" is taken. The cases
    // without a suffix expect "en", so they need English as the current UI language.
    struct {
        const char* name;
        const char* rest;
        const char* language;
        int result;
    } cases[] = {
        {"config/tcp_de.html", "config/tcp.html", "de", 1},
        {"cgibin/configure_jp", "cgibin/configure", "jp", 1},
        {"config/ipsec_ike_cn.html", "config/ipsec_ike.html", "cn", 1},
        {"config/ipsec_ike.html", "config/ipsec_ike.html", "en", 0},
        {"config/root_cert_zh.html", "config/root_cert.html", "zh", 1},
        {"index_KR.html", "index.html", "kr", 1},
        {"a_xx.html", "a_xx.html", "en", 0},
        {"_de", "", "de", 1},
        {"x_d", "x_d", "en", 0},
    };
    for (const auto& c : cases) {
        WebRequest request;
        char name[64];
        snprintf(name, sizeof name, "%s", c.name);
        EXPECT_EQ(lang_suffix_split(&request, name), c.result) << c.name;
        EXPECT_STREQ(name, c.rest) << c.name;
        EXPECT_STREQ(request.language, c.language) << c.name;
    }
}

TEST(PageTable, UrlsAndPageNumbers) {
    char url[96];
    EXPECT_EQ(page_url(url, sizeof url, 39, "de"), 19);
    EXPECT_STREQ(url, "/config/tcp_de.html");
    page_url(url, sizeof url, 0, "fr");
    EXPECT_STREQ(url, "/index_fr.html");
    page_url(url, sizeof url, 139, "en");
    EXPECT_STREQ(url, "/info/file");
    page_url(url, sizeof url, 4, "en");
    EXPECT_STREQ(url, "/");
    page_url(url, sizeof url, 9999, "en");
    EXPECT_STREQ(url, "/");
    // Eight bytes hold seven characters and the terminator. The result is the length written, 7,
    // not the 19 of the full URL.
    EXPECT_EQ(page_url(url, 8, 39, "de"), 7);
    EXPECT_STREQ(url, "/config");

    // Reading stops at the first character that is no digit, so "35&x" gives 35. 139 is refused
    // because its name, info/file, does not end in ".html".
    struct {
        const char* text;
        int page;
    } numbers[] = {{"35", 35},
                   {"35&x", 35},
                   {"1", -1},
                   {"0", -1},
                   {"-3", -1},
                   {"x", -1},
                   {"", -1},
                   {"139", -1},
                   {"156", -1},
                   {"157", -1},
                   {"99999999999999999999", -1},
                   {"101", 101},
                   {"2", 2}};
    for (const auto& n : numbers)
        EXPECT_EQ(page_number_html(n.text), n.page) << n.text;
    EXPECT_EQ(page_number_html(nullptr), -1);
}

} // namespace
