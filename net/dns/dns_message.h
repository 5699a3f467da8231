// DNS messages of the stub resolver (RFC 1035): the A query it sends, the expansion of
// encoded names, and the strict reading of an answer against the query it answers.
//
// Every reader takes the end of the received datagram and never reads beyond it.
#pragma once

#include <cstdint>

constexpr int DNS_HEADER = 12;
constexpr int DNS_QUESTION_MAX = 500; // the question's buffer behind the header
constexpr int DNS_NAME_MAX = 255;     // an expanded answer name, terminator included
constexpr int DNS_QUERY_MAX = DNS_HEADER + DNS_QUESTION_MAX;
constexpr uint32_t DNS_TTL_MAX = 604800; // a week: longer TTLs are cut to this

// Builds the query for the A record of name with the identifier: a header with only the
// recursion-desired flag and one question (class IN). Returns the datagram's length (18
// bytes more than the name), or 0 when the name is empty, has an empty label or a label of
// more than 63 characters, or does not fit.
int dns_query_build(const char* name, uint16_t id, uint8_t* buffer, int size);

// Expands the encoded name at *cursor into dotted text at *output, ended by a zero byte,
// and advances both cursors (the message cursor stops behind the first compression
// pointer). A pointer must lead to an earlier position of the message; labels and pointers
// are read only up to end. Returns the characters written, points and terminator included,
// or -1 when the name is malformed or does not fit before output_end.
int dns_name_expand(const uint8_t** cursor, const uint8_t* start, const uint8_t* end,
                    char** output, char* output_end);

// Reads an answer to the query (query_length bytes as sent, for name). Accepted only with
// the query's identifier, the response flag, opcode and RCODE 0, at least one answer, the
// question section byte for byte as sent, and a first owner name equal to name; then the
// answer records are walked, following CNAMEs, to the first A record of class IN. Returns
// 1 with its address (network order) and its TTL (at most DNS_TTL_MAX), 0 otherwise.
int dns_answer_read(const uint8_t* answer, int length, const uint8_t* query, int query_length,
                    const char* name, uint32_t* address, uint32_t* ttl);
