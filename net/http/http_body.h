// The body readers of the HTTP message layer: plain bodies of a Content-Length, chunked
// bodies and the first part of a multipart body, handed out in the stream's own blocks so
// that large uploads pass without copying; and the big-endian number readers of IPP.
#pragma once

#include "net/http/http_request.h"

#include <cstdint>

// The next body data, not consumed: for a multipart body the first part's data (the
// boundary and the part's headers are skipped first), for a chunked body the rest of the
// current chunk, otherwise the stream's block. With Take::Yes the caller owns the memory.
// 0 at the end of the body or stream.
int http_body_peek(HttpRequest* request, DataBlock* block, Take take);

// The next block of body data, consumed: cut to what is left of the Content-Length or of
// the current chunk. 0 at the end of the body, at the end of the stream, when a wait was
// woken by one of the stream's event bits, and always for multipart bodies.
int http_body_block(HttpRequest* request, DataBlock* block, Take take);

// Reads up to n body bytes (across chunks); the count read, 0 at the end of the body.
int http_body_read(HttpRequest* request, void* buffer, int n);

// Consumes n body bytes (across chunks).
void http_body_skip(HttpRequest* request, int n);

// The body bytes still to come: the Content-Length for a plain body; for a multipart body
// the Content-Length less what was read since the headers and less the closing delimiter
// (CR LF, boundary, "--", CR LF), -1 without a Content-Length; 0 for a chunked body, whose
// length is not known ahead (its reader goes on to the last chunk).
int http_body_remaining(HttpRequest* request);

// One, two or four body bytes (http_body_read) as an unsigned big-endian number into
// *value: 1 when they all came, 0 when the body ended first (bytes that did not come count
// as 0), so that a reader of a binary body can tell a message that broke off.
int http_get_u8(HttpRequest* request, uint32_t* value);
int http_get_u16(HttpRequest* request, uint32_t* value);
int http_get_u32(HttpRequest* request, uint32_t* value);
