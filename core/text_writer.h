// A bounded writer into a caller's text buffer: every page and listing is written through
// one, so no output can run past its buffer.
#pragma once

#include <cstdarg>
#include <cstddef>

class TextWriter {
public:
    // Writes into buffer[0..size); the text is always NUL-terminated when size > 0.
    TextWriter(char* buffer, size_t size);

    void append(const char* text);
    [[gnu::format(printf, 2, 3)]] void format(const char* format, ...);
    void vformat(const char* format, va_list arguments);

    size_t length() const { return m_length; }
    // True when something did not fit and was cut off.
    bool truncated() const { return m_truncated; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
    bool m_truncated = false;
};

// The length of the text a page writer left in buffer (of size bytes): the length it
// returned, or what fitted when it returned a negative value because the text was cut.
size_t written_length(int length, const char* buffer, size_t size);
