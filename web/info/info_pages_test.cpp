/*
 * Checks the helpers of the information pages with tables of inputs and expected results, then
 * builds whole pages through info_page and searches their HTML. The helpers are tested as a chain
 * where they depend on each other: link queries are decoded again, and paths are normalised before
 * the check for process links. The page test uses a fake tick source and real files under the
 * board root, and it removes both again.
 */
#include "web/info/info_pages.h"

#include "core/ticks.h"
#include "net/testing/net_test_support.h"
#include "web/server/web_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The set-id and sticky bits share the place of the execute letter: small when execute is set as
// well, capital when it isn't. So 04755 gives "rws" for the owner but 04644 gives "rwS", and 01777
// ends in "t" but 01770 in "T".
TEST(InfoFiles, ModeLettersAsLsWritesThem) {
    struct {
        unsigned mode;
        const char* letters;
    } cases[] = {
        {S_IFREG | 04755, "-rwsr-xr-x"}, {S_IFDIR | 01777, "drwxrwxrwt"},
        {S_IFREG | 0600, "-rw-------"},  {S_IFREG | 02644, "-rw-r-Sr--"},
        {S_IFDIR | 01770, "drwxrwx--T"}, {S_IFREG | 06711, "-rws--s--x"},
        {S_IFLNK | 0777, "lrwxrwxrwx"},  {S_IFCHR | 0620, "crw--w----"},
        {S_IFBLK | 0660, "brw-rw----"},  {S_IFIFO | 0644, "prw-r--r--"},
        {S_IFSOCK | 0755, "srwxr-xr-x"}, {S_IFREG | 04644, "-rwSr--r--"},
    };
    // A failing mode is printed in octal, as the table writes it.
    for (const auto& test : cases)
        EXPECT_EQ(file_mode_letters(test.mode), test.letters) << std::oct << test.mode;
}

// Decoding has to come before the dots are worked out: "/tmp/%2e%2e/%2E%2E/x" becomes
// "/tmp/../../x" and then "/x". A '+' stands for a blank and %2B for a real plus, and an escape
// cut short, as in "cut%4", is dropped.
TEST(InfoFiles, QueriesNameDevicePathsThatNeverClimbAboveTheRoot) {
    struct {
        const char* query;
        const char* path;
    } cases[] = {
        {"", "/"},
        {nullptr, "/"},
        {"/", "/"},
        {"..", "/"},
        {"/../../etc", "/etc"},
        {"/tmp/./a//b/../c", "/tmp/a/c"},
        {"tmp", "/tmp"},
        {"/tmp/with%20blank", "/tmp/with blank"},
        {"/tmp/a+b", "/tmp/a b"},
        {"/tmp/a%2Bb%23c", "/tmp/a+b#c"},
        {"/tmp/%2e%2e/%2E%2E/x", "/x"},
        {"/tmp/cut%4", "/tmp/cut"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(info_query_path(test.query), test.path) << (test.query ? test.query : "null");
}

// Names count as whole components at their place below a process: "map_files" is refused but
// "maps" is not, a task's "fd" directory is refused but the task itself is not, and "cwd" under
// /etc is an ordinary name.
TEST(InfoFiles, ProcessLinksOutOfTheDevicesViewAreRefused) {
    struct {
        const char* path;
        int refused;
    } cases[] = {
        {"/proc/self/cwd", 1},           {"/proc/self/root", 1},
        {"/proc/self/root/etc/shadow", 1}, {"/proc/1/exe", 1},
        {"/proc/self/fd/3", 1},          {"/proc/thread-self/cwd", 1},
        {"/proc/self/task/7/cwd", 1},    {"/proc/self/task/7/fd", 1},
        {"/proc/self/map_files/x", 1},   {"/proc/self/maps", 0},
        {"/proc/self", 0},               {"/proc/net/dev", 0},
        {"/proc/meminfo", 0},            {"/proc/self/task/7", 0},
        {"/etc/cwd", 0},                 {"/", 0},
    };
    // The path goes through info_query_path first, so the check is tested on normalised paths.
    for (const auto& c : cases)
        EXPECT_EQ(proc_link_refused(info_query_path(c.path)), c.refused) << c.path;
}

// Encoding and decoding must cancel out for any byte a file name may hold. The plus sign is the
// delicate one: left as it is, it would come back as a blank. The last name is UTF-8, escaped byte
// by byte.
TEST(InfoFiles, LinkQueriesOpenTheNamesTheyWereMadeFrom) {
    for (const char* path : {"/tmp/with blank", "/tmp/hash#mark", "/tmp/plus+sign", "/tmp/per%cent",
                             "/tmp/<b>\"q\"'", "/tmp/\xe6\x97\xa5\xe6\x9c\xac"}) {
        std::string query = info_path_query(path);
        // None of these may remain in a link, as they would end the attribute or the query, or
        // change meaning when decoded. '%' is not listed, since the escapes themselves use it.
        EXPECT_EQ(query.find_first_of(" #+<>\"'&?"), std::string::npos) << query;
        EXPECT_EQ(info_query_path(query.c_str()), path);
    }
    EXPECT_EQ(info_path_query("/tmp/a b"), "/tmp/a%20b");
}

TEST(InfoPage, RestartTimeAndDirectoryListing) {
    // ticks_init takes its start from the source in force, here 1000. The second source then lies
    // 90061 seconds later, which is 86400 + 3600 + 60 + 1, so the page must show "1:01.01.01".
    ticks_set_source([] { return Tick(1000); });
    ticks_init();
    ticks_set_source([] { return Tick(1000 + 90061 * TICKS_PER_SECOND); });
    WebRequest request;
    http_request_reset(&request);
    web_request_set_language(&request, "en");
    request.page_index = 118;
    int length = info_page(request);
    std::string page(request.output_start, size_t(length));
    // The fake source is removed before the checks, so that a failed ASSERT further down can't
    // leave it to later tests.
    ticks_set_source(nullptr);
    ticks_init();
    EXPECT_NE(page.find("<TR><TD>Restart time (Days:hh.mm.ss)<TD> 1:01.01.01\n"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<TR><TD>Project version<TD> 10_4.179\n"), std::string::npos);
    EXPECT_NE(page.find("<TR><TD> OpenSSL version <TD> OpenSSL "), std::string::npos);

    // A directory under the board root, listed without leaving the working directory.
    std::string directory = net_test::board_root() + "/tmp/listing <x>";
    // The result is ignored because the directory may already be there.
    mkdir((net_test::board_root() + "/tmp").c_str(), 0755);
    mkdir(directory.c_str(), 0755);
    std::string secret = directory + "/secret";
    fclose(fopen(secret.c_str(), "w"));
    // Others may not read this file, so the listing must show its name without a link.
    chmod(secret.c_str(), 0600);
    std::string open_file = directory + "/open #1";
    fclose(fopen(open_file.c_str(), "w"));
    chmod(open_file.c_str(), 0644);
    // The target is relative to the listed directory, not to the test's working directory, so the
    // page has to resolve it there.
    symlink("open #1", (directory + "/link").c_str());
    std::string latin1 = directory + "/caf\xe9 \xbc";
    fclose(fopen(latin1.c_str(), "w"));
    char before[512], after[512];
    ASSERT_TRUE(getcwd(before, sizeof before));
    request.page_index = 138;
    // Each %% is written as a single percent sign, so the query is "/tmp/listing%20%3Cx%3E".
    snprintf(request.query, WEB_QUERY_SIZE, "/tmp/listing%%20%%3Cx%%3E");
    length = info_page(request);
    page.assign(request.output_start, size_t(length));
    ASSERT_TRUE(getcwd(after, sizeof after));
    // The working directory belongs to the whole process; a listing that changed it would shift
    // relative paths elsewhere.
    EXPECT_STREQ(before, after);
    EXPECT_NE(page.find("<h3>/tmp/listing &lt;x&gt;</h3>"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"dir?/tmp\">&lt;parent directory&gt;</a>"), std::string::npos);
    EXPECT_NE(page.find("<td><font color=\"green\">secret</font></td>"), std::string::npos);
    EXPECT_NE(page.find("<td><a href=\"file?/tmp/listing%20%3Cx%3E/open%20%231\">open #1</a></td>"),
              std::string::npos);
    // The row of a symbolic link leads to the target file, not to the link's own name.
    EXPECT_NE(page.find("<td>link -&gt; <a href=\"file?/tmp/listing%20%3Cx%3E/open%20%231\">open "
                        "#1</a></td>"),
              std::string::npos);
    // A name that is no UTF-8 shows its odd bytes escaped; its link holds the bytes as they are.
    EXPECT_NE(page.find("<td><a href=\"file?/tmp/listing%20%3Cx%3E/caf%E9%20%BC\">caf\\xe9 "
                        "\\xbc</a></td>"),
              std::string::npos)
        << page;
    // The entries go first, because rmdir removes only an empty directory.
    unlink(latin1.c_str());
    unlink((directory + "/link").c_str());
    unlink(open_file.c_str());
    unlink(secret.c_str());
    rmdir(directory.c_str());

    // A path that is no directory is reported, and the page still ends.
    snprintf(request.query, WEB_QUERY_SIZE, "/tmp/none");
    length = info_page(request);
    page.assign(request.output_start, size_t(length));
    EXPECT_NE(page.find("<pre>scandir(\"/tmp/none\"): No such file or directory</pre>"),
              std::string::npos);
    EXPECT_TRUE(page.ends_with("</body></html>\r\n\r\n"));

    // So does a path from the query.
    snprintf(request.query, WEB_QUERY_SIZE, "/tmp/%%BC%%0A");
    length = info_page(request);
    page.assign(request.output_start, size_t(length));
    // The query decodes to a byte that is no UTF-8 and a line feed. Both must appear as \x escapes
    // in the message and not as raw bytes.
    EXPECT_NE(page.find("<pre>scandir(\"/tmp/\\xbc\\x0a\"): No such file or directory</pre>"),
              std::string::npos)
        << page;
}

} // namespace
