// The parts of a multipart/form-data upload as the upload handlers read them straight from
// the connection stream: the boundary that opens a part, and the part's header lines.
#pragma once

class HttpRequest;

constexpr int PART_FILE_NAME_SIZE = 128;

// Consumes the stream up to and including the request's next boundary ("--" and the
// boundary), skipping the lines before it, and the rest of its line. False when the request
// has no boundary or the stream ends before it.
bool multipart_next_part(HttpRequest* request);

// Reads the part's header lines and the empty line that ends them, so the part's data comes
// next. True when a Content-Disposition line holds the text field (the field's name).
// With file_name given, the value of that line's filename="..." is copied there (at most
// 127 characters; "" without one).
bool multipart_part_head(HttpRequest* request, const char* field, char* file_name = nullptr);

// Reads up to count bytes of part data, consumed so that http_body_remaining counts them:
// the count read, 0 at the end of the stream or when a wait was woken.
int multipart_read(HttpRequest* request, void* target, int count);
