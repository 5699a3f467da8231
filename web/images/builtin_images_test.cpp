/*
 * Checks which picture each index yields by reading the dimensions out of the returned bytes, so
 * the files are told apart without comparing their contents. One test goes through the complete
 * HTTP answer, the other mostly through the lookup alone, with the edition globals set per row.
 * Those globals are cleared after each test.
 */
#include "web/images/builtin_images.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "web/images/embedded_files.h"
#include "web/server/web_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

// Width and height from a PNG's IHDR, or from the one entry of an icon.
std::pair<int, int> picture_size(const EmbeddedFile& file) {
    const uint8_t* d = file.data;
    // Width and height are big-endian 32-bit numbers at offsets 16 and 20, behind the signature,
    // the chunk length and the chunk name; hence ntohl.
    if (file.size > 24 && memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0 && memcmp(d + 12, "IHDR", 4) == 0)
        return {int(ntohl(*reinterpret_cast<const uint32_t*>(d + 16))),
                int(ntohl(*reinterpret_cast<const uint32_t*>(d + 20)))};
    // An icon's six-byte header and its one 16-byte entry make 22 bytes. Type 1 means icon, and
    // the entry begins with width and height as single bytes.
    if (file.size > 22 && d[0] == 0 && d[2] == 1 && d[4] == 1) return {d[6], d[7]};
    return {0, 0};
}

class Pictures : public ::testing::Test {
protected:
    void TearDown() override {
        memset(edition_flags, 0, sizeof edition_flags);
        product.hw_project = 0;
    }
    // The answer of a page index: its head and its body.
    std::pair<std::string, std::string> answer(int index) {
        // A fresh request for each call, so no output from an earlier picture can be mistaken for
        // this one.
        WebRequest request;
        http_request_reset(&request);
        request.page_index = index;
        int length = builtin_image(request);
        std::string all(request.output_start, size_t(length));
        size_t end = all.find("\r\n\r\n");
        if (end == std::string::npos) return {all, ""};
        // The head keeps the line end of its last header and loses the blank line, which is why
        // the expected head ends in a single line break.
        return {all.substr(0, end + 2), all.substr(end + 4)};
    }
};

TEST_F(Pictures, EveryPictureHasItsSizeTypeAndLength) {
    struct {
        int index;
        int width, height;
    } cases[] = {{5, 106, 68},  {6, 355, 81}, {9, 16, 16},  {10, 30, 27}, {11, 30, 27},
                 {12, 30, 27},  {13, 30, 27}, {14, 30, 27}, {15, 30, 27}, {16, 175, 68},
                 {17, 175, 68}, {18, 40, 68}, {19, 40, 68}, {20, 498, 30}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.index);
        auto [head, body] = answer(test.index);
        const char* type = test.index == 9 ? "image/x-icon" : "image/png";
        EXPECT_EQ(head, "HTTP/1.0 200 OK\r\nContent-type: " + std::string(type) +
                            "\r\nContent-length: " + std::to_string(body.size()) + "\r\n");
        // The name can stay empty because picture_size reads just the data and the size.
        EmbeddedFile file{"", reinterpret_cast<const uint8_t*>(body.data()), body.size()};
        EXPECT_EQ(picture_size(file), std::make_pair(test.width, test.height));
    }
    // logo3.png and logo4.png send nothing at all.
    EXPECT_EQ(answer(7).first, "");
    EXPECT_EQ(answer(8).first, "");
}

// Rows three and four differ in the foreign flag: logo1 stays 170 wide while logo2 changes from
// 312x41 to 392x110. Row two shows a project whose logos differ from the default sizes in row one.
TEST_F(Pictures, EditionsChooseTheirLogos) {
    struct {
        uint32_t hw_project;
        bool bravill, foreign;
        int logo1_width, logo2_width, logo2_height;
    } cases[] = {
        {303, false, false, 106, 355, 81},
        {283, false, false, 156, 356, 76},
        {297, true, false, 170, 312, 41},
        {298, true, true, 170, 392, 110},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.hw_project);
        product.hw_project = test.hw_project;
        edition_flags[EDITION_LABEL_FAMILY] = test.bravill;
        edition_flags[EDITION_FOREIGN_PRINTER] = test.foreign;
        EXPECT_EQ(picture_size(*builtin_image_file(5)).first, test.logo1_width);
        EXPECT_EQ(picture_size(*builtin_image_file(6)),
                  std::make_pair(test.logo2_width, test.logo2_height));
    }
    // With a printer of another make the favicon is not found.
    edition_flags[EDITION_FOREIGN_PRINTER] = 1;
    EXPECT_TRUE(answer(9).first.starts_with("HTTP/1.0 404 Not found"));
    edition_flags[EDITION_FOREIGN_PRINTER] = 0;
    // Asks the lookup, not the HTTP answer, so this shows that an icon exists once the foreign
    // flag is cleared.
    EXPECT_NE(builtin_image_file(9)->data, nullptr);
}

} // namespace
