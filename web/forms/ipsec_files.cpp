#include "web/forms/ipsec_files.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "net/http/http_body.h"
#include "net/http/http_tables.h"
#include "net/stream/stream_text.h"
#include "web/forms/form_fields.h"
#include "web/forms/multipart_part.h"
#include "web/pieces/error_pages.h"
#include "web/server/httpd.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int PAGE_IPSEC_FILES = 60;
constexpr int FIELD_NAME_SIZE = 64;
constexpr const char* IPSEC_DIRECTORY = "/etc/ipsec";

struct IpsecUpload {
    const char* field;
    const char* path;
    mode_t mode;
};
constexpr IpsecUpload UPLOADS[] = {
    {"setkey_conf", "/etc/ipsec/setkey.conf", 0644},
    {"racoon_conf", "/etc/ipsec/racoon.conf", 0644},
    {"psk_txt", "/etc/ipsec/psk.txt", 0400},
};

const IpsecUpload* upload_named(const char* field) {
    for (const IpsecUpload& upload : UPLOADS)
        if (!strcmp(upload.field, field)) return &upload;
    return nullptr;
}

void delete_files(WebRequest& request) {
    form_pairs_apply(request, [](char* name, char* value) {
        if (strcmp(name, "delete") != 0) return true;
        for (const IpsecUpload& upload : UPLOADS) {
            if (strcmp(value, upload.path) != 0) continue;
            if (unlink(board::path(upload.path).c_str()) != 0)
                fprintf(stderr, "%4d %s() unlink(%s): %m\n", __LINE__, "get_cgibin_ipsec_files",
                        upload.path);
        }
        return true;
    });
}

// The part's field name from its Content-Disposition line; false when the stream ends.
bool read_field_name(WebRequest& request, char* field) {
    ConnStream* stream = &request.stream;
    field[0] = '\0';
    while (!stream_at_eol(stream)) {
        if (http_read_header_name(&request) == HEADER_CONTENT_DISPOSITION &&
            stream_find_string(stream, "name=\"")) {
            int length = 0;
            for (int c; (c = stream_peekc(stream)) >= 0 && c != '"' && c != '\r' && c != '\n';) {
                stream_getc(stream);
                if (length < FIELD_NAME_SIZE - 1) field[length++] = char(c);
            }
            field[length] = '\0';
        }
        if (!stream_skip_line(stream, Fold::Yes)) return false;
    }
    return stream_skip_line(stream, Fold::No) != 0;
}

void ensure_directory() {
    std::string directory = board::path(IPSEC_DIRECTORY);
    struct stat status;
    if (stat(directory.c_str(), &status) == 0) return;
    if (errno != ENOENT) {
        fprintf(stderr, "%s() stat(\"%s\"): %m(%d)\n", "get_cgibin_ipsec_files", IPSEC_DIRECTORY,
                errno);
        return;
    }
    if (mkdir(directory.c_str(), 0755) != 0)
        fprintf(stderr, "%s() mkdir(\"%s\"): %m\n", "get_cgibin_ipsec_files", IPSEC_DIRECTORY);
}

// Copies the part's data (the rest of the body) into the file; a file that cannot be
// opened gets nothing and the data is read and dropped.
void copy_part(WebRequest& request, const IpsecUpload& upload, int remaining) {
    std::string path = board::path(upload.path);
    UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, upload.mode));
    if (!file)
        fprintf(stderr, "%s() open(\"%s\",%o): %m\n", "get_cgibin_ipsec_files", upload.path,
                unsigned(upload.mode));
    else
        fchmod(file.get(), upload.mode);
    char piece[2048];
    while (remaining > 0) {
        int count = multipart_read(&request, piece,
                                   remaining < int(sizeof piece) ? remaining : int(sizeof piece));
        if (count <= 0) break;
        remaining -= count;
        if (file && write(file.get(), piece, size_t(count)) != count)
            fprintf(stderr, "%s() write(%d,%d): %m\n", "get_cgibin_ipsec_files", file.get(), count);
    }
}

} // namespace

int get_cgibin_ipsec_files(WebRequest& request) {
    if (request.method != HTTP_GET && request.method != HTTP_POST) return http_405(request);
    if (cross_site_request(request)) return http_403(request, "Cross-site request refused");
    if (request.method == HTTP_GET) {
        delete_files(request);
    } else {
        http_continue(&request);
        char field[FIELD_NAME_SIZE];
        if (!multipart_next_part(&request) || !read_field_name(request, field))
            return http_400(request);
        const IpsecUpload* upload = upload_named(field);
        if (!upload) return http_400(request);
        ConnStream* stream = &request.stream;
        stream->line_mode = 0;
        int remaining = http_body_remaining(&request);
        if (remaining <= 0) {
            stream->line_mode = 1;
            return http_400(request);
        }
        ensure_directory();
        copy_part(request, *upload, remaining);
        stream->line_mode = 1;
    }
    if (request.query) request.query[0] = '\0';
    request.page_index = PAGE_IPSEC_FILES;
    return page_dispatch(&request, PAGE_IPSEC_FILES);
}
