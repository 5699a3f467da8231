/*
 * Reads a certificate form straight from the connection, part by part, and hands each known part
 * to the reader of its kind. Text parts fill the caller's buffers; a certificate part fills the
 * shared certificate work object, and a PKCS#12 part is imported through a temporary file. The
 * first certificate or PKCS#12 part ends the loop, so text parts count only when they stand before
 * it. Whatever ended the loop, the rest of the body is drained before the result is returned.
 */
#include "web/forms/multipart_form.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "net/http/http_body.h"
#include "net/http/http_request.h"
#include "net/http/http_tables.h"
#include "net/stream/conn_stream.h"
#include "net/stream/stream_text.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_store.h"
#include "web/forms/multipart_part.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int NAME_SIZE = 99;
// Includes the terminating zero, so a value has at most 9 characters; each buffer a caller passes
// for a text field must have this size.
constexpr int TEXT_VALUE_SIZE = 10;
constexpr int BEGIN_SEARCH_LINES = 11;
constexpr int PEM_LINES = 100;
constexpr int PEM_LINE_SIZE = 4001;
constexpr int PASSWORD_SIZE = 64;
constexpr size_t PKCS12_MINIMUM = 64;
constexpr const char* BEGIN_MARKER = "-----BEGIN CERTIFICATE-----";
constexpr const char* END_MARKER = "-----END CERTIFICATE-----";

enum class PartStart { Part, End };

// Consumes the stream up to the next boundary line: Part when a part follows (its line end
// consumed), End at the closing boundary or the end of the stream.
PartStart next_part(HttpRequest& request) {
    ConnStream* stream = &request.stream;
    if (!request.boundary[0]) return PartStart::End;
    while (!stream_find_string(stream, request.boundary))
        if (!stream_skip_line(stream, Fold::No)) return PartStart::End;
    // The search stops right behind the boundary: a closing "--XYZ--" leaves '-' next, while the
    // line "--XYZ" that opens a part leaves its line end.
    if (stream_peekc(stream) == '-') return PartStart::End;
    return stream_skip_line(stream, Fold::No) ? PartStart::Part : PartStart::End;
}

// The quoted name of a Content-Disposition line, up to its closing quote.
void read_part_name(ConnStream* stream, char* name) {
    name[0] = '\0';
    if (!stream_find_string(stream, "name=\"")) return;
    int length = 0;
    // Peeking leaves the quote or line end on the stream, so a name without closing quote cannot
    // swallow the next header line.
    for (int c; (c = stream_peekc(stream)) >= 0 && c != '"' && c != '\r' && c != '\n';) {
        stream_getc(stream);
        if (length < NAME_SIZE - 1) name[length++] = char(c);
    }
    name[length] = '\0';
}

// Reads the part's headers up to the empty line: the name of its Content-Disposition ("" for
// none). False when the stream ends first.
bool read_part_head(HttpRequest& request, char* name) {
    ConnStream* stream = &request.stream;
    name[0] = '\0';
    while (!stream_at_eol(stream)) {
        if (http_read_header_name(&request) == HEADER_CONTENT_DISPOSITION)
            read_part_name(stream, name);
        if (!stream_skip_line(stream, Fold::Yes)) return false;
    }
    return stream_skip_line(stream, Fold::No) != 0;
}

void drain(HttpRequest& request) {
    char piece[1024];
    // A read that delivers nothing ends the loop, as the remaining count would then never reach 0.
    for (int left; (left = http_body_remaining(&request)) > 0;) {
        int count = multipart_read(&request, piece, left < 1024 ? left : 1024);
        if (count <= 0) break;
    }
}

// The PEM text of a certificate part into a new work object; nullptr without BEGIN line.
CertWork* read_certificate(ConnStream* stream) {
    stream->line_mode = 0;
    auto line = std::make_unique<char[]>(PEM_LINE_SIZE);
    const char* begin = nullptr;
    for (int n = 0; n < BEGIN_SEARCH_LINES && !begin; ++n) {
        if (!stream_read_line(stream, line.get(), PEM_LINE_SIZE, Fold::No)) break;
        begin = strstr(line.get(), BEGIN_MARKER);
    }
    CertWork* work = nullptr;
    // An earlier work object is given up only once a BEGIN line is found. Creation can still yield
    // nullptr, which takes the same exit as a missing BEGIN line.
    if (begin) {
        cert_work_free();
        work = cert_work_create();
    }
    if (!work) {
        stream->line_mode = 1;
        return nullptr;
    }
    char* buffer = cert_buffer_clear(work);
    // Starts at the marker itself, dropping anything before it on that line. The loop tests for
    // the end marker before each read, so nothing behind the certificate is taken.
    std::string text = begin;
    for (int n = 0; n < PEM_LINES && !strstr(text.c_str(), END_MARKER); ++n) {
        if (!stream_read_line(stream, line.get(), PEM_LINE_SIZE, Fold::No) || !line[0]) break;
        text += "\r\n";
        text += line.get();
    }
    text += "\r\n";
    // A longer text is cut. strncpy then writes no terminating zero, so the buffer must come
    // cleared from cert_buffer_clear.
    strncpy(buffer, text.c_str(), CERT_PEM_BUFFER - 1);
    stream->line_mode = 1;
    return work;
}

// Reads the rest of the body (at most 64 KB) and imports the PKCS#12 file at its start with
// the password of the part "PrivateKeyPWD" behind it.
int read_pkcs12(HttpRequest& request) {
    std::string body;
    char piece[4096];
    // The limit is tested before each read and covers file and password part together; the last
    // piece may carry the body up to 4095 bytes past it.
    for (int left; (left = http_body_remaining(&request)) > 0 && body.size() < PKCS12_FILE_LIMIT;) {
        int want = left < int(sizeof piece) ? left : int(sizeof piece);
        int count = multipart_read(&request, piece, want);
        if (count <= 0) break;
        body.append(piece, size_t(count));
    }
    // The closing delimiter's line end and boundary are not counted as body: take them too.
    body += "\r\n";
    body += request.boundary;
    std::string delimiter = std::string("\r\n") + request.boundary;
    size_t end = body.find(delimiter);
    // The appended delimiter is part of the size, so this compares the bytes really received: 64
    // give 0, 65 go on. The first delimiter marks the end of the file's data.
    if (body.size() <= PKCS12_MINIMUM + delimiter.size() || end == std::string::npos) return 0;

    std::string password;
    // Searching from the end of the file keeps the same text inside the binary data from being
    // taken for the password part.
    size_t field = body.find(PKCS12_PASSWORD_FIELD, end);
    size_t start = field == std::string::npos ? field : body.find("\r\n\r\n", field);
    if (start != std::string::npos) {
        start += 4;
        size_t stop = body.find(delimiter, start);
        // If the received data breaks off inside the part's headers, the empty line can be formed
        // with the appended line end; no delimiter follows then, and the password is empty.
        password = body.substr(start, stop == std::string::npos ? 0 : stop - start);
        if (password.size() >= PASSWORD_SIZE) password.resize(PASSWORD_SIZE - 1);
    }

    std::string path = board::path(CERT_PKCS12_UPLOAD);
    // O_EXCL fails on an existing file, so one left by an interrupted import has to go first.
    unlink(path.c_str());
    int result = 0;
    {
        UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file) {
            fprintf(stderr, "%s() open(\"%s\"): %m\n", "multipart_form_read", CERT_PKCS12_UPLOAD);
            return 0;
        }
        // The import opens the file by its path, so the data must be completely written before it;
        // a short write leaves the result 0.
        if (write(file.get(), body.data(), end) == ssize_t(end))
            result = cert_pkcs12_import(CERT_PKCS12_UPLOAD, password.c_str());
    }
    unlink(path.c_str());
    std::fill(password.begin(), password.end(), '\0');
    return result;
}

const MultipartField* field_named(int count, const MultipartField* fields, const char* name) {
    // An unnamed part matches no field, and of two fields with the same name the first wins.
    for (int i = 0; i < count; ++i)
        if (name[0] && !strcmp(fields[i].name, name)) return &fields[i];
    return nullptr;
}

} // namespace

int multipart_form_read(HttpRequest& request, int count, const MultipartField* fields,
                        CertWork** certificate) {
    *certificate = nullptr;
    ConnStream* stream = &request.stream;
    int named = 0;
    int result = 1;
    bool file_part = false;
    char name[NAME_SIZE];
    while (named < count && !file_part && next_part(request) == PartStart::Part) {
        if (!read_part_head(request, name)) break;
        // Unknown and repeated names count too, so the loop can end before every field was seen. A
        // skipped part's data is passed over by the next boundary search.
        if (name[0]) ++named;
        const MultipartField* field = field_named(count, fields, name);
        if (!field) continue;
        switch (field->kind) {
        case MultipartKind::Text:
            // A field without buffer is only counted. A part without a readable word gives "",
            // while a field whose part never comes keeps the caller's content.
            if (field->value &&
                !stream_read_word(stream, field->value, TEXT_VALUE_SIZE, WordMode::Word))
                field->value[0] = '\0';
            break;
        case MultipartKind::Certificate:
            file_part = true;
            *certificate = read_certificate(stream);
            break;
        case MultipartKind::Pkcs12:
            file_part = true;
            result = read_pkcs12(request);
            break;
        }
    }
    // Without a file part, no work object of an earlier upload may remain for the caller to find.
    if (!file_part) cert_work_free();
    drain(request);
    return result;
}
