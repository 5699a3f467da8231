#include "web/server/page_writer.h"

#include "core/html_text.h"
#include "web/server/web_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Escaped text goes in slices, each of which can grow at most six times ("&quot;").
constexpr size_t ESCAPE_SLICE = 64;
constexpr size_t ENTITY_GROWTH = 6;

// A UTF-8 continuation byte: never the first byte of a slice while a sequence can be kept whole.
bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

PageWriter::PageWriter(char* buffer, size_t size)
    : m_buffer(buffer), m_size(size), m_out(buffer, size) {}

PageWriter::PageWriter(WebRequest& request)
    : m_buffer(request.output_start), m_size(request.output_start ? WEB_PAGE_SIZE : 0),
      m_request(&request), m_out(m_buffer, m_size) {}

void PageWriter::reserve(size_t count) {
    if (!m_request || m_size == 0) return;
    size_t room = m_size - 1 - m_out.length();
    if (count > room && m_out.length() > 0) flush();
}

void PageWriter::raw(const char* text) {
    if (!text) return;
    reserve(strlen(text));
    m_out.append(text);
}

void PageWriter::format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vformat(format, arguments);
    va_end(arguments);
}

void PageWriter::vformat(const char* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    int wanted = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (wanted > 0) reserve(size_t(wanted));
    m_out.vformat(format, arguments);
}

void PageWriter::text(const char* text, size_t length) {
    if (!text) return;
    size_t total = strnlen(text, length);
    for (size_t done = 0; done < total;) {
        size_t slice = std::min(ESCAPE_SLICE, total - done);
        reserve(slice * ENTITY_GROWTH);
        html_escape_append(m_out, text + done, slice);
        done += slice;
    }
}

void PageWriter::name(const char* text) {
    if (!text) return;
    size_t total = strlen(text);
    char slice[ESCAPE_SLICE + 1];
    for (size_t done = 0; done < total;) {
        size_t end = std::min(done + ESCAPE_SLICE, total);
        // End the slice before the sequence it would cut; a run of stray continuation bytes
        // is no sequence and is cut where it falls.
        size_t cut = end;
        while (cut < total && cut > done && end - cut < 3 &&
               continuation(static_cast<unsigned char>(text[cut])))
            --cut;
        if (cut < total && cut > done && !continuation(static_cast<unsigned char>(text[cut])))
            end = cut;
        memcpy(slice, text + done, end - done);
        slice[end - done] = '\0';
        reserve((end - done) * ENTITY_GROWTH);
        outside_text_append(m_out, slice, Markup::Html);
        done = end;
    }
}

void PageWriter::flush() {
    if (!m_request) return;
    if (m_out.truncated()) m_overflowed = true;
    response_flush(m_request, m_out.length());
    m_out = TextWriter(m_buffer, m_size);
}
