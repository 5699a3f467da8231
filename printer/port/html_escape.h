// Text from outside (job names, user and host names, printer device IDs) written into HTML:
// the characters that HTML gives a meaning are written as entities.
#pragma once

#include "core/text_writer.h"

#include <cstddef>

// Appends text with &, <, >, " and ' escaped; at most length bytes of it when given.
void html_escape_append(TextWriter& out, const char* text, size_t length = size_t(-1));
