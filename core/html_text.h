// Small HTML helpers shared by every status table, and the escaping of text from outside
// (job, user and host names, printer device IDs, network names) written into HTML.
#pragma once

#include "core/text_writer.h"

#include <cstddef>

// Writes "<TR>", one "<TH WIDTH=%d>" per width of a list ended by 0, and "</TR>", bounded
// by size. Returns the bytes written; a missing list writes nothing and gives 0.
int html_th_row(char* buffer, size_t size, const int* widths);
// Appends that row to out (a row of at most 160 bytes).
void html_th_row_append(TextWriter& out, const int* widths);

// Appends text with &, <, >, " and ' written as entities; at most length bytes of it when
// given.
void html_escape_append(TextWriter& out, const char* text, size_t length = size_t(-1));

// Appends a name a client chose (a job's or user's name) so that it shows as one line of
// readable text: control characters and bytes that are no part of a valid UTF-8 sequence as
// "\xNN", valid UTF-8 as it is; in HTML with the entities of html_escape_append as well.
enum class Markup { Html, None };
void outside_text_append(TextWriter& out, const char* text, Markup markup);
