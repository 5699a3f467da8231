/*
 * Appends formatted text to a fixed buffer, with append and format both ending in vformat, which
 * tracks the length and remembers any cut.
 */
#include "core/text_writer.h"

#include <cstdio>
#include <cstring>

TextWriter::TextWriter(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {
    if (m_size > 0)
        m_buffer[0] = '\0';
}

void TextWriter::append(const char* text) { format("%s", text); }

void TextWriter::format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vformat(format, arguments);
    va_end(arguments);
}

void TextWriter::vformat(const char* format, va_list arguments) {
    if (m_size == 0) {
        m_truncated = true;
        return;
    }
    // The length stays below the size, so room is at least 1.
    size_t room = m_size - m_length;
    int wanted = vsnprintf(m_buffer + m_length, room, format, arguments);
    if (wanted < 0)
        return;
    // vsnprintf returns the untruncated length without the terminator: 5 characters in a room of 5
    // already lose one.
    if (size_t(wanted) >= room) {
        m_truncated = true;
        m_length = m_size - 1;
    } else {
        m_length += size_t(wanted);
    }
}

size_t written_length(int length, const char* buffer, size_t size) {
    if (length >= 0) return size_t(length) < size ? size_t(length) : size;
    return strnlen(buffer, size);
}
