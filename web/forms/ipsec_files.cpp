/*
 * Serves the page of the uploaded IPsec files: a GET removes stored files, a POST stores one, and
 * both end by generating the same page. The paths of the files come from the UPLOADS table alone,
 * found by path for a removal and by field name for an upload. A POST must take the stream in
 * order: the boundary, the part's headers, then the raw data with line_mode at 0, which goes back
 * to 1 before an answer is generated. An oversized file changes nothing on disk and is reported to
 * the page through refused_fields.
 */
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

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int PAGE_IPSEC_FILES = 60;
constexpr int FIELD_NAME_SIZE = 64;
constexpr const char* IPSEC_DIRECTORY = "/etc/ipsec";
// Policies, the IKE configuration and the pre-shared keys are small texts; the file system
// that holds them also holds the settings and the certificates.
constexpr size_t IPSEC_FILE_MAX = 64 * 1024;

struct IpsecUpload {
    const char* field;
    const char* path;
    mode_t mode;
};
// Adding a file here makes it both uploadable and removable. The paths are those the client sends
// with "delete"; board::path is applied only when a file is touched.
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
            // The value must equal a whole table path, so "psk.txt" without its directory removes
            // nothing. Removing a file that is not there only logs the failed unlink.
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
    // The empty line ends the headers and is consumed below, so the data comes next. Without a
    // name the field stays "", which matches no upload and leads to the 400.
    while (!stream_at_eol(stream)) {
        if (http_read_header_name(&request) == HEADER_CONTENT_DISPOSITION &&
            stream_find_string(stream, "name=\"")) {
            int length = 0;
            for (int c; (c = stream_peekc(stream)) >= 0 && c != '"' && c != '\r' && c != '\n';) {
                stream_getc(stream);
                // Characters after the 63rd are consumed but dropped. A cut name cannot match by
                // accident, since the longest table name has 11 characters.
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
    // Only a missing directory is created. Failures here are logged and not returned; the open in
    // write_file then shows whether the file can be stored.
    if (errno != ENOENT) {
        fprintf(stderr, "%s() stat(\"%s\"): %m(%d)\n", "get_cgibin_ipsec_files", IPSEC_DIRECTORY,
                errno);
        return;
    }
    if (mkdir(directory.c_str(), 0755) != 0)
        fprintf(stderr, "%s() mkdir(\"%s\"): %m\n", "get_cgibin_ipsec_files", IPSEC_DIRECTORY);
}

// Reads the part's data (the rest of the body); false when it is larger than an IPsec file
// may be: what lies beyond the limit is read and dropped.
bool read_part(WebRequest& request, int remaining, std::string* data) {
    char piece[2048];
    while (remaining > 0) {
        int count = multipart_read(&request, piece,
                                   remaining < int(sizeof piece) ? remaining : int(sizeof piece));
        if (count <= 0) break;
        remaining -= count;
        // One byte beyond the limit is kept as the mark of an oversized file: with 65000 bytes
        // held and 2048 read, 537 are appended, which makes 65537. After that nothing is added,
        // but the loop goes on to take the body off the connection.
        if (data->size() <= IPSEC_FILE_MAX)
            data->append(piece, std::min(size_t(count), IPSEC_FILE_MAX + 1 - data->size()));
    }
    return data->size() <= IPSEC_FILE_MAX;
}

// Writes the file; one that cannot be opened gets nothing.
void write_file(const IpsecUpload& upload, const std::string& data) {
    std::string path = board::path(upload.path);
    UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, upload.mode));
    if (!file) {
        fprintf(stderr, "%s() open(\"%s\",%o): %m\n", "get_cgibin_ipsec_files", upload.path,
                unsigned(upload.mode));
        return;
    }
    // The mode given to open counts only for a new file and is reduced by the umask; this sets it
    // exactly, on an existing file too.
    fchmod(file.get(), upload.mode);
    if (write(file.get(), data.data(), data.size()) != ssize_t(data.size()))
        fprintf(stderr, "%s() write(%d,%d): %m\n", "get_cgibin_ipsec_files", file.get(),
                int(data.size()));
}

} // namespace

int get_cgibin_ipsec_files(WebRequest& request) {
    if (request.method != HTTP_GET && request.method != HTTP_POST) return http_405(request);
    // Checked for both methods, because a GET changes stored files here as well.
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
        std::string data;
        bool fits = read_part(request, remaining, &data);
        stream->line_mode = 1;
        // A file too large for its use leaves the stored one as it was; the page names it.
        if (fits) {
            ensure_directory();
            write_file(*upload, data);
        } else {
            request.refused_fields = upload->field;
        }
        OPENSSL_cleanse(data.data(), data.size());
    }
    // The pairs have been applied by now, so the page is generated with an empty query.
    if (request.query) request.query[0] = '\0';
    request.page_index = PAGE_IPSEC_FILES;
    int length = page_dispatch(&request, PAGE_IPSEC_FILES);
    // The mark holds for this one page only and must not stay on the request object.
    request.refused_fields = nullptr;
    return length;
}
