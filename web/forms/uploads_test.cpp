/*
 * Drives the three upload handlers with whole HTTP messages and checks the answer page, the action
 * left in the request and the stored parameters. Most tests build a message with multipart_post,
 * hand it with a seed to an Upload and let serve() run the handler on it. The refusal cases also
 * check that neither the parameters nor the flash state changed. The origin matching is tested
 * directly, without a request, and once more through a preflight. Tests that print call
 * ipno_parse() first, since the handler asks the access list before it reads a part.
 */
#include "web/forms/uploads.h"

#include "core/flash_stream.h"
#include "net/ip/ipno.h"
#include "web/forms/testing/form_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using form_test::FormTest;
using form_test::multipart_post;
using form_test::Part;
using form_test::Upload;

using form_test::has;

// Without a line break find gives npos, and the whole answer is returned, so a malformed answer
// shows up in full when the comparison fails.
std::string status_of(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// The headers go into the request's own head, which lets a test add an Origin or Expect line to an
// otherwise valid upload.
std::string params_upload(const std::string& file, const std::string& headers = "") {
    return multipart_post("/cgibin/load_params_en", {{"parameters", "p.txt", file}}, headers);
}

// Each file has to produce its heading, its action and its stored value together, so a file that
// reports a restart without storing, or the reverse, fails.
TEST_F(FormTest, ParameterFilesStoreTheirValuesLineByLine) {
    ASSERT_EQ(params_set("sys_name", "PS-0"), PARAMS_STORED);
    // The cases cover a stored address, a line without blanks around "=" (which counts as bad), a
    // file that changes nothing, a file with good and refused values mixed, and values that are
    // not taken but do not make the file invalid. In the mixed file tp_port = 99999 is named as
    // refused while the other two lines still lead to a restart, and the blanks around "Ann" are
    // dropped.
    struct {
        const char* file;
        const char* heading;
        int32_t action;
        const char* refused; // nullptr: none
        const char* key;     // a key stored by the file, with its value
        const char* value;
    } cases[] = {
        {"ip_addr = 10.1.1.9\n# comment\n", "Print server is restarting.", ACTION_RESTART, nullptr,
         "ip_set_by", "12"},
        {"ip_addr=10.1.1.9\n", "Invalid parameter file.", ACTION_NONE, nullptr, "ip_addr",
         "<none>"},
        {"sys_name = PS-0\r\n\r\nbonjour = on\r\n#x = y", "Nothing to be changed.", ACTION_NONE,
         nullptr, "bonjour", "<none>"},
        {"sys_location = Lab 3\r\ntp_port = 99999\r\nsys_contact =  Ann  ",
         "Print server is restarting.", ACTION_RESTART, "tp_port", "sys_contact", "Ann"},
        {"passwd = *****\nno_such_key = 1\n", "Nothing to be changed.", ACTION_NONE, nullptr,
         "passwd", "<none>"},
    };
    for (const auto& test : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(test.file) + " seed " + std::to_string(seed));
            // Rebuilt for every run, because values stored by one seed would make the next one
            // answer "Nothing to be changed.". The single entry sys_name = PS-0 is what turns the
            // third file's first line into no change.
            write_partition(params_test::partition_image({{"sys_name", "PS-0"}}));
            params_defaults_reset();
            params_init();
            Upload upload(params_upload(test.file), seed);
            std::string answer = upload.serve(upload_params);
            EXPECT_TRUE(has(answer, std::string("<H1>") + test.heading + "</H1>")) << answer;
            EXPECT_EQ(upload.request.action, test.action);
            if (test.refused)
                EXPECT_TRUE(has(answer, std::string("<P>") + test.refused + "</P>")) << answer;
            else
                EXPECT_FALSE(has(answer, "invalid")) << answer;
            EXPECT_EQ(stored(test.key), test.value);
        }
    }
}

// The file names only ip_addr; the second key has to come from apply_line itself.
TEST_F(FormTest, AnAddressFromAParameterFileIsSetByHttp) {
    Upload upload(params_upload("ip_addr = 10.1.1.9\n"), 1);
    upload.serve(upload_params);
    EXPECT_EQ(stored("ip_addr"), "10.1.1.9");
    EXPECT_EQ(stored("ip_set_by"), "12");
}

// The message is broken in a different place in each case, and the checks after the loop show that
// none of them left a trace.
TEST_F(FormTest, MalformedUploadsAreRefusedBeforeAnythingIsStored) {
    const std::string chunked =
        "POST /cgibin/load_params_en HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: multipart/form-data; boundary=b\r\n\r\n"
        "40\r\n--b\r\nContent-Disposition: form-data; name=\"parameters\"\r\n\r\nsys_name = x\r\n"
        "--b--\r\n\r\n0\r\n\r\n";
    // Each message is meant to fail for one reason. The 200-byte image is below the 256-byte
    // limit, while the 2000-byte one is large enough, so its 403 comes from the Referer. The chunk
    // size 200 is hexadecimal for the 512 bytes that follow, so that upload is refused for being
    // chunked, not for its size. Printer "9" is outside 0-7, and the last message has no "lprt"
    // part at all.
    struct {
        std::string message;
        int (*handler)(WebRequest&);
        const char* status;
    } cases[] = {
        {chunked, upload_params, "HTTP/1.0 400 Bad Request"},
        {multipart_post("/cgibin/load_params_en", {{"settings", "p.txt", "sys_name = x\n"}}),
         upload_params, "HTTP/1.0 400 Bad Request"},
        {"GET /cgibin/load_params_en HTTP/1.0\r\n\r\n", upload_params,
         "HTTP/1.0 405 Method Not Allowed"},
        {params_upload("sys_name = x\n", "Origin: http://evil.example\r\n"), upload_params,
         "HTTP/1.1 403 Forbidden"},
        {multipart_post("/cgibin/update_en", {{"binfile", "f.bin", std::string(200, 'x')}}),
         upload_firmware, "HTTP/1.0 400 Bad Request"},
        {"POST /cgibin/update_en HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n200\r\n" +
             std::string(512, 'x') + "\r\n0\r\n\r\n",
         upload_firmware, "HTTP/1.0 400 Bad Request"},
        {multipart_post("/cgibin/update_en", {{"binfile", "f.bin", std::string(2000, 'x')}},
                        "Referer: http://evil.example/x.html\r\n"),
         upload_firmware, "HTTP/1.1 403 Forbidden"},
        {multipart_post("/cgibin/print_file_en", {{"lprt", "", "9"}, {"print_data", "f", "x"}}),
         upload_print_file, "HTTP/1.0 400 Bad Request"},
        {multipart_post("/cgibin/print_file_en", {{"lprt", "", "-1"}, {"print_data", "f", "x"}}),
         upload_print_file, "HTTP/1.0 400 Bad Request"},
        {multipart_post("/cgibin/print_file_en", {{"print_data", "f", "x"}}), upload_print_file,
         "HTTP/1.0 400 Bad Request"},
    };
    // The print cases expect 400, so the peer has to pass the access check, which comes before the
    // part checks and would answer 403.
    ipno_parse();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message.substr(0, 60));
        Upload upload(test.message, 2);
        std::string answer = upload.serve(test.handler);
        EXPECT_EQ(status_of(answer), test.status) << answer;
        EXPECT_EQ(upload.request.action, ACTION_NONE);
    }
    // Nothing resets the parameters between the cases, so one check after the loop catches a store
    // made by any of them.
    EXPECT_EQ(stored("sys_name"), "<none>");
    EXPECT_EQ(flash_state(), FLASH_IDLE);
}

// The interim answer is compared as a whole, so it must be sent exactly once with nothing beside
// it, and the stored value shows that the body was still read afterwards.
TEST_F(FormTest, AClientThatWaitsForContinueGetsItBeforeTheBodyIsRead) {
    Upload upload(params_upload("sys_location = Lab 4\n", "Expect: 100-continue\r\n"), 3);
    std::string answer = upload.serve(upload_params);
    EXPECT_EQ(upload.sent_directly(), "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(stored("sys_location"), "Lab 4");
}

// A well-formed upload reaches the printer; without one nothing is printed.
TEST_F(FormTest, AFileWithoutAPrinterFailsToPrint) {
    ipno_parse();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // The file name carries path steps and markup on purpose; the request still has to end in
        // an ordinary answer page.
        Upload upload(multipart_post("/cgibin/print_file_en",
                                     {{"lprt", "", "0"}, {"print_data", "../../x<b>", "%!PS\n"}}),
                      seed);
        std::string answer = upload.serve(upload_print_file);
        // The status is 200 although nothing was printed: the failure is told only by the heading.
        // Since print_part returned 0 the page has no refresh either.
        EXPECT_EQ(status_of(answer), "HTTP/1.0 200 OK") << answer;
        EXPECT_TRUE(has(answer, "<H1>Printing failed.</H1>")) << answer;
        EXPECT_FALSE(has(answer, "Refresh"));
    }
}

// Entries must match in full: ".co" does not match ".com", and a trailing slash makes a different
// origin. Most origins here start with a blank, which the function has to trim before it compares.
TEST(PrintFileOrigin, OnlyAnOriginTheSettingListsIsAllowed) {
    struct {
        const char* origin;
        const char* setting;
        const char* allowed;
    } cases[] = {
        {" https://app.example.com", "https://app.example.com", "https://app.example.com"},
        {" https://app.example.co", "https://app.example.com", ""},
        {" https://b.example", "https://a.example, https://b.example", "https://b.example"},
        {" https://b.example", "https://a.example https://b.example", "https://b.example"},
        {" https://c.example", "https://a.example,*", "*"},
        {" https://a.example", "*", "*"},
        {"", "https://a.example", ""}, // without an Origin no header
        {"", "*", ""},
        {" https://a.example", "", ""},
        {" https://a.example", nullptr, ""},
        {" https://a.example/", "https://a.example", ""},
    };
    for (const auto& test : cases) {
        // Starts with other text, so the cases that expect "" prove that the function clears the
        // buffer even when nothing is allowed.
        char allowed[128] = "unchanged";
        print_file_allowed_origin(test.origin, test.setting, allowed, sizeof allowed);
        EXPECT_STREQ(allowed, test.allowed) << test.origin << " in " << test.setting;
    }
}

// The origin is the second entry of the list, so the handler has to get past the first. No
// ipno_parse() is needed, because OPTIONS is answered ahead of the access check.
TEST_F(FormTest, APreflightNamesTheAllowedOrigin) {
    ASSERT_EQ(params_set("loo_print_file", "https://a.example,https://b.example"), PARAMS_STORED);
    Upload upload("OPTIONS /cgibin/print_file_en HTTP/1.1\r\nOrigin: https://b.example\r\n\r\n", 1);
    std::string answer = upload.serve(upload_print_file);
    EXPECT_EQ(status_of(answer), "HTTP/1.0 200 OK");
    EXPECT_TRUE(has(answer, "\r\nAccess-Control-Allow-Origin: https://b.example\r\n")) << answer;
}

} // namespace
